// SPDX-License-Identifier: MIT
// The host's adapters as the scan sees them across a veth link.
#include "NetFixture.h"

// The interface list has an entry per IPv4 address. An interface with a
// second address is still probed once, and its controllers are judged
// against the first address.
TEST_F(NetTest, AnAdapterWithTwoAddressesIsProbedOnceWithItsFirst) {
    AddLink("eth0", "192.0.2.5/24", "sim0", kHelperMac);
    ASSERT_TRUE(helperNs_->Ip({"addr", "add", "192.0.2.6/24", "dev", "eth0"}));
    netlab::SimRunner& sim = StartSim("sim0", R"({"systems": [{"id": 77, "controllers": [{"mac": "02:00:00:00:07:00",
        "current_ip": {"ip": "192.0.2.10", "mask": "255.255.255.0"}}]}]})");
    StartHelper();

    const netlab::ScanResult r = Scan();
    EXPECT_EQ(r.progress, (std::vector<int>{0, 25, 50, 75})) << "one adapter, four passes";
    ASSERT_EQ(r.systems.size(), 1u);
    const KIV_SYSTEM_INFORMATION& s = r.systems[0];
    EXPECT_EQ(s.SystemID, 77u);
    const KIV_CONTROLLER_INFORMATION& c = s.Controller[0];
    EXPECT_STREQ(c.Adapter.Name, "eth0");
    EXPECT_TRUE(SameMac(c.Adapter.MACAddress, kHelperMac));
    EXPECT_EQ(Bytes(c.Adapter.IPSettings.IPAddress, 4), Ip4("192.0.2.5"));
    EXPECT_EQ(Bytes(c.Adapter.IPSettings.SubnetMask, 4), Ip4("255.255.255.0"));
    EXPECT_EQ(s.Flags & KIV_STATUS_IP_MISMATCH, 0u) << "judged against an adapter without an address";
    EXPECT_EQ(s.Flags, 0u);

    // Every probe the helper sent has been logged once the next scan's
    // probes have: 4 from the first scan, 4 from this one.
    Rescan(sim);
    EXPECT_EQ(RequestsSeen(sim, 0x8000, 8).size(), 8u);
}
