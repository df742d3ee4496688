// SPDX-License-Identifier: MIT
// A scan of a hundred controllers while a second emulator floods the segment
// with junk as fast as it can: every controller is still found, and the only
// records beside theirs are those of the well-formed replies in the flood.
#include <cinttypes>
#include <cstring>

#include "NetFixture.h"
#include "PacketWatch.h"

namespace {

// Sets the size of the clean configuration, and of the identifier range [kFirstId, kFirstId +
// kControllers) that the loop below counts as real controllers.
constexpr int kControllers = 100;
constexpr uint32_t kFirstId = 0x00C00000;

// The identifiers, addresses and name that vldp-sim's flood gives its frames.
const uint8_t kJunkMac[] = {0x02, 0xba, 0xd0};
// Only the first sizeof bytes of an address are compared with these prefixes, so each one names a
// whole family of flooded addresses, not a single address.
const uint8_t kBrokenMac[] = {0x02, 0xf2};
const uint8_t kNewMac[] = {0x02, 0xf1};
// The flood's two replies with broken option tails carry these identifiers, and each must be
// recorded exactly once.
constexpr uint32_t kBrokenEndId = 0x0F200008;
constexpr uint32_t kBrokenOverrunId = 0x0F200009;
// Replies from new addresses that do carry an identity are expected as kNewId plus the low 20 bits
// of MacNumber, so number 4 gives 0x0F100004.
constexpr uint32_t kNewId = 0x0F100000;

// Builds one configuration of kControllers single-controller systems. Entry i gets identifier
// kFirstId + i, name "Real i" and address 02:00:00:01 followed by i's high and low byte, so i = 7
// gives 0x00C00007 and 02:00:00:01:00:07. The comma is written only before entries after the
// first, which keeps the JSON array valid.
std::string HundredControllers() {
    std::string json = R"({"systems": [)";
    for (int i = 0; i < kControllers; ++i) {
        char entry[200];
        snprintf(entry, sizeof entry,
                 R"(%s{"id": %u, "name": "Real %d", "controllers": [{"mac": "02:00:00:01:%02x:%02x"}]})", i ? "," : "",
                 kFirstId + i, i, i >> 8, i & 255);
        json += entry;
    }
    return json + "]}";
}

bool StartsWith(const uint8_t* mac, const uint8_t* prefix, size_t n) { return memcmp(mac, prefix, n) == 0; }

// Packs bytes 2 to 5 of the address into one number, most significant first, so 02:f1:00:00:00:03
// gives 3. Bytes 0 and 1 are the prefix that has already been matched.
uint32_t MacNumber(const uint8_t* mac) {
    return uint32_t(mac[2]) << 24 | uint32_t(mac[3]) << 16 | uint32_t(mac[4]) << 8 | mac[5];
}

// The flood's latest report of its rate, frames per second; 0 without one.
double FloodRate(const netlab::SimRunner& flood) {
    double rate = 0;
    for (const auto& l : flood.Lines())
        if (l.kind == "FLOOD" && !l.Field("rate").empty()) rate = atof(l.Field("rate").c_str());
    return rate;
}

}  // namespace

