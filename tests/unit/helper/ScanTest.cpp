// SPDX-License-Identifier: MIT
// The network scan over the socketpair stand-in: probes, progress, how
// replies are sorted into systems, and what is streamed back.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <random>
#include <string>

#include "KIVAddressText.h"
#include "KIVHelper.h"
#include "KIVHelperEth.h"
#include "KIVHelperEthScan.h"
#include "KIVPacketPort.h"
#include "ResponseChannel.h"
#include "ScanReference.h"
#include "VLDP_Frame.h"
#include "VLDP_Parse.h"

namespace {

// Adapter addresses that differ only in the last byte; u8(n) keeps the low 8 bits of n, so with
// 300 adapters HostMac(256) equals HostMac(0).
Bytes HostMac(int n) { return {0x02, 0xAA, 0xAA, 0xAA, 0xAA, u8(n)}; }

// A probe is a broadcast of at least 35 bytes whose message carries command 0x8000, the same bytes
// the probe test below expects; a controller callback uses this to answer probes and nothing else.
bool IsProbe(const Bytes& frame) {
    Bytes message = MessageOf(frame);
    return frame.size() >= 35 && Bytes(frame.begin(), frame.begin() + 6) == Bytes(6, 0xFF) && message[4] == 0x80 &&
           message[5] == 0x00;
}

// The wire is a member, so every adapter and controller a test adds to it is in place before
// scan() runs the discovery against it.
class Scan : public testing::Test {
protected:
    // A controller on `adapter` that answers every probe, `delayMs` after it.
    void answers(const std::string& adapter, const Bytes& mac, u32 id, u32 flags, const Bytes& options = {0x00},
                 int delayMs = 0) {
        // The reply is built once and copied into the callback, so every probe on that adapter
        // yields the same frame, delayMs after the probe.
        Bytes reply = ReplyFrame(mac, id, flags, options);
        wire.addController(adapter, [=](const Bytes& sent) {
            std::vector<WireReply> replies;
            if (IsProbe(sent)) replies.push_back({delayMs, reply});
            return replies;
        });
    }

    // The channel has to exist before DiscoverSystems_Ethernet so the helper's messages reach it.
    // Stderr is captured only around the discovery, and finish() runs after that so every message
    // is collected before the checks.
    std::vector<Response> scan() {
        ResponseChannel channel;
        testing::internal::CaptureStderr();
        DiscoverSystems_Ethernet();
        trace = testing::internal::GetCapturedStderr();
        std::vector<Response> responses = channel.finish();
        // Every scan ends with exactly one RESPONSE_SCAN_COMPLETE, after all
        // progress and before nothing.
        EXPECT_FALSE(responses.empty());
        if (!responses.empty()) {
            EXPECT_EQ(responses.back().code, RESPONSE_SCAN_COMPLETE);
        }
        // Once a RESPONSE_NEW_SYSTEM has been seen, any later RESPONSE_PROGRESS fails the test, so
        // all progress must come before the records.
        bool recordSeen = false;
        for (size_t i = 0; i < responses.size(); ++i) {
            EXPECT_EQ(responses[i].cookie, KIV_MESSAGE_COOKIE);
            if (responses[i].code == RESPONSE_NEW_SYSTEM) recordSeen = true;
            if (responses[i].code == RESPONSE_PROGRESS) {
                EXPECT_FALSE(recordSeen) << "progress after a record";
            }
            // A RESPONSE_SCAN_COMPLETE anywhere but last fails, so there is exactly one and it
            // ends the stream.
            if (i + 1 < responses.size()) {
                EXPECT_NE(responses[i].code, RESPONSE_SCAN_COMPLETE);
            }
        }
        // Every socket the scan opened on the wire must be closed again by the time it returns.
        EXPECT_EQ(wire.openSockets(), 0);
        return responses;
    }

    // Release builds trace nothing (see kTraces), so there every expected trace counts as found
    // and only debug builds check the text.
    bool traced(const std::string& text) const {
#ifdef NDEBUG
        (void)text;
        return true;
#else
        return trace.find(text) != std::string::npos;
#endif
    }

    FakeWire wire;
    std::string trace;
};

// With no adapters the stream is just the completion message, and its payload is empty.
TEST_F(Scan, WithoutAdaptersOnlyTheEndIsSent) {
    std::vector<Response> responses = scan();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].payload.empty());
    EXPECT_TRUE(traced("No ethernet interfaces.\n"));
}

// All four frames sent on eth0 must be byte for byte this probe, with the adapter's own MAC as the
// source.
TEST_F(Scan, ProbeIsBroadcastFourTimesFromTheAdapter) {
    wire.addAdapter("eth0", HostMac(1));
    scan();
    const std::vector<Bytes>& sent = wire.sent("eth0");
    ASSERT_EQ(sent.size(), 4u);
    // clang-format off
    const Bytes probe = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // broadcast
                         0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x01,  // the adapter
                         0x88, 0xB7, 0x00, 0x04, 0x02, 0x00, 0x01,
                         0x15, 0xAB, 0x03, 0x01,  // Magic
                         0x80, 0x00, 0x00, 0x00,  // Command 0x8000, Parameter 0
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // clang-format on
    for (const Bytes& frame : sent) EXPECT_EQ(frame, probe);
}

struct ProgressCase {
    int adapters;
    int failing;  // index of an adapter whose socket cannot be opened, or -1
    std::vector<int> progress;
};

