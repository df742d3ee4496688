// SPDX-License-Identifier: MIT
// Matching and merging of system records, for lists kept across discoveries.
#include <cstdlib>
#include <cstring>

#include "KIVFields.h"
#include "KIVUtils.h"

using namespace kiv;

namespace {

// Provisional identifiers fill the top of the range, from the scan's
// temporary ones upward.
bool IsProvisional(u32 id) { return id >= KIV_TEMPORARY_ID_BASE; }

// An all-zero hardware address means unknown, so callers treat it as no evidence.
bool MacIsZero(const u8 mac[6]) {
    static const u8 zero[6] = {};
    return memcmp(mac, zero, 6) == 0;
}

// Sources 0 and 1 are the controllers' current addresses and 2 is the address in the URL. The
// result is 0 when a source has none, because the call returns true for all three sources and
// leaves the value at 0 when the URL does not read.
u32 SourceAddress(const KIV_SYSTEM_INFORMATION& system, int source) {
    u32 address = 0;
    KIV_GetSystemIPAddress(&system, source, &address);
    return address;
}

// Any of a's three address sources equal to any of b's, ignoring zero.
bool AddressesMatch(const KIV_SYSTEM_INFORMATION& a, const KIV_SYSTEM_INFORMATION& b) {
    // A's zeros are skipped, so two records that both lack an address in some source do not match
    // on that. B's zeros can never equal a non-zero address of a.
    for (int i = 0; i <= 2; ++i) {
        u32 address = SourceAddress(a, i);
        if (address == 0) continue;
        for (int j = 0; j <= 2; ++j) {
            if (address == SourceAddress(b, j)) return true;
        }
    }
    return false;
}

// Appends at most what keeps `list` within its capacity minus the terminator.
void AppendBounded(char (&list)[256], const char* text, size_t length) {
    // FieldLength caps used at 255, so room is never negative. For example, with used 250 and 10
    // characters to append, only 5 are copied.
    size_t used = FieldLength(list);
    size_t room = sizeof list - 1 - used;
    if (length > room) length = room;
    memcpy(list + used, text, length);
    list[used + length] = '\0';
}

}  // namespace

bool KIV_CleanSystemForMerge(KIV_SYSTEM_INFORMATION* system) {
    // The record is marked undetected, its controllers lose their SystemID so they no longer count
    // as present, and its counts are reset. Its addresses, MACs and texts stay, so the next
    // discovery can match it and refill the slots. PeakCount keeps the highest count seen.
    system->Flags = KIV_STATUS_NOT_DETECTED;
    system->SourceFlags = 0;
    for (KIV_CONTROLLER_INFORMATION& controller : system->Controller) {
        controller.SystemID = 0;
        controller.ControllerFlags = 0;
        memset(&controller.Adapter, 0, sizeof controller.Adapter);
    }
    if (system->PeakCount < system->CurrentCount) system->PeakCount = system->CurrentCount;
    system->CurrentCount = 0;
    system->TextList[0] = '\0';
    return true;
}

bool KIV_MergeSystems(KIV_SYSTEM_INFORMATION* target, KIV_SYSTEM_INFORMATION* source) {
    KIV_SYSTEM_INFORMATION& t = *target;
    KIV_SYSTEM_INFORMATION& s = *source;

    // A provisional target identifier gives way to a real one from the source. A real target
    // identifier is never overwritten.
    if (IsProvisional(t.SystemID) && s.SystemID != 0 && !IsProvisional(s.SystemID)) t.SystemID = s.SystemID;

    // An unslotted sighting lands in slot 0. When its address equals the target's slot 1 address,
    // it is moved to slot 1 so it merges into the same slot. Its name is dropped if the target
    // already has one.
    if (s.SourceFlags & KIV_SOURCE_UNSLOTTED) {
        const u8* moved = s.Controller[0].CurrentIP.IPAddress;
        if (!AddressIsZero(moved) && memcmp(moved, t.Controller[1].CurrentIP.IPAddress, 4) == 0) {
            s.Controller[1] = s.Controller[0];
            memset(&s.Controller[0], 0, sizeof s.Controller[0]);
        }
        if (!FieldEmpty(t.SystemName)) s.SystemName[0] = '\0';
    }

    // A present controller of the target is never replaced.
    for (int slot = 0; slot < 2; ++slot) {
        KIV_CONTROLLER_INFORMATION& tc = t.Controller[slot];
        const KIV_CONTROLLER_INFORMATION& sc = s.Controller[slot];
        if (IsPresent(tc)) continue;
        // An empty target slot takes the source's controller when that controller is present, or
        // when only the source slot has any flags.
        if (IsPresent(sc) || (tc.ControllerFlags == 0 && sc.ControllerFlags != 0)) tc = sc;
    }

    // NOT_DETECTED survives only when both records are undetected. With one detected side, the
    // union of the flags has it cleared.
    if ((t.Flags & KIV_STATUS_NOT_DETECTED) && (s.Flags & KIV_STATUS_NOT_DETECTED))
        t.Flags |= s.Flags;
    else
        t.Flags = (t.Flags | s.Flags) & ~u32(KIV_STATUS_NOT_DETECTED);

    t.SourceFlags |= s.SourceFlags;

    // Source texts that are not empty overwrite the target's. Empty ones leave the target as it
    // was.
    if (!FieldEmpty(s.SystemName)) CopyField(t.SystemName, s.SystemName);
    if (!FieldEmpty(s.ProductName)) CopyField(t.ProductName, s.ProductName);
    if (!FieldEmpty(s.Firmware)) CopyField(t.Firmware, s.Firmware);
    if (!FieldEmpty(s.URL)) CopyField(t.URL, s.URL);

    t.CurrentCount += s.CurrentCount;
    // PeakCount is taken from the source, not as the larger of the two.
    if (s.PeakCount != 0) t.PeakCount = s.PeakCount;

    if (!FieldEmpty(s.TextList)) {
        // Text lists are joined with ", " and cut at 255 characters.
        if (!FieldEmpty(t.TextList)) AppendBounded(t.TextList, ", ", 2);
        AppendBounded(t.TextList, s.TextList, FieldLength(s.TextList));
    }

    // UNSLOTTED_ONLY is cleared by any VLDP or other sighting and set by a source seen only
    // unslotted. A source with none of these flags leaves it unchanged.
    if (s.SourceFlags & (KIV_SOURCE_VLDP | KIV_SOURCE_OTHER))
        t.StateFlags &= ~u32(KIV_STATE_UNSLOTTED_ONLY);
    else if (s.SourceFlags & KIV_SOURCE_UNSLOTTED)
        t.StateFlags |= KIV_STATE_UNSLOTTED_ONLY;
    return true;
}

