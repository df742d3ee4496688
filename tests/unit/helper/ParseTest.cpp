// SPDX-License-Identifier: MIT
// Reading replies to the discovery probe into a system record. Each case is
// the message after the link header, written out field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "FakeWire.h"
#include "VLDP_Parse.h"

namespace {

// Exact stderr text the parser writes; ExpectTrace compares it only in builds without NDEBUG.
const char* const kBadlyFormatted = "WARNING: Badly-formatted option parameter\n";
const char* const kBadlyTerminated = "WARNING: Badly-terminated optional parameter list\n";

// Magic, Command 0, Parameter 0, the identifier and the flags, then options.
Bytes Reply(u32 id, u32 flags, const Bytes& options) {
    // Builds a whole frame and strips the link header, so the parser sees the message exactly as
    // it follows that header on the wire.
    Bytes message = MessageOf(ReplyFrame(Mac(1), id, flags, options));
    return message;
}

// No terminator is added; the test cases put in any zero bytes themselves.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The length byte is u8(value.size()), so the layout is right only for values of at most 255
// bytes.
Bytes Option(u8 type, const Bytes& value) {
    Bytes option(2 + value.size());
    option[0] = type;
    option[1] = u8(value.size());
    std::copy(value.begin(), value.end(), option.begin() + 2);
    return option;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Parsed {
    KIV_SYSTEM_INFORMATION system;
    std::string trace;
};

// The record starts as a copy of `start`, or all zeros, so tests can show which fields the parser
// leaves alone.
Parsed Parse(const Bytes& message, const KIV_SYSTEM_INFORMATION* start = nullptr) {
    Parsed parsed;
    if (start != nullptr)
        parsed.system = *start;
    else
        memset(&parsed.system, 0, sizeof(parsed.system));
    // Everything the parser writes to stderr during this one call becomes parsed.trace.
    testing::internal::CaptureStderr();
    // A copy of exactly the bytes that arrived, on a heap block of their
    // size, so that ASan stops a read of even one byte beyond them.
    std::unique_ptr<u8[]> copy(new u8[message.size()]);
    // An empty message has nothing to copy; the parser still gets a pointer with a size of zero.
    if (!message.empty()) memcpy(copy.get(), message.data(), message.size());
    ParseVLDPBuffer(copy.get(), message.size(), &parsed.system);
    parsed.trace = testing::internal::GetCapturedStderr();
    return parsed;
}

// In release builds the parser writes no warnings, so the trace is not compared at all there.
void ExpectTrace(const Parsed& parsed, const char* expected) {
#ifndef NDEBUG
    if (expected == nullptr)
        EXPECT_EQ(parsed.trace, "");
    else
        EXPECT_EQ(parsed.trace, expected);
#else
    (void)parsed;
    (void)expected;
#endif
}

bool AllZero(const void* data, size_t size) {
    const u8* bytes = static_cast<const u8*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The DHCP byte is 0x07 to show that any nonzero value is stored as 1.
const Bytes kSettings = {192, 168, 1, 10, 255, 255, 255, 0,  // address, mask
                         192, 168, 1, 1,                     // gateway
                         8,   8,   8, 8,  8,   8,   4,   4,  // DNS servers
                         0x07};                              // DHCP, any nonzero value

TEST(ReplyParser, BareReplySetsIdentifiersAndFlagsOnly) {
    // SystemID 00 12 34 56; Flags 00 00 00 24: second controller of a dual system.
    Parsed p = Parse(Reply(0x00123456, 0x24, {}));
    ExpectTrace(p, nullptr);
    EXPECT_EQ(p.system.SystemID, 0x00123456u);
    EXPECT_EQ(p.system.Controller[1].SystemID, 0x00123456u);
    EXPECT_EQ(p.system.Controller[1].HeaderFlags, 0x24u);
    // Controller[0] must stay zero: a reply fills only the slot its Flags choose.
    EXPECT_TRUE(AllZero(&p.system.Controller[0], sizeof(KIV_CONTROLLER_INFORMATION)));
    EXPECT_EQ(p.system.SystemName[0], '\0');
    EXPECT_TRUE(AllZero(&p.system.Controller[1].CurrentIP, sizeof(KIV_IP_SETTINGS)));
}

// Flags 0x10 selects Controller[0]; name, product and firmware are written both to the slot and to
// the system-wide fields.
TEST(ReplyParser, FullReplyFillsTheSlotAndTheSystemTexts) {
    // clang-format off
    Bytes options = Join({
        Option(1, kSettings),                                     // current IP
        Option(2, Bytes(21, 0)),                                  // configured IP: none
        Option(3, Text("Rack A")),                                // name
        Option(4, {0x01, 0x02, 0x03, 0x04}),                      // value 4
        Option(5, Text("Model 42")),                              // product
        Option(6, {'5', '.', '1', 'c', 'b', 'E'}),                // firmware: beta, E build
        Option(8, {0x00, 0x00, 0x00, 0x03}),                      // alarm, silenced
        {0x00},                                                   // end
    });
    // clang-format on
    Parsed p = Parse(Reply(0x1234, 0x10, options));
    ExpectTrace(p, nullptr);
    const KIV_CONTROLLER_INFORMATION& c = p.system.Controller[0];
    EXPECT_EQ(Bytes(c.CurrentIP.IPAddress, c.CurrentIP.IPAddress + 20), Bytes(kSettings.begin(), kSettings.end() - 1));
    EXPECT_EQ(c.CurrentIP.UseDHCP, 1);
    EXPECT_TRUE(AllZero(&c.ConfiguredIP, sizeof(c.ConfiguredIP)));
    EXPECT_STREQ(c.ControllerName, "Rack A");
    EXPECT_STREQ(p.system.SystemName, "Rack A");
    EXPECT_EQ(c.Value4, 0x01020304u);
    EXPECT_STREQ(c.ProductName, "Model 42");
    EXPECT_STREQ(p.system.ProductName, "Model 42");
    // Six firmware bytes: four of version "5.1c", kind 'b' for beta, build letter 'E' appended to
    // the version.
    EXPECT_STREQ(c.Firmware, "5.1cE (beta)");
    EXPECT_STREQ(p.system.Firmware, "5.1cE (beta)");
    EXPECT_EQ(c.AlarmState, 3u);
    EXPECT_EQ(c.HeaderFlags, 0x10u);
    EXPECT_TRUE(AllZero(&p.system.Controller[1], sizeof(KIV_CONTROLLER_INFORMATION)));
}

// The record starts with a name in slot 0; a reply with Flags 0x04 goes to slot 1, overwrites the
// system name and leaves slot 0 byte for byte.
TEST(ReplyParser, SecondControllerLeavesTheFirstAndTakesTheSystemName) {
    KIV_SYSTEM_INFORMATION start;
    memset(&start, 0, sizeof(start));
    strcpy(start.SystemName, "Old name");
    strcpy(start.Controller[0].ControllerName, "Old name");
    start.Controller[0].SystemID = 0x1234;
    KIV_CONTROLLER_INFORMATION before = start.Controller[0];

    Parsed p = Parse(Reply(0x1234, 0x04, Join({Option(3, Text("New name")), {0x00}})), &start);
    EXPECT_STREQ(p.system.SystemName, "New name");
    EXPECT_STREQ(p.system.Controller[1].ControllerName, "New name");
    EXPECT_EQ(memcmp(&p.system.Controller[0], &before, sizeof(before)), 0);
}

struct TextCase {
    const char* name;
    Bytes value;
    std::string stored;
};

TEST(ReplyParser, TextsAreCutAt63AndAtTheirFirstZero) {
    const TextCase cases[] = {
        {"80 characters keep 63", Text(std::string(80, 'x')), std::string(63, 'x')},
        {"exactly 63", Text(std::string(63, 'y')), std::string(63, 'y')},
        {"zero byte inside", Join({Text("Rack A"), {0x00}, Text("more text")}), "Rack A"},
        {"empty value", {}, ""},
        {"255 bytes", Bytes(255, 'z'), std::string(63, 'z')},
    };
    for (const TextCase& c : cases) {
        KIV_SYSTEM_INFORMATION start;
        // Filling with 0x5A means the only terminator in a stored text is one the parser wrote
        // itself.
        memset(&start, 0x5A, sizeof(start));  // no terminators to lean on
        Parsed p = Parse(Reply(1, 0, Join({Option(3, c.value), Option(5, c.value), {0x00}})), &start);
        EXPECT_EQ(std::string(p.system.SystemName), c.stored) << c.name;
        EXPECT_EQ(std::string(p.system.Controller[0].ControllerName), c.stored) << c.name;
        EXPECT_EQ(std::string(p.system.ProductName), c.stored) << c.name;
        EXPECT_EQ(std::string(p.system.Controller[0].ProductName), c.stored) << c.name;
    }
}

struct FirmwareCase {
    const char* name;
    Bytes value;
    const char* text;
};

// The version is the first four bytes up to a zero byte; an 'E' sixth byte adds the letter and
// "(dev)" for kind 'a' or "(beta)" for kind 'b'; kind 'r' without 'E' gives the version alone.
TEST(ReplyParser, FirmwareDescriptorForms) {
    // clang-format off
    const FirmwareCase cases[] = {
        {"development E build", {'5', '.', '2', '0', 'a', 'E'}, "5.20E (dev)"},
        {"beta E build", {'5', '.', '1', 'c', 'b', 'E'}, "5.1cE (beta)"},
        {"release", {'3', '1', '0', '0', 0x00, 0x00}, "3100"},
        {"release kind r, not E", {'5', '.', '1', 'c', 'r', 'e'}, "5.1c"},
        {"short version", {'5', '.', '1', 0x00, 'b', 'E'}, "5.1E (beta)"},
        {"all bytes 0xFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "\xFF\xFF\xFF\xFF"},
    };
    // clang-format on
    for (const FirmwareCase& c : cases) {
        Parsed p = Parse(Reply(1, 0, Join({Option(6, c.value), {0x00}})));
        EXPECT_STREQ(p.system.Firmware, c.text) << c.name;
        EXPECT_STREQ(p.system.Controller[0].Firmware, c.text) << c.name;
    }
}

struct ListCase {
    const char* name;
    Bytes options;
    const char* trace;
    std::function<void(const KIV_SYSTEM_INFORMATION&)> check;
};

// Each option is taken only at its exact length (21 for settings, 4 for numbers, 6 for firmware);
// any other length is skipped using its length byte, and reading goes on.
TEST(ReplyParser, OptionListFaultsAndPassedOverOptions) {
    // clang-format off
    const ListCase cases[] = {
        {"current IP of 20 bytes is passed over, the next option read",
         Join({Option(1, Bytes(kSettings.begin(), kSettings.end() - 1)), Option(3, Text("Next")), {0x00}}), nullptr,
         [](const KIV_SYSTEM_INFORMATION& s) {
             EXPECT_TRUE(AllZero(&s.Controller[0].CurrentIP, 21));
             EXPECT_STREQ(s.SystemName, "Next");
         }},
        {"settings of 22 bytes are passed over, current and configured alike",
         Join({Option(1, Join({kSettings, {0x00}})), Option(2, Join({kSettings, {0x00}})), Option(3, Text("Next")),
               {0x00}}),
         nullptr,
         [](const KIV_SYSTEM_INFORMATION& s) {
             EXPECT_TRUE(AllZero(&s.Controller[0].CurrentIP, 21));
             EXPECT_TRUE(AllZero(&s.Controller[0].ConfiguredIP, 21));
             EXPECT_STREQ(s.SystemName, "Next");
         }},
        {"numbers and firmware of the wrong length are passed over",
         Join({Option(4, {1, 2, 3}), Option(8, {0, 0, 0, 0, 1}), Option(6, Text("5.1cbEx")), {0x00}}), nullptr,
         [](const KIV_SYSTEM_INFORMATION& s) {
             EXPECT_EQ(s.Controller[0].Value4, 0u);
             EXPECT_EQ(s.Controller[0].AlarmState, 0u);
             EXPECT_STREQ(s.Firmware, "");
         }},
        {"URL, volume and unknown options are passed over by their length",
         Join({Option(16, Text("http://10.0.0.9")), Option(64, Bytes(23, 0xEE)), Option(65, Text("Vol")),
               Option(66, Text("Disk")), Option(99, Bytes(255, 0x01)), Option(8, {0, 0, 0, 2}), {0x00}}),
         nullptr, [](const KIV_SYSTEM_INFORMATION& s) { EXPECT_EQ(s.Controller[0].AlarmState, 2u); }},
        {"list without its end byte keeps what it read",
         Join({Option(3, Text("ABCDE"))}),  // 03 05 41 42 43 44 45, then the packet ends
         kBadlyTerminated, [](const KIV_SYSTEM_INFORMATION& s) { EXPECT_STREQ(s.SystemName, "ABCDE"); }},
        {"length byte claims 200 bytes where 10 remain",
         Join({Option(8, {0, 0, 0, 4}), {0x03, 200}, Text("ten bytes!")}), kBadlyFormatted,
         [](const KIV_SYSTEM_INFORMATION& s) {
             EXPECT_EQ(s.Controller[0].AlarmState, 4u);
             EXPECT_STREQ(s.SystemName, "");
         }},
        {"type byte is the last byte of the packet", {0x03}, kBadlyFormatted,
         [](const KIV_SYSTEM_INFORMATION& s) { EXPECT_STREQ(s.SystemName, ""); }},
        {"value ends exactly at the packet's end", Option(5, Text("Model")), kBadlyTerminated,
         [](const KIV_SYSTEM_INFORMATION& s) { EXPECT_STREQ(s.ProductName, "Model"); }},
        {"bytes after the end byte are not read", Join({{0x00}, Option(3, Text("Hidden"))}), nullptr,
         [](const KIV_SYSTEM_INFORMATION& s) { EXPECT_STREQ(s.SystemName, ""); }},
    };
    // clang-format on
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(Reply(7, 0, c.options));
        // SystemID is set from the header even when the option list is faulty.
        EXPECT_EQ(p.system.SystemID, 7u);
        ExpectTrace(p, c.trace);
        c.check(p.system);
    }
}

TEST(ReplyParser, LeavesTheRecordAloneUnlessItIsAReply) {
    KIV_SYSTEM_INFORMATION start;
    memset(&start, 0x33, sizeof(start));
    Bytes good = Reply(0x1234, 0, Join({Option(3, Text("X")), {0x00}}));
    Bytes wrongMagic = good;
    // Index 0 is the first Magic byte, and index 5 below is the low byte of Command, turning the
    // reply into Command 1.
    wrongMagic[0] = 0x16;
    Bytes request = good;
    request[5] = 0x01;  // Command 1
    const Bytes* untouched[] = {&wrongMagic, &request};
    for (const Bytes* message : untouched) {
        Parsed p = Parse(*message, &start);
        EXPECT_EQ(memcmp(&p.system, &start, sizeof(start)), 0);
    }
    // Every cut shorter than the 16-byte header, including an empty message at cut 0, must leave
    // the record byte for byte as it was.
    for (size_t cut = 0; cut < 16; ++cut) {
        Parsed p = Parse(Bytes(good.begin(), good.begin() + long(cut)), &start);
        EXPECT_EQ(memcmp(&p.system, &start, sizeof(start)), 0) << "cut to " << cut;
    }
}

}  // namespace
