// Status flags of a record, and the level and text they give.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Records.h"

namespace {

using test::Answer;
using test::SetIP;

struct UpdateCase {
    const char* name;
    std::function<void(KIV_SYSTEM_INFORMATION&)> setup;
    u32 flags;
    const char* url;
};

KIV_IP_SETTINGS& Current(KIV_SYSTEM_INFORMATION& s, int slot) { return s.Controller[slot].CurrentIP; }
KIV_IP_SETTINGS& AdapterIP(KIV_SYSTEM_INFORMATION& s, int slot) { return s.Controller[slot].Adapter.IPSettings; }

// A single controller at the factory-default address behind a 192.168.1.5/24 adapter.
void FactoryDefault(KIV_SYSTEM_INFORMATION& s) {
    Answer(s, 0, 0x00123456, {10, 11, 12, 14});
    SetIP(Current(s, 0).SubnetMask, {255, 0, 0, 0});
}

const UpdateCase kUpdateCases[] = {
    {"no slot present, was booting", [](auto& s) { s.Flags = 0x101; }, 0x101, ""},
    {"no slot present, was not detected", [](auto& s) { s.Flags = 0x001; }, 0x001, ""},
    {"no slot present, old bits dropped", [](auto& s) { s.Flags = 0x22E; }, 0x001, ""},
    {"healthy single controller", [](auto& s) { Answer(s, 0, 7, {192, 168, 1, 20}); }, 0x000,
     "http://192.168.1.20"},
    {"present controller clears old flags",
     [](auto& s) {
         s.Flags = 0x3FF;
         Answer(s, 0, 7, {192, 168, 1, 20});
     },
     0x000, "http://192.168.1.20"},
    {"dual system, only slot 0 answered",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         s.Controller[0].HeaderFlags = VLDP_FLAG_DUAL;
     },
     0x020, "http://192.168.1.20"},
    {"dual system, only slot 1 answered",
     [](auto& s) {
         Answer(s, 1, 7, {192, 168, 1, 21});
         s.Controller[1].HeaderFlags = VLDP_FLAG_DUAL | VLDP_FLAG_CONTROLLER_1;
     },
     0x020, "http://192.168.1.21"},
    {"dual system, both answered",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         Answer(s, 1, 7, {192, 168, 1, 21});
         s.Controller[0].HeaderFlags = VLDP_FLAG_DUAL;
         s.Controller[1].HeaderFlags = VLDP_FLAG_DUAL | VLDP_FLAG_CONTROLLER_1;
     },
     0x000, "http://192.168.1.20"},
    {"slot 0 without address, URL from slot 1",
     [](auto& s) {
         Answer(s, 0, 7, {0, 0, 0, 0});
         SetIP(Current(s, 0).SubnetMask, {255, 255, 255, 0});
         Answer(s, 1, 7, {192, 168, 1, 21});
     },
     0x008, "http://192.168.1.21"},
    {"alarm silenced only", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         s.Controller[0].AlarmState = 1;
     }, 0x080, "http://192.168.1.20"},
    {"alarm active and silenced", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         s.Controller[0].AlarmState = 3;
     }, 0x084, "http://192.168.1.20"},
    {"alarm active", [](auto& s) {
         Answer(s, 1, 7, {192, 168, 1, 20});
         s.Controller[1].AlarmState = 0x80000000u;
     }, 0x004, "http://192.168.1.20"},
    {"replacement and security from reply flags", [](auto& s) {
         Answer(s, 0, 0xFFF00000u, {192, 168, 1, 20});
         s.Controller[0].HeaderFlags = VLDP_FLAG_NO_ID | VLDP_FLAG_SECURITY;
     }, 0x140, "http://192.168.1.20"},
    {"factory default address, no gateway", FactoryDefault, 0x408, "http://10.11.12.14"},
    {"factory default address with gateway", [](auto& s) {
         FactoryDefault(s);
         SetIP(Current(s, 0).Gateway, {10, 11, 12, 1});
     }, 0x008, "http://10.11.12.14"},
    {"factory default judged byte by byte", [](auto& s) {
         FactoryDefault(s);
         SetIP(Current(s, 0).IPAddress, {10, 0, 12, 0});
     }, 0x408, "http://10.0.12.0"},
    {"address outside the factory range", [](auto& s) {
         FactoryDefault(s);
         SetIP(Current(s, 0).IPAddress, {10, 11, 12, 15});
     }, 0x008, "http://10.11.12.15"},
    {"factory default needs every controller at default", [](auto& s) {
         FactoryDefault(s);
         Answer(s, 1, 0x00123456, {192, 168, 1, 21});
     }, 0x008, "http://10.11.12.14"},
    {"other network", [](auto& s) { Answer(s, 0, 7, {192, 168, 2, 20}); }, 0x008, "http://192.168.2.20"},
    {"other mask", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).SubnetMask, {255, 255, 0, 0});
     }, 0x008, "http://192.168.1.20"},
    {"unknown adapter gateway is not compared", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).Gateway, {192, 168, 1, 1});
     }, 0x000, "http://192.168.1.20"},
    {"different gateway", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).Gateway, {192, 168, 1, 254});
         SetIP(AdapterIP(s, 0).Gateway, {192, 168, 1, 1});
     }, 0x008, "http://192.168.1.20"},
    {"static controller, other primary DNS", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).PrimaryDNS, {1, 1, 1, 1});
         SetIP(AdapterIP(s, 0).PrimaryDNS, {8, 8, 8, 8});
     }, 0x010, "http://192.168.1.20"},
    {"static controller, other secondary DNS", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(AdapterIP(s, 0).SecondaryDNS, {8, 8, 4, 4});
     }, 0x010, "http://192.168.1.20"},
    {"DHCP controller, DNS not compared", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         Current(s, 0).UseDHCP = 1;
         SetIP(AdapterIP(s, 0).PrimaryDNS, {8, 8, 8, 8});
     }, 0x000, "http://192.168.1.20"},
    {"adapter without DNS servers", [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).PrimaryDNS, {1, 1, 1, 1});
         SetIP(Current(s, 0).SecondaryDNS, {1, 0, 0, 1});
     }, 0x000, "http://192.168.1.20"},
    {"unterminated old URL is replaced", [](auto& s) {
         test::FillUnterminated(s.URL);
         Answer(s, 0, 7, {192, 168, 1, 20});
     }, 0x000, "http://192.168.1.20"},
    {"unterminated old URL is emptied", [](auto& s) { test::FillUnterminated(s.URL); }, 0x001, ""},
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateStatus : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateStatus, SetsFlagsAndURL) {
    KIV_SYSTEM_INFORMATION system = test::Zeroed();
    GetParam().setup(system);
    KIV_UpdateSystemStatusFlags(1, &system, 0);
    EXPECT_EQ(system.Flags, GetParam().flags);
    ASSERT_NE(memchr(system.URL, 0, sizeof system.URL), nullptr);
    EXPECT_STREQ(system.URL, GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateStatus, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += isalnum(u8(*p)) ? *p : '_';
                             return name;
                         });

