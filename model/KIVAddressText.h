// SPDX-License-Identifier: MIT
// The dotted text of an IPv4 address, "192.168.1.20": the four stored bytes
// in decimal, first byte first. The records, the window, pellion-cli, the
// link report and the traces all write addresses through this one formatter,
// so that an address reads the same wherever it is shown.
#pragma once

#include <cstdio>
#include <string>

#include "KIVUtils.h"

namespace kiv {

// Room for the longest dotted text, "255.255.255.255", and its terminator.
enum : size_t { kDottedSize = 16 };

// Writes the dotted text of `address` into `text` and returns `text`.
inline const char* FormatDotted(const u8 address[4], char (&text)[kDottedSize]) {
    snprintf(text, kDottedSize, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return text;
}

inline std::string DottedText(const u8 address[4]) {
    char text[kDottedSize];
    return FormatDotted(address, text);
}

// What follows an address to give its network: "/24" for a mask of leading
// ones, "/" and the dotted mask for any other.
inline std::string PrefixText(const u8 mask[4]) {
    const u32 bits = u32(mask[0]) << 24 | u32(mask[1]) << 16 | u32(mask[2]) << 8 | mask[3];
    int length = 0;
    while (length < 32 && (bits & (0x80000000u >> length)) != 0) ++length;
    const u32 leading = length == 0 ? 0 : 0xFFFFFFFFu << (32 - length);
    return bits == leading ? "/" + std::to_string(length) : "/" + DottedText(mask);
}

}  // namespace kiv
