// SPDX-License-Identifier: MIT
// The bodies of the fuzz targets. Each takes one input, runs it through the
// code it aims at, and returns false when a rule that must hold for every
// input was broken (sanitizers catch the rest). Built as libFuzzer targets
// with Clang, and replayed on their corpora as ordinary tests by both
// compilers.
#pragma once

#include <cstddef>
#include <cstdint>

// One received frame through the frame check and the parser.
bool KIVFuzzReplyFrame(const uint8_t* data, size_t size);
// A sequence of received frames through a whole scan.
bool KIVFuzzScanFrames(const uint8_t* data, size_t size);
// Control-channel bytes through the helper's request loop.
bool KIVFuzzHelperRequests(const uint8_t* data, size_t size);
// Helper answers through the client's scan and command readers.
bool KIVFuzzClientAnswers(const uint8_t* data, size_t size);
// Address text through the address reader and the names built on it.
bool KIVFuzzAddressText(const uint8_t* data, size_t size);
