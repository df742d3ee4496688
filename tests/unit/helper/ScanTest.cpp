// The network scan over the socketpair stand-in: probes, progress, how
// replies are sorted into systems, and what is streamed back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "KIVHelper.h"
#include "ResponseChannel.h"
#include "VLDP_Frame.h"
#include "VLDP_Parse.h"

namespace {

Bytes HostMac(int n) { return {0x02, 0xAA, 0xAA, 0xAA, 0xAA, u8(n)}; }

bool IsProbe(const Bytes& frame) {
    Bytes message = MessageOf(frame);
    return frame.size() >= 35 && Bytes(frame.begin(), frame.begin() + 6) == Bytes(6, 0xFF) && message[4] == 0x80 &&
           message[5] == 0x00;
}

class Scan : public testing::Test {
protected:
    // A controller on `adapter` that answers every probe, `delayMs` after it.
    void answers(const std::string& adapter, const Bytes& mac, u32 id, u32 flags, const Bytes& options = {0x00},
                 int delayMs = 0) {
        Bytes reply = ReplyFrame(mac, id, flags, options);
        wire.addController(adapter, [=](const Bytes& sent) {
            std::vector<WireReply> replies;
            if (IsProbe(sent)) replies.push_back({delayMs, reply});
            return replies;
        });
    }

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
        bool recordSeen = false;
        for (size_t i = 0; i < responses.size(); ++i) {
            EXPECT_EQ(responses[i].cookie, KIV_MESSAGE_COOKIE);
            if (responses[i].code == RESPONSE_NEW_SYSTEM) recordSeen = true;
            if (responses[i].code == RESPONSE_PROGRESS) {
                EXPECT_FALSE(recordSeen) << "progress after a record";
            }
            if (i + 1 < responses.size()) {
                EXPECT_NE(responses[i].code, RESPONSE_SCAN_COMPLETE);
            }
        }
        EXPECT_EQ(wire.openSockets(), 0);
        return responses;
    }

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

TEST_F(Scan, WithoutAdaptersOnlyTheEndIsSent) {
    std::vector<Response> responses = scan();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].payload.empty());
    EXPECT_TRUE(traced("No ethernet interfaces.\n"));
}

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

std::vector<int> Ramp(int adapters) {
    std::vector<int> values;
    for (int k = 0; k < adapters; ++k)
        for (int pass = 0; pass < 4; ++pass) values.push_back(k * (100 / adapters) + pass * (100 / (4 * adapters)));
    return values;
}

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
        for (int k = 0; k < c.adapters; ++k) local.addAdapter("eth" + std::to_string(k), HostMac(k), k != c.failing);
        ResponseChannel channel;
        DiscoverSystems_Ethernet();
        EXPECT_EQ(ProgressOf(channel.finish()), c.progress) << c.adapters << " adapters";
    }
    EXPECT_EQ(Ramp(16)[4 * 5 + 2], 6 * 5 + 2);
}

TEST_F(Scan, DualSystemAnsweringTwiceGivesOneRecord) {
    wire.addAdapter("eth0", HostMac(1));
    const Bytes options = {0x01, 21, 10, 0, 0, 5, 255, 0,    0, 0,   0,   0,   0,   0,   0,   0,
                           0,    0,  0,  0, 0, 0, 0,   0x03, 6, 'R', 'a', 'c', 'k', ' ', 'A', 0x00};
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
    EXPECT_EQ(s.Flags & (KIV_STATUS_PARTNER_MISSING | KIV_STATUS_NOT_DETECTED), 0u);
    for (int slot = 0; slot < 2; ++slot) {
        const KIV_CONTROLLER_INFORMATION& c = s.Controller[slot];
        EXPECT_EQ(Bytes(c.MACAddress, c.MACAddress + 6), Mac(u16(slot + 1)));
        EXPECT_EQ(c.SystemID, 0x00123456u);
        EXPECT_EQ(c.ControllerFlags, u32(KIV_SOURCE_VLDP));
        EXPECT_STREQ(c.Adapter.Name, "eth0");
        EXPECT_EQ(Bytes(c.Adapter.MACAddress, c.Adapter.MACAddress + 6), HostMac(1));
        EXPECT_EQ(c.Adapter.IPSettings.IPAddress[0], 10);
        EXPECT_EQ(c.Reserved1[0] | c.Reserved1[1] | c.Reserved2[0] | c.Reserved2[1] | c.Reserved2[2], 0);
    }
    EXPECT_EQ(s.StateFlags | s.PeakCount | s.CurrentCount, 0u);
    EXPECT_TRUE(traced("KIVHelper: Scan completed.\n"));
}

