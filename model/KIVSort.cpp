// SPDX-License-Identifier: MIT
// Ordering of system records for the list display.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "KIVFields.h"
#include "KIVUtils.h"

using namespace kiv;

namespace {

int Sign(long long value) { return (value > 0) - (value < 0); }

// Not detected (level 0) counts as the most urgent and sorts first.
int StatusRank(const KIV_SYSTEM_INFORMATION& system) {
    int level = 0;
    KIV_GetSystemStatus(&system, &level, nullptr, 0);
    return level == 0 ? 4 : level;
}

int CompareStatus(const KIV_SYSTEM_INFORMATION& a, const KIV_SYSTEM_INFORMATION& b) {
    return -Sign(StatusRank(a) - StatusRank(b));
}

int CompareID(const KIV_SYSTEM_INFORMATION& a, const KIV_SYSTEM_INFORMATION& b) {
    return (a.SystemID > b.SystemID) - (a.SystemID < b.SystemID);
}

int CompareFirmware(const KIV_SYSTEM_INFORMATION& a, const KIV_SYSTEM_INFORMATION& b) {
    // Terminated, zero-filled copies: the number read from the third character
    // stays inside the copy even when the text is shorter than that.
    char fa[sizeof a.Firmware + 1] = {};
    char fb[sizeof b.Firmware + 1] = {};
    memcpy(fa, a.Firmware, FieldLength(a.Firmware));
    memcpy(fb, b.Firmware, FieldLength(b.Firmware));

    int result = Sign(int(static_cast<signed char>(fa[0])) - int(static_cast<signed char>(fb[0])));
    if (result != 0) return result;
    result = Sign(strtoll(fa + 2, nullptr, 10) - strtoll(fb + 2, nullptr, 10));
    if (result != 0) return result;
    return Sign(strcmp(fa, fb));
}

int CompareAddress(const KIV_SYSTEM_INFORMATION& a, const KIV_SYSTEM_INFORMATION& b) {
    auto shown = [](const KIV_SYSTEM_INFORMATION& s) {
        const u8* second = s.Controller[1].CurrentIP.IPAddress;
        return AddressIsZero(second) ? s.Controller[0].CurrentIP.IPAddress : second;
    };
    const u8* addressA = shown(a);
    const u8* addressB = shown(b);
    for (int k = 0; k < 4; ++k) {
        if (addressA[k] != addressB[k]) return addressA[k] < addressB[k] ? -1 : 1;
    }
    return 0;
}

int CompareName(const KIV_SYSTEM_INFORMATION& a, const KIV_SYSTEM_INFORMATION& b) {
    return Sign(strncasecmp(a.SystemName, b.SystemName, sizeof a.SystemName - 1));
}

}  // namespace

int KIV_CompareQuilexSystems(const KIV_SYSTEM_INFORMATION* a, const KIV_SYSTEM_INFORMATION* b, u32 key) {
    const bool descending = key & KIV_SORT_DESCENDING;
    const bool singleKey = key & KIV_SORT_SINGLE_KEY;
    u32 k = key & ~(KIV_SORT_DESCENDING | KIV_SORT_SINGLE_KEY);

    for (;;) {
        int result;
        switch (k) {
        case KIV_SORT_STATUS: result = CompareStatus(*a, *b); break;
        case KIV_SORT_ID: result = CompareID(*a, *b); break;
        case KIV_SORT_FIRMWARE: result = CompareFirmware(*a, *b); break;
        case KIV_SORT_ADDRESS: result = CompareAddress(*a, *b); break;
        default: result = CompareName(*a, *b); break;
        }
        // The identifier is the last word: its tie is not broken further.
        if (result != 0 || singleKey || k == KIV_SORT_ID) return descending ? -result : result;
        // A tie on the name falls back to the identifier; any other tie to the name.
        k = (k == KIV_SORT_NAME) ? u32(KIV_SORT_ID) : u32(KIV_SORT_NAME);
    }
}
