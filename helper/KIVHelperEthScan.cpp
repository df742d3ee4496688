// SPDX-License-Identifier: MIT
// The network scan: probe every adapter four times, gather the replies into
// one record per system, then evaluate and stream the records.
#include "KIVHelperEthScan.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "KIVHelperChannel.h"
#include "KIVHelperEthProbe.h"
#include "KIVPacketPort.h"
#include "KIVSystemList.h"
#include "VLDP_Parse.h"

namespace {

constexpr u32 kUnknownSystemID = 0xFFFFFFFFu;

// The adapters each slot's replies came through (a slot is numbered
// record * 2 + slot). Nearly every slot is heard through one adapter; only
// one heard through several keeps a list of the others.
class HeardThrough {
public:
    // Replies are handled one adapter after the other, so a repeat is always
    // the adapter noted last.
    void note(size_t slot, u32 adapter) {
        if (last_.size() <= slot) last_.resize(slot + 2, kNone);
        u32& last = last_[slot];
        if (last == adapter) return;
        if (last != kNone) earlier_[slot].push_back(last);
        last = adapter;
    }

    // The adapter a slot keeps: of those it was heard through, the one that
    // `holds` the controller's current address; when none or several do,
    // the one of the reply handled last.
    template <typename Holds>
    u32 keep(size_t slot, Holds holds) const {
        const u32 last = last_[slot];
        u32 holder = last;
        int holders = holds(last) ? 1 : 0;
        auto earlier = earlier_.find(slot);
        if (earlier != earlier_.end())
            for (u32 adapter : earlier->second)
                if (holds(adapter)) {
                    holder = adapter;
                    ++holders;
                }
        return holders == 1 ? holder : last;
    }

