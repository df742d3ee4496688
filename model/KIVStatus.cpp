// SPDX-License-Identifier: MIT
// Status evaluation: the flag word of a record, and its level and text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KIVFields.h"
#include "KIVUtils.h"

using namespace kiv;

namespace {

// Factory-default address bytes, each judged on its own; 0 always passes.
bool IsFactoryDefault(const KIV_IP_SETTINGS& current) {
    static const u8 first[3] = {10, 11, 12};
    for (int k = 0; k < 3; ++k) {
        if (current.IPAddress[k] != 0 && current.IPAddress[k] != first[k]) return false;
    }
    u8 last = current.IPAddress[3];
    if (last != 0 && last != 13 && last != 14) return false;
    return AddressIsZero(current.Gateway);
}

// Mask, network and gateway of a controller against its host adapter. An
// unknown adapter gateway (0.0.0.0) is compared only when `strictGateway`.
bool IPMismatch(const KIV_IP_SETTINGS& current, const KIV_IP_SETTINGS& adapter, bool strictGateway) {
    bool checkGateway = strictGateway || !AddressIsZero(adapter.Gateway);
    for (int k = 0; k < 4; ++k) {
        if (current.SubnetMask[k] != adapter.SubnetMask[k]) return true;
        if ((current.IPAddress[k] & current.SubnetMask[k]) != (adapter.IPAddress[k] & adapter.SubnetMask[k]))
            return true;
        if (checkGateway && current.Gateway[k] != adapter.Gateway[k]) return true;
    }
    return false;
}

bool DNSMismatch(const KIV_IP_SETTINGS& current, const KIV_IP_SETTINGS& adapter) {
    if (current.UseDHCP != 0) return false;
    auto differs = [](const u8* adapterServer, const u8* server) {
        return !AddressIsZero(adapterServer) && memcmp(adapterServer, server, 4) != 0;
    };
    return differs(adapter.PrimaryDNS, current.PrimaryDNS) || differs(adapter.SecondaryDNS, current.SecondaryDNS);
}

void Raise(int& level, int to) {
    if (level < to) level = to;
}

// Everything of a record's flag word but the duplicate bit, and its URL.
u32 EvaluateRecord(KIV_SYSTEM_INFORMATION& system) {
    memset(system.URL, 0, sizeof system.URL);
    u32 flags = KIV_STATUS_NOT_DETECTED;
    bool factoryDefault = true;

    for (const KIV_CONTROLLER_INFORMATION& controller : system.Controller) {
        if (!IsPresent(controller)) continue;
        const KIV_IP_SETTINGS& adapter = controller.Adapter.IPSettings;
        const KIV_IP_SETTINGS& current = controller.CurrentIP;

        flags &= ~u32(KIV_STATUS_NOT_DETECTED);
        if (controller.AlarmState & ~u32(1)) flags |= KIV_STATUS_ALARM;
        if (controller.AlarmState & 1) flags |= KIV_STATUS_SILENCED;
        if (controller.HeaderFlags & VLDP_FLAG_NO_ID) flags |= KIV_STATUS_REPLACEMENT;
        if (controller.HeaderFlags & VLDP_FLAG_SECURITY) flags |= KIV_STATUS_SECURITY;
        if (IPMismatch(current, adapter, false)) flags |= KIV_STATUS_IP_MISMATCH;
        if (DNSMismatch(current, adapter)) flags |= KIV_STATUS_DNS_MISMATCH;
        if (factoryDefault && !IsFactoryDefault(current)) factoryDefault = false;

        if (system.URL[0] == '\0' && !AddressIsZero(current.IPAddress)) {
            char dotted[kDottedSize];
            snprintf(system.URL, sizeof system.URL, "http://%s", FormatDotted(current.IPAddress, dotted));
        }
    }

    const KIV_CONTROLLER_INFORMATION* c = system.Controller;
    if (((c[0].HeaderFlags & VLDP_FLAG_DUAL) && !IsPresent(c[1])) ||
        ((c[1].HeaderFlags & VLDP_FLAG_DUAL) && !IsPresent(c[0])))
        flags |= KIV_STATUS_PARTNER_MISSING;

    // A replacement controller that stops answering is most likely rebooting.
    if ((flags & KIV_STATUS_NOT_DETECTED) && (system.Flags & KIV_STATUS_REPLACEMENT)) flags |= KIV_STATUS_REPLACEMENT;

    if (factoryDefault && (flags & KIV_STATUS_IP_MISMATCH)) flags |= KIV_STATUS_IP_NOT_SET;
    return flags;
}

// How often each identifier is some record's SystemID, and the last record
// in which it is a present controller's: all that the duplicate check of a
// whole list needs, gathered in one pass. Identifiers come from the wire; the
// hash is seeded with the table's address, so that identifiers picked to
// collide in one run do not collide in the next.
class IdentifierTable {
public:
    explicit IdentifierTable(size_t keys) {
        size_t capacity = 16;
        while (capacity < 2 * keys) capacity *= 2;
        slots_ = static_cast<Slot*>(calloc(capacity, sizeof(Slot)));
        if (slots_ != nullptr) mask_ = capacity - 1;
        seed_ = u32(reinterpret_cast<uintptr_t>(slots_) >> 4) | 1;
    }
    ~IdentifierTable() { free(slots_); }
    IdentifierTable(const IdentifierTable&) = delete;
    IdentifierTable& operator=(const IdentifierTable&) = delete;

