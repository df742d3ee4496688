// The network scan: probe every adapter four times, gather the replies into
// one record per system, then evaluate and stream the records.
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

#include "KIVHelperChannel.h"
#include "KIVHelperEth.h"
#include "KIVHelperEthScan.h"
#include "KIVPacketPort.h"
#include "KIVSystemList.h"
#include "VLDP_Parse.h"

namespace {

constexpr int kPasses = 4;
constexpr int kPassMs = 200;
constexpr u32 kUnknownSystemID = 0xFFFFFFFFu;

struct ScanState {
    KIVSystemList* systems;
    const KIV_ADAPTER_INFORMATION* adapter;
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
        bool found = systems.firstWithMac(slot, reply.Source, index);
        if (!found) *index = systems.count();
        *id = KIV_TEMPORARY_ID_BASE + *index;
        return found;
    }
    *id = reply.Message.SystemID != 0 ? reply.Message.SystemID : kUnknownSystemID;
    bool found = systems.firstFor(*id, slot, reply.Source, index);
    if (!found) *index = systems.count();
    // Every record with the identifier before the target holds the slot for
    // another address.
    for (u32 other : systems.withId(*id, *index))
        TraceOtherMac(*id, slot, systems[other].Controller[slot].MACAddress, reply.Source);
    return found;
}

// Puts one accepted reply into its record. False when the list could not
// grow (it is then empty) and the pass should end.
bool HandleReply(ScanState& scan, u8* frame, size_t length, const VLDP_REPLY& reply) {
    KIVSystemList& systems = *scan.systems;
    int slot = (reply.Message.Flags & VLDP_FLAG_CONTROLLER_1) ? 1 : 0;
    u32 id = 0, index = 0;
    if (!FindTarget(systems, reply, slot, &id, &index) && !systems.append()) return false;
    u8* message = frame + VLDP_LINK_HEADER_SIZE;
    VLDP_StoreSystemID(message, id);

    KIV_SYSTEM_INFORMATION& record = systems[index];
    systems.willChange(index);
    KIV_CONTROLLER_INFORMATION& controller = record.Controller[slot];
    memset(&controller, 0, sizeof(controller));
    controller.ControllerFlags |= KIV_SOURCE_VLDP;
    controller.Adapter = *scan.adapter;
    memcpy(controller.MACAddress, reply.Source, 6);
    record.SourceFlags |= KIV_SOURCE_VLDP;
    ParseVLDPBuffer(message, length - VLDP_LINK_HEADER_SIZE, &record);
    return systems.changed(index);
}

KIVFrameVerdict TakeReply(void* context, u8* frame, size_t length) {
    auto* scan = static_cast<ScanState*>(context);
    VLDP_REPLY reply;
    if (!VLDP_CheckFrame(frame, length, nullptr, &reply)) return KIVFrameVerdict::KeepWaiting;
    return HandleReply(*scan, frame, length, reply) ? KIVFrameVerdict::KeepWaiting : KIVFrameVerdict::Stop;
}

void SendRecord(void*, const KIV_SYSTEM_INFORMATION* system, u32) {
    SendResponse(RESPONSE_NEW_SYSTEM, sizeof(KIV_SYSTEM_INFORMATION), system);
}

void ProbeAdapter(KIVSystemList& systems, const KIV_ADAPTER_INFORMATION& adapter, u32 position, u32 adapterCount) {
    odprintf("Scanning '%s' for devices...\n", adapter.Name);
    unsigned size = 0;
    u8* buffer = nullptr;
    int fd = OpenBPF(adapter.Name, &size, &buffer);
    if (fd < 0) return;

    VLDP_PACKET probe;
    u8 frame[VLDP_LINK_HEADER_SIZE + VLDP_MESSAGE_HEADER_SIZE];
    size_t frameLength =
        VLDP_BuildFrame(frame, sizeof(frame), VLDP_BROADCAST, adapter.MACAddress, &probe, VLDP_BuildProbe(&probe));

    u8 progress = u8(position * (100 / adapterCount));
    u8 step = u8(100 / (kPasses * adapterCount));
    ScanState scan = {&systems, &adapter};
    for (int pass = 0; pass < kPasses; ++pass) {
        SendResponse(RESPONSE_PROGRESS, 1, &progress);
        send(fd, frame, frameLength, MSG_NOSIGNAL);
        KIV_ReceiveFrames(fd, buffer, size, KIVPacketPort.NowMs(), kPassMs, "recv failed with error %d\n", TakeReply,
                          &scan);
        progress = u8(progress + step);
    }
    CloseBPF(fd, &buffer);
}

}  // namespace

void DiscoverSystems_Ethernet() {
    u32 adapterCount = 0;
    KIV_ADAPTER_INFORMATION* adapters = KIVPacketPort.ListAdapters(&adapterCount);
    if (adapters == nullptr || adapterCount == 0) {
        free(adapters);
        odprintf("No ethernet interfaces.\n");
        SendResponse(RESPONSE_SCAN_COMPLETE, 0, nullptr);
        return;
    }
    KIVSystemList systems;
    for (u32 k = 0; k < adapterCount; ++k) ProbeAdapter(systems, adapters[k], k, adapterCount);

    // Each record goes out as soon as it is evaluated, as it stands then.
    KIV_UpdateAllSystemStatusFlags(systems.count(), systems.records(), SendRecord, nullptr);
    systems.clear();
    free(adapters);
    SendResponse(RESPONSE_SCAN_COMPLETE, 0, nullptr);
    odprintf("KIVHelper: Scan completed.\n");
}
