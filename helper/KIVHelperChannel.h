// SPDX-License-Identifier: MIT
// KIVHelper's end of the control channel: the start-up message on its pipe,
// the connection to Pellion, the request loop and the answers sent on it.
#pragma once

#include "KIVUtils.h"

// The connection to Pellion; -1 until it is made.
extern int KIVHelperAppSocket;

// Reads the start-up message from `pipeFd` and connects to the loopback port
// it names, setting KIVHelperAppSocket; each step waits at most 10 seconds.
// False (traced) when the helper must end with status 1.
bool KIVHelper_Connect(int pipeFd);

// Serves requests on KIVHelperAppSocket one at a time until the pipe becomes
// readable or ends, the connection ends, or a request is not understood.
// Leaves KIVHelperAppSocket open.
void KIVHelper_ServeRequests(int pipeFd);

// Sends one message (header, then `length` payload bytes) on the connection.
// A connection that Pellion has closed makes it fail quietly, with no signal.
void SendResponse(u16 code, u16 length, const void* payload);
