// SPDX-License-Identifier: MIT
// Hand-built frames for the emulator's tests.
#pragma once

#include <string>

#include "SimWire.h"

namespace simtest {

const vsim::Mac kHost = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
const vsim::Mac kCtrl = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00};
const vsim::Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A request from the host: link header, message header, then `options`.
inline vsim::Bytes RequestFrame(const vsim::Mac& dst, uint16_t command, uint16_t parameter,
                                const vsim::Bytes& options) {
    vsim::Bytes f(dst.begin(), dst.end());
    f.insert(f.end(), kHost.begin(), kHost.end());
    // clang-format off
    const uint8_t rest[] = {0x88, 0xB7, 0x00, 0x04, 0x02, 0x00, 0x01,  // EtherType, OUI, protocol id
                            0x15, 0xAB, 0x03, 0x01,                    // magic
                            uint8_t(command >> 8), uint8_t(command), uint8_t(parameter >> 8), uint8_t(parameter),
                            0, 0, 0, 0, 0, 0, 0, 0};  // identifier and flags
    // clang-format on
    f.insert(f.end(), rest, rest + sizeof rest);
    f.insert(f.end(), options.begin(), options.end());
    return f;
}

inline vsim::Bytes DigestOption(const vsim::Digest& d) {
    vsim::Bytes o = {0x07, 0x10};
    o.insert(o.end(), d.begin(), d.end());
    return o;
}

inline vsim::Bytes Cat(vsim::Bytes a, const vsim::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string Hex(const vsim::Bytes& b) { return vsim::HexText(b.data(), b.size()); }

}  // namespace simtest
