// SPDX-License-Identifier: MIT
// Runs the tests in a network namespace of their own, with the loopback
// interface up: as root a plain new namespace, otherwise one inside a new
// user namespace. The namespace ends with the process.
#include "IsolatedMain.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Set once by main before any test runs; tests that need a namespace skip when it stays false.
bool KIVIsolated = false;

namespace {

// Opens without O_CREAT, so the file must already exist; a short write counts as failure just like
// an open error.
bool WriteFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

}  // namespace

bool KIVIsolate() {
    // The ids are read before unshare, because once a new user namespace exists they are unmapped
    // in it until the map files are written.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    // A plain network namespace needs privilege; failing that, a user namespace created together
    // with it grants the rights inside.
    if (unshare(CLONE_NEWNET) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        // An unprivileged process must deny setgroups before the kernel lets it write gid_map;
        // each map makes id 0 inside stand for the caller's id outside.
        WriteFile("/proc/self/setgroups", "deny");
        WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    int query = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq request;
    memset(&request, 0, sizeof(request));
    strcpy(request.ifr_name, "lo");
    // The flags are read first so that setting IFF_UP keeps whatever other flags loopback already
    // has.
    bool up = query >= 0 && ioctl(query, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ioctl(query, SIOCSIFFLAGS, &request) == 0;
    if (query >= 0) close(query);
    return up;
}

bool KIVInFreshNamespace(const std::string& links, const std::function<bool(FILE* out)>& body, std::string* output) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        // Exit codes tell the parent where the child stopped: 2 unshare, 3 the ip commands, 4
        // body, 0 success.
        if (unshare(CLONE_NEWNET) != 0) _exit(2);
        FILE* ip = popen("ip -batch - >/dev/null 2>&1", "w");
        if (ip == nullptr) _exit(3);
        fputs(links.c_str(), ip);
        if (pclose(ip) != 0) _exit(3);
        FILE* report = fdopen(out[1], "w");
        bool looked = report != nullptr && body(report);
        if (report != nullptr) fclose(report);
        _exit(looked ? 0 : 4);
    }
    // The parent closes its write end so read sees end of file once the child exits; draining the
    // pipe before waitpid keeps a child with a large report from blocking on a full pipe.
    close(out[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof(buffer))) > 0) output->append(buffer, size_t(got));
    close(out[0]);
    int status = 0;
    // If fork failed, the write end is already closed, so the read loop ends at once and this
    // returns false.
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char** argv) {
    // Isolation happens before gtest starts, so every test, including ones that never check
    // KIVIsolated, runs inside the namespace when one was made.
    KIVIsolated = KIVIsolate();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
