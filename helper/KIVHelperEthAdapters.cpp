// SPDX-License-Identifier: MIT
// The host's Ethernet adapters as a scan probes them: each link the rule
// lets through, once, however many addresses and address labels it has.
#include <cstring>

#include "KIVAddressText.h"
#include "KIVHelperEthScan.h"
#include "KIVLinkReport.h"

namespace {

// `index` is the adapter's position in the list being built, not the kernel's interface index.
void TraceAdapter(u32 index, const KIV_ADAPTER_INFORMATION& adapter) {
    const u8* mac = adapter.MACAddress;
    const KIV_IP_SETTINGS& s = adapter.IPSettings;
    odprintf("Interface %d: %s [%02X:%02X:%02X:%02X:%02X:%02X]\n", int(index), adapter.Name, mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5]);
    char ip[kiv::kDottedSize], mask[kiv::kDottedSize], gateway[kiv::kDottedSize], dns1[kiv::kDottedSize],
        dns2[kiv::kDottedSize];
    // Each address has its own buffer because all five strings must stay valid until this single
    // call prints them.
    odprintf("  ip=%s, nm=%s, gw=%s, dns=%s, %s\n", kiv::FormatDotted(s.IPAddress, ip),
             kiv::FormatDotted(s.SubnetMask, mask), kiv::FormatDotted(s.Gateway, gateway),
             kiv::FormatDotted(s.PrimaryDNS, dns1), kiv::FormatDotted(s.SecondaryDNS, dns2));
}

}  // namespace

void KIV_SetAdapterAddress(KIV_ADAPTER_INFORMATION* record, const KIVLinkAddress* address) {
    // The whole settings record is cleared first, so the gateway, DNS and DHCP fields stay zero. A
    // null address leaves every setting zero.
    memset(&record->IPSettings, 0, sizeof(record->IPSettings));
    if (address == nullptr) return;
    memcpy(record->IPSettings.IPAddress, address->IPAddress, 4);
    memcpy(record->IPSettings.SubnetMask, address->SubnetMask, 4);
}

std::vector<KIVScanAdapter> KIV_ScanAdapters(const std::vector<KIVHostLink>& links) {
    std::vector<KIVScanAdapter> adapters;
    for (const KIVHostLink& link : links) {
        // Links not judged Searched are skipped, with the judge's reason traced.
        if (KIV_JudgeLink(link) != KIVLinkVerdict::Searched) {
            odprintf("Passing over %s: %s\n", link.name.c_str(), KIV_WhyNotSearched(link));
            continue;
        }
        adapters.emplace_back();
        KIVScanAdapter& adapter = adapters.back();
        memset(&adapter.record, 0, sizeof(adapter.record));
        // Interface names are short; the cut only guards the record.
        strncpy(adapter.record.Name, link.name.c_str(), sizeof(adapter.record.Name) - 1);
        memcpy(adapter.record.MACAddress, link.mac, 6);
        // Only the link's first address is recorded. front() requires the address list to be
        // non-empty.
        KIV_SetAdapterAddress(&adapter.record, &link.addresses.front());
        adapter.link = link;
        TraceAdapter(u32(adapters.size() - 1), adapter.record);
    }
    return adapters;
}
