// SPDX-License-Identifier: MIT
// The kernel's socket diagnostics (NETLINK_SOCK_DIAG, inet_diag) report the
// user of a TCP socket found by its address and port pair.
#include "KIVSocketOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "KIVClientChannel.h"

namespace {

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

}  // namespace

bool KIV_LookupSocketOwner(unsigned int localAddress, unsigned short localPort, unsigned int remoteAddress,
                           unsigned short remotePort, unsigned int* uid) {
    KIV_Descriptor diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.fd < 0) return false;
    // The kernel answers at once; the bound only guards against a lost reply.
    timeval timeout{};
    timeout.tv_sec = 1;
    (void)setsockopt(diag.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

    // An exact lookup (no dump flag): the kernel finds the one socket whose
    // own end is local and whose peer is remote.
    DiagRequest message;
    memset(&message, 0, sizeof(message));
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_ESTABLISHED;
    message.request.id.idiag_sport = localPort;
    message.request.id.idiag_dport = remotePort;
    message.request.id.idiag_src[0] = localAddress;
    message.request.id.idiag_dst[0] = remoteAddress;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag.fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        ssize_t(sizeof(message)))
        return false;

    alignas(nlmsghdr) char reply[8192];
    ssize_t got = recv(diag.fd, reply, sizeof(reply), 0);
    if (got < 0) return false;
    // Each message is taken by its own length, which must lie within what
    // arrived; the next one starts at that length rounded up.
    const size_t received = size_t(got);
    size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= received) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(reply + offset);
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > received - offset) return false;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return false;  // NLMSG_ERROR: no such socket
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return false;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (found->idiag_family == AF_INET && found->id.idiag_sport == localPort &&
            found->id.idiag_dport == remotePort && found->id.idiag_src[0] == localAddress &&
            found->id.idiag_dst[0] == remoteAddress) {
            *uid = found->idiag_uid;
            return true;
        }
        offset += NLMSG_ALIGN(header->nlmsg_len);
    }
    return false;
}
