// SPDX-License-Identifier: MIT
// Records for the rules tests: zeroed records, settings groups written as
// byte lists, and controllers that answered the scan.
#pragma once

#include <array>
#include <cstring>
#include <string>

#include "KIVUtils.h"

namespace rulestest {

using Address = std::array<u8, 4>;

inline KIV_SYSTEM_INFORMATION Zeroed() {
    KIV_SYSTEM_INFORMATION system;
    memset(&system, 0, sizeof system);
    return system;
}

// A settings group with its addresses in the order of the fields.
inline KIV_IP_SETTINGS Settings(const Address& ip, const Address& mask, const Address& gateway,
                                const Address& primaryDns, const Address& secondaryDns, bool dhcp) {
    KIV_IP_SETTINGS s;
    memset(&s, 0, sizeof s);
    memcpy(s.IPAddress, ip.data(), 4);
    memcpy(s.SubnetMask, mask.data(), 4);
    memcpy(s.Gateway, gateway.data(), 4);
    memcpy(s.PrimaryDNS, primaryDns.data(), 4);
    memcpy(s.SecondaryDNS, secondaryDns.data(), 4);
    s.UseDHCP = dhcp ? 1 : 0;
    return s;
}

inline bool Same(const KIV_IP_SETTINGS& a, const KIV_IP_SETTINGS& b) { return memcmp(&a, &b, sizeof a) == 0; }

inline void SetMac(u8 (&mac)[6], int last) {
    const u8 bytes[6] = {0x00, 0x04, 0x02, 0x10, 0x20, u8(last)};
    memcpy(mac, bytes, 6);
}

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    memset(field, 0, N);
    memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// A controller that answered the scan in `slot` through an adapter with the
// given settings; its stored settings are left zero.
inline void Answer(KIV_SYSTEM_INFORMATION& system, int slot, u32 id, const KIV_IP_SETTINGS& current,
                   const KIV_IP_SETTINGS& adapter) {
    KIV_CONTROLLER_INFORMATION& c = system.Controller[slot];
    c.SystemID = id;
    c.ControllerFlags = KIV_SOURCE_VLDP;
    SetMac(c.MACAddress, 0x30 + slot);
    c.CurrentIP = current;
    SetText(c.Adapter.Name, "eth0");
    SetMac(c.Adapter.MACAddress, 0x90);
    c.Adapter.IPSettings = adapter;
    system.SystemID = id;
    system.SourceFlags |= KIV_SOURCE_VLDP;
}

}  // namespace rulestest