TEST_F(NetTest, AJunkFloodHidesNoControllerAndAddsOnlyTheRepliesInIt) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", HundredControllers());
    StartHelper();
    const netlab::ScanResult clean = Scan();
    // This scan is the baseline for both the record count and the timing check at the end.
    ASSERT_EQ(clean.systems.size(), size_t(kControllers)) << "the clean scan to compare with is incomplete";

    // The flood is a second emulator on the same sim0 interface with no systems of its own, so
    // every extra frame comes from it. It goes into sims_, so TearDown stops it and checks its
    // exit status.
    sims_.push_back(std::make_unique<netlab::SimRunner>());
    netlab::SimRunner& flood = *sims_.back();
    std::string error;
    ASSERT_TRUE(flood.Start(VLDP_SIM_PATH, *simNs_, "sim0", R"({"systems": []})", error, {"--flood", "0"})) << error;
    // Waits up to 5 s for the first rate report, so the scan below runs while the flood is already
    // sending.
    ASSERT_FALSE(flood.WaitFor([](const netlab::SimLine& l) { return l.kind == "FLOOD"; }, 1, 5000).empty())
        << "the flood did not get going";

    // Watches the helper namespace's packet sockets for EtherType 0x88B7, the type FrameHex writes
    // into the link header, for the length of the scan.
    netlab::PacketWatch watch(*helperNs_, 0x88B7);
    ASSERT_TRUE(watch.ok()) << "cannot read the packet sockets' diagnostics";
    const netlab::ScanResult r = Scan();
    const auto sockets = watch.Stop();
    // Gives the flood up to 2 s to log two more reports; the result is not checked, because
    // FloodRate simply takes the latest one.
    flood.WaitFor([](const netlab::SimLine& l) { return l.kind == "FLOOD"; }, 2, 2000);
    const double rate = FloodRate(flood);
    ASSERT_GT(rate, 0) << "nothing was flooded";

    int real = 0, brokenEnd = 0, brokenOverrun = 0, newMacs = 0;
    for (size_t i = 0; i < r.systems.size(); ++i) {
        const KIV_SYSTEM_INFORMATION& s = r.systems[i];
        SCOPED_TRACE(testing::Message() << "record " << i << ", identifier " << std::hex << s.SystemID);
        const KIV_CONTROLLER_INFORMATION& c = s.Controller[0];
        // A junk prefix on either slot means a frame that fails the reply check was kept.
        EXPECT_FALSE(StartsWith(c.MACAddress, kJunkMac, sizeof kJunkMac) ||
                     StartsWith(s.Controller[1].MACAddress, kJunkMac, sizeof kJunkMac))
            << "a frame that fails the reply check was recorded";
        // The unsigned subtraction folds both bounds into one compare: an identifier below
        // kFirstId wraps to a huge value, and 0x0F100000 - 0x00C00000 is also far above 100.
        if (s.SystemID - kFirstId < uint32_t(kControllers)) {
            const int n = int(s.SystemID - kFirstId);
            ++real;
            EXPECT_TRUE(SameMac(c.MACAddress, {0x02, 0, 0, 0x01, uint8_t(n >> 8), uint8_t(n)}));
            EXPECT_STREQ(s.SystemName, ("Real " + std::to_string(n)).c_str());
        } else if (StartsWith(c.MACAddress, kBrokenMac, sizeof kBrokenMac)) {
            // Kept with what was read before the fault in the option list.
            EXPECT_TRUE(s.SystemID == kBrokenEndId || s.SystemID == kBrokenOverrunId);
            EXPECT_EQ(c.SystemID, s.SystemID);
            EXPECT_STREQ(s.SystemName, "FLOOD");
            EXPECT_STREQ(s.ProductName, "") << "an option running past the frame was stored";
            (s.SystemID == kBrokenEndId ? brokenEnd : brokenOverrun)++;
        } else if (StartsWith(c.MACAddress, kNewMac, sizeof kNewMac)) {
            // A reply from a new address is a system of its own; without
            // identity it is known by its place in the list.
            const uint32_t n = MacNumber(c.MACAddress);
            // An odd address number marks a reply without an identity, which gets the temporary
            // identifier KIV_TEMPORARY_ID_BASE plus its index i in the list. An even number keeps
            // kNewId plus its low 20 bits.
            const uint32_t id = n % 2 == 1 ? KIV_TEMPORARY_ID_BASE + uint32_t(i) : kNewId + (n & 0xFFFFF);
            EXPECT_EQ(s.SystemID, id);
            EXPECT_STREQ(s.SystemName, "FLOOD");
            ++newMacs;
        } else {
            ADD_FAILURE() << "a record that no reply on the segment makes";
        }
    }
    EXPECT_EQ(real, kControllers) << "real controllers were lost in the flood";
    EXPECT_EQ(brokenEnd, 1) << "a reply without an end byte is a reply";
    EXPECT_EQ(brokenOverrun, 1) << "a reply with an overrunning option is a reply";
    EXPECT_GT(newMacs, 0) << "well-formed replies in the flood were not taken";

    // The drops are only summed for the report printed at the end; they are never asserted.
    uint64_t drops = 0;
    for (const auto& entry : sockets) {
        drops += entry.second.drops;
        // A filter length above zero shows that a socket filter is attached.
        EXPECT_GT(entry.second.filterLength, 0u) << "a packet socket of the helper took every frame of the EtherType";
    }
    EXPECT_FALSE(sockets.empty()) << "the helper's packet socket was never seen";
    // With a clean scan of 2 s, for example, the flooded scan may take up to 3 s.
    EXPECT_LE(r.seconds, 1.5 * clean.seconds) << "the flood slowed the scan down";

    printf("flood: %.0f frames/s; helper socket drops: %" PRIu64
           "; controllers found: %d of %d; "
           "flood replies recorded: %d; scan %.3f s against %.3f s clean\n",
           rate, drops, real, kControllers, brokenEnd + brokenOverrun + newMacs, r.seconds, clean.seconds);
}
