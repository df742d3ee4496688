// SPDX-License-Identifier: MIT
// The two requests of the control channel as the worker thread makes them:
// a network scan and the execution of one command block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KIVClientChannel.h"

namespace {

const unsigned long kSystemSize = sizeof(KIV_SYSTEM_INFORMATION);
const unsigned long kBlockSize = sizeof(KIV_COMMAND_BLOCK);

// Maps a percentage into [start, end], truncating toward zero. Worked out in
// 64 bits so that no range overflows; the percentage is the helper's byte and
// is held to 100 so the value never leaves the caller's range.
int MapProgress(int start, int end, u8 percent) {
    int64_t clamped = percent > 100 ? 100 : percent;
    return int(int64_t(start) + (int64_t(end) - int64_t(start)) * clamped / 100);
}

// The records of one scan. The array doubles when full, so thousands of
// records cost a handful of copies rather than one per record, and is cut
// to its records when handed out, so the caller holds no spare room.
class SystemList {
public:
    ~SystemList() { free(systems_); }

    unsigned long count() const { return count_; }

    // Room for one more record, zero-filled; null when memory ran out (the
    // records held so far are then released).
    KIV_SYSTEM_INFORMATION* Grow() {
        if (count_ == capacity_) {
            const unsigned long wanted = capacity_ ? capacity_ * 2 : kFirstCapacity;
            void* grown = realloc(systems_, wanted * kSystemSize);
            if (!grown) {
                odprintf("Realloc ClientList failed!!!\n");
                Release();
                return nullptr;
            }
            systems_ = static_cast<KIV_SYSTEM_INFORMATION*>(grown);
            capacity_ = wanted;
        }
        KIV_SYSTEM_INFORMATION* slot = systems_ + count_;
        memset(slot, 0, kSystemSize);
        return slot;
    }

    void Commit() { ++count_; }

    void Release() {
        free(systems_);
        systems_ = nullptr;
        count_ = capacity_ = 0;
    }

    void HandOver(KIV_SYSTEM_INFORMATION** systems, unsigned long* count) {
        if (count_ == 0) {
            Release();
            *systems = nullptr;
            *count = 0;
            return;
        }
        // Shrinking cannot fail in a way that loses the records: when it
        // does not succeed, the larger block is still theirs.
        if (count_ < capacity_) {
            if (void* fitted = realloc(systems_, count_ * kSystemSize))
                systems_ = static_cast<KIV_SYSTEM_INFORMATION*>(fitted);
        }
        *systems = systems_;
        *count = count_;
        systems_ = nullptr;
        count_ = capacity_ = 0;
    }

private:
    // Sixteen records cover most segments without growing at all.
    static constexpr unsigned long kFirstCapacity = 16;
    KIV_SYSTEM_INFORMATION* systems_ = nullptr;
    unsigned long count_ = 0;
    unsigned long capacity_ = 0;
};

// Reads records and progress until the scan completes (true) or fails.
bool ReceiveScan(SystemList& list, KIV_PROGRESS_CALLBACK progress, void* context, int start, int end) {
    for (;;) {
        KIV_MESSAGE_HEADER header;
        KIVResponseHeader read = KIV_ReadResponseHeader(&header);
        if (read == KIVResponseHeader::ForeignCookie) odprintf("Bad cookie from helper\n");
        if (read != KIVResponseHeader::Read) return false;
        switch (header.Code) {
        case RESPONSE_NEW_SYSTEM: {
            if (header.Length != kSystemSize) {
                odprintf("System size mismatch (%d != %d)\n", int(header.Length), int(kSystemSize));
                return false;
            }
            KIV_SYSTEM_INFORMATION* slot = list.Grow();
            if (!slot) return false;
            long got = KIV_ReadChannel(slot, kSystemSize);
            if (got != long(kSystemSize)) {
                odprintf("RESPONSE_NEW_SYSTEM: Unexpected length from helper (got %d, expected %d).\n", int(got),
                         int(kSystemSize));
                return false;
            }
            list.Commit();
            break;
        }
        case RESPONSE_PROGRESS: {
            u8 percent = 0;
            if (KIV_ReadChannel(&percent, 1) != 1) {
                odprintf("Progress Update: Unexpected length from helper.\n");
                return false;
            }
            if (progress) (void)progress(context, MapProgress(start, end, percent));
            break;
        }
        case RESPONSE_SCAN_COMPLETE: odprintf("Got completion from helper\n"); return true;
        default: odprintf("Received unexpected response from helper 0x%04X\n", unsigned(header.Code)); break;
        }
    }
}

}  // namespace

bool KIV_ScanSystems_Ethernet(KIV_SYSTEM_INFORMATION** systems, unsigned long* count, KIV_PROGRESS_CALLBACK progress,
                              void* context, int start, int end) {
    *systems = nullptr;
    *count = 0;
    odprintf("Sending scan command to Helper.\n");
    SendCommand(SCAN_ETHERNET, 0, nullptr);

    SystemList list;
    bool complete = ReceiveScan(list, progress, context, start, end);
    odprintf("Scan for clients: Got %d clients\n", int(list.count()));
    if (complete) list.HandOver(systems, count);
    return complete;
}

bool KIV_FindSystems_Ethernet(KIV_SYSTEM_INFORMATION** systems, unsigned long* count, KIV_PROGRESS_CALLBACK progress,
                              void* context, int start, int end) {
    // A broken scan hands out what an empty one does; callers that must
    // tell the two apart ask KIV_ScanSystems_Ethernet.
    (void)KIV_ScanSystems_Ethernet(systems, count, progress, context, start, end);
    return true;
}

bool KIV_ExecuteCommand(KIV_COMMAND_BLOCK* block) {
    SendCommand(COMMAND_EXECUTE, u16(kBlockSize), block);

    KIV_MESSAGE_HEADER header;
    KIVResponseHeader read = KIV_ReadResponseHeader(&header);
    if (read == KIVResponseHeader::ForeignCookie)
        odprintf("Bad cookie from helper (0x%08X)\n", unsigned(header.Cookie));
    if (read != KIVResponseHeader::Read) return false;
    if (header.Code != RESPONSE_COMMAND_COMPLETE) {
        odprintf("Unexpected response from helper 0x%04X\n", unsigned(header.Code));
        return false;
    }
    long got = KIV_ReadChannel(block, kBlockSize);
    if (got != long(kBlockSize)) {
        odprintf("Execute: Unexpected length from helper (got %d, expected %d).\n", int(got), int(kBlockSize));
        return false;
    }
    odprintf("Command completed.\n");
    return true;
}
