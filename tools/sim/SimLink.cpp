// SPDX-License-Identifier: MIT
#include "SimLink.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vsim {

namespace {

// Often enough that a test sees the link back well within a scan; cheap
// enough (two ioctl calls) to do for as long as the emulator runs.
constexpr int kLookMs = 200;

const char* HealthWord(LinkHealth health) {
    switch (health) {
    case LinkHealth::Up: return "UP";
    case LinkHealth::Down: return "DOWN";
    case LinkHealth::Gone: return "GONE";
    case LinkHealth::Replaced: return "REPLACED";
    }
    return "?";
}

}  // namespace

bool LinkLost(int error) { return error == ENETDOWN || error == ENXIO || error == ENODEV; }

Link::~Link() {
    if (fd_ >= 0) close(fd_);
}

int Link::Make(unsigned& index, std::string& error) const {
    index = if_nametoindex(interface_.c_str());
    if (index == 0) {
        error = "no interface " + interface_;
        return -1;
    }
    // Protocol 0 hears nothing until bind names the EtherType and the
    // interface together, so no frame of another interface slips in first;
    // a sender stays bound to protocol 0 and deaf.
    const int fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0) {
        error = std::string("packet socket: ") + strerror(errno) + " (needs root or CAP_NET_RAW)";
        return -1;
    }
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(sender_ ? 0 : kEtherType);
    addr.sll_ifindex = static_cast<int>(index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = std::string("bind: ") + strerror(errno);
        close(fd);
        return -1;
    }
    // Bound to an interface that is down, the socket starts with ENETDOWN
    // pending; the keeper learns that state by looking, not from an error.
    int pending = 0;
    socklen_t size = sizeof pending;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
    // A thousand controllers answer one probe in a single burst.
    const int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    const int one = 1;
    if (sender_) {
#ifdef PACKET_QDISC_BYPASS
        setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
#endif
        return fd;
    }
    // Requests go to the controllers' own addresses, not the interface's.
    packet_mreq promisc{};
    promisc.mr_ifindex = static_cast<int>(index);
    promisc.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promisc, sizeof promisc) != 0) {
        error = std::string("promiscuous mode: ") + strerror(errno);
        close(fd);
        return -1;
    }
#ifdef PACKET_IGNORE_OUTGOING
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
#endif
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return fd;
}

bool Link::Open(const std::string& interface, std::string& error) {
    interface_ = interface;
    sender_ = false;
    return Reopen(error);
}

bool Link::OpenSender(const std::string& interface, std::string& error) {
    interface_ = interface;
    sender_ = true;
    return Reopen(error);
}

bool Link::Reopen(std::string& error) {
    unsigned index = 0;
    const int fd = Make(index, error);
    if (fd < 0) return false;
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    index_ = index;
    return true;
}

LinkHealth Link::Health() const {
    ifreq request{};
    if (interface_.size() >= sizeof request.ifr_name) return LinkHealth::Gone;
    memcpy(request.ifr_name, interface_.data(), interface_.size());
    // Asked through the socket, so in the socket's network namespace. A
    // socket whose interface was deleted stays bound to nothing, even when
    // another interface takes the name.
    if (ioctl(fd_, SIOCGIFINDEX, &request) != 0) return LinkHealth::Gone;
    if (static_cast<unsigned>(request.ifr_ifindex) != index_) return LinkHealth::Replaced;
    if (ioctl(fd_, SIOCGIFFLAGS, &request) != 0) return LinkHealth::Gone;
    const int up = IFF_UP | IFF_RUNNING;  // running: it has a carrier
    return (request.ifr_flags & up) == up ? LinkHealth::Up : LinkHealth::Down;
}

int Link::SendMany(const Bytes* frames, int count) {
    constexpr int kMost = 64;
    mmsghdr messages[kMost];
    iovec parts[kMost];
    if (count > kMost) count = kMost;
    for (int i = 0; i < count; ++i) {
        parts[i] = {const_cast<uint8_t*>(frames[i].data()), frames[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
        const int sent = sendmmsg(fd_, messages, static_cast<unsigned>(count), 0);
        if (sent >= 0 || errno != EINTR) return sent;
    }
}

ssize_t Link::Receive(uint8_t* buf, size_t cap) {
    for (;;) {
        sockaddr_ll from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, cap, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        if (n == 0) continue;
        return n;
    }
}

bool Link::Send(const Bytes& frame) {
    for (;;) {
        if (send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size())) return true;
        if (errno != EINTR) return false;
    }
}

const char* LinkKeeper::Start(Clock::time_point now) {
    state_ = link_.Health();
    if (state_ == LinkHealth::Replaced) state_ = LinkHealth::Gone;  // the next look follows the name
    nextLook_ = now + std::chrono::milliseconds(kLookMs);
    return HealthWord(state_);
}

bool LinkKeeper::Failed(int error) {
    if (!LinkLost(error)) return false;
    nextLook_ = Clock::time_point{};  // gone, or already back: look at once
    return true;
}

int LinkKeeper::NextLookMs(Clock::time_point now) const {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextLook_ - now).count();
    return wait < 0 ? 0 : static_cast<int>(wait);
}

void LinkKeeper::Look(Clock::time_point now) {
    if (now < nextLook_) return;
    nextLook_ = now + std::chrono::milliseconds(kLookMs);
    LinkHealth health = link_.Health();
    if (health == LinkHealth::Replaced) {
        // A new interface of the name; until a socket is bound to it, the
        // link counts as gone.
        std::string error;
        health = link_.Reopen(error) ? link_.Health() : LinkHealth::Gone;
        if (health == LinkHealth::Replaced) health = LinkHealth::Gone;
    }
    if (health == state_) return;
    state_ = health;
    log_(std::string("LINK ") + HealthWord(health) + " interface=" + link_.interface());
}

}  // namespace vsim
