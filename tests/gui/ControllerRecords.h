// SPDX-License-Identifier: MIT
// Records whose controllers carry full network settings and the host adapter
// they answered through, for the tests of the settings and the commands.
#pragma once

#include <array>
#include <cstring>

#include "GuiTestSupport.h"

using Address = std::array<u8, 4>;

struct IpSpec {
    Address ip{}, mask{}, gateway{}, dns1{}, dns2{};
    bool dhcp = false;
};

inline KIV_IP_SETTINGS ToSettings(const IpSpec& spec) {
    KIV_IP_SETTINGS settings;
    memset(&settings, 0, sizeof(settings));
    memcpy(settings.IPAddress, spec.ip.data(), 4);
    memcpy(settings.SubnetMask, spec.mask.data(), 4);
    memcpy(settings.Gateway, spec.gateway.data(), 4);
    memcpy(settings.PrimaryDNS, spec.dns1.data(), 4);
    memcpy(settings.SecondaryDNS, spec.dns2.data(), 4);
    settings.UseDHCP = spec.dhcp ? 1 : 0;
    return settings;
}

// The host's adapter of every record here: 10.0.0.1/24, no gateway, no DNS.
inline IpSpec HostAdapter() {
    IpSpec adapter;
    adapter.ip = {10, 0, 0, 1};
    adapter.mask = {255, 255, 255, 0};
    return adapter;
}

// A static controller at 10.0.0.last/24 with a gateway and a DNS server.
inline IpSpec StaticAt(u8 last) {
    IpSpec spec;
    spec.ip = {10, 0, 0, last};
    spec.mask = {255, 255, 255, 0};
    spec.gateway = {10, 0, 0, 254};
    spec.dns1 = {10, 0, 0, 253};
    return spec;
}

// A controller on DHCP that got 10.0.0.last, with static settings stored.
inline IpSpec DhcpAt(u8 last) {
    IpSpec spec = StaticAt(last);
    spec.dhcp = true;
    return spec;
}

// Sets one controller as answered through the host adapter.
inline void SetController(KIV_SYSTEM_INFORMATION& system, int c, const IpSpec& current, const IpSpec& configured,
                          const IpSpec& adapter = HostAdapter()) {
    KIV_CONTROLLER_INFORMATION& controller = system.Controller[c];
    controller.SystemID = system.SystemID;
    controller.ControllerFlags = KIV_SOURCE_VLDP;
    controller.MACAddress[0] = 0x02;
    controller.MACAddress[4] = u8(system.SystemID);
    controller.MACAddress[5] = u8(c + 1);
    controller.CurrentIP = ToSettings(current);
    controller.ConfiguredIP = ToSettings(configured);
    strcpy(controller.Adapter.Name, "eth0");
    controller.Adapter.IPSettings = ToSettings(adapter);
}

// A healthy system with both controllers static at 10.0.0.10 and 10.0.0.11.
inline KIV_SYSTEM_INFORMATION DualSystem(u32 id, const char* name, u32 flags = 0) {
    SystemSpec spec;
    spec.id = id;
    spec.name = name;
    spec.flags = flags;
    spec.product = "Model 84";
    KIV_SYSTEM_INFORMATION system = MakeSystem(spec);
    SetController(system, 0, StaticAt(10), StaticAt(10));
    SetController(system, 1, StaticAt(11), StaticAt(11));
    snprintf(system.URL, sizeof(system.URL), "http://10.0.0.10");
    return system;
}
