// SPDX-License-Identifier: MIT
// A stand-in for KIVHelper that the launch tests start through the client.
// It takes its behaviour from KIV_FAKE_HELPER_MODE:
//   connect       connect to the port it is told and answer requests with
//                 canned records (system 0x12345678) until either end closes
//   silent        read the port, never connect, wait for the pipe to close
//   foreign-first (as root) let a process of user nobody connect first; once
//                 that connection was closed by the client, connect as in
//                 "connect". If the client served the foreign connection, it
//                 gets system 0x0BAD0BAD instead.
//   descriptors   write what its descriptors 0, 1 and 2 lead to into the file
//                 KIV_FAKE_HELPER_REPORT names, then as in "connect"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "KIVUtils.h"

namespace {

const u32 kOwnSystemId = 0x12345678u;
const u32 kForeignSystemId = 0x0BAD0BADu;

bool ReadAll(int fd, void* buffer, size_t length) { return recv(fd, buffer, length, MSG_WAITALL) == ssize_t(length); }

void Send(int fd, u16 code, u16 length, const void* payload) {
    KIV_MESSAGE_HEADER header;
    header.Cookie = KIV_MESSAGE_COOKIE;
    header.Code = code;
    header.Length = length;
    send(fd, &header, sizeof(header), MSG_NOSIGNAL);
    if (length) send(fd, payload, length, MSG_NOSIGNAL);
}

int Connect(u16 port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
    return fd;
}

// Answers one request; false when the connection ended or made no sense.
bool Serve(int fd, u32 systemId) {
    KIV_MESSAGE_HEADER request;
    if (!ReadAll(fd, &request, sizeof(request)) || request.Cookie != KIV_MESSAGE_COOKIE) return false;
    if (request.Code == SCAN_ETHERNET) {
        u8 percent = 50;
        Send(fd, RESPONSE_PROGRESS, 1, &percent);
        KIV_SYSTEM_INFORMATION system;
        memset(&system, 0, sizeof(system));
        system.SystemID = systemId;
        strcpy(system.SystemName, "fake");
        Send(fd, RESPONSE_NEW_SYSTEM, sizeof(system), &system);
        Send(fd, RESPONSE_SCAN_COMPLETE, 0, nullptr);
        return true;
    }
    if (request.Code == COMMAND_EXECUTE) {
        KIV_COMMAND_BLOCK block;
        if (!ReadAll(fd, &block, sizeof(block))) return false;
        block.Result = KIV_RESULT_OK;
        block.Parameter = 0x77;
        Send(fd, RESPONSE_COMMAND_COMPLETE, sizeof(block), &block);
        return true;
    }
    return false;
}

// Serves until the connection or the pipe on standard input ends.
int ServeUntilClosed(int fd) {
    for (;;) {
        pollfd watched[2] = {{0, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) return 1;
        if (watched[0].revents) return 0;
        if (!Serve(fd, kOwnSystemId)) return 0;
    }
}

// Connects as user nobody; exits 0 when the client closed that connection
// without a word, 1 when it sent a request (and answers it as an impostor).
[[noreturn]] void ForeignPeer(u16 port) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    int fd = Connect(port);
    if (fd < 0) _exit(3);
    char byte;
    if (recv(fd, &byte, 1, MSG_PEEK) == 0) _exit(0);
    Serve(fd, kForeignSystemId);
    _exit(1);
}

// "0=<target> 1=<target> 2=<target>", "closed" for a closed one; read before
// anything is opened, which would take a closed number.
std::string StandardDescriptors() {
    std::string said;
    for (int fd = 0; fd <= 2; ++fd) {
        char target[256];
        const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
        said +=
            (fd ? " " : "") + std::to_string(fd) + "=" + (length < 0 ? "closed" : std::string(target, size_t(length)));
    }
    return said;
}

}  // namespace

int main() {
    const char* mode = getenv("KIV_FAKE_HELPER_MODE");
    std::string behaviour = mode ? mode : "connect";
    if (behaviour == "descriptors") {
        const std::string said = StandardDescriptors();
        const char* report = getenv("KIV_FAKE_HELPER_REPORT");
        const int file = report ? open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
        if (file < 0 || write(file, said.data(), said.size()) != ssize_t(said.size())) return 1;
        close(file);
    }

    KIV_MESSAGE_HEADER portInformation;
    if (read(0, &portInformation, sizeof(portInformation)) != ssize_t(sizeof(portInformation))) return 1;
    if (portInformation.Cookie != KIV_MESSAGE_COOKIE || portInformation.Code != PORT_INFORMATION) return 1;
    u16 port = portInformation.Length;

    if (behaviour == "silent") {
        char byte;
        while (read(0, &byte, 1) > 0) {}
        return 0;
    }
    if (behaviour == "foreign-first") {
        pid_t foreign = fork();
        if (foreign == 0) ForeignPeer(port);
        int status = 0;
        if (foreign < 0 || waitpid(foreign, &status, 0) != foreign) return 1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    int fd = Connect(port);
    if (fd < 0) return 1;
    int result = ServeUntilClosed(fd);
    close(fd);
    return result;
}
