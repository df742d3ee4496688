// SPDX-License-Identifier: MIT
// The records cross the control channel as raw bytes: check where values land.
#include <gtest/gtest.h>

#include <vector>

#include "Records.h"

namespace {

// Copies `count` raw bytes of the record's memory from `offset`; offset plus count must stay
// within sizeof(T).
template <typename T>
std::vector<u8> BytesAt(const T& record, size_t offset, size_t count) {
    const u8* p = reinterpret_cast<const u8*>(&record);
    return std::vector<u8>(p + offset, p + offset + count);
}

using Bytes = std::vector<u8>;

TEST(RecordLayout, AddressesAreStoredInNetworkOrderAtTheirOffsets) {
    KIV_SYSTEM_INFORMATION system = test::Zeroed();
    test::SetIP(system.Controller[0].CurrentIP.IPAddress, {192, 168, 1, 10});
    test::SetIP(system.Controller[1].ConfiguredIP.Gateway, {192, 168, 1, 10});
    test::SetIP(system.Controller[1].Adapter.IPSettings.SubnetMask, {192, 168, 1, 10});

    EXPECT_EQ(BytesAt(system, 508 + 172, 4), (Bytes{0xC0, 0xA8, 0x01, 0x0A}));
    // ConfiguredIP lies 193 bytes into a controller, with Gateway 8 bytes further on.
    EXPECT_EQ(BytesAt(system, 1008 + 193 + 8, 4), (Bytes{0xC0, 0xA8, 0x01, 0x0A}));
    // Adapter lies 214 bytes into a controller, IPSettings 262 bytes into the adapter, and
    // SubnetMask 4 bytes into those.
    EXPECT_EQ(BytesAt(system, 1008 + 214 + 262 + 4, 4), (Bytes{0xC0, 0xA8, 0x01, 0x0A}));
}

TEST(RecordLayout, NumbersAreLittleEndian) {
    // Second controller of a dual system: reply flags 0x24, identifier 0x00123456.
    KIV_SYSTEM_INFORMATION system = test::Zeroed();
    system.Controller[1].HeaderFlags = 0x24;
    system.Controller[1].SystemID = 0x00123456;
    system.Flags = KIV_STATUS_ALARM | KIV_STATUS_IP_NOT_SET;

    EXPECT_EQ(BytesAt(system, 1008 + 12, 4), (Bytes{0x24, 0x00, 0x00, 0x00}));
    EXPECT_EQ(BytesAt(system, 1008 + 8, 4), (Bytes{0x56, 0x34, 0x12, 0x00}));
    // The two status flags together give 0x404, stored as 04 04 00 00 at offset 232, just past the
    // 67-byte URL field.
    EXPECT_EQ(BytesAt(system, 232, 4), (Bytes{0x04, 0x04, 0x00, 0x00}));
}

TEST(RecordLayout, CommandBlockTailFollowsTheSystemRecord) {
    KIV_COMMAND_BLOCK block;
    memset(&block, 0, sizeof block);
    block.System.SystemID = 0x00ABCDEF;
    block.Command = KIV_CMD_BEACON;
    block.Result = KIV_RESULT_NOT_SENT;

    // The block begins with the system record, so its identifier lies at offset 0, low byte first.
    EXPECT_EQ(BytesAt(block, 0, 4), (Bytes{0xEF, 0xCD, 0xAB, 0x00}));
    // Command 04 00, Parameter 00 00, Result -1.
    EXPECT_EQ(BytesAt(block, 1508, 8), (Bytes{0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));

    block.Command = KIV_CMD_CLONING;
    block.Parameter = 0x0102;
    // Command and Parameter are two bytes each: command 2 is 02 00, and 0x0102 is 02 01.
    EXPECT_EQ(BytesAt(block, 1508, 4), (Bytes{0x02, 0x00, 0x02, 0x01}));
}

TEST(RecordLayout, TextsAndDigestSitAtTheirOffsets) {
    KIV_SYSTEM_INFORMATION system = test::Zeroed();
    test::SetText(system.SystemName, "N");
    test::SetText(system.ProductName, "P");
    test::SetText(system.Firmware, "F");
    system.PasswordValid = 1;
    system.PasswordDigest[15] = 0xDD;
    test::SetText(system.URL, "U");
    test::SetText(system.TextList, "T");
    test::SetText(system.Controller[1].ControllerName, "C");
    test::SetText(system.Controller[1].Adapter.Name, "eth0");

    // These offsets fit the field sizes: SystemName at 4 and ProductName at 68 are 64 bytes each,
    // Firmware at 132 is 16, PasswordValid is one byte at 148, the digest fills 149 to 164, URL
    // begins at 165, and TextList at 252 runs to slot 0 at 508.
    const std::pair<size_t, u8> expected[] = {
        {4, 'N'},   {68, 'P'},  {132, 'F'},       {148, 1},          {164, 0xDD},
        {165, 'U'}, {252, 'T'}, {1008 + 28, 'C'}, {1008 + 214, 'e'},
    };
    for (const auto& [offset, value] : expected) {
        EXPECT_EQ(BytesAt(system, offset, 1)[0], value) << "offset " << offset;
    }
}

}  // namespace
