// SPDX-License-Identifier: MIT
// The framing of the control channel between Pellion and KIVHelper: every
// message, in either direction, opens with the same 8-byte header.
#pragma once

#include <cstddef>

#include "KIVUtils.h"

// The header of a message with `code` and `length` payload bytes, carrying
// the cookie by which each program knows the other.
KIV_MESSAGE_HEADER KIV_MessageHeader(u16 code, u16 length);

// Sends the header and `length` payload bytes (none when `payload` is null)
// on the stream socket `fd` in one call, so that a message never leaves as
// two segments. A peer that has gone makes it fail quietly, with no signal.
// True when every byte was handed to the kernel.
bool KIV_SendMessage(int fd, u16 code, u16 length, const void* payload);
