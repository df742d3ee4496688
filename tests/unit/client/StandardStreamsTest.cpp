// SPDX-License-Identifier: MIT
// A program started with some of descriptors 0, 1 and 2 closed: each closed
// one is taken by /dev/null, used in its stream's direction it still fails
// as a closed one does, and the next file opened gets a number above them.
// Each case runs in a child process, which closes the descriptors itself.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KIVStandardStreams.h"
#include "ScratchDirectory.h"

namespace {

// What descriptor `fd` is and whether its stream's use (read for 0, write
// for 1 and 2) works: "<target> ok", "<target> EBADF", or "closed".
std::string Describe(int fd) {
    char target[256];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
    if (length < 0) return "closed";
    char byte = 'x';
    const ssize_t used = fd == STDIN_FILENO ? read(fd, &byte, 1) : write(fd, &byte, 1);
    return std::string(target, size_t(length)) + (used >= 0 ? " ok" : errno == EBADF ? " EBADF" : " failed");
}

class StandardStreams : public ScratchDirectory {
protected:
    // Runs the function in a child in which the descriptors of `closed` are
    // closed and the others lead to a file of our own; what the child then
    // finds on 0, 1 and 2, and where a pipe opened after lands.
    std::string RunChild(const std::vector<int>& closed) {
        const std::string kept = dir_ + "/kept";
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) return "<no pipe>";
        const pid_t pid = fork();
        if (pid == 0) {
            const int file = open(kept.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) dup2(file, fd);
            for (int fd : closed) close(fd);
            std::string said = KIV_OpenClosedStandardStreams() ? "" : "failed ";
            for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
                said += std::to_string(fd) + "=" + Describe(fd) + ";";
                // A child that is started later inherits them.
                if (fcntl(fd, F_GETFD) & FD_CLOEXEC) said += " close-on-exec;";
            }
            int next[2];
            if (pipe(next) != 0)
                said += " no pipe";
            else
                said += std::min(next[0], next[1]) > STDERR_FILENO ? " next above 2"
                                                                   : " next on " + std::to_string(next[0]);
            (void)!write(report[1], said.data(), said.size());
            _exit(0);
        }
        close(report[1]);
        std::string said;
        char chunk[256];
        ssize_t got;
        while ((got = read(report[0], chunk, sizeof(chunk))) > 0) said.append(chunk, size_t(got));
        close(report[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return said;
    }
};

TEST_F(StandardStreams, EachClosedOneTakesDevNullAndOnlyThat) {
    const std::string kept = dir_ + "/kept ok";
    const struct {
        const char* name;
        std::vector<int> closed;
        std::string expected;
    } cases[] = {
        {"all three closed", {0, 1, 2}, "0=/dev/null EBADF;1=/dev/null EBADF;2=/dev/null EBADF; next above 2"},
        {"output alone", {1}, "0=" + kept + ";1=/dev/null EBADF;2=" + kept + "; next above 2"},
        {"input and error", {0, 2}, "0=/dev/null EBADF;1=" + kept + ";2=/dev/null EBADF; next above 2"},
        {"none closed", {}, "0=" + kept + ";1=" + kept + ";2=" + kept + "; next above 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, RunChild(c.closed));
    }
}

}  // namespace