// The progress a scan reports when it works through the adapters one after the other: k * (100 /
// adapters) + pass * (100 / (4 * adapters)). With 3 adapters the steps are 33 and 8, giving 0, 8,
// 16, 24, 33, 41 and so on. With 40 they are 2 and 0, giving 0, 0, 0, 0, 2, 2. With 300 both are
// 0, so every value is 0.
std::vector<int> Ramp(int adapters) {
    std::vector<int> values;
    for (int k = 0; k < adapters; ++k)
        for (int pass = 0; pass < 4; ++pass) values.push_back(k * (100 / adapters) + pass * (100 / (4 * adapters)));
    return values;
}

// The case with adapter 0 failing shows that a failing adapter still takes its share of the range.
// Its four values are left out, and adapter 1 starts at 50, not 0.
TEST_F(Scan, ProgressPerAdapterAndPass) {
    const ProgressCase cases[] = {
        {1, -1, {0, 25, 50, 75}},
        {2, -1, {0, 12, 24, 36, 50, 62, 74, 86}},
        {3, -1, {0, 8, 16, 24, 33, 41, 49, 57, 66, 74, 82, 90}},
        {2, 0, {50, 62, 74, 86}},
        {16, -1, Ramp(16)},
        {20, -1, Ramp(20)},
    };
    for (const ProgressCase& c : cases) {
        FakeWire local;
        // The third argument is false only for the failing index, so only that adapter's socket
        // cannot be opened.
        for (int k = 0; k < c.adapters; ++k) local.addAdapter("eth" + std::to_string(k), HostMac(k), k != c.failing);
        ResponseChannel channel;
        DiscoverSystems_Ethernet();
        EXPECT_EQ(ProgressOf(channel.finish()), c.progress) << c.adapters << " adapters";
    }
    // A spot check of Ramp itself: 100 / 16 = 6 and 100 / 64 = 1, so adapter 5, pass 2 gives 6 * 5
    // + 2 = 32.
    EXPECT_EQ(Ramp(16)[4 * 5 + 2], 6 * 5 + 2);
}

TEST_F(Scan, DualSystemAnsweringTwiceGivesOneRecord) {
    wire.addAdapter("eth0", HostMac(1));
    const Bytes options = {0x01, 21, 10, 0, 0, 5, 255, 0,    0, 0,   0,   0,   0,   0,   0,   0,
                           0,    0,  0,  0, 0, 0, 0,   0x03, 6, 'R', 'a', 'c', 'k', ' ', 'A', 0x00};
    // Both controllers share one identifier and each has the dual flag. The second sets
    // VLDP_FLAG_CONTROLLER_1 and so fills slot 1 of the same record. The options carry the name
    // and the address that SystemName and URL are checked against.
    answers("eth0", Mac(1), 0x00123456, VLDP_FLAG_DUAL, options);
    answers("eth0", Mac(2), 0x00123456, VLDP_FLAG_DUAL | VLDP_FLAG_CONTROLLER_1, options);
    std::vector<Response> responses = scan();
    EXPECT_EQ(ProgressOf(responses), (std::vector<int>{0, 25, 50, 75}));
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(responses);
    ASSERT_EQ(systems.size(), 1u);
    const KIV_SYSTEM_INFORMATION& s = systems[0];
    EXPECT_EQ(s.SystemID, 0x00123456u);
    EXPECT_EQ(s.SourceFlags, u32(KIV_SOURCE_VLDP));
    EXPECT_STREQ(s.SystemName, "Rack A");
    EXPECT_STREQ(s.URL, "http://10.0.0.5");
    // Both slots are filled, so neither the partner-missing nor the not-detected mark may be set.
    EXPECT_EQ(s.Flags & (KIV_STATUS_PARTNER_MISSING | KIV_STATUS_NOT_DETECTED), 0u);
    for (int slot = 0; slot < 2; ++slot) {
        const KIV_CONTROLLER_INFORMATION& c = s.Controller[slot];
        EXPECT_EQ(Bytes(c.MACAddress, c.MACAddress + 6), Mac(u16(slot + 1)));
        EXPECT_EQ(c.SystemID, 0x00123456u);
        EXPECT_EQ(c.ControllerFlags, u32(KIV_SOURCE_VLDP));
        EXPECT_STREQ(c.Adapter.Name, "eth0");
        EXPECT_EQ(Bytes(c.Adapter.MACAddress, c.Adapter.MACAddress + 6), HostMac(1));
        EXPECT_EQ(c.Adapter.IPSettings.IPAddress[0], 10);
        // The reserved fields must come out zeroed even though the record was filled from replies.
        EXPECT_EQ(c.Reserved1[0] | c.Reserved1[1] | c.Reserved2[0] | c.Reserved2[1] | c.Reserved2[2], 0);
    }
    // No reply sets the state flags or the counts, so they must stay zero.
    EXPECT_EQ(s.StateFlags | s.PeakCount | s.CurrentCount, 0u);
    EXPECT_TRUE(traced("KIVHelper: Scan completed.\n"));
}

TEST_F(Scan, StatusIsEvaluatedBeforeSending) {
    wire.addAdapter("eth0", HostMac(1));
    // A dual controller answers alone in slot 0, so the evaluation before sending must mark its
    // partner as missing and also carry the security flag.
    answers("eth0", Mac(1), 0x42, VLDP_FLAG_DUAL | VLDP_FLAG_SECURITY);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_TRUE(systems[0].Flags & KIV_STATUS_PARTNER_MISSING);
    EXPECT_TRUE(systems[0].Flags & KIV_STATUS_SECURITY);
}

TEST_F(Scan, SystemsComeInTheOrderOfTheirFirstReplies) {
    wire.addAdapter("eth0", HostMac(1));
    // Mac(2) is added second but answers 10 ms after each probe, against 50 ms for Mac(1). Its
    // system is therefore heard first and must come first.
    answers("eth0", Mac(1), 0x1111, 0, {0x00}, 50);
    answers("eth0", Mac(2), 0x2222, 0, {0x00}, 10);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0].SystemID, 0x2222u);
    EXPECT_EQ(systems[1].SystemID, 0x1111u);
}

