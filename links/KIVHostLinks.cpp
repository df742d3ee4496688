#include "KIVHostLinks.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

bool IsIPv4(const struct sockaddr* address) { return address != nullptr && address->sa_family == AF_INET; }

void CopyIPv4(u8 (&to)[4], const struct sockaddr* from) {
    memcpy(to, &reinterpret_cast<const sockaddr_in*>(from)->sin_addr, 4);
}

// An address label is the interface's name, a colon and a suffix; an
// interface's name never holds a colon.
std::string InterfaceOf(const char* label) {
    const char* colon = strchr(label, ':');
    return colon != nullptr ? std::string(label, size_t(colon - label)) : std::string(label);
}

KIVHostLink* Find(std::vector<KIVHostLink>& links, const std::string& name) {
    for (KIVHostLink& link : links)
        if (link.name == name) return &link;
    return nullptr;
}

void ReadLink(KIVHostLink& link, const struct ifaddrs& entry) {
    link.loopback = (entry.ifa_flags & IFF_LOOPBACK) != 0;
    link.up = (entry.ifa_flags & IFF_UP) != 0;
    link.running = (entry.ifa_flags & IFF_RUNNING) != 0;
    const auto* hardware = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
    if (hardware->sll_halen != 6) return;
    memcpy(link.mac, hardware->sll_addr, 6);
    static const u8 kNone[6] = {};
    link.hasMac = memcmp(link.mac, kNone, 6) != 0;
}

}  // namespace

KIVLinkVerdict KIV_JudgeLink(const KIVHostLink& link) {
    if (link.loopback || !link.hasMac) return KIVLinkVerdict::Loopback;
    if (!link.up) return KIVLinkVerdict::Down;
    if (!link.running) return KIVLinkVerdict::NoCarrier;
    if (link.addresses.empty()) return KIVLinkVerdict::NoIPv4Address;
    return KIVLinkVerdict::Searched;
}

bool KIV_ListHostLinks(std::vector<KIVHostLink>* links) {
    links->clear();
    struct ifaddrs* entries = nullptr;
    if (getifaddrs(&entries) != 0) return false;
    // The link entries come first, one per interface in index order; the
    // addresses follow under their labels.
    for (struct ifaddrs* entry = entries; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        if (Find(*links, entry->ifa_name) != nullptr) continue;
        links->emplace_back();
        links->back().name = entry->ifa_name;
        ReadLink(links->back(), *entry);
    }
    for (struct ifaddrs* entry = entries; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || !IsIPv4(entry->ifa_addr)) continue;
        KIVHostLink* link = Find(*links, InterfaceOf(entry->ifa_name));
        if (link == nullptr) continue;
        KIVLinkAddress address = {};
        CopyIPv4(address.IPAddress, entry->ifa_addr);
        if (IsIPv4(entry->ifa_netmask)) CopyIPv4(address.SubnetMask, entry->ifa_netmask);
        link->addresses.push_back(address);
    }
    freeifaddrs(entries);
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
    return link.addresses.empty() ? nullptr : &link.addresses.front();
}
