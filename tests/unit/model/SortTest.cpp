// SPDX-License-Identifier: MIT
// Ordering of records for the system list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Records.h"

namespace {

using test::SetIP;
using test::SetText;

// Builds a record that is zero apart from its identifier, status flags and name, so a comparison
// depends only on these unless a test sets more fields.
KIV_SYSTEM_INFORMATION Named(u32 id, const std::string& name, u32 flags = 0) {
    KIV_SYSTEM_INFORMATION s = test::Zeroed();
    s.SystemID = id;
    s.Flags = flags;
    SetText(s.SystemName, name);
    return s;
}

// Reduces any comparator result to -1, 0 or 1 (for example -37 becomes -1), so the tests check
// only the sign and not the size of the difference.
int Sign(int value) { return (value > 0) - (value < 0); }

int Compare(const KIV_SYSTEM_INFORMATION& a, const KIV_SYSTEM_INFORMATION& b, u32 key) {
    return Sign(KIV_CompareQuilexSystems(&a, &b, key));
}

// Identifiers of the records in the order the key sorts them.
std::vector<u32> SortedIds(std::vector<KIV_SYSTEM_INFORMATION> systems, u32 key) {
    // A stable sort keeps records the comparator calls equal in their input order, so a missing
    // tie-break would show up as input order.
    std::stable_sort(systems.begin(), systems.end(),
                     [key](const auto& a, const auto& b) { return KIV_CompareQuilexSystems(&a, &b, key) < 0; });
    std::vector<u32> ids;
    for (const auto& s : systems) ids.push_back(s.SystemID);
    return ids;
}

TEST(CompareSystems, StatusPutsTheMostUrgentFirstThenNameThenId) {
    std::vector<KIV_SYSTEM_INFORMATION> systems = {
        Named(1, "good"),
        Named(2, "Beta"),
        Named(3, "error", KIV_STATUS_ALARM),
        Named(4, "alpha"),
        Named(5, "gone", KIV_STATUS_NOT_DETECTED),
        Named(6, "warn", KIV_STATUS_IP_MISMATCH),
        Named(7, "BETA"),
        Named(8, "booting", KIV_STATUS_NOT_DETECTED | KIV_STATUS_REPLACEMENT),
    };
    // Ascending status puts 5 before 8 although "booting" sorts before "gone" by name, so the
    // added replacement flag ranks below not-detected alone. Unflagged records then go by name
    // without case (alpha, Beta/BETA, good), and Beta/BETA go by id (2 before 7). Descending
    // reverses every step, the id tie-break included.
    EXPECT_EQ(SortedIds(systems, KIV_SORT_STATUS), (std::vector<u32>{5, 8, 3, 6, 4, 2, 7, 1}));
    EXPECT_EQ(SortedIds(systems, KIV_SORT_STATUS | KIV_SORT_DESCENDING), (std::vector<u32>{1, 7, 2, 4, 6, 3, 8, 5}));
}

TEST(CompareSystems, KeysAndModifiers) {
    const KIV_SYSTEM_INFORMATION alpha = Named(0x20, "alpha");
    const KIV_SYSTEM_INFORMATION beta = Named(0x10, "Beta");
    const KIV_SYSTEM_INFORMATION alphaLow = Named(0x05, "ALPHA");
    // Each row holds references to the records above and the sign Compare must return.
    const struct {
        const char* what;
        const KIV_SYSTEM_INFORMATION &a, &b;
        u32 key;
        int result;
    } cases[] = {
        {"name ignores case", alpha, beta, KIV_SORT_NAME, -1},
        {"name tie falls back to id", alpha, alphaLow, KIV_SORT_NAME, 1},
        {"descending flips the tie-break too", alpha, alphaLow, KIV_SORT_NAME | KIV_SORT_DESCENDING, -1},
        {"single key leaves a name tie", alpha, alphaLow, KIV_SORT_NAME | KIV_SORT_SINGLE_KEY, 0},
        {"single key leaves a status tie", alpha, beta, KIV_SORT_SINGLE_KEY, 0},
        {"status tie falls back to name", beta, alpha, KIV_SORT_STATUS, 1},
        {"id ascending", alpha, beta, KIV_SORT_ID, 1},
        {"id descending", alpha, beta, KIV_SORT_ID | KIV_SORT_DESCENDING, -1},
        {"id tie is final", alpha, alpha, KIV_SORT_ID, 0},
        {"unknown key sorts by name", alpha, beta, 9, -1},
        {"unknown key, then id", alpha, alphaLow, 0x3FFFFFFF, 1},
    };
    // The row name is streamed into the failure so a failing row can be told from the others.
    for (const auto& c : cases) EXPECT_EQ(Compare(c.a, c.b, c.key), c.result) << c.what;

    // Descending by id puts the temporary-range identifier ahead of 1.
    KIV_SYSTEM_INFORMATION big = Named(KIV_TEMPORARY_ID_BASE + 3, "x"), small = Named(0x00000001, "x");
    EXPECT_EQ(SortedIds({small, big}, KIV_SORT_ID | KIV_SORT_DESCENDING),
              (std::vector<u32>{KIV_TEMPORARY_ID_BASE + 3, 1}));
}

TEST(CompareSystems, AddressPrefersSlot1) {
    KIV_SYSTEM_INFORMATION both = Named(1, "same");
    SetIP(both.Controller[0].CurrentIP.IPAddress, {10, 0, 0, 5});
    SetIP(both.Controller[1].CurrentIP.IPAddress, {10, 0, 0, 9});
    KIV_SYSTEM_INFORMATION single = Named(2, "same");
    SetIP(single.Controller[0].CurrentIP.IPAddress, {10, 0, 0, 7});
    KIV_SYSTEM_INFORMATION high = Named(3, "same");
    SetIP(high.Controller[0].CurrentIP.IPAddress, {192, 0, 0, 1});
    KIV_SYSTEM_INFORMATION none = Named(4, "same");
    EXPECT_EQ(SortedIds({both, single, high, none}, KIV_SORT_ADDRESS), (std::vector<u32>{4, 2, 1, 3}));

    KIV_SYSTEM_INFORMATION twin = Named(0, "same");
    SetIP(twin.Controller[1].CurrentIP.IPAddress, {10, 0, 0, 9});
    EXPECT_EQ(Compare(both, twin, KIV_SORT_ADDRESS), 1) << "equal address, name tie, then id";
}

TEST(CompareSystems, FirmwareByFirstCharacterThenNumberThenText) {
    const struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"1.9", "2.0", -1},    {"1.10", "1.9", 1},  // numbers, not text
        {"1.9a", "1.9b", -1},                       // equal numbers, then the text
        {"V.-3", "V. 7", -1},                       // blanks and a sign are read as the number
        {"\x80.1", "1.1", -1},                      // first characters are signed
        {"A.x", "A.0", 1},                          // no digits read as 0
        {"1.9", "1.9", 0},
    };
    for (const auto& c : cases) {
        // Both records share identifier and name, so only the firmware text can make the result
        // nonzero.
        KIV_SYSTEM_INFORMATION a = Named(1, "n"), b = Named(1, "n");
        SetText(a.Firmware, c.a);
        SetText(b.Firmware, c.b);
        EXPECT_EQ(Compare(a, b, KIV_SORT_FIRMWARE), c.result) << c.a << " vs " << c.b;
    }
}

