#include "SimLink.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vsim {

Link::~Link() {
    if (fd_ >= 0) close(fd_);
}

bool Link::Bind(const std::string& interface, uint16_t protocol, unsigned& index, std::string& error) {
    index = if_nametoindex(interface.c_str());
    if (index == 0) {
        error = "no interface " + interface;
        return false;
    }
    // Protocol 0 hears nothing until bind names the EtherType and the
    // interface together, so no frame of another interface slips in first.
    fd_ = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd_ < 0) {
        error = std::string("packet socket: ") + strerror(errno) + " (needs root or CAP_NET_RAW)";
        return false;
    }
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(protocol);
    addr.sll_ifindex = static_cast<int>(index);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = std::string("bind: ") + strerror(errno);
        return false;
    }
    // A thousand controllers answer one probe in a single burst.
    const int big = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    return true;
}

bool Link::Open(const std::string& interface, std::string& error) {
    unsigned index = 0;
    if (!Bind(interface, kEtherType, index, error)) return false;
    // Requests go to the controllers' own addresses, not the interface's.
    packet_mreq promisc{};
    promisc.mr_ifindex = static_cast<int>(index);
    promisc.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(fd_, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promisc, sizeof promisc) != 0) {
        error = std::string("promiscuous mode: ") + strerror(errno);
        return false;
    }
#ifdef PACKET_IGNORE_OUTGOING
    const int one = 1;
    setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
#endif
    const int big = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return true;
}

bool Link::OpenSender(const std::string& interface, std::string& error) {
    unsigned index = 0;
    if (!Bind(interface, 0, index, error)) return false;  // protocol 0 stays deaf
#ifdef PACKET_QDISC_BYPASS
    const int one = 1;
    setsockopt(fd_, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
#endif
    return true;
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

}  // namespace vsim
