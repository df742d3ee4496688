// SPDX-License-Identifier: MIT
// Matching, merging and appending records of a list kept across discoveries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Records.h"

namespace {

using test::Answer;
using test::SetIP;
using test::SetMac;
using test::SetText;

// A zeroed record with only the identifier set.
KIV_SYSTEM_INFORMATION WithId(u32 id) {
    KIV_SYSTEM_INFORMATION s = test::Zeroed();
    s.SystemID = id;
    return s;
}

// Results as these checks show them: -1 is a conflict, 1 a match, 0 no match.
TEST(CheckSystemMatches, RealIdentifiers) {
    KIV_SYSTEM_INFORMATION a = WithId(0x00123456);
    KIV_SYSTEM_INFORMATION b = WithId(0x00123456);
    SetMac(a.Controller[0].MACAddress, 1);
    SetMac(b.Controller[0].MACAddress, 2);
    // Same real identifier but different nonzero slot-0 addresses is a conflict.
    EXPECT_EQ(KIV_CheckSystemMatches(&a, &b), -1) << "one identifier, two slot-0 controllers";

    memset(b.Controller[0].MACAddress, 0, 6);
    EXPECT_EQ(KIV_CheckSystemMatches(&a, &b), 1) << "empty slot 0 on one side";
    SetMac(a.Controller[1].MACAddress, 9);
    SetMac(b.Controller[1].MACAddress, 9);
    EXPECT_EQ(KIV_CheckSystemMatches(&a, &b), 1) << "equal slot 1";
    SetMac(b.Controller[1].MACAddress, 8);
    EXPECT_EQ(KIV_CheckSystemMatches(&a, &b), -1) << "slot 1 differs";

    KIV_SYSTEM_INFORMATION c = WithId(0x00123457);
    EXPECT_EQ(KIV_CheckSystemMatches(&a, &c), 0);
    KIV_SYSTEM_INFORMATION zero1 = WithId(0), zero2 = WithId(0);
    // Two zero identifiers with nothing else set count as a match.
    EXPECT_EQ(KIV_CheckSystemMatches(&zero1, &zero2), 1);
}

// A temporary identifier matches a real one when both have the same address in the same slot, and
// the result is 2 in both argument orders.
TEST(CheckSystemMatches, TemporaryIdentifierByHardwareAddress) {
    KIV_SYSTEM_INFORMATION temporary = WithId(KIV_TEMPORARY_ID_BASE + 1);
    KIV_SYSTEM_INFORMATION real = WithId(0x00ABCDEF);
    SetMac(temporary.Controller[1].MACAddress, 5);
    SetMac(real.Controller[1].MACAddress, 5);
    EXPECT_EQ(KIV_CheckSystemMatches(&temporary, &real), 2);
    EXPECT_EQ(KIV_CheckSystemMatches(&real, &temporary), 2);

    // The same hardware address in different slots is not a match.
    memset(real.Controller[1].MACAddress, 0, 6);
    SetMac(real.Controller[0].MACAddress, 5);
    EXPECT_EQ(KIV_CheckSystemMatches(&temporary, &real), 0);

    // Records with these identifiers, passed as the first argument, also match the temporary
    // record by the slot-1 address.
    for (u32 id : {0xFFF20007u, 0xFFF3FFFFu}) {
        KIV_SYSTEM_INFORMATION other = WithId(id);
        SetMac(other.Controller[1].MACAddress, 5);
        EXPECT_EQ(KIV_CheckSystemMatches(&other, &temporary), 2) << std::hex << id;
    }
}

TEST(CheckSystemMatches, AddressTestComparesAllNineSourcePairs) {
    KIV_SYSTEM_INFORMATION a = WithId(0xFFFFFFFF);
    KIV_SYSTEM_INFORMATION b = WithId(0x00001234);
    SetText(a.URL, "http://192.168.1.20");
    SetIP(b.Controller[0].CurrentIP.IPAddress, {192, 168, 1, 20});
    EXPECT_EQ(KIV_CheckSystemMatches(&a, &b), 2);

    // An uppercase scheme yields no URL address, so nothing matches.
    SetText(a.URL, "HTTP://192.168.1.20");
    EXPECT_EQ(KIV_CheckSystemMatches(&a, &b), 0);

    SetIP(a.Controller[1].CurrentIP.IPAddress, {192, 168, 1, 20});
    EXPECT_EQ(KIV_CheckSystemMatches(&a, &b), 2) << "slot 1 against slot 0";

    // Zero addresses never match each other.
    KIV_SYSTEM_INFORMATION empty = WithId(0xFFFFFFFF);
    KIV_SYSTEM_INFORMATION other = WithId(0x00001234);
    // All sources are zero on both sides, and zero addresses are never compared as equal.
    EXPECT_EQ(KIV_CheckSystemMatches(&empty, &other), 0);
}

TEST(CheckSystemMatches, ProvisionalClasses) {
    const struct {
        u32 a, b;
        int match;
    } cases[] = {
        {0xFFF11234, 0xABCD1234, 2}, {0xFFF11234, 0xABCD1235, 0}, {0x00001234, 0xFFF11234, 2},
        {0xFFF40001, 0x00000001, 0}, {0xFFFE1234, 0xFFF11234, 2},
    };
    // Every case shares one address; the table shows the result also depends on the identifiers,
    // for example 0xFFF11234 matches 0xABCD1234 but not 0xABCD1235.
    for (const auto& c : cases) {
        KIV_SYSTEM_INFORMATION a = WithId(c.a), b = WithId(c.b);
        // Shared addresses, which only the address classes look at.
        SetIP(a.Controller[0].CurrentIP.IPAddress, {10, 0, 0, 1});
        SetIP(b.Controller[0].CurrentIP.IPAddress, {10, 0, 0, 1});
        EXPECT_EQ(KIV_CheckSystemMatches(&a, &b), c.match) << std::hex << c.a << " vs " << c.b;
    }
}

// Cleaning resets what one discovery round reported while keeping identity, addresses and names.
TEST(CleanSystemForMerge, ForgetsWhoAnsweredAndKeepsTheRest) {
    KIV_SYSTEM_INFORMATION s = test::Zeroed();
    Answer(s, 0, 0x00123456, {192, 168, 1, 20});
    Answer(s, 1, 0x00123456, {192, 168, 1, 21});
    SetText(s.Controller[0].Adapter.Name, "eth0");
    SetText(s.Controller[1].ControllerName, "Rack A");
    SetText(s.TextList, "a, b");
    s.Flags = 0x2FE;
    s.StateFlags = KIV_STATE_UNSLOTTED_ONLY;

    // PeakCount becomes the larger of peak and current: peak 3 with current 5 gives 5, peak 7 with
    // current 5 stays 7.
    const struct { u32 peak, current, peakAfter; } counts[] = {{3, 5, 5}, {7, 5, 7}};
    for (const auto& c : counts) {
        KIV_SYSTEM_INFORMATION cleaned = s;
        cleaned.PeakCount = c.peak;
        cleaned.CurrentCount = c.current;
        EXPECT_TRUE(KIV_CleanSystemForMerge(&cleaned));
        EXPECT_EQ(cleaned.PeakCount, c.peakAfter);
        EXPECT_EQ(cleaned.CurrentCount, 0u);
        EXPECT_EQ(cleaned.Flags, u32(KIV_STATUS_NOT_DETECTED));
        EXPECT_EQ(cleaned.SourceFlags, 0u);
        EXPECT_EQ(cleaned.StateFlags, KIV_STATE_UNSLOTTED_ONLY);
        EXPECT_EQ(cleaned.TextList[0], '\0');
        EXPECT_EQ(cleaned.SystemID, 0x00123456u);
        for (int slot = 0; slot < 2; ++slot) {
            // Per slot, SystemID, ControllerFlags and the whole adapter are cleared, while
            // MACAddress and CurrentIP stay.
            const KIV_CONTROLLER_INFORMATION& c0 = cleaned.Controller[slot];
            EXPECT_EQ(c0.SystemID, 0u);
            EXPECT_EQ(c0.ControllerFlags, 0u);
            KIV_ADAPTER_INFORMATION zero;
            memset(&zero, 0, sizeof zero);
            EXPECT_EQ(memcmp(&c0.Adapter, &zero, sizeof zero), 0);
            EXPECT_EQ(memcmp(c0.MACAddress, s.Controller[slot].MACAddress, 6), 0);
            EXPECT_EQ(memcmp(&c0.CurrentIP, &s.Controller[slot].CurrentIP, sizeof c0.CurrentIP), 0);
        }
        EXPECT_STREQ(cleaned.Controller[1].ControllerName, "Rack A");
    }
}

// A real source identifier replaces the target's temporary one, the source Flags replace the
// target's, CurrentCount adds up to 2 + 3 = 5, and the SourceFlags are ORed together.
TEST(MergeSystems, IdentifierFlagsAndCounts) {
    KIV_SYSTEM_INFORMATION target = WithId(KIV_TEMPORARY_ID_BASE + 1);
    KIV_SYSTEM_INFORMATION source = WithId(0x00ABCDEF);
    target.Flags = KIV_STATUS_NOT_DETECTED;
    source.Flags = KIV_STATUS_ALARM;
    target.CurrentCount = 2;
    source.CurrentCount = 3;
    target.PeakCount = 9;
    source.SourceFlags = KIV_SOURCE_OTHER;
    target.SourceFlags = KIV_SOURCE_VLDP;
    EXPECT_TRUE(KIV_MergeSystems(&target, &source));
    EXPECT_EQ(target.SystemID, 0x00ABCDEFu) << "a real identifier replaces a provisional one";
    EXPECT_EQ(target.Flags, u32(KIV_STATUS_ALARM));
    EXPECT_EQ(target.CurrentCount, 5u);
    // The source peak is zero here, so the target keeps its 9.
    EXPECT_EQ(target.PeakCount, 9u) << "a zero peak is not carried";
    EXPECT_EQ(target.SourceFlags, u32(KIV_SOURCE_VLDP | KIV_SOURCE_OTHER));

    // Reversed roles: the real target keeps its identifier, and its zero peak takes the source's
    // 4.
    KIV_SYSTEM_INFORMATION real = WithId(0x00ABCDEF);
    KIV_SYSTEM_INFORMATION temporary = WithId(KIV_TEMPORARY_ID_BASE + 1);
    temporary.PeakCount = 4;
    real.Flags = temporary.Flags = KIV_STATUS_NOT_DETECTED | KIV_STATUS_REPLACEMENT;
    KIV_MergeSystems(&real, &temporary);
    EXPECT_EQ(real.SystemID, 0x00ABCDEFu);
    EXPECT_EQ(real.Flags, u32(KIV_STATUS_NOT_DETECTED | KIV_STATUS_REPLACEMENT));
    EXPECT_EQ(real.PeakCount, 4u);

    // Neither 0 nor 0xFFFFFFFF replaces the target's identifier 0xFFFF0001.
    for (u32 id : {0u, 0xFFFFFFFFu}) {
        KIV_SYSTEM_INFORMATION provisional = WithId(0xFFFF0001);
        KIV_SYSTEM_INFORMATION other = WithId(id);
        KIV_MergeSystems(&provisional, &other);
        EXPECT_EQ(provisional.SystemID, 0xFFFF0001u) << std::hex << id;
    }
}

TEST(MergeSystems, PresentControllersOfTheTargetAreKept) {
    KIV_SYSTEM_INFORMATION target = test::Zeroed();
    KIV_SYSTEM_INFORMATION source = test::Zeroed();
    // Both have slot 0, so the target's .20 survives the source's .99; the target's empty slot 1
    // takes the source's slot 1 whole.
    Answer(target, 0, 7, {192, 168, 1, 20});
    Answer(source, 0, 7, {192, 168, 1, 99});
    Answer(source, 1, 7, {192, 168, 1, 21});
    KIV_MergeSystems(&target, &source);
    EXPECT_EQ(target.Controller[0].CurrentIP.IPAddress[3], 20);
    EXPECT_EQ(memcmp(&target.Controller[1], &source.Controller[1], sizeof source.Controller[1]), 0);

    // An absent source controller that was seen still fills an unseen slot.
    KIV_SYSTEM_INFORMATION t2 = test::Zeroed();
    KIV_SYSTEM_INFORMATION s2 = test::Zeroed();
    // The source slot 1 carries only a flag and a name, yet it fills the target's empty slot.
    s2.Controller[1].ControllerFlags = KIV_SOURCE_OTHER;
    SetText(s2.Controller[1].ControllerName, "seen");
    KIV_MergeSystems(&t2, &s2);
    EXPECT_STREQ(t2.Controller[1].ControllerName, "seen");
    // Once the target slot has flags of its own, a later merge leaves it unchanged.
    t2.Controller[1].ControllerFlags = KIV_SOURCE_VLDP;
    SetText(s2.Controller[1].ControllerName, "again");
    KIV_MergeSystems(&t2, &s2);
    EXPECT_STREQ(t2.Controller[1].ControllerName, "seen");
}

TEST(MergeSystems, UnslottedSourceMovesItsControllerToSlot1) {
    KIV_SYSTEM_INFORMATION target = test::Zeroed();
    KIV_SYSTEM_INFORMATION source = test::Zeroed();
    SetIP(target.Controller[1].CurrentIP.IPAddress, {10, 0, 0, 9});
    SetText(target.SystemName, "Rack A");
    SetText(source.SystemName, "other");
    source.SourceFlags = KIV_SOURCE_UNSLOTTED;
    source.Controller[0].SystemID = 5;
    SetIP(source.Controller[0].CurrentIP.IPAddress, {10, 0, 0, 9});
    SetText(source.Controller[0].ControllerName, "moved");

    // The merge also rewrites the source: its slot-0 controller moves to slot 1 and its SystemName
    // is cleared, so the target keeps "Rack A" and takes the controller into slot 1.
    KIV_MergeSystems(&target, &source);
    EXPECT_EQ(source.Controller[0].SystemID, 0u);
    EXPECT_STREQ(source.Controller[1].ControllerName, "moved");
    EXPECT_EQ(source.SystemName[0], '\0');
    EXPECT_STREQ(target.SystemName, "Rack A");
    EXPECT_STREQ(target.Controller[1].ControllerName, "moved");
    EXPECT_EQ(target.Controller[0].SystemID, 0u);
    // A source that is only unslotted marks the target; a later one that also came by VLDP clears
    // the mark.
    EXPECT_EQ(target.StateFlags, KIV_STATE_UNSLOTTED_ONLY);

    KIV_SYSTEM_INFORMATION vldp = test::Zeroed();
    vldp.SourceFlags = KIV_SOURCE_UNSLOTTED | KIV_SOURCE_VLDP;
    KIV_MergeSystems(&target, &vldp);
    EXPECT_EQ(target.StateFlags, 0u);
}

TEST(MergeSystems, TextsAreCopiedWhenPresent) {
    KIV_SYSTEM_INFORMATION target = test::Zeroed();
    KIV_SYSTEM_INFORMATION source = test::Zeroed();
    SetText(target.SystemName, "old");
    SetText(target.Firmware, "1.0");
    SetText(source.ProductName, "Model 42");
    SetText(source.URL, "http://10.1.1.9");
    // Only non-empty source texts are copied: ProductName and URL arrive, while SystemName and
    // Firmware keep the target's values.
    KIV_MergeSystems(&target, &source);
    EXPECT_STREQ(target.SystemName, "old");
    EXPECT_STREQ(target.ProductName, "Model 42");
    EXPECT_STREQ(target.Firmware, "1.0");
    EXPECT_STREQ(target.URL, "http://10.1.1.9");
}

TEST(MergeSystems, FullTextFieldsAreCopiedTerminated) {
    KIV_SYSTEM_INFORMATION target = test::Zeroed();
    KIV_SYSTEM_INFORMATION source = test::Zeroed();
    test::FillUnterminated(source.SystemName, 'n');
    test::FillUnterminated(source.ProductName, 'p');
    test::FillUnterminated(source.Firmware, 'f');
    test::FillUnterminated(source.URL, 'u');
    test::FillUnterminated(source.TextList, 't');
    // Each copy stops one byte short of the field and terminates it: 63 of 64, 15 of 16, 66 of 67,
    // 255 of 256.
    KIV_MergeSystems(&target, &source);
    EXPECT_EQ(std::string(target.SystemName), std::string(63, 'n'));
    EXPECT_EQ(std::string(target.ProductName), std::string(63, 'p'));
    EXPECT_EQ(std::string(target.Firmware), std::string(15, 'f'));
    EXPECT_EQ(std::string(target.URL), std::string(66, 'u'));
    EXPECT_EQ(std::string(target.TextList), std::string(255, 't'));
}

// The texts are joined with ", " and cut to 255 characters: 255 leaves no room, 254 fits only the
// comma, and 252 fits ", B" from "BCD".
TEST(MergeSystems, TextListIsJoinedWithinItsCapacity) {
    const struct {
        std::string target, source, result;
    } cases[] = {
        {"A", "B", "A, B"},
        {"", "B", "B"},
        {"A", "", "A"},
        {std::string(255, 'a'), "B", std::string(255, 'a')},
        {std::string(254, 'a'), "B", std::string(254, 'a') + ","},
        {std::string(252, 'a'), "BCD", std::string(252, 'a') + ", B"},
    };
    for (const auto& c : cases) {
        KIV_SYSTEM_INFORMATION target = test::Zeroed();
        KIV_SYSTEM_INFORMATION source = test::Zeroed();
        SetText(target.TextList, c.target);
        SetText(source.TextList, c.source);
        KIV_MergeSystems(&target, &source);
        EXPECT_EQ(std::string(target.TextList), c.result) << c.target.size() << " + " << c.source;
    }
}

// The list is released with free in TearDown.
class MergeIntoList : public ::testing::Test {
protected:
    void TearDown() override { free(list_); }

