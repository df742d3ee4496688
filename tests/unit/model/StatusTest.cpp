// SPDX-License-Identifier: MIT
// Status flags of a record, and the level and text they give.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Records.h"

namespace {

using test::Answer;
using test::SetIP;

// One row of the update table: a test name, a setup applied to a zeroed record, and the flags and
// URL the update must leave.
struct UpdateCase {
    const char* name;
    std::function<void(KIV_SYSTEM_INFORMATION&)> setup;
    u32 flags;
    const char* url;
};

// Shorthands for a slot's current settings and for the settings of the adapter that slot was seen
// through.
KIV_IP_SETTINGS& Current(KIV_SYSTEM_INFORMATION& s, int slot) { return s.Controller[slot].CurrentIP; }
KIV_IP_SETTINGS& AdapterIP(KIV_SYSTEM_INFORMATION& s, int slot) { return s.Controller[slot].Adapter.IPSettings; }

// A single controller at the factory-default address behind a 192.168.1.5/24 adapter.
void FactoryDefault(KIV_SYSTEM_INFORMATION& s) {
    Answer(s, 0, 0x00123456, {10, 11, 12, 14});
    SetIP(Current(s, 0).SubnetMask, {255, 0, 0, 0});
}

// Taken together with kStatusCases below, the values line up as 0x001 not detected, 0x002
// duplicate identifier, 0x004 alarm, 0x008 IP mismatch, 0x010 DNS mismatch, 0x020 one controller
// of a dual system missing, 0x080 alarm silenced, 0x100 replacement and 0x400 IP not set. When no
// slot answers, only 0x001 and an existing 0x100 survive: 0x22E becomes 0x001.
const UpdateCase kUpdateCases[] = {
    {"no slot present, was booting", [](auto& s) { s.Flags = 0x101; }, 0x101, ""},
    {"no slot present, was not detected", [](auto& s) { s.Flags = 0x001; }, 0x001, ""},
    {"no slot present, old bits dropped", [](auto& s) { s.Flags = 0x22E; }, 0x001, ""},
    {"healthy single controller",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
     },
     0x000, "http://192.168.1.20"},
    {"present controller clears old flags",
     [](auto& s) {
         // All ten old bits (0x3FF) are gone once a controller answers.
         s.Flags = 0x3FF;
         Answer(s, 0, 7, {192, 168, 1, 20});
     },
     0x000, "http://192.168.1.20"},
    {"dual system, only slot 0 answered",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         // A dual header with only one answering slot gives 0x020, whichever slot it is.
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
         // A zero address still counts as an answer but yields 0x008, and the URL is taken from
         // slot 1 instead.
         Answer(s, 0, 7, {0, 0, 0, 0});
         SetIP(Current(s, 0).SubnetMask, {255, 255, 255, 0});
         Answer(s, 1, 7, {192, 168, 1, 21});
     },
     0x008, "http://192.168.1.21"},
    {"alarm silenced only",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         // AlarmState 1 gives only 0x080, 3 gives 0x084, and 0x80000000 in slot 1 gives 0x004
         // alone.
         s.Controller[0].AlarmState = 1;
     },
     0x080, "http://192.168.1.20"},
    {"alarm active and silenced",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         s.Controller[0].AlarmState = 3;
     },
     0x084, "http://192.168.1.20"},
    {"alarm active",
     [](auto& s) {
         Answer(s, 1, 7, {192, 168, 1, 20});
         s.Controller[1].AlarmState = 0x80000000u;
     },
     0x004, "http://192.168.1.20"},
    {"replacement and security from reply flags",
     [](auto& s) {
         Answer(s, 0, KIV_TEMPORARY_ID_BASE, {192, 168, 1, 20});
         // The no-identifier and security header bits give 0x100 and 0x040, which add up to 0x140.
         s.Controller[0].HeaderFlags = VLDP_FLAG_NO_ID | VLDP_FLAG_SECURITY;
     },
     0x140, "http://192.168.1.20"},
    {"factory default address, no gateway", FactoryDefault, 0x408, "http://10.11.12.14"},
    {"factory default address with gateway",
     [](auto& s) {
         FactoryDefault(s);
         SetIP(Current(s, 0).Gateway, {10, 11, 12, 1});
     },
     0x008, "http://10.11.12.14"},
    {"factory default judged byte by byte",
     [](auto& s) {
         FactoryDefault(s);
         SetIP(Current(s, 0).IPAddress, {10, 0, 12, 0});
     },
     0x408, "http://10.0.12.0"},
    {"address outside the factory range",
     [](auto& s) {
         FactoryDefault(s);
         SetIP(Current(s, 0).IPAddress, {10, 11, 12, 15});
     },
     0x008, "http://10.11.12.15"},
    {"factory default needs every controller at default",
     [](auto& s) {
         FactoryDefault(s);
         // The second controller is at an ordinary address, so the 0x400 mark is dropped and only
         // the mismatch remains.
         Answer(s, 1, 0x00123456, {192, 168, 1, 21});
     },
     0x008, "http://10.11.12.14"},
    {"other network",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 2, 20});
     },
     0x008, "http://192.168.2.20"},
    {"other mask",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).SubnetMask, {255, 255, 0, 0});
     },
     0x008, "http://192.168.1.20"},
    {"unknown adapter gateway is not compared",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         // The adapter gateway is still zero, so the controller's gateway raises nothing here.
         SetIP(Current(s, 0).Gateway, {192, 168, 1, 1});
     },
     0x000, "http://192.168.1.20"},
    {"different gateway",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).Gateway, {192, 168, 1, 254});
         SetIP(AdapterIP(s, 0).Gateway, {192, 168, 1, 1});
     },
     0x008, "http://192.168.1.20"},
    {"static controller, other primary DNS",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).PrimaryDNS, {1, 1, 1, 1});
         SetIP(AdapterIP(s, 0).PrimaryDNS, {8, 8, 8, 8});
     },
     0x010, "http://192.168.1.20"},
    {"static controller, other secondary DNS",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         // An adapter secondary DNS that the controller lacks (its own is zero) is enough for
         // 0x010.
         SetIP(AdapterIP(s, 0).SecondaryDNS, {8, 8, 4, 4});
     },
     0x010, "http://192.168.1.20"},
    {"DHCP controller, DNS not compared",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         Current(s, 0).UseDHCP = 1;
         // With DHCP set, the differing adapter DNS leaves the flags at zero.
         SetIP(AdapterIP(s, 0).PrimaryDNS, {8, 8, 8, 8});
     },
     0x000, "http://192.168.1.20"},
    {"adapter without DNS servers",
     [](auto& s) {
         Answer(s, 0, 7, {192, 168, 1, 20});
         SetIP(Current(s, 0).PrimaryDNS, {1, 1, 1, 1});
         SetIP(Current(s, 0).SecondaryDNS, {1, 0, 0, 1});
     },
     0x000, "http://192.168.1.20"},
    {"unterminated old URL is replaced",
     [](auto& s) {
         // The old URL fills every byte with no terminator; the update must rewrite it into a
         // terminated string.
         test::FillUnterminated(s.URL);
         Answer(s, 0, 7, {192, 168, 1, 20});
     },
     0x000, "http://192.168.1.20"},
    {"unterminated old URL is emptied", [](auto& s) { test::FillUnterminated(s.URL); }, 0x001, ""},
};

