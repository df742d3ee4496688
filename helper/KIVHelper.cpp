// KIVHelper: the privileged helper of Pellion. It learns a loopback port from
// its standard input, connects to Pellion there, and serves scans and
// commands one at a time until the pipe or the connection ends.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KIVHelper.h"

namespace {

constexpr int kPortWaitMs = 10000;

// Reads the start-up message and connects. Returns false when the helper
// must end with status 1.
bool Connect() {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, kPortWaitMs) <= 0) {
        odprintf("KIVHelper: Timeout waiting for port information\n");
        return false;
    }
    KIV_MESSAGE_HEADER header;
    if (read(STDIN_FILENO, &header, sizeof(header)) != ssize_t(sizeof(header))) {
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
    setsockopt(KIVHelperAppSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    odprintf("KIVHelper: Connecting to application on port %d\n", header.Length);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(header.Length);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(KIVHelperAppSocket, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
        odprintf("KIVHelper: Error connecting to application (%d)\n", errno);
        return false;
    }
    odprintf("KIVHelper: Application socket %d\n", KIVHelperAppSocket);
    return true;
}

bool ReadWhole(void* data, size_t size) {
    return recv(KIVHelperAppSocket, data, size, MSG_WAITALL) == ssize_t(size);
}

// Serves requests until the pipe or the connection ends or a request is
// not understood.
void ServeRequests() {
    for (;;) {
        odprintf("KIVHelper: awaiting command\n");
        struct pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {KIVHelperAppSocket, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            odprintf("KIVHelper: Error in select\n");
            return;
        }
        if (watched[0].revents != 0) {
            odprintf("KIVHelper: Unexpected input on pipe\n");
            return;
        }
        KIV_MESSAGE_HEADER header;
        if (!ReadWhole(&header, sizeof(header))) return;
        if (header.Cookie != KIV_MESSAGE_COOKIE) {
            odprintf("KIVHelper: Cookie mismatch\n");
            return;
        }
        if (header.Code == SCAN_ETHERNET) {
            odprintf("KIVHelper: SCAN_ETHERNET received\n");
            DiscoverSystems_Ethernet();
        } else if (header.Code == COMMAND_EXECUTE) {
            odprintf("KIVHelper: COMMAND_EXECUTE received\n");
            KIV_COMMAND_BLOCK block;
            if (!ReadWhole(&block, sizeof(block))) return;
            ExecuteCommand_Ethernet(&block);
        } else {
            odprintf("KIVHelper: Unrecognised command %d - terminating\n", header.Code);
            return;
        }
    }
}

}  // namespace

int main() {
    odprintf("KIVHelper: started\n");
    if (!Connect()) return 1;
    ServeRequests();
    odprintf("KIVHelper: terminated\n");
    if (KIVHelperAppSocket >= 0) close(KIVHelperAppSocket);
    return 0;
}