TEST(UpdateStatusList, DuplicateIdentifiersMarkBothRecordsWhicheverIsFirst) {
    for (u32 first : {0u, 1u}) {
        KIV_SYSTEM_INFORMATION list[3] = {test::Zeroed(), test::Zeroed(), test::Zeroed()};
        Answer(list[0], 0, 0x00123456, {192, 168, 1, 20});
        Answer(list[1], 1, 0x00123456, {192, 168, 1, 21});
        Answer(list[2], 0, 0x00654321, {192, 168, 1, 22});
        KIV_UpdateSystemStatusFlags(3, list, first);
        KIV_UpdateSystemStatusFlags(3, list, 1 - first);
        KIV_UpdateSystemStatusFlags(3, list, 2);
        EXPECT_EQ(list[0].Flags, u32(KIV_STATUS_DUPLICATE_ID)) << "first " << first;
        EXPECT_EQ(list[1].Flags, u32(KIV_STATUS_DUPLICATE_ID)) << "first " << first;
        EXPECT_EQ(list[2].Flags, 0u);
    }
}

TEST(UpdateStatusList, LoneRecordAndIndexOutsideTheList) {
    KIV_SYSTEM_INFORMATION list[2] = {test::Zeroed(), test::Zeroed()};
    Answer(list[0], 0, 0x00123456, {192, 168, 1, 20});
    Answer(list[1], 0, 0x00123456, {192, 168, 1, 21});
    KIV_UpdateSystemStatusFlags(1, list, 0);  // only the first record is looked at
    EXPECT_EQ(list[0].Flags, 0u);
    EXPECT_EQ(list[1].Flags, 0u);

    list[1].Flags = 0x5A;
    KIV_UpdateSystemStatusFlags(2, list, 2);
    KIV_UpdateSystemStatusFlags(0, nullptr, 0);
    EXPECT_EQ(list[1].Flags, 0x5Au);
}