// Returns -1 for one real identifier with different MACs in some slot, 1 for one real identifier,
// 2 for a provisional match, and 0 for none.
int KIV_CheckSystemMatches(const KIV_SYSTEM_INFORMATION* a, const KIV_SYSTEM_INFORMATION* b) {
    const u32 idA = a->SystemID;
    const u32 idB = b->SystemID;

    if (!IsProvisional(idA) && !IsProvisional(idB)) {
        if (idA != idB) return 0;
        // Two different systems claim one identifier.
        for (int slot = 0; slot < 2; ++slot) {
            const u8* macA = a->Controller[slot].MACAddress;
            const u8* macB = b->Controller[slot].MACAddress;
            // Only a slot where both MACs are known can show two systems. An unknown MAC counts as
            // agreeing.
            if (!MacIsZero(macA) && !MacIsZero(macB) && memcmp(macA, macB, 6) != 0) return -1;
        }
        return 1;
    }

    // The class is the top 16 bits, so 0xFFF10005 has class 0xFFF10000. The classes are tested in
    // order and the first one either side has decides.
    const u32 classA = idA & 0xFFFF0000u;
    const u32 classB = idB & 0xFFFF0000u;
    auto either = [classA, classB](u32 c) { return classA == c || classB == c; };

    if (either(KIV_TEMPORARY_ID_BASE) || either(0xFFF20000u) || either(0xFFF30000u)) {
        for (int slot = 0; slot < 2; ++slot) {
            const u8* macA = a->Controller[slot].MACAddress;
            if (!MacIsZero(macA) && memcmp(macA, b->Controller[slot].MACAddress, 6) == 0) return 2;
        }
        return AddressesMatch(*a, *b) ? 2 : 0;
    }
    // For this class only the low 16 bits are compared: 0xFFF10005 and 0xFFF10005 give 2, while
    // 0xFFF10005 and 0xFFF10006 give 0.
    if (either(0xFFF10000u)) return (idA & 0xFFFF) == (idB & 0xFFFF) ? 2 : 0;
    if (either(0xFFFF0000u)) return AddressesMatch(*a, *b) ? 2 : 0;
    return 0;
}

bool KIV_MergeSystemIntoList(KIV_SYSTEM_INFORMATION** list, u32* count, KIV_SYSTEM_INFORMATION* system) {
    if (list == nullptr || count == nullptr || system == nullptr) return false;
    // A null list is accepted only as an empty one.
    if (*list == nullptr && *count != 0) return false;

    for (u32 i = 0; i < *count; ++i) {
        KIV_SYSTEM_INFORMATION& record = (*list)[i];
        // A duplicate marks both records but does not stop the scan. The first record that matches
        // takes the merge, and later records are not looked at.
        int match = KIV_CheckSystemMatches(&record, system);
        if (match == -1) {
            system->Flags |= KIV_STATUS_DUPLICATE_ID;
            record.Flags |= KIV_STATUS_DUPLICATE_ID;
        } else if (match == 1 || match == 2) {
            return KIV_MergeSystems(&record, system);
        }
    }

    if (*count == UINT32_MAX) return false;
    size_t newCount = size_t(*count) + 1;
    // Every append allocates a new array, copies the old records and frees the old block, so *list
    // must have come from malloc or be null. On failure the list is left untouched.
    auto* grown = static_cast<KIV_SYSTEM_INFORMATION*>(malloc(newCount * sizeof(KIV_SYSTEM_INFORMATION)));
    if (grown == nullptr) return false;
    if (*count != 0) memcpy(grown, *list, size_t(*count) * sizeof(KIV_SYSTEM_INFORMATION));
    free(*list);
    // The record is copied into the list, and the caller keeps its own.
    grown[*count] = *system;
    *list = grown;
    *count = u32(newCount);
    return true;
}

bool KIV_GetSystemIPAddress(const KIV_SYSTEM_INFORMATION* system, int source, u32* address) {
    if (source > 2) return false;
    // A negative source asks for the first non-zero address among sources 0, 1 and 2, and returns
    // false when all three are zero.
    if (source < 0) {
        for (int s = 0; s <= 2; ++s) {
            u32 value = 0;
            KIV_GetSystemIPAddress(system, s, &value);
            if (value != 0) {
                if (address != nullptr) *address = value;
                return true;
            }
        }
        return false;
    }
    u32 value = 0;
    // Source 2 is read from the URL, and gives 0 when the URL does not read as an address.
    if (source == 2) {
        u8 bytes[4];
        if (UrlAddress(*system, bytes)) value = AddressValue(bytes);
    } else {
        value = AddressValue(system->Controller[source].CurrentIP.IPAddress);
    }
    if (address != nullptr) *address = value;
    return true;
}
