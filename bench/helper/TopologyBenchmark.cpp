// SPDX-License-Identifier: MIT
// How KIVHelper's scan fares on the host networks administrators have
// (bridges, idle bridges, aliases, macvlan, many links, a link without an
// address): systems found, the adapter their slot recorded, their status
// flags and the scan's time, best of three. Another helper and emulator can
// be named, to set one build's figures beside another's.
//
//   bench-helper-topology [--helper PATH] [--sim PATH] [TOPOLOGY ...]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HelperDriver.h"
#include "KIVAddressText.h"
#include "SimRunner.h"
#include "Topologies.h"

namespace {

constexpr int kScans = 3;

struct Row {
    size_t found = 0;
    std::string adapter;
    unsigned flags = 0;
    double best = 0;
};

// Where the systems' first answering slots were recorded: the one adapter
// when they share it, else how many adapters they spread over.
std::string AdaptersOf(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
    std::set<std::string> seen;
    std::string first;
    for (const KIV_SYSTEM_INFORMATION& s : systems) {
        const KIV_CONTROLLER_INFORMATION& c = s.Controller[s.Controller[0].SystemID != 0 ? 0 : 1];
        const std::string where = std::string(c.Adapter.Name) + " " + kiv::DottedText(c.Adapter.IPSettings.IPAddress);
        if (first.empty()) first = where;
        seen.insert(where);
    }
    if (seen.empty()) return "-";
    return seen.size() == 1 ? first : std::to_string(seen.size()) + " adapters, one each";
}

bool Measure(const std::string& name, const std::string& helperPath, const std::string& simPath, Row& row) {
    netlab::Namespace helperNs, simNs;
    const netlab::Topology topology = netlab::FieldTopology(name);
    if (!helperNs.ok() || !simNs.ok() || topology.name.empty() || !netlab::BuildTopology(topology, helperNs, simNs)) {
        fprintf(stderr, "%s: cannot build the topology\n", name.c_str());
        return false;
    }
    std::string error;
    std::vector<std::unique_ptr<netlab::SimRunner>> sims;
    for (const netlab::Topology::Sim& sim : topology.sims) {
        sims.push_back(std::make_unique<netlab::SimRunner>());
        if (!sims.back()->Start(simPath, simNs, sim.interface, sim.config, error)) {
            fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            return false;
        }
    }
    netlab::HelperDriver helper;
    if (!helper.Start(helperPath, helperNs, error)) {
        fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    for (int i = 0; i < kScans; ++i) {
        netlab::ScanResult r;
        if (!helper.Scan(r, error, 120000)) {
            fprintf(stderr, "%s: scan: %s\n", name.c_str(), error.c_str());
            return false;
        }
        row.found = r.systems.size();
        row.adapter = AdaptersOf(r.systems);
        row.flags = 0;
        for (const KIV_SYSTEM_INFORMATION& s : r.systems) row.flags |= s.Flags;
        row.best = i == 0 ? r.seconds : std::min(row.best, r.seconds);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        fprintf(stderr, "bench-helper-topology needs root: it builds network namespaces and veth pairs\n");
        return 1;
    }
    std::string helperPath = KIV_HELPER_PATH, simPath = VLDP_SIM_PATH;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--helper") == 0 && i + 1 < argc)
            helperPath = argv[++i];
        else if (strcmp(argv[i], "--sim") == 0 && i + 1 < argc)
            simPath = argv[++i];
        else
            names.push_back(argv[i]);
    }
    if (names.empty()) names = netlab::FieldTopologyNames();
    netlab::RemoveStaleNamespaces();
    printf("KIVHelper %s, best of %d scans\n", helperPath.c_str(), kScans);
    printf("| %-22s | %7s | %-26s | %5s | %6s |\n", "topology", "systems", "adapter", "flags", "scan s");
    printf("|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(9, '-').c_str(),
           std::string(28, '-').c_str(), std::string(7, '-').c_str(), std::string(8, '-').c_str());
    int failures = 0;
    for (const std::string& name : names) {
        Row row;
        if (!Measure(name, helperPath, simPath, row)) {
            printf("| %-22s | failed |\n", name.c_str());
            ++failures;
            continue;
        }
        printf("| %-22s | %7zu | %-26s | 0x%03X | %6.3f |\n", name.c_str(), row.found, row.adapter.c_str(), row.flags,
               row.best);
        fflush(stdout);
    }
    return failures ? 1 : 0;
}