// Lets googletest print a parameter by its case name instead of raw bytes.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateStatus : public ::testing::TestWithParam<UpdateCase> {};

// Each case runs as a one-record list evaluated at index 0.
TEST_P(UpdateStatus, SetsFlagsAndURL) {
    KIV_SYSTEM_INFORMATION system = test::Zeroed();
    GetParam().setup(system);
    KIV_UpdateSystemStatusFlags(1, &system, 0);
    EXPECT_EQ(system.Flags, GetParam().flags);
    // Makes sure the URL ends inside its array before EXPECT_STREQ reads it.
    ASSERT_NE(memchr(system.URL, 0, sizeof system.URL), nullptr);
    EXPECT_STREQ(system.URL, GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateStatus, ::testing::ValuesIn(kUpdateCases), [](const auto& testInfo) {
    std::string name;
    // Test names may hold only letters, digits and underscores, so every other character becomes
    // '_'. The cast to u8 keeps isalnum from receiving a negative char.
    for (const char* p = testInfo.param.name; *p; ++p) name += isalnum(u8(*p)) ? *p : '_';
    return name;
});

TEST(UpdateStatusList, DuplicateIdentifiersMarkBothRecordsWhicheverIsFirst) {
    // Both evaluation orders of the two same-identifier records are tried, followed by index 2,
    // and every record's expected flags hold in either order.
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
    // A count of 1 hides list[1], so its identical identifier marks nothing.
    KIV_UpdateSystemStatusFlags(1, list, 0);  // only the first record is looked at
    EXPECT_EQ(list[0].Flags, 0u);
    EXPECT_EQ(list[1].Flags, 0u);

    // The marker value shows that an index equal to the count, and an empty null list, leave the
    // record untouched.
    list[1].Flags = 0x5A;
    KIV_UpdateSystemStatusFlags(2, list, 2);
    KIV_UpdateSystemStatusFlags(0, nullptr, 0);
    EXPECT_EQ(list[1].Flags, 0x5Au);
}

// The whole-list evaluation, run through both entry points: the calls for
// index 0, 1, ... in turn, and KIV_UpdateAllSystemStatusFlags. Each gives the
// records as they stood right after their own evaluation (what the scan
// sends) and the list as it ends.
struct Evaluated {
    // `sent` holds each record copied right after its own evaluation. `final` holds the list after
    // every evaluation, so later evaluations can change an earlier record in `final` but not in
    // `sent`.
    std::vector<KIV_SYSTEM_INFORMATION> sent;
    std::vector<KIV_SYSTEM_INFORMATION> final;
};

Evaluated EachInTurn(std::vector<KIV_SYSTEM_INFORMATION> list) {
    Evaluated result;
    for (u32 i = 0; i < list.size(); ++i) {
        // Each call sees the whole list but evaluates only record i.
        KIV_UpdateSystemStatusFlags(u32(list.size()), list.data(), i);
        result.sent.push_back(list[i]);
    }
    result.final = list;
    return result;
}

Evaluated AllAtOnce(std::vector<KIV_SYSTEM_INFORMATION> list) {
    Evaluated result;
    KIV_UpdateAllSystemStatusFlags(
        u32(list.size()), list.data(),
        [](void* context, const KIV_SYSTEM_INFORMATION* system, u32 index) {
            auto* sent = static_cast<std::vector<KIV_SYSTEM_INFORMATION>*>(context);
            EXPECT_EQ(index, sent->size()) << "records are handed over in list order";
            sent->push_back(*system);
        },
        &result.sent);
    result.final = list;
    return result;
}

// A record whose own SystemID is `id` and whose slots answered with the
// identifiers given (0: the slot did not answer).
KIV_SYSTEM_INFORMATION Listed(u32 id, u32 slot0, u32 slot1) {
    KIV_SYSTEM_INFORMATION s = test::Zeroed();
    if (slot0 != 0) Answer(s, 0, slot0, {192, 168, 1, 20});
    if (slot1 != 0) Answer(s, 1, slot1, {192, 168, 1, 21});
    // Answer overwrites the record's SystemID with the slot identifier, so the record's own
    // identifier is set last.
    s.SystemID = id;
    return s;
}

TEST(UpdateStatusList, DuplicateMarksOfAWholeList) {
    const u32 D = KIV_STATUS_DUPLICATE_ID;
    const struct {
        const char* name;
        std::vector<KIV_SYSTEM_INFORMATION> list;
        std::vector<u32> sent;   // the duplicate bit of each record as sent
        std::vector<u32> final;  // and as the list ends
    } cases[] = {
        {"two records with one identifier", {Listed(5, 5, 0), Listed(5, 0, 5), Listed(6, 6, 6)}, {D, D, 0}, {D, D, 0}},
        {"both controllers of a lone record", {Listed(5, 5, 5)}, {0}, {0}},
        {"a later controller names an earlier record", {Listed(5, 9, 0), Listed(7, 5, 0)}, {0, D}, {D, D}},
        {"an earlier controller names a later record", {Listed(5, 7, 0), Listed(7, 9, 0)}, {D, 0}, {D, 0}},
        {"the second slot names an earlier record",
         {Listed(5, 5, 0), Listed(6, 6, 5), Listed(8, 8, 0)},
         {0, D, 0},
         {D, D, 0}},
        {"identifier 0 of a record matches nothing",
         {Listed(0, 0, 0), Listed(0, 0, 0), Listed(3, 3, 0)},
         {0, 0, 0},
         {0, 0, 0}},
        {"three of one identifier among others",
         {Listed(1, 1, 0), Listed(2, 2, 0), Listed(1, 1, 0), Listed(3, 3, 0), Listed(1, 0, 1)},
         {D, 0, D, 0, D},
         {D, 0, D, 0, D}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Evaluated& e : {EachInTurn(c.list), AllAtOnce(c.list)}) {
            ASSERT_EQ(e.sent.size(), c.list.size());
            for (size_t i = 0; i < c.list.size(); ++i) {
                // Only the duplicate bit is checked here, since these records also carry network
                // flags.
                EXPECT_EQ(e.sent[i].Flags & D, c.sent[i]) << "record " << i << " as sent";
                EXPECT_EQ(e.final[i].Flags & D, c.final[i]) << "record " << i << " at the end";
            }
        }
    }
}

// Lists drawn from small pools of identifiers, addresses and flags, so that
// records share identifiers often, with their own and with other records'
// controllers, and old flags linger.
std::vector<KIV_SYSTEM_INFORMATION> RandomList(std::mt19937& random, u32 count) {
    // A pool of eight identifiers, including 0, two from the temporary range and 0xFFFFFFFF, so
    // matches are frequent.
    static const u32 ids[] = {0, 1, 2, 3, 0x00123456, KIV_TEMPORARY_ID_BASE, KIV_TEMPORARY_ID_BASE + 1, 0xFFFFFFFF};
    auto pick = [&random](u32 n) { return u32(random() % n); };
    std::vector<KIV_SYSTEM_INFORMATION> list(count, test::Zeroed());
    for (KIV_SYSTEM_INFORMATION& s : list) {
        s.SystemID = ids[pick(8)];
        // Random old flags cover bits 0 to 10, so every flag seen in the tables can linger before
        // evaluation.
        s.Flags = u32(random()) & 0x7FF;
        for (KIV_CONTROLLER_INFORMATION& c : s.Controller) {
            // About one controller in four is left all zero, as if it did not answer.
            if (pick(4) == 0) continue;
            c.SystemID = pick(2) ? s.SystemID : ids[pick(8)];
            c.HeaderFlags = u32(random()) & (VLDP_FLAG_NO_ID | VLDP_FLAG_SECURITY | VLDP_FLAG_DUAL);
            c.AlarmState = pick(4);
            SetIP(c.CurrentIP.IPAddress, {pick(2) ? 10 : 192, pick(2) ? 11 : 168, pick(2) ? 12 : 1, int(pick(3) + 13)});
            SetIP(c.CurrentIP.SubnetMask, {255, 255, pick(2) ? 255 : 0, 0});
            SetIP(c.CurrentIP.Gateway, {0, 0, 0, int(pick(2))});
            SetIP(c.CurrentIP.PrimaryDNS, {int(pick(2)), 0, 0, 1});
            c.CurrentIP.UseDHCP = u8(pick(2));
            SetIP(c.Adapter.IPSettings.IPAddress, {192, 168, 1, 5});
            SetIP(c.Adapter.IPSettings.SubnetMask, {255, 255, 255, 0});
            SetIP(c.Adapter.IPSettings.PrimaryDNS, {int(pick(2)), 0, 0, 1});
        }
    }
    return list;
}

TEST(UpdateStatusList, AllAtOnceMatchesEachIndexInTurnByteForByte) {
    // A fixed seed makes every run draw the same lists. Round 0 uses 3000 records, and every other
    // round uses 1 to 24.
    std::mt19937 random(20240607);
    int laterMarks = 0;
    for (int round = 0; round < 400; ++round) {
        const u32 count = round == 0 ? 3000 : 1 + u32(random() % 24);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " records");
        const std::vector<KIV_SYSTEM_INFORMATION> list = RandomList(random, count);
        const Evaluated expected = EachInTurn(list);
        const Evaluated got = AllAtOnce(list);
        ASSERT_EQ(got.sent.size(), count);
        for (u32 i = 0; i < count; ++i) {
            // Comparing whole records catches any byte difference, URL included, not just the
            // flags.
            EXPECT_EQ(memcmp(&got.sent[i], &expected.sent[i], sizeof(KIV_SYSTEM_INFORMATION)), 0)
                << "record " << i << " as sent: flags " << std::hex << got.sent[i].Flags << " instead of "
                << expected.sent[i].Flags;
            EXPECT_EQ(memcmp(&got.final[i], &expected.final[i], sizeof(KIV_SYSTEM_INFORMATION)), 0)
                << "record " << i << " at the end: flags " << std::hex << got.final[i].Flags << " instead of "
                << expected.final[i].Flags;
            // Counts records changed after they were sent, so the test proves it covered late
            // marking.
            if (expected.sent[i].Flags != expected.final[i].Flags) ++laterMarks;
        }
    }
    // The pools are small enough that later records mark earlier ones.
    EXPECT_GT(laterMarks, 0);
}

