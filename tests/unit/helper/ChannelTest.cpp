// The real KIVHelper program on its control channel: a pipe on its standard
// input and a loopback listener in the test, as Pellion sets them up.
//
// The test runs in a network namespace of its own with only the loopback
// interface (IsolatedMain), so a scan finds no adapter and nothing leaves
// the machine even when the test runs as root.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IsolatedMain.h"
#include "KIVUtils.h"

namespace {

constexpr int kGraceMs = 20000;

KIV_MESSAGE_HEADER Header(u32 cookie, u16 code, u16 length) { return KIV_MESSAGE_HEADER{cookie, code, length}; }

// One run of KIVHelper: its pipe, its trace output, the listener it is told
// about and the connection it makes.
class Helper {
public:
    Helper() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "listener: " << strerror(errno);
        port_ = ntohs(address.sin_port);

        int input[2], trace[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(trace, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(trace[1], STDERR_FILENO);
            execl(KIVHELPER_PATH, "KIVHelper", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        close(trace[1]);
        pipe_ = input[1];
        trace_ = trace[0];
        pidfd_ = int(syscall(SYS_pidfd_open, pid_, 0));
    }

    ~Helper() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {pipe_, trace_, listener_, connection_, pidfd_})
            if (fd >= 0) close(fd);
    }

    u16 port() const { return port_; }

    void write(const void* data, size_t size) {
        ASSERT_EQ(::write(pipe_, data, size), ssize_t(size));
    }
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
        sendPort(port_);
        struct pollfd entry = {listener_, POLLIN, 0};
        if (poll(&entry, 1, kGraceMs) != 1) return false;
        connection_ = accept(listener_, nullptr, nullptr);
        return connection_ >= 0;
    }
    bool connectionPending() {
        struct pollfd entry = {listener_, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }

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
        if (!receiveAll(header, sizeof(*header))) return false;
        payload->assign(header->Length, '\0');
        return header->Length == 0 || receiveAll(&(*payload)[0], header->Length);
    }
    // True when the connection ends with nothing more on it.
    bool connectionEndsSilently() {
        char byte;
        return recvWithin(&byte, 1) == 0;
    }

    // Waits for the helper to end; its exit status, or -1 if it did not.
    int exitStatus(int withinMs = kGraceMs) {
        if (status_ >= 0) return status_;
        struct pollfd entry = {pidfd_, POLLIN, 0};
        if (poll(&entry, 1, withinMs) != 1) return -1;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    // Everything the helper traced, once it has ended.
    std::string trace() {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = read(trace_, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(got));
        return text;
    }

private:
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

void ExpectTraced(Helper& helper, const char* text) {
#ifndef NDEBUG
    std::string trace = helper.trace();
    EXPECT_NE(trace.find(text), std::string::npos) << trace;
#else
    (void)helper;
    (void)text;
#endif
}

struct HeaderCase {
    const char* name;
    u32 cookie;
    u16 code;
    const char* trace;
};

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

TEST(HelperStartUp, SevenBytesThenEndOfFile) {
    Helper helper;
    KIV_MESSAGE_HEADER header = Header(KIV_MESSAGE_COOKIE, PORT_INFORMATION, helper.port());
    helper.write(&header, 7);
    helper.closePipe();
    EXPECT_EQ(helper.exitStatus(), 1);
    ExpectTraced(helper, "KIVHelper: Error receiving port information\n");
}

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

TEST(HelperStartUp, NothingOnThePipeForTenSeconds) {
    Helper helper;
    EXPECT_EQ(helper.exitStatus(), 1);
    ExpectTraced(helper, "KIVHelper: Timeout waiting for port information\n");
}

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

TEST(HelperLoop, CommandCutShortIsNotRun) {
    Helper helper;
    ASSERT_TRUE(helper.connect());
    helper.request(COMMAND_EXECUTE, sizeof(KIV_COMMAND_BLOCK));
    std::string part(1000, '\x04');
    helper.send(part.data(), part.size());
    helper.hangUp();
    EXPECT_EQ(helper.exitStatus(), 0);
    std::string trace = helper.trace();
#ifndef NDEBUG
    EXPECT_EQ(trace.find("Done ExecuteCommand"), std::string::npos) << trace;
#endif
}

TEST(HelperLoop, HeaderCutShortEndsIt) {
    Helper helper;
    ASSERT_TRUE(helper.connect());
    KIV_MESSAGE_HEADER header = Header(KIV_MESSAGE_COOKIE, SCAN_ETHERNET, 0);
    helper.send(&header, 5);
    helper.hangUp();
    EXPECT_EQ(helper.exitStatus(), 0);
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
            EXPECT_NE(header.Code, RESPONSE_NEW_SYSTEM);
        } while (header.Code != RESPONSE_SCAN_COMPLETE);
        EXPECT_EQ(header.Length, 0);
    }
    helper.closePipe();
    EXPECT_EQ(helper.exitStatus(), 0);
}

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

}  // namespace
