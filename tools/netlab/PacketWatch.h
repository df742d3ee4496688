// SPDX-License-Identifier: MIT
// Watches the packet sockets of a namespace from outside the process that
// owns them, through the kernel's socket diagnostics: how many frames each
// dropped for want of room, and whether it carried a socket filter. The
// sockets are sampled, so a socket's last few milliseconds may be missed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "NetLab.h"

namespace netlab {

struct PacketSocketSeen {
    uint32_t interfaceIndex = 0;
    uint64_t drops = 0;         // the highest count seen
    uint32_t filterLength = 0;  // instructions of its filter; 0: none
};

class PacketWatch {
public:
    // Samples every `periodMs` the packet sockets in `ns` bound to `protocol`.
    PacketWatch(const Namespace& ns, uint16_t protocol, int periodMs = 5);
    ~PacketWatch();
    PacketWatch(const PacketWatch&) = delete;
    PacketWatch& operator=(const PacketWatch&) = delete;

    // False when the diagnostics could not be read at all.
    bool ok() const { return ok_; }
    // Stops sampling (after one last sample) and returns what was seen, by
    // socket.
    std::map<uint64_t, PacketSocketSeen> Stop();

private:
    void Run(const Namespace& ns);
    bool Sample(int fd);

    uint16_t protocol_;
    int periodMs_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ok_{true};
    std::mutex lock_;
    std::map<uint64_t, PacketSocketSeen> seen_;
    std::thread thread_;
};

}  // namespace netlab
