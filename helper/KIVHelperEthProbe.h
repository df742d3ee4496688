// SPDX-License-Identifier: MIT
// The probing half of a scan: every adapter probed at the same time, each
// with its own socket, and the replies kept per adapter in arrival order,
// so that the scan can handle them in the order of a scan that probes the
// adapters one after the other.
#pragma once

#include <cstddef>
#include <vector>

#include "KIVHelperEthScan.h"
#include "VLDP_Frame.h"

// The replies one adapter received, as they arrived, each cut to the
// receive buffer. Only frames that pass the reply check are kept.
class KIVReceivedReplies {
public:
    struct Reply {
        size_t at;       // where its bytes start in bytes()
        size_t length;   // how many there are
        unsigned batch;  // replies read by one call share a number
        VLDP_REPLY reply;
    };

    void add(const u8* frame, size_t length, unsigned batch, const VLDP_REPLY& reply);
    const std::vector<Reply>& replies() const { return replies_; }
    u8* bytes(const Reply& reply) { return bytes_.data() + reply.at; }

private:
    std::vector<u8> bytes_;
    std::vector<Reply> replies_;
};

// The packet sockets of a scan, closed when this goes. Closing a packet
// socket waits for the kernel to let go of it (some milliseconds each), so
// a scan closes its sockets after it has answered, not before.
class KIVOpenSockets {
public:
    KIVOpenSockets() = default;
    ~KIVOpenSockets();
    KIVOpenSockets(const KIVOpenSockets&) = delete;
    KIVOpenSockets& operator=(const KIVOpenSockets&) = delete;
    void keep(int fd) { fds_.push_back(fd); }

private:
    std::vector<int> fds_;
};

// Takes a reply that came through adapters[adapter] as it arrives (in the
// batch buffer, which it may change). False when the replies read with it
// are to be dropped.
struct KIVLiveReplies {
    bool (*take)(void* context, u32 adapter, u8* frame, size_t length, const VLDP_REPLY& reply);
    void* context;
};

// Opens a socket on each adapter and makes four passes of 200 ms over all of
// them: each pass broadcasts the probe on every socket, then reads whatever
// arrives until the pass ends, while it sends the progress values that
// probing the adapters one after the other would send, spread over the pass.
// An adapter whose socket cannot be opened sends no progress and receives
// nothing; one whose socket fails on the way is closed, and the others go
// on. The replies of the first adapter that opened go to `live` as they
// arrive, since they come first in the order of handling; those of the
// others are kept. Returns one entry per adapter (the first one's empty);
// the sockets still open go to `open`.
std::vector<KIVReceivedReplies> KIV_ProbeAdapters(const std::vector<KIVScanAdapter>& adapters, KIVLiveReplies live,
                                                  KIVOpenSockets* open);
