// SPDX-License-Identifier: MIT
// Building blocks for model tests: zeroed records and short setters.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "KIVUtils.h"

namespace test {

inline KIV_SYSTEM_INFORMATION Zeroed() {
    KIV_SYSTEM_INFORMATION system;
    memset(&system, 0, sizeof system);
    return system;
}

inline void SetIP(u8 (&field)[4], std::initializer_list<int> bytes) {
    int k = 0;
    for (int b : bytes) field[k++] = u8(b);
}

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    memset(field, 0, N);
    memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// Fills a text field to the last byte, without a terminator.
template <size_t N>
void FillUnterminated(char (&field)[N], char c = 'x') {
    memset(field, c, N);
}

inline void SetMac(u8 (&mac)[6], int last) {
    const u8 bytes[6] = {0x00, 0x04, 0x02, 0x10, 0x20, u8(last)};
    memcpy(mac, bytes, 6);
}

// A controller that answered the scan through an adapter on 192.168.1.5/24.
inline void Answer(KIV_SYSTEM_INFORMATION& system, int slot, u32 id, std::initializer_list<int> ip) {
    KIV_CONTROLLER_INFORMATION& c = system.Controller[slot];
    c.SystemID = id;
    c.ControllerFlags = KIV_SOURCE_VLDP;
    SetMac(c.MACAddress, 0x30 + slot);
    SetIP(c.CurrentIP.IPAddress, ip);
    SetIP(c.CurrentIP.SubnetMask, {255, 255, 255, 0});
    SetIP(c.Adapter.IPSettings.IPAddress, {192, 168, 1, 5});
    SetIP(c.Adapter.IPSettings.SubnetMask, {255, 255, 255, 0});
    system.SystemID = id;
    system.SourceFlags |= KIV_SOURCE_VLDP;
}

}  // namespace test
