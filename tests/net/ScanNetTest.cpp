// SPDX-License-Identifier: MIT
// Scans by KIVHelper against emulated controllers across a veth link.
#include <cstring>

#include "NetFixture.h"

namespace {

// Two healthy systems with every reply option: a single and a dual.
const char kHealthy[] = R"({"systems": [
  {"id": "0x00A1B2C3", "name": "Rack A", "product": "Model 42", "firmware": "5.1c", "release": "b",
   "e_build": true, "value4": 7, "alarm": 0,
   "controllers": [{"mac": "02:00:00:00:01:00",
     "current_ip": {"ip": "10.1.0.10", "mask": "255.255.255.0", "gateway": "10.1.0.1",
                    "dns1": "10.1.0.2", "dns2": "10.1.0.3"},
     "configured_ip": {"ip": "10.1.0.11", "mask": "255.255.255.0", "dhcp": true}}]},
  {"id": "0x00A1B2D4", "name": "Archive", "product": "Model 84", "firmware": "5.20", "dual": true,
   "controllers": [
     {"mac": "02:00:00:00:02:00", "slot": 0, "current_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0"}},
     {"mac": "02:00:00:00:02:01", "slot": 1, "current_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0"},
      "alarm": 3}]}
]})";

// An empty range counts as all zero.
bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

TEST_F(NetTest, HealthySingleAndDualSystemsAreReadInFull) {
    netlab::SimRunner& sim = OneLink(kHealthy);
    const netlab::ScanResult r = Scan();
    // A single adapter gives four progress reports in steps of 25. Two adapters each take half the
    // range, as TwoAdaptersGiveTheProgressOfEachInTurn shows.
    EXPECT_EQ(r.progress, (std::vector<int>{0, 25, 50, 75}));
    ASSERT_EQ(r.systems.size(), 2u);
    EXPECT_EQ(r.systems[0].SystemID, 0x00A1B2C3u) << "records come in the order of the first replies";
    EXPECT_EQ(r.systems[1].SystemID, 0x00A1B2D4u);

    const KIV_SYSTEM_INFORMATION& a = r.systems[0];
    EXPECT_STREQ(a.SystemName, "Rack A");
    EXPECT_STREQ(a.ProductName, "Model 42");
    // The reply's firmware "5.1c" with e_build and release "b" comes back as "5.1cE (beta)".
    EXPECT_STREQ(a.Firmware, "5.1cE (beta)");
    EXPECT_EQ(a.SourceFlags & KIV_SOURCE_VLDP, KIV_SOURCE_VLDP);
    const KIV_CONTROLLER_INFORMATION& c = a.Controller[0];
    EXPECT_TRUE(SameMac(c.MACAddress, MacOf("02:00:00:00:01:00")));
    EXPECT_EQ(c.SystemID, 0x00A1B2C3u);
    // This single system reports no header flags, while the dual system's slots below report 0x20
    // and 0x24.
    EXPECT_EQ(c.HeaderFlags, 0u);
    EXPECT_EQ(c.Value4, 7u);
    EXPECT_EQ(c.AlarmState, 0u);
    EXPECT_EQ(c.ControllerFlags & KIV_SOURCE_VLDP, KIV_SOURCE_VLDP);
    EXPECT_STREQ(c.ControllerName, "Rack A");
    // These 20 bytes are the current address, mask, gateway, first DNS and second DNS, four bytes
    // each, in the order of current_ip in kHealthy.
    EXPECT_EQ(Bytes(c.CurrentIP.IPAddress, 20),
              (std::vector<uint8_t>{10, 1, 0, 10, 255, 255, 255, 0, 10, 1, 0, 1, 10, 1, 0, 2, 10, 1, 0, 3}));
    EXPECT_EQ(c.CurrentIP.UseDHCP, 0);
    EXPECT_EQ(Bytes(c.ConfiguredIP.IPAddress, 4), Ip4("10.1.0.11"));
    EXPECT_EQ(c.ConfiguredIP.UseDHCP, 1);
    EXPECT_STREQ(c.Adapter.Name, "eth0");
    EXPECT_TRUE(SameMac(c.Adapter.MACAddress, kHelperMac));
    EXPECT_EQ(Bytes(c.Adapter.IPSettings.IPAddress, 4), Ip4("10.1.0.1"));
    EXPECT_EQ(Bytes(c.Adapter.IPSettings.SubnetMask, 4), Ip4("255.255.255.0"));
    // Slot 1 of a single-controller system stays zeroed.
    EXPECT_TRUE(AllZero(a.Controller[1].MACAddress, sizeof(KIV_CONTROLLER_INFORMATION)));
    EXPECT_EQ(a.Flags & (KIV_STATUS_PARTNER_MISSING | KIV_STATUS_ALARM | KIV_STATUS_NOT_DETECTED), 0u);

    const KIV_SYSTEM_INFORMATION& d = r.systems[1];
    EXPECT_TRUE(SameMac(d.Controller[0].MACAddress, MacOf("02:00:00:00:02:00")));
    EXPECT_TRUE(SameMac(d.Controller[1].MACAddress, MacOf("02:00:00:00:02:01")));
    EXPECT_EQ(d.Controller[0].HeaderFlags, 0x20u);
    EXPECT_EQ(d.Controller[1].HeaderFlags, 0x24u);
    EXPECT_EQ(d.Controller[1].AlarmState, 3u);
    EXPECT_EQ(Bytes(d.Controller[1].CurrentIP.IPAddress, 4), Ip4("10.1.0.21"));
    EXPECT_EQ(d.Flags & KIV_STATUS_PARTNER_MISSING, 0u);
    // An alarm on slot 1 alone (alarm 3) is enough to raise the system's alarm status.
    EXPECT_EQ(d.Flags & KIV_STATUS_ALARM, KIV_STATUS_ALARM);
    // The reserved fields are zero in every slot of every record, the empty slots included.
    for (const auto& s : r.systems)
        for (const auto& k : s.Controller) {
            EXPECT_TRUE(AllZero(k.Reserved1, sizeof k.Reserved1));
            EXPECT_TRUE(AllZero(k.Reserved2, sizeof k.Reserved2));
        }

    // Four probes, byte for byte, each broadcast from the adapter.
    const std::string probe = FrameHex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kHelperMac,
                                       {0x15, 0xAB, 0x03, 0x01,  // magic
                                        0x80, 0x00,              // command: discover
                                        0x00, 0x00,              // parameter
                                        0, 0, 0, 0,              // system identifier
                                        0, 0, 0, 0});            // flags, and no option list
    // Exactly four probes must arrive, and every one must match the expected frame byte for byte.
    EXPECT_EQ(RequestsSeen(sim, 0x8000, 4), std::vector<std::string>(4, probe));
}

