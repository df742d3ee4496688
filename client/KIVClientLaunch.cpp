// SPDX-License-Identifier: MIT
// Starting KIVHelper and accepting its connection on a loopback port.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "KIVClientChannel.h"
#include "KIVMessage.h"
#include "KIVShellWord.h"
#include "KIVSocketOwner.h"
#include "KIVStandardStreams.h"
#include "KIVStartUpWait.h"

namespace {

const size_t kLinkTargetRoom = 1013;

// Writes to the pipe without raising SIGPIPE when the helper has already
// gone: the signal is blocked for this thread and a pending one consumed.
void WriteWithoutSigpipe(int fd, const void* data, size_t length) {
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EPIPE && !wasPending) {
        const timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Whether the connection's other end belongs to this program's own user; any
// local user could otherwise take the helper's place on the loopback port.
bool PeerIsOwnUser(int connection, const sockaddr_in& peer) {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (getsockname(connection, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    unsigned int owner = 0;
    if (!KIV_LookupSocketOwner(peer.sin_addr.s_addr, peer.sin_port, local.sin_addr.s_addr, local.sin_port, &owner))
        return false;
    return owner == geteuid();
}

// Accepts the helper's connection within the start-up wait, turning away any
// connection of another user; -1 when none arrived or accepting failed.
int AcceptHelper(int listener) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KIV_StartUpWaitMs());
    for (;;) {
        // Rounded up, and a poll that ends early waits again: the helper
        // gets the whole wait, never a millisecond less.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{listener, POLLIN, 0};
        int ready = left.count() > 0 ? poll(&waiting, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && std::chrono::steady_clock::now() < deadline) continue;
        if (ready <= 0) {
            odprintf("Timeout waiting for helper to connect\n");
            return -1;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        int connection = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (connection < 0) {
            odprintf("Error %d connecting helper\n", errno);
            return -1;
        }
        if (PeerIsOwnUser(connection, peer)) return connection;
        odprintf("Refused connection from port %u: not this user's helper\n", unsigned(ntohs(peer.sin_port)));
        close(connection);
    }
}

}  // namespace

const char* GetHelperToolName() {
    static char toolPath[1024];
    if (toolPath[0]) return toolPath;

    char link[64];
    snprintf(link, sizeof(link), "/proc/%i/exe", int(getpid()));
    ssize_t length = readlink(link, toolPath, kLinkTargetRoom);
    if (length < 0) {
        toolPath[0] = '\0';
        return toolPath;
    }
    if (size_t(length) >= kLinkTargetRoom) {
        errno = ERANGE;
        toolPath[0] = '\0';
        return toolPath;
    }
    toolPath[length] = '\0';
    char* slash = strrchr(toolPath, '/');
    if (!slash) return toolPath;
    // At most 1012 characters before it, so the name and its zero fit.
    strcpy(slash + 1, "KIVHelper");
    odprintf("KIV Helper Path: %s\n", toolPath);
    return toolPath;
}

bool KIV_AuthorizeAdminPrivileges() {
    // The helper inherits standard output and error: closed, they would be
    // taken by its first sockets, and its messages written into them.
    if (!KIV_OpenClosedStandardStreams()) {
        odprintf("Unable to open /dev/null for the helper's standard streams (error %d).\n", errno);
        return false;
    }
    // Close-on-exec keeps the pipe out of programs this one starts later, so
    // the helper sees its end when this program closes it.
    // popen hands its command to the shell: a directory with blanks or shell
    // characters in its name must still name the program.
    KIVHelperToolPipe = popen(KIV_ShellWord(GetHelperToolName()).c_str(), "we");
    if (!KIVHelperToolPipe) {
        odprintf("Unable to launch helper tool (error %d).\n", errno);
        return false;
    }

    KIV_Descriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd < 0) {
        odprintf("Unable to open listening socket\n");
        return false;
    }
    int one = 1;
    (void)setsockopt(listener.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        odprintf("Unable to bind incoming socket, err=%d\n", errno);
        return false;
    }
    socklen_t length = sizeof(address);
    if (getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        odprintf("Unable to get socket name, err=%d\n", errno);
        return false;
    }
    if (listen(listener.fd, 1) != 0) {
        odprintf("Unable to listen on socket, err=%d\n", errno);
        return false;
    }
    u16 port = ntohs(address.sin_port);
    odprintf("Listening on port %u\n", unsigned(port));

    KIV_MESSAGE_HEADER portInformation = KIV_MessageHeader(PORT_INFORMATION, port);
    WriteWithoutSigpipe(fileno(KIVHelperToolPipe), &portInformation, sizeof(portInformation));

    int connection = AcceptHelper(listener.fd);
    if (connection < 0) return false;
    KIV_SetReceiveTimeout(connection, KIV_HELPER_RECEIVE_TIMEOUT_SECONDS);
    KIVHelperToolSocket = connection;
    odprintf("Connected to helper on socket %d\n", connection);
    return true;
}