struct StatusCase {
    u32 flags;
    u32 options;
    bool controller0Present;
    int level;
    const char* text;
};

const StatusCase kStatusCases[] = {
    {0x001, 0, false, 0, "NOT DETECTED"},
    {0x101, 0, false, 3, "BOOTING"},
    {0x40D, 0, false, 3, "NOT DETECTED"},
    {0x100, 0, true, 3, "REPLACEMENT"},
    {0x10C, 0, true, 3, "REPLACEMENT"},
    {0x000, 0, true, 1, "OK"},
    {0x080, 0, true, 1, "OK"},
    {0x040, 0, true, 1, "OK"},
    {0x004, 0, true, 3, "ALARM"},
    {0x084, 0, true, 3, "ALARM (Silenced)"},
    {0x024, 0, true, 3, "ALARM"},
    {0x020, 0, true, 2, "C1 Not Detected"},
    {0x020, 0, false, 2, "C0 Not Detected"},
    {0x020, KIV_EVAL_IGNORE_NETWORK, true, 1, "C1 Not Detected"},
    {0x408, 0, true, 2, "IP NOT SET"},
    {0x400, KIV_EVAL_IGNORE_NETWORK, true, 2, "IP NOT SET"},
    {0x008, 0, true, 2, "Check IP settings"},
    {0x018, 0, true, 2, "Check IP settings"},
    {0x010, 0, true, 2, "Check DNS settings"},
    {0x018, KIV_EVAL_IGNORE_DNS, true, 2, "Check IP settings"},
    {0x010, KIV_EVAL_IGNORE_DNS, true, 1, "OK"},
    {0x018, KIV_EVAL_IGNORE_NETWORK, true, 1, "OK"},
    {0x002, 0, true, 3, "Duplicate System ID"},
    {0x00E, 0, true, 3, "ALARM, Duplicate System ID, Check IP settings"},
    {0x200, 0, true, 3, "VOLUME NOT MOUNTED"},
    {0x200, KIV_EVAL_IGNORE_VOLUME, true, 1, "OK"},
    {0x62C, 0, true, 3, "IP NOT SET, ALARM, VOLUME NOT MOUNTED"},
    // The longest text there is: 77 characters.
    {0x296, 0, true, 3, "ALARM (Silenced), VOLUME NOT MOUNTED, Duplicate System ID, Check DNS settings"},
};

