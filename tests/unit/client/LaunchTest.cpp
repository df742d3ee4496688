// SPDX-License-Identifier: MIT
// The launch of KIVHelper: this test program lives in a directory of its own
// beside a fake KIVHelper (FakeKIVHelper.cpp), so the client starts that.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "KIVClientChannel.h"
#include "KIVSocketOwner.h"
#include "KIVStartUpWait.h"
#include "ScratchDirectory.h"

namespace fs = std::filesystem;

namespace {

// `/proc/self/exe` links to this running binary, so its parent is the directory it was started
// from.
std::string OwnDirectory() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

TEST(HelperPath, IsKIVHelperBesideThisProgram) {
    std::string path = GetHelperToolName();
    EXPECT_EQ(path, OwnDirectory() + "/KIVHelper");
}

// Runs a copy of the path probe placed so that its own path has the given
// length, and returns what it printed.
class LongPath : public ScratchDirectory {
protected:
    std::string PlaceProbe(size_t length, std::string* directory) {
        std::string dir = dir_;
        // Nested 150-character directories are added until at most 200 characters are left for the
        // file name. With a 20-character `dir_` and length 1012, the directory grows 20, 171, 322,
        // 473, 624, 775, 926. It then stops, because 86 is left, and the name gets 1012 - 926 - 1
        // = 85 characters.
        while (length - dir.size() > 200) {
            dir += "/" + std::string(150, 'd');
            fs::create_directory(dir);
        }
        std::string probe = dir + "/" + std::string(length - dir.size() - 1, 'p');
        // The copy is the path probe built beside this test. `owner_all` makes it executable for
        // the test's user.
        fs::copy_file(OwnDirectory() + "/client_path_probe", probe);
        fs::permissions(probe, fs::perms::owner_all);
        *directory = dir;
        return probe;
    }

    static std::string Run(const std::string& program) {
        FILE* out = popen(program.c_str(), "r");
        if (!out) return "<not run>";
        std::string printed;
        char chunk[512];
        size_t got;
        while ((got = fread(chunk, 1, sizeof(chunk), out)) > 0) printed.append(chunk, got);
        // Whatever was printed counts only if the probe exits with 0. It returns 1 when a second
        // lookup does not give back the cached pointer.
        return pclose(out) == 0 ? printed : "<failed>";
    }
};

TEST_F(LongPath, Of1012CharactersStillFindsTheHelper) {
    std::string dir;
    std::string probe = PlaceProbe(1012, &dir);
    ASSERT_EQ(probe.size(), 1012u);
    // The probe only prints the path it computes, so no helper needs to exist in that directory.
    EXPECT_EQ(Run(probe), dir + "/KIVHelper");
}

// One character more than in the previous test, and the probe prints an empty path instead of a
// directory.
TEST_F(LongPath, Of1013CharactersGivesAnEmptyPath) {
    std::string dir;
    std::string probe = PlaceProbe(1013, &dir);
    ASSERT_EQ(probe.size(), 1013u);
    EXPECT_EQ(Run(probe), "");
}

class Launch : public ::testing::Test {
protected:
    void TearDown() override {
        // Cleanup must report 1 and leave both the socket and the pipe reset. The mode variable is
        // removed so later tests see no leftover setting.
        EXPECT_EQ(KIV_Cleanup(), 1);
        EXPECT_EQ(KIVHelperToolSocket, -1);
        EXPECT_EQ(KIVHelperToolPipe, nullptr);
        unsetenv("KIV_FAKE_HELPER_MODE");
    }

    // The fake helper reads its behaviour from this variable, which it inherits when the client
    // launches it.
    static void Mode(const char* mode) { setenv("KIV_FAKE_HELPER_MODE", mode, 1); }

