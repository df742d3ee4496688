// SPDX-License-Identifier: MIT
// The answer to SCAN_ETHERNET.
#pragma once

#include <vector>

#include "KIVHostLinks.h"
#include "KIVUtils.h"

// One whole scan of every adapter: progress, then a record per system found,
// ending with RESPONSE_SCAN_COMPLETE, all sent through SendResponse.
void DiscoverSystems_Ethernet();

// A link that a scan probes, with the record its controllers are given.
struct KIVScanAdapter {
    KIV_ADAPTER_INFORMATION record;  // name, hardware address, first IPv4 address
    KIVHostLink link;
};

// The links a scan probes, in the host's order: those KIV_JudgeLink lets
// through, each once.
std::vector<KIVScanAdapter> KIV_ScanAdapters(const std::vector<KIVHostLink>& links);

// Puts `address` (or none, when null) into the record's IP settings, with
// the gateway and DNS servers empty.
void KIV_SetAdapterAddress(KIV_ADAPTER_INFORMATION* record, const KIVLinkAddress* address);
