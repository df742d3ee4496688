// SPDX-License-Identifier: MIT
#include "Topologies.h"

#include <cstdio>

#include "KIVAddressText.h"

namespace netlab {

namespace {

// The low byte of n goes into the fifth octet, so Mac(1) is 02:00:00:00:01:00 and Mac(257) is the
// same address.
std::string Mac(unsigned n) {
    char text[18];
    snprintf(text, sizeof text, "02:00:00:00:%02x:00", n & 0xFF);
    return text;
}

// Each part is cut to its low byte before it is formatted.
std::string Dotted(unsigned a, unsigned b, unsigned c, unsigned d) {
    const u8 address[4] = {u8(a), u8(b), u8(c), u8(d)};
    return kiv::DottedText(address);
}

// eth0 10.1.0.1/24 to sim0, with one system at 10.1.0.10.
Topology OneLink(const std::string& name) {
    Topology t;
    t.name = name;
    t.links = {{"eth0", "sim0"}};
    t.helperIp = {{"addr", "add", "10.1.0.1/24", "dev", "eth0"}};
    t.sims = {{"sim0", OneSystem(0x100, Mac(1), "10.1.0.10")}};
    t.running = {"eth0"};
    return t;
}

// `count` links, each to a system of its own in the link's subnet.
Topology Adapters(const std::string& name, unsigned count) {
    Topology t;
    t.name = name;
    for (unsigned k = 0; k < count; ++k) {
        const std::string helperIf = "eth" + std::to_string(k), simIf = "sim" + std::to_string(k);
        t.links.push_back({helperIf, simIf});
        t.helperIp.push_back({"addr", "add", Dotted(10, 1, k, 1) + "/24", "dev", helperIf});
        t.sims.push_back({simIf, OneSystem(0x100 + k, Mac(k + 1), Dotted(10, 1, k, 10))});
        t.running.push_back(helperIf);
    }
    return t;
}

}  // namespace

// The JSON is built by concatenation; mac and currentIp are inserted without escaping and must
// hold no quotes. The mask is always /24.
std::string OneSystem(unsigned id, const std::string& mac, const std::string& currentIp) {
    return R"({"systems": [{"id": )" + std::to_string(id) + R"(, "name": "System )" + std::to_string(id) +
           R"(", "controllers": [{"mac": ")" + mac + R"(", "current_ip": {"ip": ")" + currentIp +
           R"(", "mask": "255.255.255.0"}}]}]})";
}

Topology FieldTopology(const std::string& name) {
    // A name not listed gives an empty Topology with an empty name, which BuildTopology builds as
    // nothing and reports true.
    if (name == "one-link") return OneLink(name);
    if (name == "bridge-port") {
        Topology t = OneLink(name);
        // This replaces OneLink's address, so eth0 becomes an unaddressed port. forward_delay 0
        // lets the port forward at once, and br0 is brought up after it has its port and address.
        t.helperIp = {{"link", "add", "br0", "type", "bridge", "forward_delay", "0"},
                      {"link", "set", "eth0", "master", "br0"},
                      {"addr", "add", "10.1.0.1/24", "dev", "br0"},
                      {"link", "set", "br0", "up"}};
        t.running = {"eth0", "br0"};
        return t;
    }
    if (name == "idle-bridges") {
        Topology t = OneLink(name);
        // As a container network once its last container has gone: an
        // address of its own, a fixed hardware address, no port that is up.
        for (unsigned k = 1; k <= 3; ++k) {
            const std::string bridge = "br" + std::to_string(k), port = "idle" + std::to_string(k);
            t.helperIp.push_back(
                {"link", "add", bridge, "address", "02:42:00:00:00:0" + std::to_string(k), "type", "bridge"});
            t.helperIp.push_back({"addr", "add", Dotted(172, 17 + k, 0, 1) + "/16", "dev", bridge});
            t.helperIp.push_back({"link", "add", port, "type", "veth", "peer", "name", port + "p"});
            t.helperIp.push_back({"link", "set", port, "master", bridge});
            t.helperIp.push_back({"link", "set", bridge, "up"});
        }
        // The idle bridges stay out of `running` because they never get a carrier.
        return t;
    }
    if (name == "labelled-alias") {
        Topology t = OneLink(name);
        // This adds a second address on eth0 under the label eth0:1.
        t.helperIp.push_back({"addr", "add", "10.9.0.1/24", "dev", "eth0", "label", "eth0:1"});
        return t;
    }
    if (name == "macvlan") {
        Topology t = OneLink(name);
        // This adds a macvlan device in bridge mode on top of eth0.
        t.helperIp.push_back({"link", "add", "mv0", "link", "eth0", "type", "macvlan", "mode", "bridge"});
        t.helperIp.push_back({"addr", "add", "10.9.0.1/24", "dev", "mv0"});
        t.helperIp.push_back({"link", "set", "mv0", "up"});
        t.running = {"eth0", "mv0"};
        return t;
    }
    if (name == "ten-adapters") return Adapters(name, 10);
    if (name == "forty-adapters") return Adapters(name, 40);
    if (name == "two-nics-one-wire") {
        Topology t;
        t.name = name;
        t.links = {{"eth0", "sim0"}, {"eth1", "sim1"}};
        t.helperIp = {{"addr", "add", "10.1.0.1/24", "dev", "eth0"}, {"addr", "add", "10.9.0.1/24", "dev", "eth1"}};
        // A bridge in the emulator's namespace joins sim0 and sim1, so the single emulator on
        // "wire" is reached through both host links.
        t.simIp = {{"link", "add", "wire", "type", "bridge", "forward_delay", "0"},
                   {"link", "set", "sim0", "master", "wire"},
                   {"link", "set", "sim1", "master", "wire"},
                   {"link", "set", "wire", "up"}};
        t.sims = {{"wire", OneSystem(0x100, Mac(1), "10.1.0.10")}};
        t.running = {"eth0", "eth1"};
        return t;
    }
    if (name == "unaddressed-and-down") {
        Topology t;
        t.name = name;
        t.links = {{"eth0", "sim0"}, {"eth1", "sim1"}};
        // eth0 gets no address. eth1 is addressed and then set down; AddVeth has already brought
        // it up, so the down must come later.
        t.helperIp = {{"addr", "add", "10.1.1.1/24", "dev", "eth1"}, {"link", "set", "eth1", "down"}};
        t.sims = {{"sim0", OneSystem(0x100, Mac(1), "10.1.0.10")}, {"sim1", OneSystem(0x101, Mac(2), "10.1.1.10")}};
        t.running = {"eth0"};
        return t;
    }
    return Topology{};
}

std::vector<std::string> FieldTopologyNames() {
    return {"one-link",     "bridge-port",    "idle-bridges",      "labelled-alias",      "macvlan",
            "ten-adapters", "forty-adapters", "two-nics-one-wire", "unaddressed-and-down"};
}

// Links come first because the ip commands name their interfaces, then host commands, then
// emulator-side commands, then the waits. Steps already done stay in place after a failure.
// Emulators are not started here.
bool BuildTopology(const Topology& topology, const Namespace& helperNs, const Namespace& simNs) {
    for (const Topology::Link& link : topology.links)
        if (!AddVeth(helperNs, link.helperIf, simNs, link.simIf)) return false;
    for (const std::vector<std::string>& command : topology.helperIp)
        if (!helperNs.Ip(command)) return false;
    for (const std::vector<std::string>& command : topology.simIp)
        if (!simNs.Ip(command)) return false;
    for (const std::string& interface : topology.running)
        if (!WaitRunning(helperNs, interface)) return false;
    return true;
}

}  // namespace netlab