TEST_F(Scan, ControllersWithoutIdentityGetTemporaryIdentifiers) {
    wire.addAdapter("eth0", HostMac(1));
    // Two replacement controllers with different MACs find no slot with their MAC, so each opens a
    // record and takes the temporary identifier of its index. Their wire identifier 0x9999 is
    // ignored.
    answers("eth0", Mac(1), 0x9999, VLDP_FLAG_NO_ID);
    answers("eth0", Mac(2), 0x9999, VLDP_FLAG_NO_ID);
    // A wire identifier of 0 without the no-identity flag is recorded as 0xFFFFFFFF, as
    // Reference::handle does.
    answers("eth0", Mac(3), 0, 0);  // no identifier, but not a replacement
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 3u);
    EXPECT_EQ(systems[0].SystemID, KIV_TEMPORARY_ID_BASE);
    EXPECT_EQ(systems[0].Controller[0].SystemID, KIV_TEMPORARY_ID_BASE);
    EXPECT_TRUE(systems[0].Flags & KIV_STATUS_REPLACEMENT);
    EXPECT_EQ(systems[1].SystemID, KIV_TEMPORARY_ID_BASE + 1);
    EXPECT_EQ(systems[2].SystemID, 0xFFFFFFFFu);
}

TEST_F(Scan, SameIdentifierAndSlotFromTwoAddressesGivesTwoRecords) {
    wire.addAdapter("eth0", HostMac(1));
    // Same identifier, same slot 0, different MACs. The second reply finds slot 0 taken, opens a
    // second record with the same identifier, and traces the warning with the old and the new MAC.
    // Only the later record is marked as a duplicate.
    answers("eth0", Mac(1), 0x1234, 0);
    answers("eth0", Mac(2), 0x1234, 0);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0].SystemID, 0x1234u);
    EXPECT_EQ(systems[1].SystemID, 0x1234u);
    EXPECT_TRUE(systems[1].Flags & KIV_STATUS_DUPLICATE_ID);
    EXPECT_TRUE(
        traced("WARNING: SystemID 00001234 + Slot 0 already received from a different MAC!\n"
               "Old MAC 02:00:00:00:00:01, New 02:00:00:00:00:02\n"));
}

TEST_F(Scan, OnlyRepliesAreTaken) {
    wire.addAdapter("eth0", HostMac(1));
    // Four frames the scan must drop: another host's probe, a reply one byte short, a reply with
    // byte 16 changed, and a single byte. No record may come of them.
    Bytes probe = ReplyFrame(Mac(5), 0, 0, {});
    probe[23] = 0x80;  // another host's probe
    Bytes shortReply = ReplyFrame(Mac(6), 0x66, 0, {});
    shortReply.pop_back();  // 34 bytes
    Bytes wrongOui = ReplyFrame(Mac(7), 0x77, 0);
    wrongOui[16] = 0x03;
    wire.addController("eth0", [=](const Bytes& sent) {
        std::vector<WireReply> replies;
        if (IsProbe(sent))
            for (const Bytes& frame : {probe, shortReply, wrongOui, Bytes{0x01}}) replies.push_back({1, frame});
        return replies;
    });
    EXPECT_TRUE(SystemsOf(scan()).empty());
}

TEST_F(Scan, LateReplyIsReadInTheNextPass) {
    wire.addAdapter("eth0", HostMac(1));
    // A reply 250 ms after a probe misses that pass's 200 ms wait and must still be read during
    // the next pass.
    answers("eth0", Mac(1), 0x5555, 0, {0x00}, 250);
    EXPECT_EQ(SystemsOf(scan()).size(), 1u);
}

TEST_F(Scan, SlotKeepsTheAdapterOfTheLastReply) {
    wire.addAdapter("eth0", HostMac(1));
    wire.addAdapter("eth1", HostMac(2));
    // The same controller answers on both adapters with no current address. Since not exactly one
    // adapter holds its address, the slot keeps the adapter its last reply came through.
    answers("eth0", Mac(1), 0x1234, 0);
    answers("eth1", Mac(1), 0x1234, 0);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_STREQ(systems[0].Controller[0].Adapter.Name, "eth1");
}

TEST_F(Scan, AThousandControllersAreAllFound) {
    wire.addAdapter("eth0", HostMac(1));
    // Odd n go to slot 1 and even n to slot 0. Every identifier is distinct, so each controller
    // gives its own record, in the order of the replies.
    for (u16 n = 0; n < 1000; ++n) answers("eth0", Mac(n), 0x10000u + n, n % 2 ? u32(VLDP_FLAG_CONTROLLER_1) : 0u);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 1000u);
    for (u16 n = 0; n < 1000; ++n) {
        EXPECT_EQ(systems[n].SystemID, 0x10000u + n);
        EXPECT_EQ(systems[n].Controller[n % 2].MACAddress[5], u8(n));
    }
}

TEST_F(Scan, AFloodingSegmentCannotHoldThePassOpen) {
    wire.addAdapter("eth0", HostMac(1));
    Bytes probe = ReplyFrame(Mac(5), 0, 0, {});
    probe[23] = 0x80;
    // eth0 also floods 20 foreign probes at 1 ms each into every wait. The limit below allows each
    // of the four passes its 200 ms plus those 20 ms, so it holds only if the frames do not
    // lengthen a pass.
    wire.flood("eth0", probe, 20, 1);  // 20 frames for every wait, 1 ms each
    answers("eth0", Mac(1), 0x1234, 0);
    // Time is read from the wire's clock, not from the host's.
    int64_t start = wire.now();
    EXPECT_EQ(SystemsOf(scan()).size(), 1u);
    EXPECT_LE(wire.now() - start, 4 * (200 + 20));
}