TEST_F(NetTest, MissingPartnersLeaveTheirSlotEmpty) {
    // Slot 1 of 4096 never answers, and slot 0 of 8192 is silent only to probes; in both cases the
    // slot stays empty and the partner-missing flag is raised.
    OneLink(R"({"systems": [
      {"id": 4096, "dual": true, "controllers": [
        {"mac": "02:00:00:00:01:00", "slot": 0},
        {"mac": "02:00:00:00:01:01", "slot": 1, "silent": true}]},
      {"id": 8192, "dual": true, "name": "Only B", "controllers": [
        {"mac": "02:00:00:00:02:00", "slot": 0, "silent": "probes"},
        {"mac": "02:00:00:00:02:01", "slot": 1}]}
    ]})");
    const netlab::ScanResult r = Scan();
    ASSERT_EQ(r.systems.size(), 2u);
    const KIV_SYSTEM_INFORMATION* a = FindSystem(r, 4096);
    const KIV_SYSTEM_INFORMATION* b = FindSystem(r, 8192);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Flags & KIV_STATUS_PARTNER_MISSING, KIV_STATUS_PARTNER_MISSING);
    EXPECT_TRUE(AllZero(&a->Controller[1], sizeof a->Controller[1]));
    EXPECT_EQ(b->Flags & KIV_STATUS_PARTNER_MISSING, KIV_STATUS_PARTNER_MISSING);
    EXPECT_TRUE(AllZero(&b->Controller[0], sizeof b->Controller[0]));
    // The slot that answered still carries the system's identifier, and 8192's name comes from
    // slot 1.
    EXPECT_EQ(b->Controller[1].SystemID, 8192u);
    EXPECT_STREQ(b->SystemName, "Only B");
}

