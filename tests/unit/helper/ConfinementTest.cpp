// SPDX-License-Identifier: MIT
// What confines KIVHelper, tried in child processes so that this one stays
// free: the system-call allowlist (each forbidden call ends the child by
// SIGSYS, the calls of the request loop, scan and commands go through), the
// locked reply filter, and CAP_NET_RAW in force only inside its guard.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/capability.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "KIVHelperPrivileges.h"
#include "KIVHelperSystemCalls.h"
#include "KIVPacketPort.h"

namespace {

// Runs `body` in a child process and returns its wait status.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// Runs `call` in a child under the helper's allowlist: its wait status, or
// exit status 100 when the allowlist could not be put in force.
int UnderTheAllowlist(const std::function<void()>& call) {
    return InChild([&] {
        KIVSystemCallFilter filter;
        if (!filter.ok() || !filter.load()) return 100;
        call();
        return 0;
    });
}

std::string Described(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "wait status " + std::to_string(status);
}

int DatagramSocket() { return socket(AF_INET, SOCK_DGRAM, 0); }

#ifdef KIV_SANITIZER_RUNTIME
constexpr bool kSanitizerRuntime = true;
#else
constexpr bool kSanitizerRuntime = false;
#endif

struct ForbiddenCall {
    const char* name;
    std::function<void()> call;
    // The sanitizers' runtime needs it, and their builds allow it.
    bool allowedWithSanitizers;
};

TEST(SystemCallAllowlist, EachForbiddenCallEndsTheProcessBySigsys) {
    const ForbiddenCall cases[] = {
        {"execve", [] { execl("/bin/true", "true", static_cast<char*>(nullptr)); }, false},
        {"openat of a file for writing", [] { syscall(SYS_openat, AT_FDCWD, "/dev/null", O_WRONLY | O_CLOEXEC); },
         false},
        {"openat of a file for reading", [] { syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC); },
         true},
        {"connect to loopback",
         [] {
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_port = htons(9);
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             connect(DatagramSocket(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
         },
         false},
        {"fork", [] { fork(); }, false},
        {"ptrace", [] { ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }, false},
        {"a TCP socket", [] { socket(AF_INET, SOCK_STREAM, 0); }, false},
        {"a Unix socket", [] { socket(AF_UNIX, SOCK_DGRAM, 0); }, false},
        {"a netlink socket other than route", [] { socket(AF_NETLINK, SOCK_RAW, NETLINK_SOCK_DIAG); }, false},
        {"an ioctl other than the interface index",
         [] {
             char key = 'x';
             ioctl(STDIN_FILENO, TIOCSTI, &key);
         },
         false},
        {"a socket option below the socket level",
         [] {
             int ttl = 1;
             setsockopt(DatagramSocket(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
         },
         false},
        {"executable memory", [] { mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); },
         false},
        {"a change of user", [] { syscall(SYS_setuid, 0); }, false},
    };
    for (const ForbiddenCall& c : cases) {
        if (c.allowedWithSanitizers && kSanitizerRuntime) continue;
        SCOPED_TRACE(c.name);
        const int status = UnderTheAllowlist(c.call);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << Described(status);
    }
}

TEST(SystemCallAllowlist, TheCallsOfTheRequestLoopScanAndCommandsGoThrough) {
    const int status = UnderTheAllowlist([] {
        // The interface index, through the datagram socket.
        const int query = DatagramSocket();
        ifreq request{};
        strcpy(request.ifr_name, "lo");
        if (query < 0 || ioctl(query, SIOCGIFINDEX, &request) != 0 || fcntl(query, F_GETFL) < 0) _exit(1);
        close(query);
        // The host's links, through route netlink.
        const int links = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        socklen_t length = sizeof(local);
        if (links < 0 || bind(links, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
            getsockname(links, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            _exit(2);
        int size = 1 << 16;
        if (setsockopt(links, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) _exit(3);
        close(links);
        // Memory, the clock, a wait, the capability sets, a trace.
        void* block = malloc(1 << 20);
        free(block);
        timespec now;
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0 || poll(nullptr, 0, 0) != 0) _exit(4);
        cap_t held = cap_get_proc();
        if (held == nullptr) _exit(5);
        cap_free(held);
        if (write(STDERR_FILENO, "", 0) != 0) _exit(6);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Described(status);
}

TEST(ReplyFilter, OnceLockedItCanNeitherBeReplacedNorRemoved) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    const u8 source[6] = {0x02, 0, 0, 0, 1, 0};
    ASSERT_TRUE(KIV_AttachReplyFilter(ends[0], source));
    ASSERT_TRUE(KIV_LockReplyFilter(ends[0]));
    errno = 0;
    EXPECT_FALSE(KIV_AttachReplyFilter(ends[0], nullptr)) << "a wider filter replaced the locked one";
    EXPECT_EQ(errno, EPERM);
    int unused = 0;
    EXPECT_NE(setsockopt(ends[0], SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof(unused)), 0)
        << "the locked filter was removed";
    close(ends[0]);
    close(ends[1]);
}

// CAP_NET_RAW's place in the effective set, read from /proc.
bool RawSocketRightInForce() {
    cap_t held = cap_get_proc();
    cap_flag_value_t value = CAP_CLEAR;
    cap_get_flag(held, CAP_NET_RAW, CAP_EFFECTIVE, &value);
    cap_free(held);
    return value == CAP_SET;
}

bool PacketSocketOpens() {
    const int fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(RawSocketRight, IsInForceOnlyInsideItsGuard) {
    if (!RawSocketRightInForce()) GTEST_SKIP() << "needs CAP_NET_RAW";
    const int status = InChild([] {
        if (!KIVHelper_KeepOnlyRawSocketRight()) return 1;
        if (RawSocketRightInForce() || PacketSocketOpens()) return 2;
        {
            KIVRawSocketRight right;
            if (!RawSocketRightInForce() || !PacketSocketOpens()) return 3;
        }
        if (RawSocketRightInForce() || PacketSocketOpens()) return 4;
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << Described(status) << " (1: not kept, 2: in force at start, 3: not raised, 4: not lowered)";
    // A process that already has it in force keeps it so.
    { KIVRawSocketRight right; }
    EXPECT_TRUE(RawSocketRightInForce());
}

}  // namespace
