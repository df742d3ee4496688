// SPDX-License-Identifier: MIT
// Reading of a frame that reached the emulator: a request to one of its
// controllers, a discovery probe, or something to pass over.
#pragma once

#include <optional>

#include "SimWire.h"

namespace vsim {

using IpBlock = std::array<uint8_t, kIpBlock>;
using Digest = std::array<uint8_t, kDigest>;

struct Request {
    Mac dst{};
    Mac src{};
    uint16_t command = 0;
    uint16_t parameter = 0;
    uint32_t systemId = 0;
    uint32_t flags = 0;
    std::optional<IpBlock> ip;        // option 2
    std::optional<std::string> name;  // option 3, cut at its first zero byte
    std::optional<Digest> digest;     // option 7
    bool badOptions = false;          // an entry ran past the end, or no end byte
};

enum class FrameVerdict { Request, TooShort, BadLink, BadMagic, Reply };

// Reads the headers and, for commands, the option list. Never reads past n.
FrameVerdict ParseRequest(const uint8_t* frame, size_t n, Request& req);
const char* VerdictText(FrameVerdict v);

}  // namespace vsim