#ifdef NDEBUG
// Drives WarningsOf's expectation: with tracing off, the captured trace must contain no warnings
// at all.
constexpr bool kTraces = false;  // release builds trace nothing
#else
constexpr bool kTraces = true;
#endif

// The warning lines of a trace, in order.
std::string WarningsOf(const std::string& trace) {
    // Each warning is two lines. The search takes from "WARNING: SystemID" through the second
    // newline after it, then goes on from there.
    std::string out;
    size_t at = 0;
    while ((at = trace.find("WARNING: SystemID", at)) != std::string::npos) {
        // end is the position of the second newline. For "WARNING: ...\nOld MAC ...\n" it is the
        // last character, and end + 1 - at is the whole warning.
        size_t end = trace.find('\n', trace.find('\n', at) + 1);
        out += trace.substr(at, end + 1 - at);
        at = end;
    }
    return out;
}

// Each record is sent as its own evaluation leaves it: a mark that a later
// record's evaluation would add comes after it was sent.
TEST_F(Scan, EachRecordIsSentAsItsOwnEvaluationLeavesIt) {
    wire.addAdapter("eth0", HostMac(1));
    const u32 dual = VLDP_FLAG_DUAL, second = VLDP_FLAG_DUAL | VLDP_FLAG_CONTROLLER_1;
    const std::vector<WireReply> replies = {
        {1, ReplyFrame(Mac(1), 0x4242, dual)},    // record 0, slot 0
        {2, ReplyFrame(Mac(2), 0x4242, second)},  // record 0, slot 1
        {3, ReplyFrame(Mac(3), 0x4242, dual)},    // slot 0 taken: record 1
        {4, ReplyFrame(Mac(4), 0x4242, second)},  // record 1, slot 1
        // Replaced: record 1 takes the temporary identifier 0xFFF00001,
        // while its slot 0 still carries record 0's identifier.
        {5, ReplyFrame(Mac(4), 0x4242, second | VLDP_FLAG_NO_ID)},
    };
    // Only the first probe is answered, so each of the five frames is handled once. Their delays
    // of 1 to 5 ms fix the order in which they arrive.
    bool answered = false;
    wire.addController("eth0", [&](const Bytes& sent) {
        if (!IsProbe(sent) || answered) return std::vector<WireReply>();
        answered = true;
        return replies;
    });
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0].SystemID, 0x4242u);
    EXPECT_EQ(systems[1].SystemID, KIV_TEMPORARY_ID_BASE + 1);
    EXPECT_EQ(systems[1].Controller[0].SystemID, 0x4242u);
    EXPECT_EQ(systems[0].Flags & KIV_STATUS_DUPLICATE_ID, 0u) << "no other record has 0x4242 as its own";
    // Record 0 is evaluated and sent before record 1. A duplicate mark that record 1's evaluation
    // could add to record 0 therefore never reaches record 0's message.
    EXPECT_NE(systems[1].Flags & KIV_STATUS_DUPLICATE_ID, 0u) << "its slot 0 names record 0";
}

// A wire identifier in the temporary range is an ordinary one: a reply that
// names it goes to the first record holding it with the slot free, even
// when that record took it as a replacement after the reply's own record
// was opened. Each probe gets the same three replies, so from the second
// pass on record 0 holds 0xFFF00000 with slot 1 empty.
TEST_F(Scan, AWireIdentifierEqualToAnEarlierRecordsTemporaryOneFillsThatRecord) {
    wire.addAdapter("eth0", HostMac(1));
    const std::vector<WireReply> replies = {
        {1, ReplyFrame(Mac(1), 0x100, 0)},                                       // record 0, slot 0
        {2, ReplyFrame(Mac(2), KIV_TEMPORARY_ID_BASE, VLDP_FLAG_CONTROLLER_1)},  // slot 1 of 0xFFF00000
        {3, ReplyFrame(Mac(1), 0, VLDP_FLAG_NO_ID)},  // record 0 replaced: it takes 0xFFF00000
    };
    // Every probe gets the same three replies. In the second pass, the reply naming 0xFFF00000 for
    // slot 1 finds record 0 first, because record 0 has held that identifier since the first
    // pass's replacement.
    wire.addController("eth0", [=](const Bytes& sent) { return IsProbe(sent) ? replies : std::vector<WireReply>(); });
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_FALSE(systems.empty());
    EXPECT_EQ(systems[0].SystemID, KIV_TEMPORARY_ID_BASE);
    const u8* slot1 = systems[0].Controller[1].MACAddress;
    EXPECT_EQ(Bytes(slot1, slot1 + 6), Mac(2));
}

