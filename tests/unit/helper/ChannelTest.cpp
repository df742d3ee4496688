// SPDX-License-Identifier: MIT
// KIVHelper on its control channel: the real program, with a pipe on its
// standard input and a loopback listener in the test, as Pellion sets them
// up; and its request loop in this process, on a socketpair and a fake wire.
//
// The test runs in a network namespace of its own with only the loopback
// interface (IsolatedMain), so a scan finds no adapter and nothing leaves
// the machine even when the test runs as root. Built with AddressSanitizer,
// the program's exit status also says whether it leaked memory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FakeWire.h"
#include "IsolatedMain.h"
#include "KIVHelperChannel.h"
#include "KIVStartUpWait.h"
#include "KIVUtils.h"

namespace {

// Upper bound, in milliseconds, on each wait for the helper: for its connection in connect, for a
// message in recvWithin, and for its exit by default in exitStatus. A test that waits this long
// without the expected event fails instead of hanging.
constexpr int kGraceMs = 20000;

// Fields go in the order cookie, code, length; for PORT_INFORMATION the length field carries the
// port number, as sendPort shows, and no payload follows.
KIV_MESSAGE_HEADER Header(u32 cookie, u16 code, u16 length) { return KIV_MESSAGE_HEADER{cookie, code, length}; }

// One run of KIVHelper: its pipe, its trace output, the listener it is told
// about and the connection it makes. A start-up wait in milliseconds, when
// given, takes the place of the ten seconds the helper would wait;
// `beforeExec`, when given, runs in the child just before the helper is
// executed.
class Helper {
public:
    // Binding to port 0 on loopback lets the kernel choose a free port, and getsockname reads it
    // back into port_. A failure is only recorded, so port_ can then be 0 and the run goes on.
    explicit Helper(int startUpWaitMs = 0, void (*beforeExec)() = nullptr) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "listener: " << strerror(errno);
        port_ = ntohs(address.sin_port);

        // The child only execs: its environment is made here.
        std::vector<char*> environment;
        for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
        // With a wait of 0 the variable is left out and the helper uses its own wait. `wait` must
        // stay alive until execle, because the vector points into its buffer.
        std::string wait = "KIV_START_UP_WAIT_MS=" + std::to_string(startUpWaitMs);
        if (startUpWaitMs > 0) environment.push_back(&wait[0]);
        environment.push_back(nullptr);

        // Both pipes are close-on-exec. dup2 gives the child's stdin and stderr copies without
        // that flag, so across exec the helper keeps those two ends and loses the others.
        int input[2], trace[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(trace, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(trace[1], STDERR_FILENO);
            if (beforeExec != nullptr) beforeExec();
            // A failed exec ends the child with 127, a status that no test expects, so a wrong
            // KIVHELPER_PATH shows up as a status mismatch.
            execle(KIVHELPER_PATH, "KIVHelper", static_cast<char*>(nullptr), environment.data());
            _exit(127);
        }
        // The parent drops the child's ends. Closing pipe_ later then gives the helper end of
        // file, and reads of trace_ end once the helper's stderr is gone.
        close(input[0]);
        close(trace[1]);
        pipe_ = input[1];
        trace_ = trace[0];
        // A pidfd becomes readable when the process ends, which lets exitStatus wait with a
        // timeout through poll instead of blocking in waitpid.
        pidfd_ = int(syscall(SYS_pidfd_open, pid_, 0));
    }