TEST_F(NetTest, IdentitiesReplacementsZeroAndDuplicates) {
    // Replies leave in this order on every probe, so the list order is known.
    OneLink(R"({"systems": [
      {"id": "0x1234", "controllers": [{"mac": "02:00:00:00:01:00"}]},
      {"id": "0x00A1B318", "no_id": true, "product": "Model 42",
       "controllers": [{"mac": "02:00:00:00:02:00"}]},
      {"id": 0, "controllers": [{"mac": "02:00:00:00:03:00"}]},
      {"id": "0x1234", "controllers": [{"mac": "02:00:00:00:04:00"}]},
      {"id": "0x00A1B329", "no_id": true, "controllers": [{"mac": "02:00:00:00:05:00"}]}
    ]})");
    const netlab::ScanResult r = Scan();
    ASSERT_EQ(r.systems.size(), 5u);
    // A temporary identifier is KIV_TEMPORARY_ID_BASE plus the record's index, so the no-id
    // systems at positions 1 and 4 get base + 1 and base + 4. Identifier 0 is reported as
    // 0xFFFFFFFF, and both 0x1234 records carry the duplicate flag.
    struct Expect {
        uint32_t id;
        const char* mac;
        uint32_t flags;  // status bits that must be set
    } const expected[] = {
        {0x1234, "02:00:00:00:01:00", KIV_STATUS_DUPLICATE_ID},
        {KIV_TEMPORARY_ID_BASE + 1, "02:00:00:00:02:00", KIV_STATUS_REPLACEMENT},  // temporary: its index in the list
        {0xFFFFFFFF, "02:00:00:00:03:00", 0},                                      // identifier 0 without "no id"
        {0x1234, "02:00:00:00:04:00", KIV_STATUS_DUPLICATE_ID},                    // same identifier, other address
        {KIV_TEMPORARY_ID_BASE + 4, "02:00:00:00:05:00", KIV_STATUS_REPLACEMENT},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.systems[i].SystemID, expected[i].id);
        EXPECT_EQ(r.systems[i].Controller[0].SystemID, expected[i].id);
        EXPECT_TRUE(SameMac(r.systems[i].Controller[0].MACAddress, MacOf(expected[i].mac)));
        // Only the required bits are checked, so other status bits may also be set.
        EXPECT_EQ(r.systems[i].Flags & expected[i].flags, expected[i].flags);
    }
    EXPECT_EQ(r.systems[1].Controller[0].HeaderFlags, VLDP_FLAG_NO_ID);
    // The first 0x1234 record is a duplicate, but it is not a replacement.
    EXPECT_EQ(r.systems[0].Flags & KIV_STATUS_REPLACEMENT, 0u);
}

TEST_F(NetTest, JunkFramesAndMalformedOptionTailsAreSurvived) {
    // System 1 sends each listed kind of junk frame as well as its reply; none of the junk may
    // become a record.
    OneLink(R"({"systems": [
      {"id": 1, "name": "Junk first", "controllers": [{"mac": "02:00:00:00:01:00",
        "junk": ["short", "oui", "protocol", "magic", "command"]}]},
      {"id": 2, "name": "No end byte", "product": "P2", "tail": "missing",
       "controllers": [{"mac": "02:00:00:00:02:00"}]},
      {"id": 3, "name": "Overrun", "product": "P3", "tail": "overrun",
       "controllers": [{"mac": "02:00:00:00:03:00"}]},
      {"id": 4, "name": "Extras", "product": "P4", "alarm": 1, "tail": "extras",
       "controllers": [{"mac": "02:00:00:00:04:00"}]},
      {"id": 5, "name": "Padded to 1400", "product": "P5", "pad_to": 1400,
       "controllers": [{"mac": "02:00:00:00:05:00"}]},
      {"id": 6, "name": "Rack A\u0000and what follows the zero byte",
       "product": "0123456789012345678901234567890123456789012345678901234567890123456789012345678X",
       "controllers": [{"mac": "02:00:00:00:06:00"}]}
    ]})");
    const netlab::ScanResult r = Scan();
    ASSERT_EQ(r.systems.size(), 6u) << "a junk frame was taken for a reply";
    ASSERT_TRUE(FindSystem(r, 6));
    // The name ends at the zero byte inside it.
    EXPECT_STREQ(FindSystem(r, 6)->SystemName, "Rack A");
    // The product is 80 characters long, and only its first 63 are kept.
    EXPECT_STREQ(FindSystem(r, 6)->ProductName, "012345678901234567890123456789012345678901234567890123456789012")
        << "texts are cut to 63";
    const char* names[] = {"Junk first", "No end byte", "Overrun", "Extras", "Padded to 1400"};
    for (uint32_t id = 1; id <= 5; ++id) {
        SCOPED_TRACE(id);
        const KIV_SYSTEM_INFORMATION* s = FindSystem(r, id);
        ASSERT_TRUE(s);
        EXPECT_STREQ(s->SystemName, names[id - 1]);
        // System 1 has no product in its configuration, so its product is not checked.
        if (id > 1) {
            EXPECT_STREQ(s->ProductName, ("P" + std::to_string(id)).c_str());
        }
    }
    EXPECT_EQ(FindSystem(r, 4)->Controller[0].AlarmState, 1u) << "options after the unknown ones are read";
    EXPECT_EQ(FindSystem(r, 4)->Flags & KIV_STATUS_SILENCED, KIV_STATUS_SILENCED);
}