TEST_F(Scan, RecordsAndWarningsMatchAWalkThroughTheList) {
    // Few identifiers, addresses and flags, so that replies collide a lot:
    // replacements, identifier changes, second addresses for one slot,
    // real identifiers in the temporary range, the zero address.
    std::mt19937 random(1234);
    std::vector<Bytes> frames;
    for (int i = 0; i < 400; ++i) {
        // The random value keeps only the no-identity and slot bits, so each reply picks a slot
        // and whether it is a replacement.
        u32 flags = u32(random() % 8) & (VLDP_FLAG_NO_ID | VLDP_FLAG_CONTROLLER_1);
        // One identifier in five is 0. The rest are 0x100 to 0x105, few enough to collide often.
        u32 id = random() % 5 == 0 ? 0 : 0x100 + random() % 6;
        // About one reply in twenty carries an identifier in the temporary range.
        if (random() % 20 == 0) id = KIV_TEMPORARY_ID_BASE + random() % 4;
        // About one reply in thirty comes from the all-zero MAC. The rest come from nine
        // addresses.
        Bytes mac = random() % 30 == 0 ? Bytes(6, 0) : Mac(u16(random() % 9));
        // The last octet of the reply's current address is 0, 1 or 2, so the same controller can
        // change its address between replies.
        const u8 ip = u8(random() % 3);
        frames.push_back(ReplyFrame(mac, id, flags, {0x01, 21,   10,
                                                     0,    0,    ip,
                                                     255,  0,    0,
                                                     0,    0,    0,
                                                     0,    0,    0,
                                                     0,    0,    0,
                                                     0,    0,    0,
                                                     0,    0,  //
                                                     0x03, 0x02, u8('a' + i % 26),
                                                     0x00, 0x00}));
    }
    wire.addAdapter("eth0", HostMac(1));
    size_t probes = 0;
    wire.addController("eth0", [&](const Bytes& sent) {
        std::vector<WireReply> replies;
        if (!IsProbe(sent)) return replies;
        // Probe n is answered with frames 100n to 100n + 99, so the four passes between them hear
        // all 400 frames once, in order.
        for (size_t i = probes * 100; i < (probes + 1) * 100; ++i) replies.push_back({1, frames[i]});
        ++probes;
        return replies;
    });
    std::vector<KIV_SYSTEM_INFORMATION> scanned = SystemsOf(scan());
    ASSERT_FALSE(scanned.empty());

    // The reference handles the same 400 frames in the same order, all through adapter 0, since
    // eth0 is the only adapter.
    Reference reference;
    std::vector<KIVHostLink> links;
    // The reference's adapters come from the same link listing the scan probes.
    packetPort.ListLinks(&links);
    reference.adapters = KIV_ScanAdapters(links);
    for (const Bytes& frame : frames) reference.handle(frame);
    std::vector<KIV_SYSTEM_INFORMATION> expected = reference.sent();
    ASSERT_EQ(scanned.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scanned[i].SystemID, expected[i].SystemID);
        EXPECT_EQ(scanned[i].Flags, expected[i].Flags);
        // Beyond the identifier and flags, the whole record must match byte for byte, including
        // slots, adapters and addresses.
        EXPECT_EQ(memcmp(&scanned[i], &expected[i], sizeof(KIV_SYSTEM_INFORMATION)), 0);
    }
    // The draw must produce at least one warning; otherwise the comparison of traces would check
    // nothing.
    EXPECT_FALSE(reference.warnings.empty());
    // In a release build the trace must hold no warnings at all; in a debug build exactly the
    // reference's, in the same order.
    EXPECT_EQ(WarningsOf(trace), kTraces ? reference.warnings : "");
}

// ---- which links are probed, and the adapter a slot keeps ----

KIVLinkAddress Address(u8 a, u8 b, u8 c, u8 d, int prefix) {
    KIVLinkAddress address = {{a, b, c, d}, {}};
    // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined. Prefix 12
    // gives 0xFFF00000, that is 255.240.0.0.
    u32 mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    for (int k = 0; k < 4; ++k) address.SubnetMask[k] = u8(mask >> (24 - 8 * k));
    return address;
}

