// SPDX-License-Identifier: MIT
// Internals of the helper client shared by its source files and its tests:
// the module state, the one sender and the bounded reads on the control
// channel.
#pragma once

#include <cstddef>
#include <cstdio>

#include "KIVClient.h"

// Closes a descriptor when it goes out of scope.
struct KIV_Descriptor {
    explicit KIV_Descriptor(int descriptor) : fd(descriptor) {}
    ~KIV_Descriptor();
    KIV_Descriptor(const KIV_Descriptor&) = delete;
    KIV_Descriptor& operator=(const KIV_Descriptor&) = delete;
    int fd;
};

// The connected control-channel socket; -1 while there is none.
extern int KIVHelperToolSocket;
// Write end of the pipe to the helper's standard input; null while none.
extern FILE* KIVHelperToolPipe;

// A helper that stops talking in the middle of a request must not hold the
// worker forever. The helper answers within seconds (a scan sends a message
// at least every pass of about 200 ms; a command takes a few seconds at
// most), so one minute of silence means it is stuck.
enum { KIV_HELPER_RECEIVE_TIMEOUT_SECONDS = 60 };

// Limits every later read on the socket to the given number of seconds.
void KIV_SetReceiveTimeout(int socket, int seconds);

// Sends one message on the control channel: the header, then `length` bytes
// of payload. A failed send shows up in the following read of the answer.
// Always 1.
int SendCommand(u16 code, u16 length, void* payload);

// Reads exactly length bytes from the control channel. Returns the number of
// bytes that arrived: length on success, fewer when the connection ended, an
// error occurred or the helper went silent (-1 when nothing arrived and the
// read failed). A silent helper leaves the stream out of step, so the
// connection is shut down and every later read fails at once.
long KIV_ReadChannel(void* buffer, size_t length);

// What reading the header of the helper's next message found.
enum class KIVResponseHeader { Read, ConnectionEnded, ForeignCookie };

// Reads the header of the helper's next message and checks its cookie; the
// caller judges the code and reads the payload. A header that did not arrive
// whole is traced here.
KIVResponseHeader KIV_ReadResponseHeader(KIV_MESSAGE_HEADER* header);