    void clear() {
        last_.clear();
        earlier_.clear();
    }

private:
    static constexpr u32 kNone = 0xFFFFFFFFu;
    std::vector<u32> last_;
    std::unordered_map<size_t, std::vector<u32>> earlier_;
};

struct ScanState {
    KIVSystemList systems;
    const std::vector<KIVScanAdapter>* adapters = nullptr;
    HeardThrough through;
};

void TraceOtherMac(u32 id, int slot, const u8* old, const u8* now) {
    odprintf("WARNING: SystemID %08X + Slot %d already received from a different MAC!\n", id, slot);
    odprintf("Old MAC %02X:%02X:%02X:%02X:%02X:%02X, New %02X:%02X:%02X:%02X:%02X:%02X\n", old[0], old[1], old[2],
             old[3], old[4], old[5], now[0], now[1], now[2], now[3], now[4], now[5]);
}

// Picks the record a reply belongs to and the identifier it is kept under.
// Returns false when a new record is wanted (*index is then the count).
bool FindTarget(KIVSystemList& systems, const VLDP_REPLY& reply, int slot, u32* id, u32* index) {
    if (reply.Message.Flags & VLDP_FLAG_NO_ID) {
        bool found = systems.FirstWithMac(slot, reply.Source, index);
        if (!found) *index = systems.count();
        *id = KIV_TEMPORARY_ID_BASE + *index;
        return found;
    }
    *id = reply.Message.SystemID != 0 ? reply.Message.SystemID : kUnknownSystemID;
    bool found = systems.FirstFor(*id, slot, reply.Source, index);
    if (!found) *index = systems.count();
    // Every record with the identifier before the target holds the slot for
    // another address.
    for (u32 other : systems.WithId(*id, *index))
        TraceOtherMac(*id, slot, systems[other].Controller[slot].MACAddress, reply.Source);
    return found;
}

// Puts one reply that came through `adapter` into its record. False when
// the list could not grow (it is then empty), so that the replies read with
// this one are dropped, as a pass that ends would drop them.
bool HandleReply(ScanState& scan, u32 adapter, u8* frame, size_t length, const VLDP_REPLY& reply) {
    KIVSystemList& systems = scan.systems;
    int slot = (reply.Message.Flags & VLDP_FLAG_CONTROLLER_1) ? 1 : 0;
    u32 id = 0, index = 0;
    if (!FindTarget(systems, reply, slot, &id, &index) && !systems.Append()) {
        scan.through.clear();
        return false;
    }
    u8* message = frame + VLDP_LINK_HEADER_SIZE;
    VLDP_StoreSystemID(message, id);

    KIV_SYSTEM_INFORMATION& record = systems[index];
    systems.WillChange(index);
    KIV_CONTROLLER_INFORMATION& controller = record.Controller[slot];
    memset(&controller, 0, sizeof(controller));
    controller.ControllerFlags |= KIV_SOURCE_VLDP;
    memcpy(controller.MACAddress, reply.Source, 6);
    record.SourceFlags |= KIV_SOURCE_VLDP;
    ParseVLDPBuffer(message, length - VLDP_LINK_HEADER_SIZE, &record);
    if (!systems.Changed(index)) {
        scan.through.clear();
        return false;
    }

    const size_t heard = size_t(index) * 2 + size_t(slot);
    try {
        scan.through.note(heard, adapter);
    } catch (const std::bad_alloc&) {
        odprintf("Realloc ClientList failed!!!\n");
        systems.Clear();
        scan.through.clear();
        return false;
    }
    const std::vector<KIVScanAdapter>& adapters = *scan.adapters;
    const u8* current = controller.CurrentIP.IPAddress;
    const KIVScanAdapter& kept =
        adapters[scan.through.keep(heard, [&](u32 a) { return KIV_LinkHolds(adapters[a].link, current); })];
    controller.Adapter = kept.record;
    KIV_SetAdapterAddress(&controller.Adapter, KIV_AddressFor(kept.link, current));
    return true;
}

bool TakeLive(void* context, u32 adapter, u8* frame, size_t length, const VLDP_REPLY& reply) {
    return HandleReply(*static_cast<ScanState*>(context), adapter, frame, length, reply);
}

// The replies of each later adapter in the order they arrived, after those
// of the first, which were handled as they came: the order of a scan that
// probes one adapter after the other.
void HandleReplies(ScanState& scan, std::vector<KIVReceivedReplies>& received) {
    for (u32 adapter = 0; adapter < received.size(); ++adapter) {
        KIVReceivedReplies& replies = received[adapter];
        bool dropping = false;
        unsigned dropped = 0;
        for (const KIVReceivedReplies::Reply& reply : replies.replies()) {
            if (dropping && reply.batch == dropped) continue;
            dropping = !HandleReply(scan, adapter, replies.bytes(reply), reply.length, reply.reply);
            dropped = reply.batch;
        }
    }
}

void SendRecord(void*, const KIV_SYSTEM_INFORMATION* system, u32) {
    SendResponse(RESPONSE_NEW_SYSTEM, sizeof(KIV_SYSTEM_INFORMATION), system);
}

// False when there was nothing to probe.
bool Scan(ScanState& scan, KIVOpenSockets* sockets) {
    std::vector<KIVHostLink> links;
    if (!packetPort.ListLinks(&links)) odprintf("Unable to list the interfaces\n");
    const std::vector<KIVScanAdapter> adapters = KIV_ScanAdapters(links);
    if (adapters.empty()) {
        odprintf("No ethernet interfaces.\n");
        return false;
    }
    scan.adapters = &adapters;
    std::vector<KIVReceivedReplies> received = KIV_ProbeAdapters(adapters, KIVLiveReplies{TakeLive, &scan}, sockets);
    HandleReplies(scan, received);
    // Each record goes out as soon as it is evaluated, as it stands then.
    KIV_UpdateAllSystemStatusFlags(scan.systems.count(), scan.systems.records(), SendRecord, nullptr);
    return true;
}

}  // namespace

void DiscoverSystems_Ethernet() {
    // Whatever runs short, the scan ends with its end message and the
    // helper goes on serving.
    bool probed = false;
    KIVOpenSockets sockets;
    try {
        ScanState scan;
        probed = Scan(scan, &sockets);
    } catch (const std::bad_alloc&) {
        odprintf("Out of memory, the scan ends\n");
    }
    SendResponse(RESPONSE_SCAN_COMPLETE, 0, nullptr);
    if (probed) odprintf("KIVHelper: Scan completed.\n");
}