// A current-address option (type 1) for a reply: `ip` with a /24 mask.
Bytes CurrentIP(u8 a, u8 b, u8 c, u8 d) {
    return {0x01, 21, a, b, c, d, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
}

TEST_F(Scan, OnlyLinksThatCanCarryAFrameAreProbed) {
    wire.addAdapter("eth0", HostMac(1));
    wire.addAdapter("down0", HostMac(2));
    // down0 is not up, br0 is not running and bare0 has no addresses. The scan must skip all
    // three, open no socket for them and send them nothing.
    wire.hostLink("down0").up = false;
    wire.addAdapter("br0", HostMac(3));  // a bridge without ports
    wire.hostLink("br0").running = false;
    wire.addAdapter("bare0", HostMac(4));
    wire.hostLink("bare0").addresses.clear();
    wire.addAdapter("eth1", HostMac(5));
    // Every link gets the same controller, so any probe that reached a skipped link would be
    // answered.
    for (const char* name : {"eth0", "down0", "br0", "bare0", "eth1"}) answers(name, Mac(HostMac(0)[5]), 0x77, 0);
    std::vector<Response> responses = scan();
    // The progress is the two-adapter sequence, so the three skipped links take no share of it.
    EXPECT_EQ(ProgressOf(responses), (std::vector<int>{0, 12, 24, 36, 50, 62, 74, 86})) << "two adapters probed";
    for (const char* idle : {"down0", "br0", "bare0"}) EXPECT_TRUE(wire.sent(idle).empty()) << idle;
    EXPECT_EQ(wire.sent("eth0").size(), 4u);
    EXPECT_EQ(wire.sent("eth1").size(), 4u);
    // Only the two usable links are opened, in their listing order.
    EXPECT_EQ(wire.opened(), (std::vector<std::string>{"eth0", "eth1"}));
}

struct AddressCase {
    const char* name;
    std::vector<KIVLinkAddress> addresses;  // of the one adapter
    Bytes current;                          // the controller's current address option
    const char* recorded;                   // the adapter address the slot records
    bool mismatch;                          // flagged "Check IP settings"
};

// A link is probed once however many addresses it has (labelled or not);
// the slot records the address whose subnet holds the controller's.
TEST(ScanAddresses, TheSlotRecordsTheAddressWhoseSubnetHoldsTheController) {
    // The mismatch mark is expected exactly when none of the adapter's addresses has a subnet
    // holding the controller's current address; the slot then records the first address.
    const AddressCase cases[] = {
        {"one address, the controller in it", {Address(10, 1, 0, 1, 24)}, CurrentIP(10, 1, 0, 9), "10.1.0.1", false},
        {"alias in another subnet listed first",
         {Address(10, 9, 9, 1, 24), Address(10, 1, 0, 1, 24)},
         CurrentIP(10, 1, 0, 9),
         "10.1.0.1",
         false},
        {"alias in another subnet listed last",
         {Address(10, 1, 0, 1, 24), Address(10, 9, 9, 1, 24)},
         CurrentIP(10, 1, 0, 9),
         "10.1.0.1",
         false},
        {"no address holds it: the first",
         {Address(10, 9, 9, 1, 24), Address(10, 8, 8, 1, 24)},
         CurrentIP(10, 1, 0, 9),
         "10.9.9.1",
         true},
        {"no current address: the first",
         {Address(10, 9, 9, 1, 24), Address(10, 1, 0, 1, 24)},
         {0x00},
         "10.9.9.1",
         true},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWire wire;
        wire.addAdapter("eth0", HostMac(1));
        wire.hostLink("eth0").addresses = c.addresses;
        Bytes reply = ReplyFrame(Mac(1), 0x42, 0, c.current);
        // When a current address is given, a further 0x00 is appended after the option.
        if (c.current.size() > 1) reply.push_back(0x00);
        wire.addController("eth0", [=](const Bytes& sent) {
            return IsProbe(sent) ? std::vector<WireReply>{{5, reply}} : std::vector<WireReply>();
        });
        ResponseChannel channel;
        DiscoverSystems_Ethernet();
        std::vector<Response> responses = channel.finish();
        // Two addresses on the link still give one probe per pass, so progress is the one-adapter
        // sequence.
        EXPECT_EQ(ProgressOf(responses), (std::vector<int>{0, 25, 50, 75})) << "one probe per link";
        EXPECT_EQ(wire.sent("eth0").size(), 4u);
        std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(responses);
        ASSERT_EQ(systems.size(), 1u);
        const KIV_ADAPTER_INFORMATION& adapter = systems[0].Controller[0].Adapter;
        EXPECT_STREQ(adapter.Name, "eth0");
        EXPECT_EQ(kiv::DottedText(adapter.IPSettings.IPAddress), c.recorded);
        EXPECT_EQ(kiv::DottedText(adapter.IPSettings.SubnetMask), "255.255.255.0");
        EXPECT_EQ((systems[0].Flags & KIV_STATUS_IP_MISMATCH) != 0, c.mismatch);
    }
}

struct ThroughCase {
    const char* name;
    std::vector<KIVLinkAddress> first, second;  // the two adapters' addresses
    const char* kept;
};

// A controller heard on two adapters (a macvlan beside its parent, two NICs
// on one wire) keeps the one whose subnet holds its address; when none or
// both do, the one heard last.
TEST(ScanAddresses, ASlotHeardOnTwoAdaptersKeepsTheOneInItsSubnet) {
    const ThroughCase cases[] = {
        {"the first holds it", {Address(10, 1, 0, 1, 24)}, {Address(172, 16, 0, 1, 16)}, "eth0"},
        {"the second holds it", {Address(172, 16, 0, 1, 16)}, {Address(10, 1, 0, 1, 24)}, "mv0"},
        {"neither: the last", {Address(172, 16, 0, 1, 16)}, {Address(192, 168, 1, 1, 24)}, "mv0"},
        {"both: the last", {Address(10, 1, 0, 1, 24)}, {Address(10, 1, 0, 2, 24)}, "mv0"},
    };
    for (const ThroughCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWire wire;
        wire.addAdapter("eth0", HostMac(1));
        wire.addAdapter("mv0", HostMac(2));
        wire.hostLink("eth0").addresses = c.first;
        wire.hostLink("mv0").addresses = c.second;
        Bytes options = CurrentIP(10, 1, 0, 9);
        options.push_back(0x00);
        const Bytes reply = ReplyFrame(Mac(1), 0x42, 0, options);
        for (const char* name : {"eth0", "mv0"})
            wire.addController(name, [=](const Bytes& sent) {
                return IsProbe(sent) ? std::vector<WireReply>{{5, reply}} : std::vector<WireReply>();
            });
        ResponseChannel channel;
        DiscoverSystems_Ethernet();
        std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(channel.finish());
        ASSERT_EQ(systems.size(), 1u);
        EXPECT_STREQ(systems[0].Controller[0].Adapter.Name, c.kept);
        // The same controller heard twice is one record, so it must not be marked as a duplicate.
        EXPECT_EQ(systems[0].Flags & KIV_STATUS_DUPLICATE_ID, 0u);
    }
}

// ---- all adapters at once ----

TEST_F(Scan, ManyAdaptersAreProbedTogetherInTheTimeOfOne) {
    const int adapters = 40;
    for (int k = 0; k < adapters; ++k) {
        const std::string name = "eth" + std::to_string(k);
        wire.addAdapter(name, HostMac(k));
        // Adapter k's controller answers 3k ms after each probe, at most 117 ms, inside each 200
        // ms wait.
        answers(name, Mac(u16(k)), 0x1000u + u32(k), 0, {0x00}, 3 * k);
    }
    const int64_t start = wire.now();
    std::vector<Response> responses = scan();
    // The limit is four waits of 200 ms plus 5 ms. Probing 40 adapters one after the other would
    // take about 40 times longer.
    EXPECT_LE(wire.now() - start, 4 * 200 + 5);
    // Ramp(40) is 0, 0, 0, 0, 2, 2, 2, 2 and so on. The adapters are probed at once, yet the
    // progress and the record order must be those of probing them one by one.
    EXPECT_EQ(ProgressOf(responses), Ramp(adapters)) << "the sequence of a scan one adapter after the other";
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(responses);
    ASSERT_EQ(systems.size(), size_t(adapters));
    for (int k = 0; k < adapters; ++k) {
        EXPECT_EQ(systems[k].SystemID, 0x1000u + u32(k)) << "adapter by adapter";
        EXPECT_STREQ(systems[k].Controller[0].Adapter.Name, ("eth" + std::to_string(k)).c_str());
    }
}

// Hundreds of links: every one is probed, in the time of one, and every
// system found.
TEST_F(Scan, HundredsOfAdaptersAreAllProbedAtOnce) {
    const int adapters = 300;
    for (int k = 0; k < adapters; ++k) {
        const std::string name = "eth" + std::to_string(k);
        wire.addAdapter(name, HostMac(k));
        // The delay k % 190 keeps every reply inside its pass.
        answers(name, Mac(u16(k)), 0x1000u + u32(k), 0, {0x00}, k % 190);
    }
    const int64_t start = wire.now();
    std::vector<Response> responses = scan();
    EXPECT_LE(wire.now() - start, 4 * 200 + 5);
    // Since 100 / 300 and 100 / 1200 are both 0, Ramp(300) is 1200 zeros.
    EXPECT_EQ(ProgressOf(responses), Ramp(adapters));
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(responses);
    ASSERT_EQ(systems.size(), size_t(adapters));
    for (int k = 0; k < adapters; ++k) EXPECT_EQ(systems[k].SystemID, 0x1000u + u32(k));
}

// A link that goes away during the scan is closed; the others go on and the
// scan ends on time.
TEST_F(Scan, ALinkThatGoesAwayIsClosedAndTheOthersGoOn) {
    wire.addAdapter("eth0", HostMac(1));
    wire.addAdapter("eth1", HostMac(2));
    answers("eth0", Mac(1), 0x10, 0);
    // eth1's reply takes 300 ms, so it arrives during the pass after the probe that asked for it.
    answers("eth1", Mac(2), 0x20, 0, {0x00}, 300);  // heard only in a later pass
    int probes = 0;
    wire.addController("eth0", [&](const Bytes& sent) {
        // A second controller on eth0 breaks the link when the second probe arrives. The first
        // probe's reply from 0x10 has already been heard, and no further probe may be sent on that
        // link.
        if (IsProbe(sent) && ++probes == 2) wire.breakLink("eth0");
        return std::vector<WireReply>();
    });
    const int64_t start = wire.now();
    std::vector<Response> responses = scan();
    EXPECT_LE(wire.now() - start, 4 * 200 + 5);
    EXPECT_EQ(ProgressOf(responses), (std::vector<int>{0, 12, 24, 36, 50, 62, 74, 86}));
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(responses);
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0].SystemID, 0x10u) << "what the link gave before it went is kept";
    EXPECT_EQ(systems[1].SystemID, 0x20u);
    EXPECT_LE(wire.sent("eth0").size(), 2u) << "no probe on a closed socket";
}

