// SPDX-License-Identifier: MIT
// Packet sockets on one adapter, and one request/reply exchange with one
// controller.
#pragma once

#include "KIVUtils.h"
#include "VLDP_Frame.h"

// Opens a non-blocking packet socket on the named adapter, hearing only
// the replies of `source` when it is given; -1 on failure.
int KIV_OpenNonBlocking(const char* name, const u8* source = nullptr);

// Opens a non-blocking packet socket on the named adapter (hearing only
// `source` when it is given) with its receive buffer. Returns the
// descriptor, *size 1000 and *buffer a new buffer of that size; or -1 with
// *buffer null.
int OpenBPF(const char* name, unsigned* size, u8** buffer, const u8* source = nullptr);

// Closes the socket (when >= 0), releases *buffer and sets it to null.
// Always -1.
int CloseBPF(int fd, u8** buffer);

// Sends the request to the controller's hardware address through the adapter
// on which it answered, up to 3 times 200 ms apart. True when a valid reply
// from that controller arrived (for a password check: one that accepts it).
bool SendPacket_Ethernet(const KIV_CONTROLLER_INFORMATION* controller, const VLDP_PACKET* packet, u32 length);

// What a receive loop does with one frame.
enum class KIVFrameVerdict { KeepWaiting, Stop };
typedef KIVFrameVerdict (*KIV_FRAME_HANDLER)(void* context, u8* frame, size_t length);

// Receives frames on `fd` until `periodMs` have passed since `startMs`,
// handing each to `onFrame` (in `buffer` or in room of the same `size`
// beside it, which the handler may change); stops early when it says Stop.
// Frames are read in batches: those read together with the one that
// stopped the loop are dropped, and a batch read as the period ends is
// still handed on. A failed wait, or a failed read (traced as "`readName`
// failed with error N"), ends the loop. Returns true when onFrame stopped it.
bool KIV_ReceiveFrames(int fd, u8* buffer, unsigned size, int64_t startMs, int periodMs, const char* readName,
                       KIV_FRAME_HANDLER onFrame, void* context);
