// SPDX-License-Identifier: MIT
#include "KIVHostLinks.h"

#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace {

// One route netlink socket for a listing, closed however the listing ends.
using NetlinkSocket = std::unique_ptr<struct mnl_socket, int (*)(struct mnl_socket*)>;

// What a dump gathers: the links by index in the order they came, and the
// masters they name.
struct Listing {
    std::vector<KIVHostLink>* links;
    // Kernel link index to position in *links; it drops repeated links and lets addresses and
    // masters find their link.
    std::map<u32, size_t> byIndex;
    // Pairs of port position and master index, resolved after the dump because a master may be
    // listed after its ports.
    std::vector<std::pair<size_t, u32>> masters;
};

// The attributes of one message that the listing reads, each checked for
// its size before it is used.
struct Attributes {
    const struct nlattr* name = nullptr;
    // IFLA_ADDRESS is kept at any size here; AddLink uses it only when it has six bytes.
    const struct nlattr* hardware = nullptr;
    const struct nlattr* master = nullptr;
    const struct nlattr* local = nullptr;
    const struct nlattr* address = nullptr;
};

int TakeLinkAttribute(const struct nlattr* attribute, void* data) {
    auto* found = static_cast<Attributes*>(data);
    switch (mnl_attr_get_type(attribute)) {
    case IFLA_IFNAME:
        // The name must be zero-terminated within its payload before mnl_attr_get_str can be used
        // on it.
        if (mnl_attr_validate(attribute, MNL_TYPE_NUL_STRING) >= 0) found->name = attribute;
        break;
    case IFLA_ADDRESS: found->hardware = attribute; break;
    case IFLA_MASTER:
        if (mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0) found->master = attribute;
        break;
    default: break;
    }
    // MNL_CB_OK on every path, so an unusable attribute is skipped instead of ending the parse.
    return MNL_CB_OK;
}

int TakeAddressAttribute(const struct nlattr* attribute, void* data) {
    auto* found = static_cast<Attributes*>(data);
    // Only four-byte payloads, the size of an IPv4 address, are kept.
    const bool four = mnl_attr_get_payload_len(attribute) == 4;
    switch (mnl_attr_get_type(attribute)) {
    case IFA_LOCAL:
        if (four) found->local = attribute;
        break;
    case IFA_ADDRESS:
        if (four) found->address = attribute;
        break;
    default: break;
    }
    return MNL_CB_OK;
}

int AddLink(const struct nlmsghdr* message, void* data) {
    auto* listing = static_cast<Listing*>(data);
    // Messages of another type, or too short to hold an ifinfomsg, are passed over without failing
    // the dump.
    if (message->nlmsg_type != RTM_NEWLINK || mnl_nlmsg_get_payload_len(message) < sizeof(struct ifinfomsg))
        return MNL_CB_OK;
    const auto* info = static_cast<const struct ifinfomsg*>(mnl_nlmsg_get_payload(message));
    Attributes found;
    // A link without a readable name is left out.
    if (mnl_attr_parse(message, sizeof(*info), TakeLinkAttribute, &found) < 0 || found.name == nullptr)
        return MNL_CB_OK;
    const u32 index = u32(info->ifi_index);
    // A link index seen before keeps its first entry.
    if (listing->byIndex.count(index) != 0) return MNL_CB_OK;
    // The position is taken before emplace_back, so it equals the index of the new element.
    listing->byIndex[index] = listing->links->size();
    listing->links->emplace_back();
    KIVHostLink& link = listing->links->back();
    // strnlen caps the name at IFNAMSIZ - 1 characters.
    link.name.assign(mnl_attr_get_str(found.name), strnlen(mnl_attr_get_str(found.name), IFNAMSIZ - 1));
    link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
    link.up = (info->ifi_flags & IFF_UP) != 0;
    link.running = (info->ifi_flags & IFF_RUNNING) != 0;
    if (found.hardware != nullptr && mnl_attr_get_payload_len(found.hardware) == 6) {
        memcpy(link.mac, mnl_attr_get_payload(found.hardware), 6);
        static const u8 kNone[6] = {};
        // An all-zero hardware address counts as none, like a missing one or one not six bytes
        // long.
        link.hasMac = memcmp(link.mac, kNone, 6) != 0;
    }
    if (found.master != nullptr)
        listing->masters.emplace_back(listing->links->size() - 1, mnl_attr_get_u32(found.master));
    return MNL_CB_OK;
}

