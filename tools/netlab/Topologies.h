// SPDX-License-Identifier: MIT
// The host networks administrators really have, built in a pair of
// namespaces: the helper's host on one side, emulated storage systems on
// the other. The network tests assert what a scan finds in each; the
// topology benchmark times the scan in each.
#pragma once

#include <string>
#include <vector>

#include "NetLab.h"

namespace netlab {

struct Topology {
    struct Link {
        std::string helperIf, simIf;
    };
    struct Sim {
        std::string interface;  // in the emulator's namespace
        std::string config;     // vldp-sim's JSON
    };
    std::string name;
    std::vector<Link> links;                         // veth pairs, both ends up
    std::vector<std::vector<std::string>> helperIp;  // then these `ip` commands on the host
    std::vector<std::vector<std::string>> simIp;     // and these beside the systems
    std::vector<Sim> sims;
    std::vector<std::string> running;  // host links that must carry frames before a scan
};

// One single-controller system: id, hardware address and current address
// (a /24), named "System <id>".
std::string OneSystem(unsigned id, const std::string& mac, const std::string& currentIp);

// The topologies by name:
//   "one-link"          eth0 10.1.0.1/24 to one system at 10.1.0.10
//   "bridge-port"       the host's address on bridge br0, whose port eth0 leads to the system
//   "idle-bridges"      one-link, and three bridges with addresses whose only port is down
//   "labelled-alias"    one-link, and 10.9.0.1/24 on eth0 with the label eth0:1
//   "macvlan"           one-link, and macvlan mv0 on eth0 with 10.9.0.1/24
//   "ten-adapters", "forty-adapters"
//                       ethK 10.1.K.1/24 to a system of its own at 10.1.K.10
//   "two-nics-one-wire" eth0 10.9.0.1/24 and eth1 10.1.0.1/24 both on one segment
//                       (a bridge beside the systems) with a system at 10.1.0.10
//   "unaddressed-and-down"
//                       eth0 without an address and eth1 (10.1.1.1/24) down, each to a system
Topology FieldTopology(const std::string& name);
std::vector<std::string> FieldTopologyNames();

// Makes the links, runs the commands and waits for the links that must
// run; false at the first step that fails.
bool BuildTopology(const Topology& topology, const Namespace& helperNs, const Namespace& simNs);

}  // namespace netlab
