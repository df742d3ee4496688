// SPDX-License-Identifier: MIT
#include "ScanReference.h"

#include <cstdio>
#include <cstring>

#include "VLDP_Frame.h"
#include "VLDP_Parse.h"

namespace {

bool InSubnet(const KIVLinkAddress& own, const u8* address) {
    for (int k = 0; k < 4; ++k)
        if ((address[k] & own.SubnetMask[k]) != (own.IPAddress[k] & own.SubnetMask[k])) return false;
    return true;
}
const KIVLinkAddress* Holding(const KIVHostLink& link, const u8* address) {
    for (const KIVLinkAddress& own : link.addresses)
        if (InSubnet(own, address)) return &own;
    return nullptr;
}

}  // namespace

void Reference::handle(Bytes frame, u32 adapter) {
    const Bytes source(frame.begin() + 6, frame.begin() + 12);
    u32 id = u32(frame[27] << 24 | frame[28] << 16 | frame[29] << 8 | frame[30]);
    u32 flags = frame[34];
    int slot = (flags & VLDP_FLAG_CONTROLLER_1) ? 1 : 0;
    size_t target = list.size();
    if (flags & VLDP_FLAG_NO_ID) {
        for (size_t i = 0; i < list.size() && target == list.size(); ++i)
            if (memcmp(list[i].Controller[slot].MACAddress, source.data(), 6) == 0) target = i;
        id = KIV_TEMPORARY_ID_BASE + u32(target);
    } else {
        if (id == 0) id = 0xFFFFFFFF;
        for (size_t i = 0; i < list.size() && target == list.size(); ++i) {
            if (list[i].SystemID != id) continue;
            const KIV_CONTROLLER_INFORMATION& c = list[i].Controller[slot];
            if (c.SystemID == 0 || memcmp(c.MACAddress, source.data(), 6) == 0) {
                target = i;
            } else {
                char line[200];
                const u8* o = c.MACAddress;
                const u8* n = source.data();
                snprintf(line, sizeof line,
                         "WARNING: SystemID %08X + Slot %d already received from a different MAC!\n"
                         "Old MAC %02X:%02X:%02X:%02X:%02X:%02X, New %02X:%02X:%02X:%02X:%02X:%02X\n",
                         id, slot, o[0], o[1], o[2], o[3], o[4], o[5], n[0], n[1], n[2], n[3], n[4], n[5]);
                warnings += line;
            }
        }
    }
    if (target == list.size()) {
        list.emplace_back();
        memset(&list.back(), 0, sizeof(list.back()));
        through.resize(2 * list.size());
        last.resize(2 * list.size());
    }
    VLDP_StoreSystemID(frame.data() + 19, id);
    KIV_CONTROLLER_INFORMATION& c = list[target].Controller[slot];
    memset(&c, 0, sizeof(c));
    c.ControllerFlags = KIV_SOURCE_VLDP;
    memcpy(c.MACAddress, source.data(), 6);
    list[target].SourceFlags |= KIV_SOURCE_VLDP;
    ParseVLDPBuffer(frame.data() + 19, frame.size() - 19, &list[target]);

    // The slot keeps the one adapter whose subnet holds the controller's
    // address, else the last; of that adapter's addresses the one
    // holding it, else the first.
    const size_t at = target * 2 + size_t(slot);
    through[at].insert(adapter);
    last[at] = adapter;
    const u8* current = c.CurrentIP.IPAddress;
    std::vector<u32> holders;
    for (u32 a : through[at])
        if (Holding(adapters[a].link, current)) holders.push_back(a);
    const KIVScanAdapter& kept = adapters[holders.size() == 1 ? holders[0] : last[at]];
    c.Adapter = kept.record;
    const KIVLinkAddress* address = Holding(kept.link, current);
    if (address == nullptr) address = &kept.link.addresses[0];
    memset(&c.Adapter.IPSettings, 0, sizeof(c.Adapter.IPSettings));
    memcpy(c.Adapter.IPSettings.IPAddress, address->IPAddress, 4);
    memcpy(c.Adapter.IPSettings.SubnetMask, address->SubnetMask, 4);
}

std::vector<KIV_SYSTEM_INFORMATION> Reference::sent() {
    std::vector<KIV_SYSTEM_INFORMATION> out;
    for (u32 i = 0; i < list.size(); ++i) {
        KIV_UpdateSystemStatusFlags(u32(list.size()), list.data(), i);
        out.push_back(list[i]);
    }
    return out;
}
