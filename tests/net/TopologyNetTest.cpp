// SPDX-License-Identifier: MIT
// Scans on the host networks administrators have: bridges, idle bridges,
// address labels, macvlan, many links, two links on one segment, links that
// cannot be searched. Each system is found once, its slot records the
// adapter on the systems' segment and subnet, and the scan takes about the
// protocol's 0.8 s however many links the host has.
#include <thread>

#include "KIVAddressText.h"
#include "NetFixture.h"

namespace {

std::vector<int> Ramp(int adapters) {
    std::vector<int> values;
    for (int k = 0; k < adapters; ++k)
        for (int pass = 0; pass < 4; ++pass) values.push_back(k * (100 / adapters) + pass * (100 / (4 * adapters)));
    return values;
}

struct Found {
    uint32_t id;
    const char* adapter;  // the slot's adapter: name and address
};

struct TopologyCase {
    const char* topology;
    std::vector<Found> systems;  // in the order the scan sends them
    int probed;                  // adapters probed: the progress a scan of them gives
    double mostSeconds;          // well under what probing the links in turn takes
};

// Ten systems, each on its own link.
std::vector<Found> TenLinks() {
    static const char* const where[10] = {"eth0 10.1.0.1", "eth1 10.1.1.1", "eth2 10.1.2.1", "eth3 10.1.3.1",
                                          "eth4 10.1.4.1", "eth5 10.1.5.1", "eth6 10.1.6.1", "eth7 10.1.7.1",
                                          "eth8 10.1.8.1", "eth9 10.1.9.1"};
    std::vector<Found> found;
    for (uint32_t k = 0; k < 10; ++k) found.push_back({0x100 + k, where[k]});
    return found;
}

class TopologyNetTest : public NetTest, public ::testing::WithParamInterface<TopologyCase> {};

}  // namespace

TEST_P(TopologyNetTest, EachSystemOnceOnItsOwnAdapterInAboutTheFloor) {
    const TopologyCase& c = GetParam();
    BuildTopology(c.topology);
    StartHelper();
    const netlab::ScanResult r = Scan();
    EXPECT_EQ(r.progress, Ramp(c.probed));
    ASSERT_EQ(r.systems.size(), c.systems.size());
    for (size_t i = 0; i < c.systems.size(); ++i) {
        SCOPED_TRACE(i);
        const KIV_SYSTEM_INFORMATION& s = r.systems[i];
        EXPECT_EQ(s.SystemID, c.systems[i].id);
        const KIV_ADAPTER_INFORMATION& adapter = s.Controller[0].Adapter;
        EXPECT_EQ(std::string(adapter.Name) + " " + kiv::DottedText(adapter.IPSettings.IPAddress),
                  c.systems[i].adapter);
        EXPECT_EQ(kiv::DottedText(adapter.IPSettings.SubnetMask), "255.255.255.0");
        EXPECT_EQ(s.Flags, 0u) << "healthy, in the adapter's subnet, found once";
    }
    EXPECT_LT(r.seconds, c.mostSeconds);
}

INSTANTIATE_TEST_SUITE_P(FieldNetworks, TopologyNetTest,
                         ::testing::Values(TopologyCase{"bridge-port", {{0x100, "br0 10.1.0.1"}}, 1, 1.5},
                                           TopologyCase{"idle-bridges", {{0x100, "eth0 10.1.0.1"}}, 1, 1.5},
                                           TopologyCase{"labelled-alias", {{0x100, "eth0 10.1.0.1"}}, 1, 1.5},
                                           TopologyCase{"macvlan", {{0x100, "eth0 10.1.0.1"}}, 2, 1.5},
                                           TopologyCase{"two-nics-one-wire", {{0x100, "eth0 10.1.0.1"}}, 2, 1.5},
                                           TopologyCase{"ten-adapters", TenLinks(), 10, 4.0},
                                           TopologyCase{"unaddressed-and-down", {}, 0, 0.5}),
                         [](const ::testing::TestParamInfo<TopologyCase>& testInfo) {
                             std::string name = testInfo.param.topology;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// An address with a label of its own is one more address of its link: the
// link is probed once, not once per label.
TEST_F(NetTest, ALabelledAliasIsProbedWithItsLinkOnce) {
    BuildTopology("labelled-alias");
    StartHelper();
    Scan();
    // Every probe of the first scan has been logged once the second's have.
    Rescan(*sims_[0]);
    EXPECT_EQ(RequestsSeen(*sims_[0], 0x8000, 8).size(), 8u) << "four probes a scan";
}

namespace {

// Ten links; once the first probe has reached the systems on eth0, eth0
// goes down or away. Its socket is closed, the other links go on, and the
// scan ends on time with their systems.
class LinkLostNetTest : public NetTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

}  // namespace

TEST_P(LinkLostNetTest, TheOtherLinksGoOnAndTheScanEndsOnTime) {
    BuildTopology("ten-adapters");
    StartHelper();
    const netlab::SimRunner& first = *sims_[0];
    bool changed = false;
    std::thread change([&] {
        RequestsSeen(first, 0x8000, 1);
        changed = helperNs_->Ip(GetParam());
    });
    const netlab::ScanResult r = Scan();
    change.join();
    ASSERT_TRUE(changed);
    EXPECT_EQ(r.progress, Ramp(10)) << "the sequence is the one of the links that opened";
    EXPECT_LT(r.seconds, 4.0);
    ASSERT_GE(r.systems.size(), 9u);
    for (uint32_t k = 1; k < 10; ++k) EXPECT_TRUE(FindSystem(r, 0x100 + k)) << k;
    // The helper serves on: the next scan finds what is left.
    EXPECT_EQ(Scan().systems.size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(DuringTheScan, LinkLostNetTest,
                         ::testing::Values(std::vector<std::string>{"link", "set", "eth0", "down"},
                                           std::vector<std::string>{"link", "del", "eth0"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& testInfo) {
                             return testInfo.param[1] == "del" ? std::string("deleted") : std::string("down");
                         });