TEST(CompareSystems, FullAndShortTextFieldsAreReadWithinTheirBytes) {
    KIV_SYSTEM_INFORMATION a = Named(1, ""), b = Named(2, "");
    test::FillUnterminated(a.SystemName, 'x');
    test::FillUnterminated(b.SystemName, 'x');
    // Byte 63 is not read, so both names read as the same 63 'x' characters and identifiers 1 and
    // 2 give -1.
    b.SystemName[63] = 'y';  // past the 63 characters a name may hold
    test::FillUnterminated(a.Firmware, '5');
    test::FillUnterminated(b.Firmware, '5');
    EXPECT_EQ(Compare(a, b, KIV_SORT_NAME), -1) << "names equal, id decides";
    EXPECT_EQ(Compare(a, b, KIV_SORT_FIRMWARE), -1) << "firmware equal, name then id decide";

    // Bytes after a short firmware text's terminator are not part of it.
    KIV_SYSTEM_INFORMATION c = Named(1, "n"), d = Named(2, "n");
    SetText(c.Firmware, "1");
    // The string literal is split so that "99" is not read as part of an octal escape after \0.
    // The four bytes are '1', NUL, '9', '9'.
    memcpy(d.Firmware,
           "1\0"
           "99",
           4);
    EXPECT_EQ(Compare(c, d, KIV_SORT_FIRMWARE), -1) << "equal firmware, id decides";
}

}  // namespace