    // The system id of what a scan through the accepted connection finds.
    static u32 ScannedSystemId() {
        KIV_SYSTEM_INFORMATION* systems = nullptr;
        unsigned long count = 0;
        KIV_FindSystems_Ethernet(&systems, &count, nullptr, nullptr, 0, 100);
        // Any count other than one gives 0. `free` is called either way, and it also accepts the
        // null pointer that an empty scan leaves.
        u32 id = count == 1 ? systems[0].SystemID : 0;
        free(systems);
        return id;
    }
};

TEST_F(Launch, HelperThatConnectsIsAcceptedAndServes) {
    Mode("connect");
    ASSERT_TRUE(KIV_AuthorizeAdminPrivileges());
    EXPECT_GE(KIVHelperToolSocket, 0);
    EXPECT_NE(KIVHelperToolPipe, nullptr);
    EXPECT_EQ(ScannedSystemId(), 0x12345678u);

    KIV_COMMAND_BLOCK block;
    memset(&block, 0, sizeof(block));
    block.Command = KIV_CMD_BEACON;
    // Presetting NOT_SENT means that a later OK can only have come from the helper's answer.
    block.Result = KIV_RESULT_NOT_SENT;
    EXPECT_TRUE(KIV_ExecuteCommand(&block));
    EXPECT_EQ(block.Result, KIV_RESULT_OK);
    EXPECT_EQ(block.Parameter, 0x77);
}

// Ten seconds for an installed program; a test environment may ask for less,
// never for more, and only in the way of a plain decimal number.
TEST(StartUpWait, TenSecondsUnlessTheEnvironmentAsksForLess) {
    const struct {
        const char* name;
        const char* value;  // null: not set
        int ms;
    } cases[] = {
        {"not set", nullptr, 10000},
        {"shorter", "300", 300},
        {"one millisecond", "1", 1},
        {"the full wait", "10000", 10000},
        {"longer is not taken", "10001", 10000},
        {"far longer is not taken", "99999999999999999999", 10000},
        {"zero", "0", 10000},
        {"negative", "-5", 10000},
        {"empty", "", 10000},
        {"with a unit", "300ms", 10000},
        {"with a sign", "+300", 10000},
        {"with a blank before", " 300", 10000},
        {"not a number", "soon", 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null value stands for an unset variable rather than an empty one.
        if (c.value)
            setenv("KIV_START_UP_WAIT_MS", c.value, 1);
        else
            unsetenv("KIV_START_UP_WAIT_MS");
        EXPECT_EQ(KIV_StartUpWaitMs(), c.ms);
    }
    // Removing the variable restores the default for later tests. The constant is checked as the
    // installed ten seconds.
    unsetenv("KIV_START_UP_WAIT_MS");
    EXPECT_EQ(KIV_START_UP_WAIT_MS, 10000);
}

TEST_F(Launch, HelperThatNeverConnectsFailsAfterTheStartUpWait) {
    Mode("silent");
    // The wait shortened through the setting the launch reads; the full ten
    // seconds are the same code path with the installed value.
    const int waitMs = 400;
    // This must be set before the launch, because the launch reads it then.
    setenv("KIV_START_UP_WAIT_MS", std::to_string(waitMs).c_str(), 1);
    auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(KIV_AuthorizeAdminPrivileges());
    auto waited = std::chrono::steady_clock::now() - begun;
    unsetenv("KIV_START_UP_WAIT_MS");
    EXPECT_GE(waited, std::chrono::milliseconds(waitMs));
    // The upper bound is the full wait, so finishing below it shows that the shortened value was
    // used.
    EXPECT_LT(waited, std::chrono::milliseconds(KIV_START_UP_WAIT_MS)) << "the shortened wait was not taken";
    EXPECT_EQ(KIVHelperToolSocket, -1);
    // The launched process is still tracked through the pipe, and TearDown's check that cleanup
    // resets it covers its end.
    EXPECT_NE(KIVHelperToolPipe, nullptr) << "the helper is left to KIV_Cleanup";
}

TEST_F(Launch, ConnectionOfAnotherUserIsTurnedAway) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // In this mode a connection from another user arrives first. The scan still reaching the fake
    // helper's system shows that the client went on to its own helper.
    Mode("foreign-first");
    ASSERT_TRUE(KIV_AuthorizeAdminPrivileges());
    EXPECT_EQ(ScannedSystemId(), 0x12345678u) << "the client talks to the other user's process";
}

// A program started with 0, 1 and 2 closed, which did not take them itself:
// the pipe to the helper and the connection still land above them, and the
// helper finds /dev/null on its output and error, not its own first sockets.
class ClosedStandardStreams : public ScratchDirectory {};

TEST_F(ClosedStandardStreams, TheLaunchGivesTheHelperNoneClosed) {
    const std::string report = dir_ + "/descriptors";
    int result[2];
    // O_CLOEXEC keeps the write end out of the launched helper. Without it, the parent's read
    // would not see end of file until the helper also exited.
    ASSERT_EQ(0, pipe2(result, O_CLOEXEC));
    // Forking confines the closing of 0, 1 and 2 to the child, and the result pipe, made before
    // the fork, is already above 2.
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KIV_FAKE_HELPER_MODE", "descriptors", 1);
        setenv("KIV_FAKE_HELPER_REPORT", report.c_str(), 1);
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        std::string said = "not launched";
        if (KIV_AuthorizeAdminPrivileges()) {
            said = "launched";
            said += fileno(KIVHelperToolPipe) > 2 ? ", pipe above 2"
                                                  : ", pipe on " + std::to_string(fileno(KIVHelperToolPipe));
            said += KIVHelperToolSocket > 2 ? ", connection above 2"
                                            : ", connection on " + std::to_string(KIVHelperToolSocket);
        }
        KIV_Cleanup();
        (void)!write(result[1], said.data(), said.size());
        // `_exit` ends the child without running the test framework's exit handlers a second time.
        _exit(0);
    }
    // The parent closes its own write end, so the read loop ends when the child's copy closes.
    close(result[1]);
    std::string said;
    char chunk[256];
    ssize_t got;
    while ((got = read(result[0], chunk, sizeof(chunk))) > 0) said.append(chunk, size_t(got));
    close(result[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_EQ("launched, pipe above 2, connection above 2", said);

    std::ifstream file(report);
    std::string helperSaw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The helper's report must start with its standard input on a pipe and end with both outputs
    // on /dev/null.
    EXPECT_EQ(0u, helperSaw.rfind("0=pipe:", 0)) << helperSaw;
    const std::string outputs = " 1=/dev/null 2=/dev/null";
    EXPECT_TRUE(helperSaw.size() > outputs.size() &&
                helperSaw.compare(helperSaw.size() - outputs.size(), outputs.size(), outputs) == 0)
        << helperSaw;
}

TEST(SocketOwner, FindsTheUserOfTheConnectingSocket) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left 0, so the kernel picks one, and getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    sockaddr_in clientAddress{};
    length = sizeof(clientAddress);
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &length), 0);

    // Starting from a value other than the test's own uid shows that the lookup really wrote the
    // result.
    unsigned int uid = 12345;
    // Addresses and ports are passed in network byte order, as they are stored in `sockaddr_in`.
    EXPECT_TRUE(KIV_LookupSocketOwner(clientAddress.sin_addr.s_addr, clientAddress.sin_port, address.sin_addr.s_addr,
                                      address.sin_port, &uid));
    EXPECT_EQ(uid, geteuid());
    // A port pair with no socket behind it is not found.
    EXPECT_FALSE(KIV_LookupSocketOwner(clientAddress.sin_addr.s_addr, htons(1), address.sin_addr.s_addr,
                                       address.sin_port, &uid));
    close(client);
    close(listener);
}

}  // namespace
