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

bool Link::Open(const std::string& interface, std::string& error) {
    const unsigned index = if_nametoindex(interface.c_str());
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
    addr.sll_protocol = htons(kEtherType);
    addr.sll_ifindex = static_cast<int>(index);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = std::string("bind: ") + strerror(errno);
        return false;
    }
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
    // A thousand controllers answer one probe in a single burst.
    const int big = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return true;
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