TEST(UpdateStatusList, AnEmptyListHandsNothingOver) {
    int calls = 0;
    auto count = [](void* context, const KIV_SYSTEM_INFORMATION*, u32) { ++*static_cast<int*>(context); };
    // A count of 0 makes no callback, whether the list pointer is null or not.
    KIV_UpdateAllSystemStatusFlags(0, nullptr, count, &calls);
    KIV_SYSTEM_INFORMATION lone = Listed(5, 5, 0);
    KIV_UpdateAllSystemStatusFlags(0, &lone, count, &calls);
    EXPECT_EQ(calls, 0);
    // A null callback with a one-record list is accepted, and the lone record's flags stay 0.
    KIV_UpdateAllSystemStatusFlags(1, &lone, nullptr, nullptr);
    EXPECT_EQ(lone.Flags, 0u);
}

struct StatusCase {
    u32 flags;
    u32 options;
    bool controller0Present;
    int level;
    const char* text;
};

// Several outcomes appear only together. 0x001 alone gives level 0, but 0x40D gives level 3 with
// the same text. 0x020 names C0 or C1 depending on whether slot 0 is present. The ignore options
// lower the level or drop a warning. Several findings are joined with ", ", as 0x62C shows, where
// 0x020 and 0x008 then go unnamed.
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
        // A nonzero slot 0 identifier is what marks controller 0 as present here.
        if (c.controller0Present) system.Controller[0].SystemID = 7;
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags << " options " << c.options);

        // A heap buffer of exactly the documented size: ASan sees any overrun.
        std::unique_ptr<char[]> text(new char[KIV_STATUS_TEXT_MAX + 1]);
        // Starting at -1 shows that the call really writes the level.
        int level = -1;
        EXPECT_TRUE(KIV_GetSystemStatus(&system, &level, text.get(), c.options));
        EXPECT_EQ(level, c.level);
        EXPECT_STREQ(text.get(), c.text);

        level = -1;
        EXPECT_TRUE(KIV_GetSystemStatus(&system, &level, nullptr, c.options));
        EXPECT_EQ(level, c.level);
        // The level and the text may both be null, and the call still returns true.
        EXPECT_TRUE(KIV_GetSystemStatus(&system, nullptr, nullptr, c.options));
    }
}