// The scan done as if the adapters were probed one after the other, each
// with its own four passes, from the helper's sockets and receive loop and
// the plain list walk above.
struct SequentialFrames {
    Reference* reference;
    u32 adapter;
};

// Frames that pass VLDP_CheckFrame go to the reference with the adapter's index. Returning
// KeepWaiting runs every wait for its whole 200 ms.
KIVFrameVerdict TakeInTurn(void* context, u8* frame, size_t length) {
    auto* frames = static_cast<SequentialFrames*>(context);
    VLDP_REPLY reply;
    if (VLDP_CheckFrame(frame, length, nullptr, &reply))
        frames->reference->handle(Bytes(frame, frame + length), frames->adapter);
    return KIVFrameVerdict::KeepWaiting;
}

// The scan done one adapter after the other, using the helper's own socket, frame building and
// receive calls, with the reference's list walk. Its message stream is what the parallel scan must
// reproduce.
std::vector<Response> SequentialScan() {
    ResponseChannel channel;
    std::vector<KIVHostLink> links;
    packetPort.ListLinks(&links);
    Reference reference;
    reference.adapters = KIV_ScanAdapters(links);
    const u32 count = u32(reference.adapters.size());
    for (u32 k = 0; k < count; ++k) {
        const KIV_ADAPTER_INFORMATION& adapter = reference.adapters[k].record;
        unsigned size = 0;
        u8* buffer = nullptr;
        int fd = OpenBPF(adapter.Name, &size, &buffer);
        // An adapter that cannot be opened is skipped with no progress. The next adapter still
        // starts at its own index's share, as in the failing progress case.
        if (fd < 0) continue;
        VLDP_PACKET probe;
        u8 frame[VLDP_MIN_FRAME_SIZE];
        size_t length =
            VLDP_BuildFrame(frame, sizeof frame, VLDP_BROADCAST, adapter.MACAddress, &probe, VLDP_BuildProbe(&probe));
        // The base and the step follow Ramp: adapter k starts at k * (100 / count), and each pass
        // adds 100 / (4 * count).
        u8 progress = u8(k * (100 / count));
        const u8 step = u8(100 / (4 * count));
        SequentialFrames frames = {&reference, k};
        for (int pass = 0; pass < 4; ++pass) {
            // Each pass reports progress, sends the probe, then reads replies for 200 ms on the
            // wire's clock.
            SendResponse(RESPONSE_PROGRESS, 1, &progress);
            send(fd, frame, length, MSG_NOSIGNAL);
            KIV_ReceiveFrames(fd, buffer, size, packetPort.NowMs(), 200, "recv", TakeInTurn, &frames);
            progress = u8(progress + step);
        }
        CloseBPF(fd, &buffer);
    }
    // Records are sent only after every adapter is done, each as its own evaluation leaves it, and
    // the completion message comes last.
    for (const KIV_SYSTEM_INFORMATION& system : reference.sent())
        SendResponse(RESPONSE_NEW_SYSTEM, sizeof(system), &system);
    SendResponse(RESPONSE_SCAN_COMPLETE, 0, nullptr);
    return channel.finish();
}

