// SPDX-License-Identifier: MIT
#include "KIVHelperChannel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KIVHelperEthCommand.h"
#include "KIVHelperEthScan.h"
#include "KIVMessage.h"
#include "KIVStartUpWait.h"

// Set by KIVHelper_Connect as soon as the socket is created, before the connection is known to
// succeed. ReadWhole and SendResponse use it as the one channel to Pellion.
int KIVHelperAppSocket = -1;

namespace {

// A timeout is kept apart from a failure so that the caller can trace it without relying on errno.
enum class Connection { Made, Failed, TimedOut };

// Connects within the start-up wait: a listener that never accepts (its
// backlog full) would otherwise hold the helper for minutes of SYN retries,
// long after Pellion has given up. On failure errno tells why.
Connection ConnectWithinStartUpWait(int fd, const sockaddr_in& address) {
    // The flags are saved so that the blocking mode can be restored once connected. While the
    // socket is non-blocking, connect returns EINPROGRESS at once instead of waiting out the
    // kernel's own retries.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Connection::Failed;
    // A loopback connect may complete immediately. The wait is then skipped, and only the flags
    // are restored.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS) return Connection::Failed;
        struct pollfd entry = {fd, POLLOUT, 0};
        // POLLOUT reports that the attempt finished, whether it succeeded or not. SO_ERROR below
        // tells which.
        int ready = poll(&entry, 1, KIV_StartUpWaitMs());
        if (ready == 0) return Connection::TimedOut;
        if (ready < 0) return Connection::Failed;
        int error = 0;
        socklen_t size = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Connection::Failed;
        if (error != 0) {
            // The pending socket error is moved into errno, so the caller's trace shows why the
            // connect was refused.
            errno = error;
            return Connection::Failed;
        }
    }
    // The request loop relies on blocking reads that wait for whole messages.
    return fcntl(fd, F_SETFL, flags) == 0 ? Connection::Made : Connection::Failed;
}

// MSG_WAITALL blocks until `size` bytes arrive. A shorter count means the peer closed or the read
// failed, and that counts as failure, which ends the request loop.
bool ReadWhole(void* data, size_t size) { return recv(KIVHelperAppSocket, data, size, MSG_WAITALL) == ssize_t(size); }

}  // namespace

bool KIVHelper_Connect(int pipeFd) {
    // Pellion waits as long for the start-up message to be answered by a
    // connection; the helper waits no longer for either step.
    struct pollfd input = {pipeFd, POLLIN, 0};
    // A return of 0 (no message within the wait) and a negative return (poll failed) both end the
    // start-up.
    if (poll(&input, 1, KIV_StartUpWaitMs()) <= 0) {
        odprintf("KIVHelper: Timeout waiting for port information\n");
        return false;
    }
    KIV_MESSAGE_HEADER header;
    // The whole header must come in one read. End of file (0 bytes) or a partial write from
    // Pellion fails here.
    if (read(pipeFd, &header, sizeof(header)) != ssize_t(sizeof(header))) {
        odprintf("KIVHelper: Error receiving port information\n");
        return false;
    }
    if (header.Cookie != KIV_MESSAGE_COOKIE) {
        odprintf("KIVHelper: Cookie mismatch on port information\n");
        return false;
    }
    if (header.Code != PORT_INFORMATION) {
        odprintf("KIVHelper: Command mismatch on port information\n");
        return false;
    }
    KIVHelperAppSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (KIVHelperAppSocket < 0) {
        odprintf("KIVHelper: Error creating socket (%d)\n", errno);
        return false;
    }
    int on = 1;
    // The result is not checked. The option stops the TCP stack holding back small messages, such
    // as one-byte progress values, while it waits to combine them.
    setsockopt(KIVHelperAppSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    odprintf("KIVHelper: Connecting to application on port %d\n", header.Length);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    // In this message the header's Length field carries the port number, not a payload size.
    address.sin_port = htons(header.Length);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    switch (ConnectWithinStartUpWait(KIVHelperAppSocket, address)) {
    case Connection::Made: break;
    case Connection::Failed: odprintf("KIVHelper: Error connecting to application (%d)\n", errno); return false;
    case Connection::TimedOut: odprintf("KIVHelper: Timeout connecting to application\n"); return false;
    }
    odprintf("KIVHelper: Application socket %d\n", KIVHelperAppSocket);
    return true;
}

void KIVHelper_ServeRequests(int pipeFd) {
    for (;;) {
        odprintf("KIVHelper: awaiting command\n");
        // The pipe is watched only so that its end can be noticed. Any event on it, whether data,
        // hang-up or error, ends the loop, so closing the pipe's other end stops the helper.
        struct pollfd watched[2] = {{pipeFd, POLLIN, 0}, {KIVHelperAppSocket, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            odprintf("KIVHelper: Error in select\n");
            return;
        }
        if (watched[0].revents != 0) {
            odprintf("KIVHelper: Unexpected input on pipe\n");
            return;
        }
        KIV_MESSAGE_HEADER header;
        // A readable socket may mean the connection ended. The short read then returns, and that
        // is how the connection's end stops the loop.
        if (!ReadWhole(&header, sizeof(header))) return;
        if (header.Cookie != KIV_MESSAGE_COOKIE) {
            odprintf("KIVHelper: Cookie mismatch\n");
            return;
        }
        // Each request is served to completion before the next poll. The scan sends its own
        // answers through SendResponse.
        if (header.Code == SCAN_ETHERNET) {
            odprintf("KIVHelper: SCAN_ETHERNET received\n");
            DiscoverSystems_Ethernet();
        } else if (header.Code == COMMAND_EXECUTE) {
            odprintf("KIVHelper: COMMAND_EXECUTE received\n");
            KIV_COMMAND_BLOCK block;
            // The block follows the header at its fixed struct size. The header's Length is not
            // consulted.
            if (!ReadWhole(&block, sizeof(block))) return;
            ExecuteCommand_Ethernet(&block);
        } else {
            odprintf("KIVHelper: Unrecognised command %d - terminating\n", header.Code);
            return;
        }
    }
}

// The send result is dropped. A lost connection shows up in the request loop when its next read
// fails.
void SendResponse(u16 code, u16 length, const void* payload) {
    (void)KIV_SendMessage(KIVHelperAppSocket, code, length, payload);
}