TEST(SystemStatus, LevelAndTextFromFlags) {
    for (const StatusCase& c : kStatusCases) {
        KIV_SYSTEM_INFORMATION system = test::Zeroed();
        system.Flags = c.flags;
        if (c.controller0Present) system.Controller[0].SystemID = 7;
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags << " options " << c.options);

        // A heap buffer of exactly the documented size: ASan sees any overrun.
        std::unique_ptr<char[]> text(new char[KIV_STATUS_TEXT_MAX + 1]);
        int level = -1;
        EXPECT_TRUE(KIV_GetSystemStatus(&system, &level, text.get(), c.options));
        EXPECT_EQ(level, c.level);
        EXPECT_STREQ(text.get(), c.text);

        level = -1;
        EXPECT_TRUE(KIV_GetSystemStatus(&system, &level, nullptr, c.options));
        EXPECT_EQ(level, c.level);
        EXPECT_TRUE(KIV_GetSystemStatus(&system, nullptr, nullptr, c.options));
    }
}

TEST(RaidStatus, FirstMatchingBitDecides) {
    const struct {
        u16 flags;
        int level;
        const char* text;
    } cases[] = {
        {0x0000, 1, "OK"},           {0x0081, 3, "REBUILDING"},       {0x0001, 3, "CRITICAL"},
        {0x0840, 1, "OK (parity scrub)"}, {0x0140, 1, "OK (verifying)"}, {0x0120, 1, "OK (surface scan)"},
        {0x0020, 1, "OK (init)"},    {0x0801, 3, "CRITICAL"},         {0x1000, 1, "OK"},
    };
    for (const auto& c : cases) {
        KIV_VOLUME_INFORMATION volume;
        memset(&volume, 0xFF, sizeof volume);  // only VolumeFlags may matter
        volume.VolumeFlags = c.flags;
        std::unique_ptr<char[]> text(new char[KIV_RAID_TEXT_MAX + 1]);
        int level = -1;
        EXPECT_TRUE(KIV_GetRaidStatus(&volume, &level, text.get()));
        EXPECT_EQ(level, c.level) << std::hex << c.flags;
        EXPECT_STREQ(text.get(), c.text);
        EXPECT_TRUE(KIV_GetRaidStatus(&volume, nullptr, nullptr));
    }
}

TEST(IPStatusWarnings, GatewayIsComparedEvenWhenTheAdapterHasNone) {
    KIV_SYSTEM_INFORMATION system = test::Zeroed();
    EXPECT_EQ(KIV_GetIPStatusWarnings(&system), 0u);

    Answer(system, 1, 7, {192, 168, 1, 20});
    EXPECT_EQ(KIV_GetIPStatusWarnings(&system), 0u);

    SetIP(Current(system, 1).Gateway, {192, 168, 1, 1});
    const KIV_SYSTEM_INFORMATION before = system;
    EXPECT_EQ(KIV_GetIPStatusWarnings(&system), u32(KIV_STATUS_IP_MISMATCH));
    EXPECT_EQ(memcmp(&before, &system, sizeof system), 0);

    KIV_UpdateSystemStatusFlags(1, &system, 0);
    EXPECT_EQ(system.Flags & KIV_STATUS_IP_MISMATCH, 0u);
}

TEST(IPStatusWarnings, DnsOnlyForStaticControllersAgainstKnownServers) {
    KIV_SYSTEM_INFORMATION system = test::Zeroed();
    Answer(system, 0, 7, {192, 168, 1, 20});
    SetIP(AdapterIP(system, 0).SecondaryDNS, {8, 8, 4, 4});
    EXPECT_EQ(KIV_GetIPStatusWarnings(&system), u32(KIV_STATUS_DNS_MISMATCH));

    Current(system, 0).UseDHCP = 1;
    EXPECT_EQ(KIV_GetIPStatusWarnings(&system), 0u);

    // Absent slot 1 is judged too: its settings alone raise the warnings.
    SetIP(Current(system, 1).SubnetMask, {255, 0, 0, 0});
    SetIP(AdapterIP(system, 1).PrimaryDNS, {9, 9, 9, 9});
    EXPECT_EQ(KIV_GetIPStatusWarnings(&system), u32(KIV_STATUS_IP_MISMATCH | KIV_STATUS_DNS_MISMATCH));
}

}  // namespace