    // Only a helper whose status was never collected is killed and reaped. Then each descriptor
    // still held is closed; a member that was already given up is -1 and is skipped.
    ~Helper() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {pipe_, trace_, listener_, connection_, pidfd_})
            if (fd >= 0) close(fd);
    }

    u16 port() const { return port_; }

    // ASSERT_EQ inside a void method returns only from this method. The failure is recorded, but
    // the calling test carries on.
    void write(const void* data, size_t size) { ASSERT_EQ(::write(pipe_, data, size), ssize_t(size)); }
    void closePipe() {
        close(pipe_);
        pipe_ = -1;
    }
    void sendPort(u16 port) {
        KIV_MESSAGE_HEADER header = Header(KIV_MESSAGE_COOKIE, PORT_INFORMATION, port);
        write(&header, sizeof(header));
    }

    // Starts the helper properly and takes its connection.
    bool connect() {
        // A queued connection makes the listener readable. Polling first keeps accept from
        // blocking for ever when the helper exits or never connects.
        sendPort(port_);
        struct pollfd entry = {listener_, POLLIN, 0};
        if (poll(&entry, 1, kGraceMs) != 1) return false;
        connection_ = accept(listener_, nullptr, nullptr);
        return connection_ >= 0;
    }
    // With a zero timeout this only asks whether a connection is already queued. Tests use it
    // after the helper has exited, to show that it never connected.
    bool connectionPending() {
        struct pollfd entry = {listener_, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }

    // MSG_NOSIGNAL turns a send on a closed connection into an error, instead of a SIGPIPE that
    // would end the test process.
    void send(const void* data, size_t size) {
        ASSERT_EQ(::send(connection_, data, size, MSG_NOSIGNAL), ssize_t(size));
    }
    void request(u16 code, u16 length = 0) {
        KIV_MESSAGE_HEADER header = Header(KIV_MESSAGE_COOKIE, code, length);
        send(&header, sizeof(header));
    }
    void hangUp() {
        close(connection_);
        connection_ = -1;
    }

    // The next message on the connection; false at its end.
    bool receive(KIV_MESSAGE_HEADER* header, std::string* payload) {
        // A Length of 0 completes the message with an empty payload. Otherwise exactly Length more
        // bytes must arrive within the grace time.
        if (!receiveAll(header, sizeof(*header))) return false;
        payload->assign(header->Length, '\0');
        return header->Length == 0 || receiveAll(&(*payload)[0], header->Length);
    }
    // True when the connection ends with nothing more on it.
    bool connectionEndsSilently() {
        // recv returns 0 only at an orderly end with nothing left to read. A stray byte (1) or a
        // timeout (-1) both count as not silent.
        char byte;
        return recvWithin(&byte, 1) == 0;
    }

    // Waits for the helper to end; its exit status, or -1 if it did not.
    int exitStatus(int withinMs = kGraceMs) {
        // The status is kept so that later calls, and the destructor, know the process has already
        // been reaped.
        if (status_ >= 0) return status_;
        struct pollfd entry = {pidfd_, POLLIN, 0};
        if (poll(&entry, 1, withinMs) != 1) return -1;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        // Death by a signal becomes 128 plus the signal number, so SIGKILL reads as 137 and cannot
        // be mistaken for the statuses 0 and 1 that the tests expect.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    // Everything the helper traced, once it has ended.
    std::string trace() {
        // Reads until end of file, which comes only when every holder of the write end is gone.
        // Called while the helper still runs, it blocks.
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = read(trace_, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(got));
        return text;
    }

private:
    // MSG_WAITALL makes recv gather all `size` bytes unless the connection ends or fails first, so
    // a short count means the message was cut.
    ssize_t recvWithin(void* data, size_t size) {
        struct pollfd entry = {connection_, POLLIN, 0};
        if (poll(&entry, 1, kGraceMs) != 1) return -1;
        return recv(connection_, data, size, MSG_WAITALL);
    }
    bool receiveAll(void* data, size_t size) { return recvWithin(data, size) == ssize_t(size); }

    int listener_ = -1, pipe_ = -1, trace_ = -1, connection_ = -1, pidfd_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    u16 port_ = 0;
};

// The trace is checked only when NDEBUG is not defined; otherwise both arguments go unused and
// nothing is checked.
void ExpectTraced(Helper& helper, const char* text) {
#ifndef NDEBUG
    std::string trace = helper.trace();
    EXPECT_NE(trace.find(text), std::string::npos) << trace;
#else
    (void)helper;
    (void)text;
#endif
}

// One malformed header, and the trace line the helper is expected to print for it.
struct HeaderCase {
    const char* name;
    u32 cookie;
    u16 code;
    const char* trace;
};

// Each case writes a single bad header on the pipe. The helper must exit with status 1 and leave
// no connection queued on the listener.
TEST(HelperStartUp, WrongStartUpMessageEndsItBeforeConnecting) {
    const HeaderCase cases[] = {
        {"wrong cookie", 0x12345678, PORT_INFORMATION, "KIVHelper: Cookie mismatch on port information\n"},
        {"wrong code", KIV_MESSAGE_COOKIE, SCAN_ETHERNET, "KIVHelper: Command mismatch on port information\n"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Helper helper;
        KIV_MESSAGE_HEADER header = Header(c.cookie, c.code, helper.port());
        helper.write(&header, sizeof(header));
        EXPECT_EQ(helper.exitStatus(), 1);
        EXPECT_FALSE(helper.connectionPending());
        ExpectTraced(helper, c.trace);
    }
}

// Seven bytes are less than a whole header. The pipe's end of file right after them must count as
// an error, not as a reason to keep waiting.
TEST(HelperStartUp, SevenBytesThenEndOfFile) {
    Helper helper;
    KIV_MESSAGE_HEADER header = Header(KIV_MESSAGE_COOKIE, PORT_INFORMATION, helper.port());
    helper.write(&header, 7);
    helper.closePipe();
    EXPECT_EQ(helper.exitStatus(), 1);
    ExpectTraced(helper, "KIVHelper: Error receiving port information\n");
}

// A port that was bound but never listened on has no listener behind it, so the helper's connect
// is expected to be refused.
TEST(HelperStartUp, PortWithoutListener) {
    // A port that was just free: bind, note it, close.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);

    Helper helper;
    helper.sendPort(ntohs(address.sin_port));
    EXPECT_EQ(helper.exitStatus(), 1);
    ExpectTraced(helper, "KIVHelper: Error connecting to application (");
}

// The time limits of the start-up, shortened through the setting the helper
// reads (KIVStartUpWait.h); it must end well before the installed wait.
constexpr int kShortWaitMs = 300;
// If the helper ignored the shortened setting and waited its installed time, it would not have
// exited by this point, and exitStatus would return -1.
constexpr int kWellBeforeMs = KIV_START_UP_WAIT_MS / 2;

// The clock starts before the helper is made, so the measured time also covers fork and exec. The
// exit must still come no sooner than the short wait.
TEST(HelperStartUp, NothingOnThePipeForTheStartUpWait) {
    auto begun = std::chrono::steady_clock::now();
    Helper helper(kShortWaitMs);
    EXPECT_EQ(helper.exitStatus(kWellBeforeMs), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(kShortWaitMs));
    ExpectTraced(helper, "KIVHelper: Timeout waiting for port information\n");
}

// Whether a connection to the port is made within `ms`.
bool ConnectsWithin(u16 port, int ms) {
    // The socket is non-blocking so that the attempt is bounded by `ms` instead of the kernel's
    // retries. EINPROGRESS means the handshake is pending, and SO_ERROR gives its outcome once the
    // socket turns writable.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool made = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (!made && errno == EINPROGRESS) {
        struct pollfd entry = {probe, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof(error);
        made = poll(&entry, 1, ms) == 1 && getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(probe);
    return made;
}

TEST(HelperStartUp, ListenerThatNeverAcceptsEndsItAfterTheWait) {
    // A listener with room for one waiting connection, taken: the kernel
    // drops every later SYN, so a connect would retry for minutes.
    int full = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(full, 0), 0);
    ASSERT_EQ(getsockname(full, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // This connection fills the one slot. Because it is never accepted, the queue stays full for
    // the rest of the test.
    ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Confirms that the set-up really blocks new connections before the helper is judged on it.
    ASSERT_FALSE(ConnectsWithin(ntohs(address.sin_port), 300)) << "the listener still takes connections";

    // Here the clock starts after the helper exists, so the time is measured from when the port is
    // sent.
    Helper helper(kShortWaitMs);
    auto begun = std::chrono::steady_clock::now();
    helper.sendPort(ntohs(address.sin_port));
    EXPECT_EQ(helper.exitStatus(kWellBeforeMs), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(kShortWaitMs));
    ExpectTraced(helper, "KIVHelper: Timeout connecting to application\n");
    close(queued);
    close(full);
}

// What a kernel that refuses the helper's confinement answers, played by a
// filter that this test puts on the child before it executes the helper:
// `call` fails with `error`, when its first argument is `first` if given.
struct Refusal {
    // `call` is a system call number. When onlyFirst is set, the rule matches only calls whose
    // first argument equals `first`.
    int call;
    int error;
    bool onlyFirst;
    scmp_datum_t first;
};

// The filter allows every call except those listed, and it stays in force across execle, so the
// helper runs under it. Any failure here exits the child with 126, a status different from exec's
// 127 and from the 1 that the tests expect.
void Refuse(std::initializer_list<Refusal> refusals) {
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
    if (context == nullptr) _exit(126);
    for (const Refusal& r : refusals) {
        const scmp_arg_cmp first{0, SCMP_CMP_EQ, r.first, 0};
        // The comparison is always passed, but it counts only when onlyFirst is set. With a count
        // of 0, the rule matches every call of that number.
        if (seccomp_rule_add_array(context, SCMP_ACT_ERRNO(unsigned(r.error)), r.call, r.onlyFirst ? 1 : 0, &first) !=
            0)
            _exit(126);
    }
    if (seccomp_load(context) != 0) _exit(126);
    seccomp_release(context);
}

TEST(HelperStartUp, ARefusedConfinementEndsItBeforeItConnects) {
    struct Case {
        const char* name;
        void (*refuse)();
        const char* trace;
    };
    const Case cases[] = {
        {"a capability change refused",
         [] {
             Refuse({{SCMP_SYS(capset), EPERM, false, 0}});
         },
         "KIVHelper: Unable to give up its capabilities (error 1)\n"},
        // A kernel built without seccomp answers EINVAL to the question.
        {"a kernel without seccomp",
         [] {
             // Only the PR_GET_SECCOMP query is refused; every other prctl call goes through.
             Refuse({{SCMP_SYS(prctl), EINVAL, true, PR_GET_SECCOMP}});
         },
         "KIVHelper: This kernel cannot filter system calls\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Helper helper(0, c.refuse);
        // The port is sent as usual, so the refusal is the only thing that can stop the helper
        // before it connects.
        helper.sendPort(helper.port());
        EXPECT_EQ(helper.exitStatus(), 1);
        EXPECT_FALSE(helper.connectionPending()) << "it connected unconfined";
        ExpectTraced(helper, c.trace);
    }
}

// Both ways of installing a filter, the seccomp call and prctl with PR_SET_SECCOMP, are refused.
// The test expects the helper to connect first and then end without sending anything.
TEST(HelperStartUp, AFilterThatCannotBePutInForceEndsItBeforeItServes) {
    Helper helper(0, [] {
        Refuse({{SCMP_SYS(seccomp), EPERM, false, 0}, {SCMP_SYS(prctl), EPERM, true, PR_SET_SECCOMP}});
    });
    ASSERT_TRUE(helper.connect());
    EXPECT_EQ(helper.exitStatus(), 1);
    EXPECT_TRUE(helper.connectionEndsSilently()) << "it went on without its filter";
    ExpectTraced(helper, "KIVHelper: Unable to load the system call filter (error ");
}

// Unlike the start-up errors, a bad request ends the helper with status 0, and the connection is
// closed without a reply.
TEST(HelperLoop, RequestNotUnderstoodEndsItWithoutAnswer) {
    const HeaderCase cases[] = {
        {"unknown code", KIV_MESSAGE_COOKIE, 2, "KIVHelper: Unrecognised command 2 - terminating\n"},
        {"wrong cookie", ~KIV_MESSAGE_COOKIE, SCAN_ETHERNET, "KIVHelper: Cookie mismatch\n"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Helper helper;
        ASSERT_TRUE(helper.connect());
        KIV_MESSAGE_HEADER header = Header(c.cookie, c.code, 0);
        helper.send(&header, sizeof(header));
        EXPECT_TRUE(helper.connectionEndsSilently());
        EXPECT_EQ(helper.exitStatus(), 0);
        ExpectTraced(helper, c.trace);
    }
}

// Each case hangs up in the middle of a message. The trace must show that no request ran and that
// the helper still reached "terminated".
TEST(HelperLoop, RequestCutShortEndsItWithoutRunningIt) {
    const KIV_MESSAGE_HEADER scan = Header(KIV_MESSAGE_COOKIE, SCAN_ETHERNET, 0);
    const KIV_MESSAGE_HEADER command = Header(KIV_MESSAGE_COOKIE, COMMAND_EXECUTE, sizeof(KIV_COMMAND_BLOCK));
    const struct {
        const char* name;
        const KIV_MESSAGE_HEADER* header;
        size_t headerBytes;
        size_t blockBytes;
    } cases[] = {
        {"header cut after 5 bytes", &scan, 5, 0},
        {"command header without its block", &command, sizeof(command), 0},
        {"command with half its block", &command, sizeof(command), sizeof(KIV_COMMAND_BLOCK) / 2},
        {"command with 1000 bytes of its block", &command, sizeof(command), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Helper helper;
        ASSERT_TRUE(helper.connect());
        helper.send(c.header, c.headerBytes);
        std::string block(c.blockBytes, '\x04');
        if (!block.empty()) helper.send(block.data(), block.size());
        helper.hangUp();
        EXPECT_EQ(helper.exitStatus(), 0) << "a non-zero status from a sanitized build may be a leak report";
#ifndef NDEBUG
        std::string trace = helper.trace();
        EXPECT_EQ(trace.find("Done ExecuteCommand"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("SCAN_ETHERNET received"), std::string::npos) << trace;
        EXPECT_NE(trace.find("KIVHelper: terminated\n"), std::string::npos) << trace;
#endif
    }
}

TEST(HelperLoop, PipeClosedWhileIdle) {
    Helper helper;
    ASSERT_TRUE(helper.connect());
    helper.closePipe();
    EXPECT_TRUE(helper.connectionEndsSilently());
    EXPECT_EQ(helper.exitStatus(), 0);
    ExpectTraced(helper, "KIVHelper: Unexpected input on pipe\n");
}

TEST(HelperLoop, ConnectionClosedWhileIdle) {
    Helper helper;
    ASSERT_TRUE(helper.connect());
    helper.hangUp();
    EXPECT_EQ(helper.exitStatus(), 0);
    ExpectTraced(helper, "KIVHelper: terminated\n");
}

// Both requests are sent before any answer is read, so the second waits in the socket while the
// first scan runs. Each scan must end with its own RESPONSE_SCAN_COMPLETE, and with no adapters,
// none may report a new system.
TEST(HelperLoop, ScansWithoutAdaptersCompleteOneAfterTheOther) {
    if (!KIVIsolated && geteuid() == 0) GTEST_SKIP() << "no network namespace: a scan would probe real adapters";
    Helper helper;
    ASSERT_TRUE(helper.connect());
    helper.request(SCAN_ETHERNET);
    helper.request(SCAN_ETHERNET);
    for (int scan = 0; scan < 2; ++scan) {
        KIV_MESSAGE_HEADER header;
        std::string payload;
        do {
            ASSERT_TRUE(helper.receive(&header, &payload)) << "scan " << scan;
            EXPECT_EQ(header.Cookie, KIV_MESSAGE_COOKIE);
            // Other messages before the completion are skipped, but each must still carry the
            // cookie.
            EXPECT_NE(header.Code, RESPONSE_NEW_SYSTEM);
        } while (header.Code != RESPONSE_SCAN_COMPLETE);
        EXPECT_EQ(header.Length, 0);
    }
    helper.closePipe();
    EXPECT_EQ(helper.exitStatus(), 0);
}

// Filling the block with 0x5C makes any byte the helper changed show in the memcmp. Result is the
// one field allowed to differ: it is checked for -1 and then copied back before the comparison.
TEST(HelperLoop, CommandIsAnsweredWithItsBlock) {
    Helper helper;
    ASSERT_TRUE(helper.connect());
    KIV_COMMAND_BLOCK block;
    memset(&block, 0x5C, sizeof(block));
    for (auto& c : block.System.Controller) c.ControllerFlags = 0;  // no controller answered
    block.Command = KIV_CMD_BEACON;
    helper.request(COMMAND_EXECUTE, sizeof(block));
    helper.send(&block, sizeof(block));

    KIV_MESSAGE_HEADER header;
    std::string payload;
    ASSERT_TRUE(helper.receive(&header, &payload));
    EXPECT_EQ(header.Code, RESPONSE_COMMAND_COMPLETE);
    ASSERT_EQ(payload.size(), sizeof(block));
    KIV_COMMAND_BLOCK back;
    memcpy(&back, payload.data(), sizeof(back));
    EXPECT_EQ(back.Result, -1);
    back.Result = block.Result;
    EXPECT_EQ(memcmp(&back, &block, sizeof(block)), 0);

    // And it is ready for the next request.
    helper.request(COMMAND_EXECUTE, sizeof(block));
    helper.send(&block, sizeof(block));
    ASSERT_TRUE(helper.receive(&header, &payload));
    EXPECT_EQ(header.Code, RESPONSE_COMMAND_COMPLETE);
    helper.hangUp();
    EXPECT_EQ(helper.exitStatus(), 0);
}

// The descriptors this process has open.
std::set<int> OpenDescriptors() {
    // Lists /proc/self/fd, skips "." and "..", and drops the descriptor the listing itself holds.
    // Without /proc the set is empty, and leftOpen would then report nothing.
    std::set<int> open;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return open;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') open.insert(atoi(entry->d_name));
    open.erase(dirfd(listing));
    closedir(listing);
    return open;
}

const Bytes kHostMac = {0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x01};  // where ReplyFrame sends its replies
const Bytes kControllerMac = Mac(0x30);

// One run of the request loop in this process: Pellion's ends of the pipe
// and the connection are the test's, and the link is a fake wire with one
// adapter and one controller that answers every frame.
class LoopRun {
public:
    // before_ is declared first, so it is taken before wire_ is built. Whatever the fake wire or
    // the loop opens afterwards counts as new.
    LoopRun() : before_(OpenDescriptors()) {
        int ends[2];
        if (pipe2(pipe_, O_CLOEXEC) != 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            ADD_FAILURE() << "pipe or socketpair: " << strerror(errno);
        // KIVHelperAppSocket is the global connection the loop talks on. It holds one end of the
        // socketpair, and pellion_ holds the other.
        KIVHelperAppSocket = ends[0];
        pellion_ = ends[1];
        wire_->addAdapter("eth0", kHostMac);
        Bytes reply = ReplyFrame(kControllerMac, 0x00C0FFEE, 0);
        // The callback runs while the loop is sending, so onFrame lets a case act in the middle of
        // a request, as goAway does. Every frame gets the same single reply.
        wire_->addController("eth0", [this, reply](const Bytes&) {
            if (onFrame) onFrame(*this);
            return std::vector<WireReply>{{1, reply}};
        });
    }
    // KIVHelperAppSocket is reset to -1 so that a later run never closes a descriptor number that
    // has since been reused.
    ~LoopRun() {
        wire_.reset();
        for (int fd : {pipe_[0], pipe_[1], pellion_, KIVHelperAppSocket})
            if (fd >= 0) close(fd);
        KIVHelperAppSocket = -1;
    }

    // Pellion's side.
    void send(const void* data, size_t size) { EXPECT_EQ(::send(pellion_, data, size, MSG_NOSIGNAL), ssize_t(size)); }
    void request(u16 code, u16 length = 0) {
        KIV_MESSAGE_HEADER header = Header(KIV_MESSAGE_COOKIE, code, length);
        send(&header, sizeof(header));
    }
    // A half-close: the loop sees end of file on the connection, while Pellion's side can still
    // read the answers.
    void endRequests() { shutdown(pellion_, SHUT_WR); }
    // A full close, so the loop's later answers find no reader, and serve collects nothing.
    void goAway() {
        close(pellion_);
        pellion_ = -1;
    }
    void closePipe() {
        close(pipe_[1]);
        pipe_[1] = -1;
    }
    void writePipe() { EXPECT_EQ(write(pipe_[1], "x", 1), 1); }

    // Runs the loop to its end and closes the connection after it, as the
    // program does; returns the codes of the answers Pellion received.
    std::vector<u16> serve() {
        // The loop runs on this thread until it returns, so each case must prepare its input, or
        // onFrame, before serve. Closing the loop's end afterwards lets Pellion's recv below reach
        // end of file instead of blocking.
        KIVHelper_ServeRequests(pipe_[0]);
        close(KIVHelperAppSocket);
        KIVHelperAppSocket = -1;
        std::vector<u16> codes;
        KIV_MESSAGE_HEADER header;
        // Collects answer codes until end of file or a short read. Each payload is read and thrown
        // away, so the next header starts where it should.
        while (pellion_ >= 0 && recv(pellion_, &header, sizeof(header), MSG_WAITALL) == ssize_t(sizeof(header))) {
            codes.push_back(header.Code);
            std::string payload(header.Length, '\0');
            if (header.Length != 0 && recv(pellion_, &payload[0], header.Length, MSG_WAITALL) != header.Length) break;
        }
        return codes;
    }

    // Frames sent to controllers other than the discovery probe.
    size_t requestsSent() {
        size_t requests = 0;
        for (const Bytes& frame : wire_->sent("eth0")) {
            // Messages shorter than six bytes are not counted.
            Bytes message = MessageOf(frame);
            if (message.size() >= 6 && (message[4] != 0x80 || message[5] != 0x00)) ++requests;
        }
        return requests;
    }
    int packetSocketsOpen() const { return wire_->openSockets(); }

    // Descriptors open now that were not before this run, once the fake
    // wire and every end the test holds are closed.
    std::set<int> leftOpen() {
        // The wire is reset and the test's own ends are closed first, so only descriptors the loop
        // left open remain. Each closed slot is set to -1, so the destructor will not close that
        // number again.
        wire_.reset();
        for (int* fd : {&pipe_[0], &pipe_[1], &pellion_}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        std::set<int> now = OpenDescriptors(), left;
        for (int fd : now)
            if (before_.count(fd) == 0) left.insert(fd);
        return left;
    }

    std::function<void(LoopRun&)> onFrame;

private:
    std::set<int> before_;
    int pipe_[2] = {-1, -1};
    int pellion_ = -1;
    std::unique_ptr<FakeWire> wire_ = std::make_unique<FakeWire>();
};

// A beacon addressed to the fake controller's MAC through adapter eth0 with the host's MAC. Only
// Controller[0] is filled; every other byte is zero.
KIV_COMMAND_BLOCK BeaconToTheController() {
    KIV_COMMAND_BLOCK block;
    memset(&block, 0, sizeof(block));
    block.Command = KIV_CMD_BEACON;
    KIV_CONTROLLER_INFORMATION& c = block.System.Controller[0];
    c.ControllerFlags = KIV_SOURCE_VLDP;
    memcpy(c.MACAddress, kControllerMac.data(), 6);
    strcpy(c.Adapter.Name, "eth0");
    memcpy(c.Adapter.MACAddress, kHostMac.data(), 6);
    return block;
}

// Each case plays Pellion's side before serve runs. Then the answer codes, the frames sent, the
// open packet sockets and the descriptors left over are all compared. The scan cases expect four
// progress messages, one new system and a completion.
TEST(HelperLoopInProcess, EveryEndingLeavesNoDescriptorBehind) {
    const KIV_COMMAND_BLOCK beacon = BeaconToTheController();
    const std::vector<u16> scanAnswers = {RESPONSE_PROGRESS, RESPONSE_PROGRESS,   RESPONSE_PROGRESS,
                                          RESPONSE_PROGRESS, RESPONSE_NEW_SYSTEM, RESPONSE_SCAN_COMPLETE};
    const struct {
        const char* name;
        std::function<void(LoopRun&)> pellion;
        std::vector<u16> answers;
        size_t requestsSent;
    } cases[] = {
        {"pipe closed while idle", [](LoopRun& r) { r.closePipe(); }, {}, 0},
        {"input on the pipe while idle", [](LoopRun& r) { r.writePipe(); }, {}, 0},
        {"connection ended while idle", [](LoopRun& r) { r.endRequests(); }, {}, 0},
        {"header cut after 5 bytes",
         [](LoopRun& r) {
             KIV_MESSAGE_HEADER header = Header(KIV_MESSAGE_COOKIE, SCAN_ETHERNET, 0);
             r.send(&header, 5);
             r.endRequests();
         },
         {},
         0},
        {"command header without its block",
         [](LoopRun& r) {
             r.request(COMMAND_EXECUTE, sizeof(KIV_COMMAND_BLOCK));
             r.endRequests();
         },
         {},
         0},
        {"command with half its block",
         [&](LoopRun& r) {
             r.request(COMMAND_EXECUTE, sizeof(beacon));
             r.send(&beacon, sizeof(beacon) / 2);
             r.endRequests();
         },
         {},
         0},
        {"a scan, then the connection ended",
         [](LoopRun& r) {
             r.request(SCAN_ETHERNET);
             r.endRequests();
         },
         scanAnswers, 0},
        {"a command, then the connection ended",
         [&](LoopRun& r) {
             r.request(COMMAND_EXECUTE, sizeof(beacon));
             r.send(&beacon, sizeof(beacon));
             r.endRequests();
         },
         {RESPONSE_COMMAND_COMPLETE},
         1},
        {"Pellion gone in the middle of a scan",
         [](LoopRun& r) {
             r.request(SCAN_ETHERNET);
             // onFrame is set before serve, so Pellion closes its end when the first frame reaches
             // the wire. No answers are read after that, though in the command case the request
             // frame still counts as sent.
             r.onFrame = [](LoopRun& run) { run.goAway(); };
         },
         {},
         0},
        {"Pellion gone in the middle of a command",
         [&](LoopRun& r) {
             r.request(COMMAND_EXECUTE, sizeof(beacon));
             r.send(&beacon, sizeof(beacon));
             r.onFrame = [](LoopRun& run) { run.goAway(); };
         },
         {},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRun run;
        c.pellion(run);
        EXPECT_EQ(run.serve(), c.answers);
        EXPECT_EQ(run.requestsSent(), c.requestsSent);
        // Whichever way the loop ended, every packet socket it opened on the fake wire must be
        // closed.
        EXPECT_EQ(run.packetSocketsOpen(), 0);
        EXPECT_EQ(run.leftOpen(), std::set<int>());
    }
}

}  // namespace
