// SPDX-License-Identifier: MIT
// The requests the helper puts on the wire, byte for byte, and the checks a
// received frame must pass before anything reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeWire.h"
#include "VLDP_Frame.h"

namespace {

// clang-format off
const u8 kDigest[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                        0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
// clang-format on

Bytes Packet(const VLDP_PACKET& packet, size_t length) {
    // Reads the packet struct's own memory as raw bytes, so each comparison checks the layout the
    // builder wrote into as well as the values; `length` is the count the builder returned.
    const u8* bytes = reinterpret_cast<const u8*>(&packet);
    return Bytes(bytes, bytes + length);
}

// Takes `a` by value, so calls can be nested on temporaries and brace lists without changing any
// caller's bytes.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Magic, Command, Parameter, then SystemID 0 and Flags 0.
Bytes Header(u16 command, u16 parameter = 0) {
    // clang-format off
    return {0x15, 0xAB, 0x03, 0x01, u8(command >> 8), u8(command), u8(parameter >> 8), u8(parameter),
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // clang-format on
}

// clang-format off
const Bytes kDigestOption = {0x07, 0x10, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                             0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
// clang-format on

KIV_IP_SETTINGS Settings(u8 dhcp) {
    // The 21 bytes are address, mask, gateway, two DNS servers and the DHCP byte, in the order
    // option2 below spells out; `dhcp` becomes the last byte.
    KIV_IP_SETTINGS s;
    const u8 bytes[21] = {192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1, 8, 8, 8, 8, 8, 8, 4, 4, dhcp};
    memcpy(&s, bytes, sizeof(s));
    return s;
}

// A probe is Command 0x8000 with no option list and no end byte, so its length is the 16-byte
// header alone.
TEST(RequestFrames, ProbeIsTheBareSixteenByteHeader) {
    VLDP_PACKET packet;
    size_t length = VLDP_BuildProbe(&packet);
    EXPECT_EQ(Packet(packet, length), Header(0x8000));
}

TEST(RequestFrames, SetIPCarriesTheSettingsBlockAndOptionallyTheDigest) {
    VLDP_PACKET packet;
    KIV_IP_SETTINGS wanted = Settings(0);
    // Option 2 is the type byte, the length byte 0x15 (21), then the settings bytes as Settings(0)
    // laid them out.
    const Bytes option2 = {0x02, 0x15,                           // configured IP, 21 bytes
                           192,  168,  1, 10, 255, 255, 255, 0,  // address, mask
                           192,  168,  1, 1,                     // gateway
                           8,    8,    8, 8,  8,   8,   4,   4,  // DNS servers
                           0x00};                                // static
    size_t length = VLDP_BuildSetIP(&packet, &wanted, nullptr);
    // 40 = 16 header + 2 option type and length + 21 settings + 1 end byte.
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(Packet(packet, length), Cat(Cat(Header(1), option2), {0x00}));

    // With a digest, its 18-byte option (type 7, length 16, the 16 digest bytes) sits between the
    // settings and the end byte: 40 + 18 = 58.
    length = VLDP_BuildSetIP(&packet, &wanted, kDigest);
    EXPECT_EQ(length, 58u);
    EXPECT_EQ(Packet(packet, length), Cat(Cat(Cat(Header(1), option2), kDigestOption), {0x00}));
}

TEST(RequestFrames, SetIPSendsAnyDhcpValueAsOne) {
    VLDP_PACKET packet;
    KIV_IP_SETTINGS wanted = Settings(0x7F);
    // Options[22] is the DHCP byte: [0] type, [1] length, [2..22] the 21-byte value, so 22 is its
    // last byte; 0x7F goes out as 0x01.
    size_t length = VLDP_BuildSetIP(&packet, &wanted, nullptr);
    ASSERT_EQ(length, 40u);
    EXPECT_EQ(packet.Options[22], 0x01);
}

TEST(RequestFrames, CloningBeaconAndPasswordCheck) {
    VLDP_PACKET packet;
    // The cloning argument travels in the header's Parameter field, here 0x0001, followed only by
    // the end byte.
    size_t length = VLDP_BuildCloning(&packet, 1);
    EXPECT_EQ(Packet(packet, length), Cat(Header(2, 0x0001), {0x00}));

    length = VLDP_BuildBeacon(&packet);
    EXPECT_EQ(Packet(packet, length), Cat(Header(4), {0x00}));

    // The password check ends with one zero byte beyond the end byte: 36.
    length = VLDP_BuildPasswordCheck(&packet, kDigest);
    // 16 header + 18 digest option + end byte + one more zero = 36.
    EXPECT_EQ(length, 36u);
    EXPECT_EQ(Packet(packet, length), Cat(Cat(Header(3), kDigestOption), {0x00, 0x00}));
}

TEST(RequestFrames, SetNameCountsTheTerminatorAndCutsAt63) {
    VLDP_PACKET packet;
    // "abc" plus its terminator is 4 value bytes: 16 + 2 + 4 + 1 end byte = 23; the digest option
    // adds 18 for 41.
    size_t length = VLDP_BuildSetName(&packet, "abc", 3, nullptr);
    EXPECT_EQ(length, 23u);
    EXPECT_EQ(Packet(packet, length), Cat(Header(5), {0x03, 0x04, 'a', 'b', 'c', 0x00, 0x00}));

    length = VLDP_BuildSetName(&packet, "abc", 3, kDigest);
    EXPECT_EQ(length, 41u);
    EXPECT_EQ(Packet(packet, length),
              Cat(Cat(Cat(Header(5), {0x03, 0x04, 'a', 'b', 'c', 0x00}), kDigestOption), {0x00}));

    std::string longName(80, 'n');
    // 80 characters are cut to 63 plus the terminator, 64 value bytes: 16 + 2 + 64 + 1 = 83,
    // written as 63 + 20.
    length = VLDP_BuildSetName(&packet, longName.c_str(), longName.size(), nullptr);
    EXPECT_EQ(length, 63u + 20u);
    // Options[2..65] hold the value, so its terminator is at 65 and the end byte follows at 66.
    EXPECT_EQ(packet.Options[1], 64);  // 63 characters and the terminator
    EXPECT_EQ(packet.Options[65], 0);  // terminator
    EXPECT_EQ(packet.Options[66], 0);  // end byte
}

TEST(RequestFrames, LinkHeaderPrecedesThePacket) {
    VLDP_PACKET packet;
    size_t length = VLDP_BuildBeacon(&packet);
    u8 frame[64];
    const Bytes to = Mac(7), from = Mac(9);
    // 36 = a 19-byte link header (6 destination, 6 source, 2 EtherType, 3 OUI, 2 protocol
    // identifier) + the 17-byte beacon.
    ASSERT_EQ(VLDP_BuildFrame(frame, sizeof(frame), to.data(), from.data(), &packet, length), 36u);
    // clang-format off
    const Bytes link = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07,  // destination
                        0x02, 0x00, 0x00, 0x00, 0x00, 0x09,  // source
                        0x88, 0xB7, 0x00, 0x04, 0x02, 0x00, 0x01};
    // clang-format on
    EXPECT_EQ(Bytes(frame, frame + 36), Cat(link, Cat(Header(4), {0x00})));
    // One byte short of the 36 needed, the builder returns 0 rather than a partial frame.
    EXPECT_EQ(VLDP_BuildFrame(frame, 35, to.data(), from.data(), &packet, length), 0u) << "no room";
}

struct FrameCase {
    const char* name;
    Bytes frame;
    // When false, the check is told to expect Mac(0x43), so the frame itself is fine and only the
    // source decides.
    bool fromController;  // the source is the addressed controller
    bool accepted;
};

// Takes the frame by value, so each case changes its own copy and kValid stays intact.
Bytes Patched(Bytes frame, size_t at, u8 value) {
    frame[at] = value;
    return frame;
}

const Bytes kController = Mac(0x42);
// 19 link bytes + 16 message bytes with an empty option list and no end byte: the shortest frame
// the check accepts.
const Bytes kValid = ReplyFrame(kController, 0x00123456, 0x24, {});  // 35 bytes, no options

// Patched offsets: 13 is the second EtherType byte, 16 the last OUI byte, 18 the last protocol
// identifier byte, 22 the last Magic byte, 23 and 24 the two Command bytes.
std::vector<FrameCase> FrameCases() {
    // clang-format off
    return {
        {"smallest valid reply, 35 bytes", kValid, true, true},
        {"one byte short, 34 bytes", Bytes(kValid.begin(), kValid.end() - 1), true, false},
        {"empty frame", Bytes(), true, false},
        {"EtherType 0x88B6", Patched(kValid, 13, 0xB6), true, false},
        {"OUI 00 04 03", Patched(kValid, 16, 0x03), true, false},
        {"protocol identifier 00 02", Patched(kValid, 18, 0x02), true, false},
        {"Magic 15 AB 03 02", Patched(kValid, 22, 0x02), true, false},
        {"a probe from another host (Command 0x8000)", Patched(kValid, 23, 0x80), true, false},
        {"a request (Command 1)", Patched(kValid, 24, 0x01), true, false},
        {"reply from another controller", kValid, false, false},
    };
    // clang-format on
}

TEST(FrameCheck, CommandExchangeAcceptsOnlyWellFormedRepliesFromTheController) {
    for (const FrameCase& c : FrameCases()) {
        // Mac(0x43) differs from kController, so a case marked not from the controller fails on
        // the source check alone.
        const Bytes expected = c.fromController ? kController : Mac(0x43);
        VLDP_REPLY reply;
        EXPECT_EQ(VLDP_CheckFrame(c.frame.data(), c.frame.size(), expected.data(), &reply), c.accepted) << c.name;
    }
}

// A null expected source accepts any sender and still copies the sender's address into
// reply.Source.
TEST(FrameCheck, ScanTakesRepliesFromAnySource) {
    VLDP_REPLY reply;
    ASSERT_TRUE(VLDP_CheckFrame(kValid.data(), kValid.size(), nullptr, &reply));
    EXPECT_EQ(Bytes(reply.Source, reply.Source + 6), kController);
    EXPECT_EQ(reply.Message.SystemID, 0x00123456u);
    EXPECT_EQ(reply.Message.Flags, 0x24u);
    EXPECT_EQ(reply.Message.Parameter, 0u);
    // Even with no source to match, the 35-byte minimum holds: 34 bytes are refused.
    EXPECT_FALSE(VLDP_CheckFrame(kValid.data(), 34, nullptr, &reply));
}

TEST(FrameCheck, ReadsTheReplyStatus) {
    Bytes accepted = ReplyFrame(kController, 0, 0, {0x00}, VLDP_STATUS_PASSWORD_OK);
    VLDP_REPLY reply;
    // The Parameter given to ReplyFrame is read back unchanged; VLDP_STATUS_PASSWORD_OK comes out
    // as 0x0301.
    ASSERT_TRUE(VLDP_CheckFrame(accepted.data(), accepted.size(), kController.data(), &reply));
    EXPECT_EQ(reply.Message.Parameter, 0x0301);
}

}  // namespace