    bool ok() const { return slots_ != nullptr; }

    void countRecord(u32 id) { at(id).records++; }
    void seeController(u32 id, u32 index) { at(id).lastController = index + 1; }

    // How many records, the asking one (whose own SystemID is `own`) left
    // out, have SystemID `id`.
    u32 otherRecords(u32 id, u32 own) const {
        const Slot* slot = find(id);
        u32 records = slot != nullptr ? slot->records : 0;
        return id == own ? records - 1 : records;
    }
    // Whether a record after `index` has a present controller with `id`.
    bool controllerAfter(u32 id, u32 index) const {
        const Slot* slot = find(id);
        return slot != nullptr && slot->lastController > index + 1;
    }

private:
    // Identifier 0 is never looked for (it marks an absent controller), so
    // it marks a free slot.
    struct Slot {
        u32 id;
        u32 records;
        u32 lastController;  // index + 1; 0 for none
    };

    size_t home(u32 id) const {
        u32 h = (id ^ seed_) * 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x85EBCA77u;
        h ^= h >> 13;
        return h & mask_;
    }
    Slot& at(u32 id) {
        size_t i = home(id);
        while (slots_[i].id != 0 && slots_[i].id != id) i = (i + 1) & mask_;
        slots_[i].id = id;
        return slots_[i];
    }
    const Slot* find(u32 id) const {
        for (size_t i = home(id); slots_[i].id != 0; i = (i + 1) & mask_)
            if (slots_[i].id == id) return &slots_[i];
        return nullptr;
    }

    Slot* slots_ = nullptr;
    size_t mask_ = 0;
    u32 seed_ = 1;
};

}  // namespace

void KIV_UpdateSystemStatusFlags(u32 count, KIV_SYSTEM_INFORMATION* systems, u32 index) {
    if (systems == nullptr || index >= count) return;
    KIV_SYSTEM_INFORMATION& system = systems[index];
    u32 flags = EvaluateRecord(system);
    for (const KIV_CONTROLLER_INFORMATION& controller : system.Controller) {
        if (!IsPresent(controller)) continue;
        for (u32 k = 0; k < count; ++k) {
            if (k == index || controller.SystemID != systems[k].SystemID) continue;
            systems[k].Flags |= KIV_STATUS_DUPLICATE_ID;
            flags |= KIV_STATUS_DUPLICATE_ID;
        }
    }
    system.Flags = flags;
}

void KIV_UpdateAllSystemStatusFlags(u32 count, KIV_SYSTEM_INFORMATION* systems, KIV_EVALUATED_HANDLER evaluated,
                                    void* context) {
    if (systems == nullptr || count == 0) return;
    IdentifierTable table(size_t(count) * 3);
    if (!table.ok()) {
        for (u32 i = 0; i < count; ++i) {
            KIV_UpdateSystemStatusFlags(count, systems, i);
            if (evaluated != nullptr) evaluated(context, &systems[i], i);
        }
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        if (systems[i].SystemID != 0) table.countRecord(systems[i].SystemID);
        for (const KIV_CONTROLLER_INFORMATION& controller : systems[i].Controller)
            if (IsPresent(controller)) table.seeController(controller.SystemID, i);
    }
    // A record's own evaluation marks it when one of its controllers carries
    // another record's SystemID; what it marks in earlier records is set
    // after the loop, and what earlier records marked in it the evaluation
    // overwrites.
    for (u32 i = 0; i < count; ++i) {
        KIV_SYSTEM_INFORMATION& system = systems[i];
        u32 flags = EvaluateRecord(system);
        for (const KIV_CONTROLLER_INFORMATION& controller : system.Controller)
            if (IsPresent(controller) && table.otherRecords(controller.SystemID, system.SystemID) > 0)
                flags |= KIV_STATUS_DUPLICATE_ID;
        system.Flags = flags;
        if (evaluated != nullptr) evaluated(context, &system, i);
    }
    for (u32 i = 0; i < count; ++i)
        if (systems[i].SystemID != 0 && table.controllerAfter(systems[i].SystemID, i))
            systems[i].Flags |= KIV_STATUS_DUPLICATE_ID;
}