TEST_F(NetTest, LateRepliesAreTakenInALaterPass) {
    // The reply arrives 300 ms after each probe and must still be recorded.
    OneLink(R"({"systems": [
      {"id": 77, "name": "Slow", "late_ms": 300, "controllers": [{"mac": "02:00:00:00:01:00"}]}]})");
    const netlab::ScanResult r = Scan();
    ASSERT_EQ(r.systems.size(), 1u);
    EXPECT_STREQ(r.systems[0].SystemName, "Slow");
}

TEST_F(NetTest, TwoAdaptersGiveTheProgressOfEachInTurn) {
    const Mac second = {0x02, 0x4B, 0x49, 0x56, 0x00, 0x02};
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    AddLink("eth1", "10.2.0.1/16", "sim1", second);
    netlab::SimRunner& sim0 =
        StartSim("sim0", R"({"systems": [{"id": 10, "controllers": [{"mac": "02:00:00:00:01:00"}]}]})");
    netlab::SimRunner& sim1 =
        StartSim("sim1", R"({"systems": [{"id": 20, "controllers": [{"mac": "02:00:00:00:02:00"}]}]})");
    StartHelper();
    const netlab::ScanResult r = Scan();
    // Each adapter reports four steps of 12 within its half of the range: eth0 from 0, eth1 from
    // 50.
    EXPECT_EQ(r.progress, (std::vector<int>{0, 12, 24, 36, 50, 62, 74, 86}));
    ASSERT_EQ(r.systems.size(), 2u);
    const KIV_SYSTEM_INFORMATION* a = FindSystem(r, 10);
    const KIV_SYSTEM_INFORMATION* b = FindSystem(r, 20);
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->Controller[0].Adapter.Name, "eth0");
    EXPECT_STREQ(b->Controller[0].Adapter.Name, "eth1");
    EXPECT_TRUE(SameMac(b->Controller[0].Adapter.MACAddress, second));
    EXPECT_EQ(Bytes(b->Controller[0].Adapter.IPSettings.IPAddress, 4), Ip4("10.2.0.1"));
    // eth1's /16 gives the mask 255.255.0.0.
    EXPECT_EQ(Bytes(b->Controller[0].Adapter.IPSettings.SubnetMask, 4), Ip4("255.255.0.0"));
    // Each adapter sends its own four probes.
    EXPECT_EQ(RequestsSeen(sim0, 0x8000, 4).size(), 4u);
    EXPECT_EQ(RequestsSeen(sim1, 0x8000, 4).size(), 4u);
}

TEST_F(NetTest, AnAdapterWithoutAddressIsNotScanned) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    // eth1 gets no IPv4 address, so it must be left out of the scan.
    AddLink("eth1", "", "sim1", {0x02, 0x4B, 0x49, 0x56, 0x00, 0x02});
    StartSim("sim0", R"({"systems": [{"id": 10, "controllers": [{"mac": "02:00:00:00:01:00"}]}]})");
    netlab::SimRunner& unseen =
        StartSim("sim1", R"({"systems": [{"id": 20, "controllers": [{"mac": "02:00:00:00:02:00"}]}]})");
    StartHelper();
    const netlab::ScanResult r = Scan();
    // The progress matches a single-adapter scan, because only eth0 is counted.
    EXPECT_EQ(r.progress, (std::vector<int>{0, 25, 50, 75}));
    ASSERT_EQ(r.systems.size(), 1u);
    EXPECT_EQ(r.systems[0].SystemID, 10u);
    // Not even one probe reached sim1.
    EXPECT_TRUE(RequestsSeen(unseen, 0x8000).empty());
}

