// SPDX-License-Identifier: MIT
#include "PacketWatch.h"

#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/packet_diag.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace netlab {

// Starts the sampling thread and waits for it to finish its first sample, so ok() already has its
// answer when the constructor returns. The thread reads `ns` only before it sets `started`, which
// is while the constructor is still waiting.
PacketWatch::PacketWatch(const Namespace& ns, uint16_t protocol, int periodMs)
    : protocol_(protocol), periodMs_(periodMs) {
    // This is a local that the thread holds by reference; the wait loop at the end keeps it alive
    // until the thread has set it.
    std::atomic<bool> started{false};
    thread_ = std::thread([this, &ns, &started] {
        // Only this thread enters the namespace; the diagnostics socket
        // belongs to the namespace it is made in.
        NamespaceScope inside(ns);
        const int fd = inside.ok() ? socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG) : -1;
        // ok_ turns false when the namespace cannot be entered, the socket cannot be made or the
        // first dump fails; the loop below is then skipped.
        ok_ = fd >= 0 && Sample(fd);
        started = true;
        // Failures of later samples are ignored: a sample that fails midway keeps whatever it had
        // already merged into seen_.
        while (ok_ && !stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs_));
            Sample(fd);
        }
        if (ok_) Sample(fd);
        if (fd >= 0) close(fd);
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PacketWatch::~PacketWatch() { Stop(); }

// Sampling may be asleep for up to one period before it sees stop_. The map is returned as a copy
// taken under the lock. A second call, such as the one from the destructor, finds the thread
// already joined and returns the same map.
std::map<uint64_t, PacketSocketSeen> PacketWatch::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
}

// Sends one dump request for every AF_PACKET socket in the namespace, then reads replies until
// NLMSG_DONE (true). An error message or a failed or empty receive gives false.
bool PacketWatch::Sample(int fd) {
    struct {
        nlmsghdr header;
        packet_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_PACKET;
    ask.request.pdiag_show = PACKET_SHOW_INFO | PACKET_SHOW_MEMINFO | PACKET_SHOW_FILTER;
    if (send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) return false;

    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        size_t left = static_cast<size_t>(got);
        // One datagram can hold several messages; NLMSG_NEXT reduces `left` by each message's
        // aligned length.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            const auto* msg = static_cast<const packet_diag_msg*>(NLMSG_DATA(h));
            if (msg->pdiag_num != protocol_) continue;
            PacketSocketSeen now;
            // The attributes take up the bytes that follow the fixed packet_diag_msg.
            int attrLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
            // The loop stops at an attribute whose header or length would run past what is left.
            for (auto* a = reinterpret_cast<const nlattr*>(msg + 1);
                 attrLeft >= static_cast<int>(sizeof(nlattr)) && a->nla_len >= sizeof(nlattr) && a->nla_len <= attrLeft;
                 attrLeft -= NLA_ALIGN(a->nla_len),
                       a = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(a) + NLA_ALIGN(a->nla_len))) {
                const char* value = reinterpret_cast<const char*>(a) + NLA_HDRLEN;
                const size_t length = a->nla_len - NLA_HDRLEN;
                if (a->nla_type == PACKET_DIAG_INFO && length >= sizeof(packet_diag_info)) {
                    now.interfaceIndex = reinterpret_cast<const packet_diag_info*>(value)->pdi_index;
                } else if (a->nla_type == PACKET_DIAG_MEMINFO && length >= sizeof(uint32_t) * SK_MEMINFO_VARS) {
                    now.drops = reinterpret_cast<const uint32_t*>(value)[SK_MEMINFO_DROPS];
                } else if (a->nla_type == PACKET_DIAG_FILTER) {
                    // A filter's length in instructions is its byte count divided by the size of
                    // one sock_filter (8 bytes): 32 bytes give 4.
                    now.filterLength = static_cast<uint32_t>(length / sizeof(sock_filter));
                }
            }
            // The two 32-bit halves of the cookie form one key that names the same socket in every
            // sample.
            const uint64_t id = uint64_t(msg->pdiag_cookie[1]) << 32 | msg->pdiag_cookie[0];
            std::lock_guard<std::mutex> hold(lock_);
            PacketSocketSeen& kept = seen_[id];
            kept.interfaceIndex = now.interfaceIndex;
            // Only the highest drop count and filter length are kept, while the interface index
            // follows the latest sample.
            if (now.drops > kept.drops) kept.drops = now.drops;
            if (now.filterLength > kept.filterLength) kept.filterLength = now.filterLength;
        }
    }
}

}  // namespace netlab