TEST_F(Scan, StatusIsEvaluatedBeforeSending) {
    wire.addAdapter("eth0", HostMac(1));
    answers("eth0", Mac(1), 0x42, VLDP_FLAG_DUAL | VLDP_FLAG_SECURITY);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_TRUE(systems[0].Flags & KIV_STATUS_PARTNER_MISSING);
    EXPECT_TRUE(systems[0].Flags & KIV_STATUS_SECURITY);
}

TEST_F(Scan, SystemsComeInTheOrderOfTheirFirstReplies) {
    wire.addAdapter("eth0", HostMac(1));
    answers("eth0", Mac(1), 0x1111, 0, {0x00}, 50);
    answers("eth0", Mac(2), 0x2222, 0, {0x00}, 10);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0].SystemID, 0x2222u);
    EXPECT_EQ(systems[1].SystemID, 0x1111u);
}

TEST_F(Scan, ControllersWithoutIdentityGetTemporaryIdentifiers) {
    wire.addAdapter("eth0", HostMac(1));
    answers("eth0", Mac(1), 0x9999, VLDP_FLAG_NO_ID);
    answers("eth0", Mac(2), 0x9999, VLDP_FLAG_NO_ID);
    answers("eth0", Mac(3), 0, 0);  // no identifier, but not a replacement
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 3u);
    EXPECT_EQ(systems[0].SystemID, 0xFFF00000u);
    EXPECT_EQ(systems[0].Controller[0].SystemID, 0xFFF00000u);
    EXPECT_TRUE(systems[0].Flags & KIV_STATUS_REPLACEMENT);
    EXPECT_EQ(systems[1].SystemID, 0xFFF00001u);
    EXPECT_EQ(systems[2].SystemID, 0xFFFFFFFFu);
}

TEST_F(Scan, SameIdentifierAndSlotFromTwoAddressesGivesTwoRecords) {
    wire.addAdapter("eth0", HostMac(1));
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
    answers("eth0", Mac(1), 0x5555, 0, {0x00}, 250);
    EXPECT_EQ(SystemsOf(scan()).size(), 1u);
}

TEST_F(Scan, SlotKeepsTheAdapterOfTheLastReply) {
    wire.addAdapter("eth0", HostMac(1));
    wire.addAdapter("eth1", HostMac(2));
    answers("eth0", Mac(1), 0x1234, 0);
    answers("eth1", Mac(1), 0x1234, 0);
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(scan());
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_STREQ(systems[0].Controller[0].Adapter.Name, "eth1");
}

TEST_F(Scan, AThousandControllersAreAllFound) {
    wire.addAdapter("eth0", HostMac(1));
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
    wire.flood("eth0", probe, 20, 1);  // 20 frames for every wait, 1 ms each
    answers("eth0", Mac(1), 0x1234, 0);
    int64_t start = wire.now();
    EXPECT_EQ(SystemsOf(scan()).size(), 1u);
    EXPECT_LE(wire.now() - start, 4 * (200 + 20));
}

// The scan's handling of replies done the plain way: walk the whole list
// for every reply, then evaluate each record in turn and send it. What it
// sends, and the warnings it traces, are what the scan must give.
struct Reference {
    KIV_ADAPTER_INFORMATION adapter;
    std::vector<KIV_SYSTEM_INFORMATION> list;
    std::string warnings;

