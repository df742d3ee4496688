// SPDX-License-Identifier: MIT
// The few calls through which the helper reaches the link layer and the
// clock. The program uses the system's; a test puts in its own (one end of a
// socketpair per adapter, a clock it advances) so that the scan and the
// command exchanges run without privileges and without real waits.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

#include "KIVHostLinks.h"
#include "KIVUtils.h"

struct KIVPacketPort {
    // A socket bound to the named adapter and to EtherType 0x88B7 that sends
    // and receives whole frames, link header included, and receives only
    // the replies of `source` when it is given; -1 on failure.
    int (*OpenSocket)(const char* name, const u8* source);
    // Waits, as poll(2), until one of the `count` sockets is readable or
    // in error: >0 ready (revents set), 0 when `timeoutMs` ran out, <0 when
    // the wait failed (errno tells why).
    int (*Poll)(struct pollfd* fds, unsigned count, int timeoutMs);
    // Milliseconds of a clock that measures elapsed time.
    int64_t (*NowMs)();
    // The host's links (KIV_ListHostLinks); false when they cannot be read.
    bool (*ListLinks)(std::vector<KIVHostLink>* links);
};

extern KIVPacketPort packetPort;

// Has the kernel pass `fd` only the frames that the reply check could
// accept (VLDP_CheckFrame): at least 35 bytes, EtherType, OUI, protocol
// identifier, Magic and Command 0, and, when `source` is given, that source
// address. Everything else is dropped before it costs a wake-up. Replaces a
// filter attached before. False (errno set) when the kernel refused it.
bool KIV_AttachReplyFilter(int fd, const u8* source);

// Locks the filter of `fd` (whether one is attached or not): from now on it
// can be neither replaced nor removed. False (errno set) when refused.
bool KIV_LockReplyFilter(int fd);

// The system's implementations, which packetPort holds at start.
int KIV_OpenPacketSocket(const char* name, const u8* source);
int KIV_Poll(struct pollfd* fds, unsigned count, int timeoutMs);
int64_t KIV_NowMs();
