// SPDX-License-Identifier: MIT
// Module state, sending and bounded reading on the control channel.
#include "KIVClientChannel.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "KIVMessage.h"

int KIVHelperToolSocket = -1;
FILE* KIVHelperToolPipe = nullptr;

KIV_Descriptor::~KIV_Descriptor() {
    if (fd >= 0) close(fd);
}

bool KIV_Init() { return true; }

int KIV_Cleanup() {
    if (KIVHelperToolSocket >= 0) {
        close(KIVHelperToolSocket);
        KIVHelperToolSocket = -1;
    }
    if (KIVHelperToolPipe) {
        pclose(KIVHelperToolPipe);
        KIVHelperToolPipe = nullptr;
    }
    return 1;
}

int SendCommand(u16 code, u16 length, void* payload) {
    // A failed send shows up in the following read of the answer.
    (void)KIV_SendMessage(KIVHelperToolSocket, code, length, payload);
    return 1;
}

void KIV_SetReceiveTimeout(int socket, int seconds) {
    timeval timeout{};
    timeout.tv_sec = seconds;
    (void)setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

namespace {

// When a read that began now has to be over, by the socket's receive timeout;
// none when the socket has no timeout.
bool ReadDeadline(std::chrono::steady_clock::time_point* deadline) {
    timeval timeout{};
    socklen_t size = sizeof(timeout);
    if (getsockopt(KIVHelperToolSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, &size) != 0) return false;
    if (timeout.tv_sec == 0 && timeout.tv_usec == 0) return false;
    *deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout.tv_sec) +
                std::chrono::microseconds(timeout.tv_usec);
    return true;
}

}  // namespace

long KIV_ReadChannel(void* buffer, size_t length) {
    auto* bytes = static_cast<u8*>(buffer);
    std::chrono::steady_clock::time_point deadline;
    bool bounded = ReadDeadline(&deadline);
    size_t total = 0;
    while (total < length) {
        ssize_t got = recv(KIVHelperToolSocket, bytes + total, length - total, MSG_WAITALL);
        bool stalled = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (got > 0) {
            total += size_t(got);
            // A helper that trickles bytes is as stuck as a silent one.
            stalled = total < length && bounded && std::chrono::steady_clock::now() >= deadline;
            if (!stalled) continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (stalled) {
            odprintf("Helper silent for too long; closing its connection.\n");
            shutdown(KIVHelperToolSocket, SHUT_RDWR);
        }
        if (got < 0 && total == 0) return -1;
        break;
    }
    return long(total);
}

KIVResponseHeader KIV_ReadResponseHeader(KIV_MESSAGE_HEADER* header) {
    if (KIV_ReadChannel(header, sizeof(*header)) != long(sizeof(*header))) {
        odprintf("Helper connection terminated.\n");
        return KIVResponseHeader::ConnectionEnded;
    }
    return header->Cookie == KIV_MESSAGE_COOKIE ? KIVResponseHeader::Read : KIVResponseHeader::ForeignCookie;
}