    void handle(Bytes frame) {
        const Bytes source(frame.begin() + 6, frame.begin() + 12);
        u32 id = u32(frame[27] << 24 | frame[28] << 16 | frame[29] << 8 | frame[30]);
        u32 flags = frame[34];
        int slot = (flags & VLDP_FLAG_CONTROLLER_1) ? 1 : 0;
        size_t target = list.size();
        if (flags & VLDP_FLAG_NO_ID) {
            for (size_t i = 0; i < list.size() && target == list.size(); ++i)
                if (memcmp(list[i].Controller[slot].MACAddress, source.data(), 6) == 0) target = i;
            id = KIV_TEMPORARY_ID_BASE + u32(target);
        } else {
            if (id == 0) id = 0xFFFFFFFF;
            for (size_t i = 0; i < list.size() && target == list.size(); ++i) {
                if (list[i].SystemID != id) continue;
                const KIV_CONTROLLER_INFORMATION& c = list[i].Controller[slot];
                if (c.SystemID == 0 || memcmp(c.MACAddress, source.data(), 6) == 0) {
                    target = i;
                } else {
                    char line[200];
                    const u8* o = c.MACAddress;
                    const u8* n = source.data();
                    snprintf(line, sizeof line,
                             "WARNING: SystemID %08X + Slot %d already received from a different MAC!\n"
                             "Old MAC %02X:%02X:%02X:%02X:%02X:%02X, New %02X:%02X:%02X:%02X:%02X:%02X\n",
                             id, slot, o[0], o[1], o[2], o[3], o[4], o[5], n[0], n[1], n[2], n[3], n[4], n[5]);
                    warnings += line;
                }
            }
        }
        if (target == list.size()) {
            list.emplace_back();
            memset(&list.back(), 0, sizeof(list.back()));
        }
        VLDP_StoreSystemID(frame.data() + 19, id);
        KIV_CONTROLLER_INFORMATION& c = list[target].Controller[slot];
        memset(&c, 0, sizeof(c));
        c.ControllerFlags = KIV_SOURCE_VLDP;
        c.Adapter = adapter;
        memcpy(c.MACAddress, source.data(), 6);
        list[target].SourceFlags |= KIV_SOURCE_VLDP;
        ParseVLDPBuffer(frame.data() + 19, frame.size() - 19, &list[target]);
    }

    std::vector<KIV_SYSTEM_INFORMATION> sent() {
        std::vector<KIV_SYSTEM_INFORMATION> out;
        for (u32 i = 0; i < list.size(); ++i) {
            KIV_UpdateSystemStatusFlags(u32(list.size()), list.data(), i);
            out.push_back(list[i]);
        }
        return out;
    }
};

#ifdef NDEBUG
constexpr bool kTraces = false;  // release builds trace nothing
#else
constexpr bool kTraces = true;
#endif

// The warning lines of a trace, in order.
std::string WarningsOf(const std::string& trace) {
    std::string out;
    size_t at = 0;
    while ((at = trace.find("WARNING: SystemID", at)) != std::string::npos) {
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
    EXPECT_NE(systems[1].Flags & KIV_STATUS_DUPLICATE_ID, 0u) << "its slot 0 names record 0";
}

TEST_F(Scan, RecordsAndWarningsMatchAWalkThroughTheList) {
    // Few identifiers, addresses and flags, so that replies collide a lot:
    // replacements, identifier changes, second addresses for one slot,
    // real identifiers in the temporary range, the zero address.
    std::mt19937 random(1234);
    std::vector<Bytes> frames;
    for (int i = 0; i < 400; ++i) {
        u32 flags = u32(random() % 8) & (VLDP_FLAG_NO_ID | VLDP_FLAG_CONTROLLER_1);
        u32 id = random() % 5 == 0 ? 0 : 0x100 + random() % 6;
        if (random() % 20 == 0) id = KIV_TEMPORARY_ID_BASE + random() % 4;
        Bytes mac = random() % 30 == 0 ? Bytes(6, 0) : Mac(u16(random() % 9));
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
        for (size_t i = probes * 100; i < (probes + 1) * 100; ++i) replies.push_back({1, frames[i]});
        ++probes;
        return replies;
    });
    std::vector<KIV_SYSTEM_INFORMATION> scanned = SystemsOf(scan());
    ASSERT_FALSE(scanned.empty());

    Reference reference;
    reference.adapter = scanned[0].Controller[scanned[0].Controller[0].SystemID != 0 ? 0 : 1].Adapter;
    for (const Bytes& frame : frames) reference.handle(frame);
    std::vector<KIV_SYSTEM_INFORMATION> expected = reference.sent();
    ASSERT_EQ(scanned.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scanned[i].SystemID, expected[i].SystemID);
        EXPECT_EQ(scanned[i].Flags, expected[i].Flags);
        EXPECT_EQ(memcmp(&scanned[i], &expected[i], sizeof(KIV_SYSTEM_INFORMATION)), 0);
    }
    EXPECT_FALSE(reference.warnings.empty());
    EXPECT_EQ(WarningsOf(trace), kTraces ? reference.warnings : "");
}

}  // namespace
