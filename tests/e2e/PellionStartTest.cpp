// SPDX-License-Identifier: MIT
// How the real Pellion program starts: --help and --version answered on a
// host without a display, from a copy with no helper beside it, and the
// standard descriptors of a program started with all three closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2eLab.h"
#include "E2eSystems.h"
#include "PellionVersion.h"
#include "XDesktop.h"

namespace {

// What a descriptor of process `pid` leads to, as /proc shows it.
std::string Target(pid_t pid, int fd) {
    char target[256];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof(target));
    return length < 0 ? "closed" : std::string(target, size_t(length));
}

// A copy of the program alone in a directory: were the helper judged, it
// would be missing, and the program would say so and end with 255. Nothing
// names a display.
class PellionWithoutADisplay : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, netlab::Run({"cp", PELLION_PATH, program_})); }

    // The program run with `arguments` and `redirection` (a shell's); its
    // exit status, with what it wrote to the descriptors not redirected.
    int Run(const std::vector<std::string>& arguments, const std::string& redirection, std::string* output) const {
        std::vector<std::string> argv = {"/usr/bin/env",    "-u",      "DISPLAY", "-u",
                                         "WAYLAND_DISPLAY", "/bin/sh", "-c",      "exec \"$0\" \"$@\" " + redirection,
                                         program_};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return netlab::Run(argv, output);
    }

    netlab::TempDir dir_;
    const std::string program_ = dir_.File("Pellion");
};

TEST_F(PellionWithoutADisplay, AnswersHelpAndVersionOnStandardOutput) {
    const std::string usage =
        "Usage: Pellion [-h] [--verbose] [--version]\n"
        "  -h, --help\tshow this help message\n"
        "  --verbose \tgenerate verbose log messages\n"
        "  --version \tprint the program's version\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string printed;
    } cases[] = {
        {"version", {"--version"}, std::string("Pellion ") + PELLION_VERSION + "\n"},
        {"help", {"--help"}, usage},
        {"help, short", {"-h"}, usage},
        {"help after a toolkit option", {"--display=:99", "--help"}, usage},
        {"version after another option", {"--verbose", "--version"}, std::string("Pellion ") + PELLION_VERSION + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(0, Run(c.arguments, "2>/dev/null", &output));
        EXPECT_EQ(c.printed, output) << "on standard output";
        EXPECT_EQ(0, Run(c.arguments, ">/dev/null", &output));
        EXPECT_EQ("", output) << "on standard error";
    }
}

// Text that never reached its reader is an error, as for any tool whose
// output a script reads.
TEST_F(PellionWithoutADisplay, AFullOutputDeviceIsAWriteError) {
    for (const char* option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        std::string output;
        EXPECT_EQ(1, Run({option}, ">/dev/full", &output));
        EXPECT_EQ("Pellion: write error: No space left on device\n", output);
    }
}

// The program started with 0, 1 and 2 closed: they hold /dev/null once the
// window shows, so its display connection, its helper's pipe and whatever it
// opened went elsewhere; its helper inherits them so too.
class PellionWithClosedStandardDescriptors : public testing::Test {
protected:
    void SetUp() override {
        const std::string skip = E2eLab::SkipReason();
        if (!skip.empty()) GTEST_SKIP() << skip;
        setenv("NO_AT_BRIDGE", "1", 1);
        std::string error;
        ASSERT_TRUE(lab_.Start(error)) << error;
    }

    void TearDown() override { pellion_.Kill(); }

    E2eLab lab_;
    netlab::Child pellion_;
};

TEST_F(PellionWithClosedStandardDescriptors, FindsDevNullOnThem) {
    ASSERT_TRUE(pellion_.Spawn(lab_.desktop(), {"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-", PELLION_PATH}));
    const pid_t pid = pellion_.pid();
    ASSERT_FALSE(xdesk::WaitForWindow(pid, kMainTitle, 20000).empty()) << "the window did not appear";
    std::vector<pid_t> helpers;
    ASSERT_TRUE(PollUntil([&] { return (helpers = HelperProcesses(pid)).size() == 1; }, 10000)) << "no KIVHelper";
    for (int fd = 0; fd <= 2; ++fd) {
        SCOPED_TRACE(fd);
        EXPECT_EQ("/dev/null", Target(pid, fd)) << "Pellion";
        if (fd > 0) {
            EXPECT_EQ("/dev/null", Target(helpers[0], fd)) << "KIVHelper";
        }
    }
    EXPECT_EQ(0u, Target(helpers[0], 0).rfind("pipe:", 0)) << "KIVHelper reads its port from a pipe";
}

}  // namespace
