// SPDX-License-Identifier: MIT
// Reads one reply to the discovery probe into a system record.
#pragma once

#include <cstddef>

#include "KIVUtils.h"

// `packet` is the message after the 19-byte link header and `length` the
// number of its bytes that arrived. Fills the answering slot's controller
// block and the system-wide identifier and texts; never reads past `length`.
// Faults in the option list are traced, and what was read before stays.
void ParseVLDPBuffer(const u8* packet, size_t length, KIV_SYSTEM_INFORMATION* system);