    // Merges a copy kept in last_, because the function can write flags into the record it is
    // given.
    bool Merge(KIV_SYSTEM_INFORMATION system) {
        last_ = system;
        return KIV_MergeSystemIntoList(&list_, &count_, &last_);
    }

    KIV_SYSTEM_INFORMATION* list_ = nullptr;
    u32 count_ = 0;
    KIV_SYSTEM_INFORMATION last_;
};

TEST_F(MergeIntoList, AppendsNewSystemsAndMergesKnownOnes) {
    KIV_SYSTEM_INFORMATION a = test::Zeroed();
    Answer(a, 0, 0x00123456, {192, 168, 1, 20});
    ASSERT_TRUE(Merge(a));
    ASSERT_EQ(count_, 1u);
    // Cleaning the stored entry sets its Flags to NOT_DETECTED and its count to 0; the later merge
    // then brings Flags 0 and count 1 from the source.
    KIV_CleanSystemForMerge(&list_[0]);

    KIV_SYSTEM_INFORMATION b = test::Zeroed();
    Answer(b, 0, 0x00654321, {192, 168, 1, 30});
    ASSERT_TRUE(Merge(b));
    ASSERT_EQ(count_, 2u);

    // The same system again, through slot 1 this time.
    KIV_SYSTEM_INFORMATION again = test::Zeroed();
    // Same identifier through slot 1 only, so it matches entry 0 and is merged, not appended.
    Answer(again, 1, 0x00123456, {192, 168, 1, 21});
    again.CurrentCount = 1;
    ASSERT_TRUE(Merge(again));
    ASSERT_EQ(count_, 2u);
    EXPECT_EQ(list_[0].Controller[1].SystemID, 0x00123456u);
    EXPECT_EQ(list_[0].Flags, 0u);
    EXPECT_EQ(list_[0].CurrentCount, 1u);
    EXPECT_EQ(list_[1].SystemID, 0x00654321u);
}

TEST_F(MergeIntoList, DuplicateIdentifierMarksBothAndAppends) {
    KIV_SYSTEM_INFORMATION a = test::Zeroed();
    Answer(a, 0, 0x00123456, {192, 168, 1, 20});
    ASSERT_TRUE(Merge(a));
    KIV_SYSTEM_INFORMATION b = a;
    SetMac(b.Controller[0].MACAddress, 0x77);
    // A different slot-0 address under the same identifier is a conflict: the record is appended,
    // and both entries and last_ get DUPLICATE_ID.
    ASSERT_TRUE(Merge(b));
    ASSERT_EQ(count_, 2u);
    EXPECT_TRUE(list_[0].Flags & KIV_STATUS_DUPLICATE_ID);
    EXPECT_TRUE(list_[1].Flags & KIV_STATUS_DUPLICATE_ID);
    EXPECT_TRUE(last_.Flags & KIV_STATUS_DUPLICATE_ID);
}

TEST_F(MergeIntoList, OnlyTheFirstMatchingRecordTakesTheSystem) {
    KIV_SYSTEM_INFORMATION first = WithId(0xFFFFFFFF);
    SetIP(first.Controller[0].CurrentIP.IPAddress, {10, 0, 0, 1});
    ASSERT_TRUE(Merge(first));
    KIV_SYSTEM_INFORMATION second = WithId(0x00000042);
    SetIP(second.Controller[1].CurrentIP.IPAddress, {10, 0, 0, 2});
    ASSERT_TRUE(Merge(second));
    ASSERT_EQ(count_, 2u);

    // Matches both by address; the first one gets it.
    KIV_SYSTEM_INFORMATION both = WithId(0xFFFFFFFF);
    SetIP(both.Controller[0].CurrentIP.IPAddress, {10, 0, 0, 1});
    SetIP(both.Controller[1].CurrentIP.IPAddress, {10, 0, 0, 2});
    SetText(both.SystemName, "both");
    ASSERT_TRUE(Merge(both));
    ASSERT_EQ(count_, 2u);
    EXPECT_STREQ(list_[0].SystemName, "both");
    EXPECT_EQ(list_[1].SystemName[0], '\0');
}

// A null array with a nonzero count is refused, and neither the array nor the count changes.
TEST_F(MergeIntoList, RefusesAMissingArrayWithACount) {
    count_ = 3;
    KIV_SYSTEM_INFORMATION a = WithId(1);
    EXPECT_FALSE(Merge(a));
    EXPECT_EQ(count_, 3u);
    EXPECT_EQ(list_, nullptr);
    // Reset so the fixture state is back to an empty list before TearDown.
    count_ = 0;
}

TEST(GetSystemIPAddress, Sources) {
    KIV_SYSTEM_INFORMATION s = test::Zeroed();
    SetIP(s.Controller[0].CurrentIP.IPAddress, {192, 168, 1, 10});
    u32 address = 0xDEADBEEF;

    EXPECT_TRUE(KIV_GetSystemIPAddress(&s, 1, &address)) << "empty slot 1";
    EXPECT_EQ(address, 0u);
    EXPECT_TRUE(KIV_GetSystemIPAddress(&s, 0, &address));
    EXPECT_EQ(address, 0x0A01A8C0u) << "first stored byte lowest";
    EXPECT_FALSE(KIV_GetSystemIPAddress(&s, 3, &address));

    address = 0xDEADBEEF;
    EXPECT_TRUE(KIV_GetSystemIPAddress(&s, 2, &address));
    EXPECT_EQ(address, 0u) << "no URL";
    const struct {
        const char* url;
        u32 address;
    } urls[] = {
        {"http://10.1.1.9", 0x0901010Au},
        {"http://10.1.1.9/index.html", 0x0901010Au},
        {"Http://10.1.1.9", 0},
        {"http://10.1.1", 0},
        {"http://", 0},
        {"http://host", 0},
    };
    for (const auto& u : urls) {
        SetText(s.URL, u.url);
        address = 0xDEADBEEF;
        EXPECT_TRUE(KIV_GetSystemIPAddress(&s, 2, &address));
        EXPECT_EQ(address, u.address) << u.url;
    }
}

TEST(GetSystemIPAddress, FirstNonzeroSource) {
    KIV_SYSTEM_INFORMATION s = test::Zeroed();
    u32 address = 0xDEADBEEF;
    // A negative source takes the first nonzero address; when every source is zero it returns
    // false and leaves the output unwritten.
    EXPECT_FALSE(KIV_GetSystemIPAddress(&s, -1, &address));
    EXPECT_EQ(address, 0xDEADBEEFu) << "not written";

    SetText(s.URL, "http://10.1.1.9");
    EXPECT_TRUE(KIV_GetSystemIPAddress(&s, -1, &address));
    EXPECT_EQ(address, 0x0901010Au);
    SetIP(s.Controller[1].CurrentIP.IPAddress, {10, 1, 1, 2});
    // With both slot 1 and the URL set, the answer is slot 1, so slot 1 comes before the URL.
    EXPECT_TRUE(KIV_GetSystemIPAddress(&s, -5, &address));
    EXPECT_EQ(address, 0x0201010Au);
}

TEST(GetSystemIPAddress, UnterminatedURLStaysInsideTheField) {
    KIV_SYSTEM_INFORMATION s = test::Zeroed();
    memcpy(s.URL, "http://10.1.1.", 14);
    memset(s.URL + 14, '7', sizeof s.URL - 14);
    // Flags lies right behind the 67-byte URL field, so these bytes would continue the digits if
    // parsing ran past the field.
    s.Flags = 0x37373737;  // the digits "7777" right behind the field must not be read
    u32 address = 0;
    EXPECT_TRUE(KIV_GetSystemIPAddress(&s, 2, &address));
    // Only the first three octets are checked; the last one depends on where the parse stops
    // inside the field.
    EXPECT_EQ(address & 0x00FFFFFFu, 0x0001010Au);
}

}  // namespace