int AddAddress(const struct nlmsghdr* message, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (message->nlmsg_type != RTM_NEWADDR || mnl_nlmsg_get_payload_len(message) < sizeof(struct ifaddrmsg))
        return MNL_CB_OK;
    const auto* info = static_cast<const struct ifaddrmsg*>(mnl_nlmsg_get_payload(message));
    // Only IPv4 with a prefix of 0 to 32 is taken; a longer prefix would make the shift below
    // undefined.
    if (info->ifa_family != AF_INET || info->ifa_prefixlen > 32) return MNL_CB_OK;
    Attributes found;
    if (mnl_attr_parse(message, sizeof(*info), TakeAddressAttribute, &found) < 0) return MNL_CB_OK;
    // On a point-to-point link IFA_ADDRESS is the far end; the host's own
    // address is IFA_LOCAL wherever it is given.
    const struct nlattr* own = found.local != nullptr ? found.local : found.address;
    auto link = listing->byIndex.find(info->ifa_index);
    // Addresses of links that the link dump did not list are dropped.
    if (own == nullptr || link == listing->byIndex.end()) return MNL_CB_OK;
    KIVLinkAddress address = {};
    memcpy(address.IPAddress, mnl_attr_get_payload(own), 4);
    // Prefix 0 is handled apart, since shifting a 32-bit value by 32 is undefined; e.g. /24 gives
    // 0xFFFFFF00, stored as 255, 255, 255, 0 with the most significant byte first.
    const u32 mask = info->ifa_prefixlen == 0 ? 0 : 0xFFFFFFFFu << (32 - info->ifa_prefixlen);
    for (int k = 0; k < 4; ++k) address.SubnetMask[k] = u8(mask >> (24 - 8 * k));
    (*listing->links)[link->second].addresses.push_back(address);
    return MNL_CB_OK;
}

// The library that calls these is C: nothing may be thrown through it.
template <int (*Add)(const struct nlmsghdr*, void*)>
int Guarded(const struct nlmsghdr* message, void* data) {
    try {
        return Add(message, data);
    } catch (const std::bad_alloc&) {
        // MNL_CB_ERROR makes Dump fail, and the caller then empties the listing.
        return MNL_CB_ERROR;
    }
}

// Asks for a whole table (`type`, for `family`) and hands every message of
// the answer to `take`. False when the exchange failed.
bool Dump(struct mnl_socket* socket, u16 type, u8 family, u32 sequence, mnl_cb_t take, Listing* listing) {
    char buffer[MNL_SOCKET_BUFFER_SIZE];
    struct nlmsghdr* request = mnl_nlmsg_put_header(buffer);
    request->nlmsg_type = type;
    request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request->nlmsg_seq = sequence;
    // The request is a bare netlink header plus an rtgenmsg naming the address family.
    auto* header = static_cast<struct rtgenmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(struct rtgenmsg)));
    header->rtgen_family = family;
    if (mnl_socket_sendto(socket, request, request->nlmsg_len) < 0) return false;
    const unsigned port = mnl_socket_get_portid(socket);
    // An answer can span many datagrams; each is checked for sequence and port, and the loop ends
    // when mnl_cb_run meets the done message and returns MNL_CB_STOP.
    for (;;) {
        ssize_t got = mnl_socket_recvfrom(socket, buffer, sizeof(buffer));
        // End of data or a receive error ends the dump as failed.
        if (got <= 0) return false;
        int verdict = mnl_cb_run(buffer, size_t(got), sequence, port, take, listing);
        if (verdict == MNL_CB_STOP) return true;
        if (verdict < 0) return false;
    }
}

}  // namespace

KIVLinkVerdict KIV_JudgeLink(const KIVHostLink& link) {
    // The checks run in order and the first that applies decides; e.g. a link that is down and has
    // no addresses is Down. A link without a hardware address counts as loopback.
    if (link.loopback || !link.hasMac) return KIVLinkVerdict::Loopback;
    if (!link.up) return KIVLinkVerdict::Down;
    if (!link.running) return KIVLinkVerdict::NoCarrier;
    if (link.addresses.empty()) return KIVLinkVerdict::NoIPv4Address;
    return KIVLinkVerdict::Searched;
}

bool KIV_ListHostLinks(std::vector<KIVHostLink>* links) {
    // *links starts empty and is emptied again on any failure, so false never leaves a partial
    // list.
    links->clear();
    NetlinkSocket socket(mnl_socket_open(NETLINK_ROUTE), mnl_socket_close);
    if (socket == nullptr || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return false;
    Listing listing{links, {}, {}};
    // Links are dumped first because AddAddress finds its link through byIndex, which only the
    // link dump fills; sequences 1 and 2 keep the two answers apart.
    if (!Dump(socket.get(), RTM_GETLINK, AF_PACKET, 1, Guarded<AddLink>, &listing) ||
        !Dump(socket.get(), RTM_GETADDR, AF_INET, 2, Guarded<AddAddress>, &listing)) {
        links->clear();
        return false;
    }
    for (const auto& port : listing.masters) {
        auto master = listing.byIndex.find(port.second);
        // A master index that is not among the listed links leaves master unset.
        if (master != listing.byIndex.end()) (*links)[port.first].master = (*links)[master->second].name;
    }
    return true;
}

namespace {

const KIVLinkAddress* Holding(const KIVHostLink& link, const u8 address[4]) {
    for (const KIVLinkAddress& own : link.addresses) {
        bool holds = true;
        for (int k = 0; k < 4; ++k)
            holds = holds && (address[k] & own.SubnetMask[k]) == (own.IPAddress[k] & own.SubnetMask[k]);
        if (holds) return &own;
    }
    return nullptr;
}

}  // namespace

bool KIV_LinkHolds(const KIVHostLink& link, const u8 address[4]) { return Holding(link, address) != nullptr; }

const KIVLinkAddress* KIV_AddressFor(const KIVHostLink& link, const u8 address[4]) {
    const KIVLinkAddress* holding = Holding(link, address);
    if (holding != nullptr) return holding;
    // With no matching subnet the link's first address is used; null only when the link has none.
    return link.addresses.empty() ? nullptr : &link.addresses.front();
}