TEST_F(NetTest, OnlyLoopbackGivesAnEmptyScan) {
    // No links are built, so the namespace has only loopback.
    StartHelper();
    const netlab::ScanResult r = Scan();
    EXPECT_TRUE(r.progress.empty());
    EXPECT_TRUE(r.systems.empty());
}

TEST_F(NetTest, BackToBackScansStartFresh) {
    OneLink(R"({"systems": [{"id": 5, "no_id": true, "controllers": [{"mac": "02:00:00:00:01:00"}]}]})");
    const netlab::ScanResult first = Scan();
    const netlab::ScanResult second = Scan();
    ASSERT_EQ(first.systems.size(), 1u);
    ASSERT_EQ(second.systems.size(), 1u);
    // The temporary identifier starts again at base + 0, which shows the list is rebuilt for each
    // scan.
    EXPECT_EQ(second.systems[0].SystemID, KIV_TEMPORARY_ID_BASE) << "no list survives from one scan to the next";
    EXPECT_EQ(second.progress, (std::vector<int>{0, 25, 50, 75}));
}

// The same system on two links makes one record. It keeps eth1, the last adapter, and is not
// flagged as a duplicate, because the address is the same.
TEST_F(NetTest, ASystemSeenThroughTwoAdaptersKeepsTheLastAdapter) {
    const char config[] = R"({"systems": [{"id": 30, "controllers": [{"mac": "02:00:00:00:03:00"}]}]})";
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    AddLink("eth1", "10.2.0.1/24", "sim1", {0x02, 0x4B, 0x49, 0x56, 0x00, 0x02});
    StartSim("sim0", config);
    StartSim("sim1", config);
    StartHelper();
    const netlab::ScanResult r = Scan();
    ASSERT_EQ(r.systems.size(), 1u);
    EXPECT_STREQ(r.systems[0].Controller[0].Adapter.Name, "eth1");
    EXPECT_EQ(r.systems[0].Flags & KIV_STATUS_DUPLICATE_ID, 0u);
}

TEST_F(NetTest, DemoSystemsShowTheirIntendedStates) {
    AddLink("eth0", "192.168.77.2/24", "sim0", kHelperMac);
    // The demo configuration is read from a file and must yield seven systems.
    StartSim("sim0", netlab::ReadFile(DEMO_CONFIG));
    StartHelper();
    const netlab::ScanResult r = Scan();
    ASSERT_EQ(r.systems.size(), 7u);
    struct Expect {
        uint32_t id;
        uint32_t set;    // status bits that must be set
        uint32_t clear;  // and those that must not
    } const expected[] = {
        {0x00A1B2C3, 0, 0x7FF},                                                    // Rack A: healthy
        {0x00A1B2D4, 0, 0x7FF},                                                    // Archive: healthy dual
        {0x00A1B2E5, KIV_STATUS_PARTNER_MISSING, KIV_STATUS_ALARM},                // Backup
        {0x00A1B2F6, KIV_STATUS_IP_NOT_SET | KIV_STATUS_IP_MISMATCH, 0},           // factory default
        {0x00A1B307, KIV_STATUS_ALARM, KIV_STATUS_SILENCED},                       // Media
        {KIV_TEMPORARY_ID_BASE + 5, KIV_STATUS_REPLACEMENT, 0},                    // replacement
        {0x00A1B329, KIV_STATUS_SECURITY | KIV_STATUS_SILENCED, KIV_STATUS_ALARM}  // Vault
    };
    // Each system is looked up by identifier, so its place in the list does not matter.
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.id);
        const KIV_SYSTEM_INFORMATION* s = FindSystem(r, e.id);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Flags & e.set, e.set);
        EXPECT_EQ(s->Flags & e.clear, 0u);
    }
}
