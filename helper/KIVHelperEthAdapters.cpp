// The host's Ethernet adapters: every interface address label with an IPv4
// address whose interface has a hardware address, once each, in the system's
// order.
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KIVPacketPort.h"

namespace {

constexpr int kFirstListSize = 520;

// The whole SIOCGIFCONF list, however many entries: the buffer grows until
// the answer no longer fills it. Returns the entry count; *entries is
// malloc'ed (null when there are none or on failure).
int ListInterfaceEntries(int query, struct ifreq** entries) {
    *entries = nullptr;
    int size = kFirstListSize;
    for (;;) {
        auto* buffer = static_cast<struct ifreq*>(calloc(1, size_t(size)));
        if (buffer == nullptr) {
            odprintf("GetEthernetAdapters: Unable to allocate buffer\n");
            return 0;
        }
        struct ifconf list;
        memset(&list, 0, sizeof(list));
        list.ifc_len = size;
        list.ifc_req = buffer;
        if (ioctl(query, SIOCGIFCONF, &list) != 0) {
            odprintf("GetEthernetAdapters: ioctl(SIOCGIFCONF) failed\n");
            free(buffer);
            return 0;
        }
        // A full buffer may have cut the list short: ask again with more room.
        if (list.ifc_len + int(sizeof(struct ifreq)) <= size) {
            *entries = buffer;
            return list.ifc_len / int(sizeof(struct ifreq));
        }
        free(buffer);
        if (size > (1 << 24)) return 0;
        size *= 2;
    }
}

// Copies the interface name of an entry; the kernel terminates it, but the
// copy stops at the field's end whatever arrives.
void CopyName(char (&name)[256], const char (&entry)[IFNAMSIZ]) {
    size_t length = strnlen(entry, IFNAMSIZ - 1);
    memcpy(name, entry, length);
    name[length] = '\0';
}

bool IsIPv4(const struct sockaddr* address) { return address != nullptr && address->sa_family == AF_INET; }

// An adapter takes the settings of its first IPv4 address; further addresses
// on the same interface (without a label of their own) do not replace them.
void AddAddresses(KIV_ADAPTER_INFORMATION* adapters, u32 count) {
    struct ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) != 0) return;
    auto* settled = static_cast<bool*>(calloc(count, sizeof(bool)));
    if (settled == nullptr) {
        freeifaddrs(addresses);
        return;
    }
    for (struct ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        for (u32 i = 0; i < count; ++i) {
            KIV_IP_SETTINGS& settings = adapters[i].IPSettings;
            if (strcmp(adapters[i].Name, entry->ifa_name) != 0) continue;
            odprintf("Found info for %s\n", entry->ifa_name);
            if (settled[i] || !IsIPv4(entry->ifa_addr)) break;
            memcpy(settings.IPAddress, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
            if (IsIPv4(entry->ifa_netmask))
                memcpy(settings.SubnetMask, &reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr, 4);
            settled[i] = true;
            break;
        }
    }
    free(settled);
    freeifaddrs(addresses);
}

// The interface list holds an entry per IPv4 address; an interface with a
// second address (one without a label) is listed again under the same name.
bool Listed(const KIV_ADAPTER_INFORMATION* adapters, u32 count, const char* name) {
    for (u32 i = 0; i < count; ++i)
        if (strcmp(adapters[i].Name, name) == 0) return true;
    return false;
}

void TraceAdapters(const KIV_ADAPTER_INFORMATION* adapters, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u8* mac = adapters[i].MACAddress;
        const KIV_IP_SETTINGS& s = adapters[i].IPSettings;
        odprintf("Interface %d: %s [%02X:%02X:%02X:%02X:%02X:%02X]\n", int(i), adapters[i].Name, mac[0], mac[1], mac[2],
                 mac[3], mac[4], mac[5]);
        odprintf("  ip=%u.%u.%u.%u, nm=%u.%u.%u.%u, gw=%u.%u.%u.%u, dns=%u.%u.%u.%u, %u.%u.%u.%u\n", s.IPAddress[0],
                 s.IPAddress[1], s.IPAddress[2], s.IPAddress[3], s.SubnetMask[0], s.SubnetMask[1], s.SubnetMask[2],
                 s.SubnetMask[3], s.Gateway[0], s.Gateway[1], s.Gateway[2], s.Gateway[3], s.PrimaryDNS[0],
                 s.PrimaryDNS[1], s.PrimaryDNS[2], s.PrimaryDNS[3], s.SecondaryDNS[0], s.SecondaryDNS[1],
                 s.SecondaryDNS[2], s.SecondaryDNS[3]);
    }
}

}  // namespace

KIV_ADAPTER_INFORMATION* GetEthernetAdapters(u32* count) {
    *count = 0;
    int query = socket(AF_INET, SOCK_DGRAM, 0);
    if (query < 0) {
        odprintf("GetEthernetAdapters: Unable to open socket\n");
        return nullptr;
    }
    struct ifreq* entries = nullptr;
    int entryCount = ListInterfaceEntries(query, &entries);
    KIV_ADAPTER_INFORMATION* adapters = nullptr;
    if (entryCount > 0)
        adapters = static_cast<KIV_ADAPTER_INFORMATION*>(calloc(size_t(entryCount), sizeof(KIV_ADAPTER_INFORMATION)));
    u32 found = 0;
    for (int i = 0; adapters != nullptr && i < entryCount; ++i) {
        char name[sizeof(adapters[found].Name)];
        CopyName(name, entries[i].ifr_name);
        if (Listed(adapters, found, name)) continue;
        struct ifreq request;
        memset(&request, 0, sizeof(request));
        memcpy(request.ifr_name, entries[i].ifr_name, IFNAMSIZ - 1);
        if (ioctl(query, SIOCGIFHWADDR, &request) != 0) {
            odprintf("Unable to get hwaddr for interface %d\n", i);
            continue;
        }
        static const u8 kNone[6] = {};
        if (memcmp(request.ifr_hwaddr.sa_data, kNone, 6) == 0) continue;
        memcpy(adapters[found].Name, name, sizeof(name));
        memcpy(adapters[found].MACAddress, request.ifr_hwaddr.sa_data, 6);
        ++found;
    }
    free(entries);
    close(query);
    if (found == 0) {
        free(adapters);
        return nullptr;
    }
    AddAddresses(adapters, found);
    TraceAdapters(adapters, found);
    *count = found;
    return adapters;
}
