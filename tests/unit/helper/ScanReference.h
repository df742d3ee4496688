// SPDX-License-Identifier: MIT
// The scan's handling of replies done the plain way, as a careful reader
// of its rules would do it: walk the whole list for every reply, note the
// adapters each slot was heard through, then evaluate each record in turn.
// What it gives, and the warnings it traces, are what the scan must give.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "FakeWire.h"
#include "KIVHelperEthScan.h"

struct Reference {
    std::vector<KIVScanAdapter> adapters;  // as the scan probes them
    std::vector<KIV_SYSTEM_INFORMATION> list;
    // Per record and slot: the adapters its replies came through, and the
    // last of them.
    std::vector<std::set<u32>> through;
    std::vector<u32> last;
    std::string warnings;

    // One reply that passed the frame check, heard through adapters[adapter].
    void handle(Bytes frame, u32 adapter = 0);
    // The records as the scan sends them: each as its own evaluation leaves it.
    std::vector<KIV_SYSTEM_INFORMATION> sent();
};
