// SPDX-License-Identifier: MIT
// The emulator's flood: what each kind of frame is, read back with the
// emulator's own request reader, and how the replies are mixed in.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "SimFlood.h"
#include "SimRequest.h"

using vsim::Bytes;
using vsim::FloodKind;
using vsim::FrameVerdict;

namespace {

// The first frame of every kind from a source that mixes in many replies.
std::map<FloodKind, Bytes> OneOfEach() {
    // With every second frame a reply, 100 frames give 50 junk frames and 50 replies, far more
    // than either group has kinds, so each kind turns up when each group takes its kinds in turn.
    vsim::FloodSource source(2);
    std::map<FloodKind, Bytes> frames;
    // One buffer is reused: Next fills it, and emplace copies it into the map.
    Bytes frame;
    for (int i = 0; i < 100; ++i) {
        const FloodKind kind = source.Next(frame);
        // emplace leaves an existing key alone, so the map keeps the first frame of each kind.
        frames.emplace(kind, frame);
    }
    return frames;
}

// Big-endian read of four bytes: 0x01 0x02 0x03 0x04 gives 0x01020304. There is no bounds check,
// so the caller must know that at + 4 fits.
uint32_t Be32(const Bytes& f, size_t at) {
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

// No bounds check; the test asserts the range before slicing.
Bytes Slice(const Bytes& f, size_t at, size_t n) { return Bytes(f.begin() + at, f.begin() + at + n); }

}  // namespace

TEST(SimFlood, EveryKindIsTheFrameItsNameSays) {
    const std::map<FloodKind, Bytes> frames = OneOfEach();
    // A kind that never showed up in the 100 frames fails here, before frames.at below could
    // throw.
    ASSERT_EQ(frames.size(), size_t(vsim::kFloodKinds));
    struct Case {
        FloodKind kind;
        size_t size;  // 0: any
        FrameVerdict verdict;
        size_t at;  // where the defining bytes lie
        Bytes bytes;
    } const cases[] = {
        {FloodKind::Oui, 1514, FrameVerdict::BadLink, 14, {0x00, 0x04, 0x03}},
        {FloodKind::Protocol, 0, FrameVerdict::BadLink, 17, {0x00, 0x02}},
        {FloodKind::Magic, 0, FrameVerdict::BadMagic, 19, {0x15, 0xAB, 0x03, 0x02}},
        {FloodKind::Request, 0, FrameVerdict::Request, 23, {0x00, 0x01}},
        {FloodKind::Probe, 0, FrameVerdict::Request, 23, {0x80, 0x00}},
        {FloodKind::Runt, 34, FrameVerdict::TooShort, 12, {0x88, 0xB7, 0x00, 0x04, 0x02, 0x00, 0x01}},
        {FloodKind::Stub, 17, FrameVerdict::TooShort, 12, {0x88, 0xB7, 0x00, 0x04, 0x02}},
        {FloodKind::Full, 1514, FrameVerdict::BadMagic, 19, {0x15, 0xAB, 0x03, 0x00}},
        // A name entry and no end byte after it.
        {FloodKind::BrokenEnd, 35 + 7, FrameVerdict::Reply, 35, {0x03, 0x05, 'F', 'L', 'O', 'O', 'D'}},
        // After the name, a product entry that claims 200 bytes of the 10 left.
        {FloodKind::BrokenOverrun, 35 + 7 + 12, FrameVerdict::Reply, 42, {0x05, 200, 'O', 'V', 'E', 'R'}},
        {FloodKind::NewMac, 35 + 8, FrameVerdict::Reply, 35, {0x03, 0x05, 'F', 'L', 'O', 'O', 'D', 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vsim::FloodKindName(c.kind));
        const Bytes& f = frames.at(c.kind);
        // A size of 0 in the table means only fixed-length kinds have their length checked.
        if (c.size) {
            EXPECT_EQ(f.size(), c.size);
        }
        vsim::Request req;
        // Reading each frame with the emulator's own parser ties the kind to the verdict it
        // actually produces.
        EXPECT_EQ(vsim::ParseRequest(f.data(), f.size(), req), c.verdict);
        // A kind counts as a reply exactly when the parser classes its frame as a reply.
        EXPECT_EQ(vsim::FloodKindIsReply(c.kind), c.verdict == FrameVerdict::Reply);
        // The ASSERT ends this case before Slice could read past the end of a short frame.
        ASSERT_GE(f.size(), c.at + c.bytes.size());
        EXPECT_EQ(Slice(f, c.at, c.bytes.size()), c.bytes);
        // The kind's number is placed in the source address (and, for broken replies, in the
        // identifier), so a frame seen elsewhere can be traced back to its kind.
        const auto kk = uint8_t(c.kind);
        if (c.kind == FloodKind::BrokenEnd || c.kind == FloodKind::BrokenOverrun) {
            EXPECT_EQ(Slice(f, 6, 6), (Bytes{0x02, 0xf2, 0, 0, 0, kk}));
            EXPECT_EQ(Be32(f, 27), vsim::kFloodBrokenId + kk);
        } else if (c.kind != FloodKind::NewMac) {
            EXPECT_EQ(Slice(f, 6, 6), (Bytes{0x02, 0xba, 0xd0, kk, 0, 0}));
        }
    }
    EXPECT_EQ(Be32(frames.at(FloodKind::Magic), 27), vsim::kFloodJunkId + uint8_t(FloodKind::Magic))
        << "junk taken for a reply would show whence it came";
}

TEST(SimFlood, RepliesComeOnceInNAndNewAddressesNeverRepeat) {
    // 0 means no replies at all, and 1 means every frame is a reply. 1000 divides 9000 evenly,
    // giving 9 replies, while 7 leaves a remainder: 9000 / 7 = 1285 replies.
    for (uint32_t every : {0u, 1u, 7u, 1000u}) {
        SCOPED_TRACE(every);
        vsim::FloodSource source(every);
        std::map<FloodKind, int> counts;
        std::set<Bytes> addresses;
        Bytes f;
        const int total = 9000;
        for (int i = 1; i <= total; ++i) {
            const FloodKind kind = source.Next(f);
            ++counts[kind];
            // Frame i, counted from 1, is a reply exactly when i is a multiple of every. With
            // every = 7 that is frames 7, 14 and so on. The every != 0 test also keeps the modulo
            // away from zero.
            ASSERT_EQ(vsim::FloodKindIsReply(kind), every != 0 && i % every == 0) << "frame " << i;
            if (kind != FloodKind::NewMac) continue;
            const Bytes mac = Slice(f, 6, 6);
            // insert returns false for an address already in the set.
            ASSERT_TRUE(addresses.insert(mac).second) << "an address came twice";
            // n is the last four address bytes read as a number. An odd n carries identifier 0 and
            // kFlagNoId. An even n carries kFloodNewId plus the low 20 bits of n, so n =
            // 0x00100004 gives kFloodNewId + 4.
            const uint32_t n = Be32(mac, 2);
            const uint32_t flags = Be32(f, 31);
            if (n % 2 == 1) {
                EXPECT_EQ(Be32(f, 27), 0u);
                EXPECT_EQ(flags, vsim::kFlagNoId);
            } else {
                EXPECT_EQ(Be32(f, 27), vsim::kFloodNewId + (n & 0xFFFFF));
                EXPECT_EQ(flags, 0u);
            }
        }
        const int replies = every ? total / int(every) : 0;
        EXPECT_EQ(source.newMacs(), addresses.size());
        for (int k = 0; k < vsim::kFloodKinds; ++k) {
            const auto kind = FloodKind(k);
            SCOPED_TRACE(vsim::FloodKindName(kind));
            // Kinds numbered below BrokenEnd are junk; the rest are reply kinds.
            const int junkKinds = int(FloodKind::BrokenEnd), replyKinds = vsim::kFloodKinds - junkKinds;
            // Each group takes its kinds in turn.
            const int expected = vsim::FloodKindIsReply(kind) ? replies / replyKinds : (total - replies) / junkKinds;
            // Turn-taking leaves a remainder, so one frame either way is allowed. With every = 7
            // each junk kind gets about 7715 / junkKinds.
            EXPECT_NEAR(counts[kind], expected, 1);
        }
    }
}