bool KIV_GetSystemStatus(const KIV_SYSTEM_INFORMATION* system, int* level, char* text, u32 options) {
    const u32 f = system->Flags;
    const bool ignoreNetwork = options & KIV_EVAL_IGNORE_NETWORK;
    const bool ignoreDNS = options & KIV_EVAL_IGNORE_DNS;
    const bool ignoreVolume = options & KIV_EVAL_IGNORE_VOLUME;

    if (level != nullptr) {
        int l = (f & KIV_STATUS_NOT_DETECTED) ? 0 : 1;
        if (f & KIV_STATUS_ALARM) Raise(l, 3);
        if (f & KIV_STATUS_DUPLICATE_ID) Raise(l, 3);
        if (!ignoreNetwork) {
            if (f & KIV_STATUS_PARTNER_MISSING) Raise(l, 2);
            if (f & KIV_STATUS_IP_MISMATCH) Raise(l, 2);
            if (!ignoreDNS && (f & KIV_STATUS_DNS_MISMATCH)) Raise(l, 2);
        }
        if (f & KIV_STATUS_REPLACEMENT) Raise(l, 3);
        if (f & KIV_STATUS_IP_NOT_SET) Raise(l, 2);
        if (!ignoreVolume && (f & KIV_STATUS_VOLUME_NOT_MOUNTED)) Raise(l, 3);
        *level = l;
    }

    if (text == nullptr) return true;

    TextBuffer<KIV_STATUS_TEXT_MAX + 1> out;
    auto append = [&out](const char* part) {
        if (!out.empty()) out.Append(", ");
        out.Append(part);
    };

    if (f & KIV_STATUS_NOT_DETECTED) {
        out.Append((f & KIV_STATUS_REPLACEMENT) ? "BOOTING" : "NOT DETECTED");
    } else if (f & KIV_STATUS_REPLACEMENT) {
        out.Append("REPLACEMENT");
    } else {
        if (f & KIV_STATUS_IP_NOT_SET) append("IP NOT SET");
        if (f & KIV_STATUS_ALARM) {
            append((f & KIV_STATUS_SILENCED) ? "ALARM (Silenced)" : "ALARM");
        } else if (f & KIV_STATUS_PARTNER_MISSING) {
            char partner[32];
            snprintf(partner, sizeof partner, "C%d Not Detected", IsPresent(system->Controller[0]) ? 1 : 0);
            append(partner);
        }
        if (!ignoreVolume && (f & KIV_STATUS_VOLUME_NOT_MOUNTED)) append("VOLUME NOT MOUNTED");
        if (f & KIV_STATUS_DUPLICATE_ID) append("Duplicate System ID");
        if (!(f & KIV_STATUS_IP_NOT_SET) && !ignoreNetwork) {
            if (f & KIV_STATUS_IP_MISMATCH)
                append("Check IP settings");
            else if (!ignoreDNS && (f & KIV_STATUS_DNS_MISMATCH))
                append("Check DNS settings");
        }
        if (out.empty()) out.Append("OK");
    }
    out.CopyTo(text, KIV_STATUS_TEXT_MAX);
    return true;
}

bool KIV_GetRaidStatus(const KIV_VOLUME_INFORMATION* volume, int* level, char* text) {
    struct Rule {
        u16 bit;
        const char* text;
        int level;
    };
    // The first rule whose bit is set decides.
    // clang-format off
    static const Rule rules[] = {
        {0x80, "REBUILDING", 3},          {0x01, "CRITICAL", 3},  {0x800, "OK (parity scrub)", 1},
        {0x40, "OK (verifying)", 1},      {0x100, "OK (surface scan)", 1}, {0x20, "OK (init)", 1},
    };
    // clang-format on
    const u16 v = volume->VolumeFlags;
    const char* result = "OK";
    int resultLevel = 1;
    for (const Rule& rule : rules) {
        if (v & rule.bit) {
            result = rule.text;
            resultLevel = rule.level;
            break;
        }
    }
    if (level != nullptr) *level = resultLevel;
    if (text != nullptr) snprintf(text, KIV_RAID_TEXT_MAX + 1, "%s", result);
    return true;
}

u32 KIV_GetIPStatusWarnings(const KIV_SYSTEM_INFORMATION* system) {
    u32 warnings = 0;
    for (const KIV_CONTROLLER_INFORMATION& controller : system->Controller) {
        if (IPMismatch(controller.CurrentIP, controller.Adapter.IPSettings, true)) warnings |= KIV_STATUS_IP_MISMATCH;
        if (DNSMismatch(controller.CurrentIP, controller.Adapter.IPSettings)) warnings |= KIV_STATUS_DNS_MISMATCH;
    }
    return warnings;
}