// A host and its segments drawn at random: adapters with a few addresses
// (some down, without carrier or failing to open), and controllers that
// answer some probes on one or two adapters, late or early.
struct World {
    // up, running and opens decide whether the link is listed as usable and whether its socket can
    // be opened.
    struct Adapter {
        std::string name;
        std::vector<KIVLinkAddress> addresses;
        bool up, running, opens;
    };
    struct Answer {
        size_t adapter;
        // The index of the probe on that adapter, 0 to 3, that this reply answers.
        int probe;
        int delayMs;
        Bytes frame;
    };
    std::vector<Adapter> adapters;
    std::vector<Answer> answers;

    explicit World(std::mt19937& random) {
        const KIVLinkAddress pool[] = {Address(10, 1, 0, 1, 24), Address(10, 2, 0, 1, 16), Address(192, 168, 5, 1, 24),
                                       Address(172, 16, 0, 1, 12), Address(10, 1, 0, 2, 24)};
        const Bytes currents[] = {CurrentIP(10, 1, 0, 7), CurrentIP(10, 2, 3, 4), CurrentIP(192, 168, 5, 9),
                                  CurrentIP(0, 0, 0, 0)};
        // There are one to six adapters. Each is up, running and able to open nine times in ten,
        // with zero to three addresses drawn from the pool, repeats allowed.
        const size_t adapterCount = 1 + random() % 6;
        for (size_t k = 0; k < adapterCount; ++k) {
            Adapter adapter = {
                "eth" + std::to_string(k), {}, random() % 10 != 0, random() % 10 != 0, random() % 10 != 0};
            for (size_t n = random() % 4; n > 0; --n) adapter.addresses.push_back(pool[random() % 5]);
            adapters.push_back(adapter);
        }
        // There are up to 13 controllers, drawn from eight MACs, so several can share a MAC.
        for (size_t n = random() % 14; n > 0; --n) {
            const u16 mac = u16(1 + random() % 8);
            const u32 id = random() % 6 == 0 ? 0 : 0x100 + u32(random() % 5);
            const u32 flags = u32(random() % 8) & (VLDP_FLAG_NO_ID | VLDP_FLAG_CONTROLLER_1);
            Bytes options = currents[random() % 4];
            options.insert(options.end(), {0x03, 0x01, u8('a' + random() % 26), 0x00});
            const Bytes frame = ReplyFrame(Mac(mac), id, flags, options);
            // A controller is heard on one or two adapters, possibly drawing the same adapter
            // twice.
            const size_t heardOn = 1 + random() % 2;
            for (size_t h = 0; h < heardOn; ++h) {
                const size_t adapter = random() % adapterCount;
                for (int probe = 0; probe < 4; ++probe)
                    if (random() % 5 != 0) answers.push_back({adapter, probe, int(random() % 400), frame});
            }
        }
    }

    void build(FakeWire& wire) const {
        for (size_t k = 0; k < adapters.size(); ++k) {
            const Adapter& a = adapters[k];
            wire.addAdapter(a.name, HostMac(int(k)), a.opens);
            KIVHostLink& link = wire.hostLink(a.name);
            link.addresses = a.addresses;
            link.up = a.up;
            link.running = a.running;
            std::vector<Answer> mine;
            for (const Answer& answer : answers)
                if (answer.adapter == k) mine.push_back(answer);
            int probes = 0;
            // Each controller copy counts the probes on its own adapter to pick the answers for
            // that probe.
            wire.addController(a.name, [mine, probes](const Bytes& sent) mutable {
                std::vector<WireReply> replies;
                if (!IsProbe(sent)) return replies;
                for (const Answer& answer : mine)
                    if (answer.probe == probes) replies.push_back({answer.delayMs, answer.frame});
                ++probes;
                return replies;
            });
        }
    }
};

TEST(ParallelScan, SendsTheByteStreamOfTheScanOneAdapterAfterTheOther) {
    std::mt19937 random(20261215);
    size_t systemsSeen = 0;
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const World world(random);
        std::vector<Response> parallel, sequential;
        {
            FakeWire wire;
            world.build(wire);
            ResponseChannel channel;
            DiscoverSystems_Ethernet();
            parallel = channel.finish();
            EXPECT_EQ(wire.openSockets(), 0);
        }
        {
            FakeWire wire;
            world.build(wire);
            sequential = SequentialScan();
        }
        ASSERT_EQ(parallel.size(), sequential.size());
        for (size_t i = 0; i < parallel.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i));
            EXPECT_EQ(parallel[i].cookie, sequential[i].cookie);
            // A differing code ends the run, since the payloads of the rest would no longer line
            // up.
            ASSERT_EQ(parallel[i].code, sequential[i].code);
            EXPECT_EQ(parallel[i].payload, sequential[i].payload);
        }
        systemsSeen += SystemsOf(parallel).size();
    }
    // The draw reaches the cases that matter.
    EXPECT_GT(systemsSeen, 500u);
}

}  // namespace