TEST(RaidStatus, FirstMatchingBitDecides) {
    const struct {
        u16 flags;
        int level;
        const char* text;
    } cases[] = {
        {0x0000, 1, "OK"},
        {0x0081, 3, "REBUILDING"},
        {0x0001, 3, "CRITICAL"},
        {0x0840, 1, "OK (parity scrub)"},
        {0x0140, 1, "OK (verifying)"},
        {0x0120, 1, "OK (surface scan)"},
        {0x0020, 1, "OK (init)"},
        {0x0801, 3, "CRITICAL"},
        {0x1000, 1, "OK"},
    };
    // The rows show the order of the checks. 0x0081 reads as REBUILDING rather than CRITICAL,
    // 0x0801 as CRITICAL rather than parity scrub, and the unknown bit 0x1000 alone reads as OK.
    for (const auto& c : cases) {
        KIV_VOLUME_INFORMATION volume;
        // Every other field is set to 0xFF, so an expectation that holds shows those fields did
        // not change the result.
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
    // With a zero adapter gateway this call still reports the mismatch and leaves the record byte
    // for byte as it was.
    EXPECT_EQ(KIV_GetIPStatusWarnings(&system), u32(KIV_STATUS_IP_MISMATCH));
    EXPECT_EQ(memcmp(&before, &system, sizeof system), 0);

    // The full update, by contrast, leaves the mismatch bit clear for the same record, in line
    // with the adapter gateway case in the table.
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
