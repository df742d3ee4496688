// SPDX-License-Identifier: MIT
#include "HelperDriver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace netlab {

namespace {

using Clock = std::chrono::steady_clock;

// The result is clamped at 0 because poll treats a negative timeout as waiting forever. A passed
// deadline therefore gives an immediate check instead.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Loops over partial sends and retries on EINTR. A return of 0 counts as failure. MSG_NOSIGNAL
// turns a closed peer into an error instead of a SIGPIPE.
bool WriteAll(int fd, const void* src, size_t n) {
    const auto* p = static_cast<const uint8_t*>(src);
    while (n > 0) {
        const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// The payload length each response must carry.
int ExpectedLength(uint16_t code) {
    // Next rejects -1 (an unknown code) and any length that differs. The one-byte progress payload
    // is what Scan reads as payload[0].
    switch (code) {
    case RESPONSE_PROGRESS: return 1;
    case RESPONSE_NEW_SYSTEM: return sizeof(KIV_SYSTEM_INFORMATION);
    case RESPONSE_SCAN_COMPLETE: return 0;
    case RESPONSE_COMMAND_COMPLETE: return sizeof(KIV_COMMAND_BLOCK);
    default: return -1;
    }
}

}  // namespace

bool HelperDriver::Start(const std::string& helperPath, const Namespace& ns, std::string& error,
                         const std::string& errPath) {
    return Start(std::vector<std::string>{helperPath}, ns, error, errPath);
}

bool HelperDriver::Start(const std::vector<std::string>& command, const Namespace& ns, std::string& error,
                         const std::string& errPath) {
    // The socket is created inside the scope, so it belongs to the helper's namespace; binding and
    // listening after the scope ends still happen there.
    int listener = -1;
    {
        // The helper connects to 127.0.0.1 of its own namespace.
        NamespaceScope inside(ns);
        if (!inside.ok()) {
            error = "cannot enter namespace " + ns.name();
            return false;
        }
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (listener < 0) {
        error = "listening socket: " + std::string(strerror(errno));
        return false;
    }
    // The port stays 0, so the kernel picks a free one, and getsockname reads back the chosen port
    // into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = "listen: " + std::string(strerror(errno));
        close(listener);
        return false;
    }
    // The read end becomes the helper's standard input; the write end stays open as pipe_.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(listener);
        error = "pipe";
        return false;
    }
    int err = -1;
    // Without errPath, err stays -1, and Spawn then sends the helper's output and errors to
    // /dev/null.
    if (!errPath.empty()) err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool spawned = child_.Spawn(ns, command, fds[0], err, err);
    // The child has its own copy of the read end. pipe_ is kept even on failure so that Stop
    // closes it.
    close(fds[0]);
    if (err >= 0) close(err);
    pipe_ = fds[1];
    if (!spawned) {
        close(listener);
        // For a launcher command, the last argument is the helper.
        error = "cannot start " + command.back();
        return false;
    }
    // The port goes in the header's Length field in host byte order; the message has no payload.
    KIV_MESSAGE_HEADER port{};
    port.Cookie = KIV_MESSAGE_COOKIE;
    port.Code = PORT_INFORMATION;
    port.Length = ntohs(addr.sin_port);
    const bool written = write(pipe_, &port, sizeof port) == static_cast<ssize_t>(sizeof port);
    pollfd pf{listener, POLLIN, 0};
    if (!written || poll(&pf, 1, 10000) != 1) {
        close(listener);
        error = "the helper did not connect within 10 s";
        return false;
    }
    // Only one connection is taken, so the listener is closed right after accept.
    conn_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (conn_ < 0) {
        error = "accept: " + std::string(strerror(errno));
        return false;
    }
    const int one = 1;
    // Small request messages are sent without waiting to be batched; the result is not checked.
    setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool HelperDriver::Read(void* dst, size_t n, Clock::time_point deadline) {
    auto* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
        // Bytes left over from the last recv are served first; anything beyond n stays in in_ for
        // the next call.
        if (inPos_ < in_.size()) {
            const size_t take = std::min(n, in_.size() - inPos_);
            memcpy(p, in_.data() + inPos_, take);
            inPos_ += take;
            p += take;
            n -= take;
            continue;
        }
        pollfd pf{conn_, POLLIN, 0};
        // Recomputed on each pass, so the whole n-byte read never waits past the deadline.
        const int r = poll(&pf, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // Up to 64 KiB per recv, then in_ is trimmed to what actually arrived.
        in_.resize(1 << 16);
        const ssize_t got = recv(conn_, in_.data(), in_.size(), 0);
        // 0 means the helper closed the connection; the buffer is emptied so no stale bytes
        // remain.
        if (got <= 0) {
            in_.clear();
            inPos_ = 0;
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        in_.resize(static_cast<size_t>(got));
        inPos_ = 0;
    }
    return true;
}

bool HelperDriver::SendRaw(const void* data, size_t n) { return conn_ >= 0 && WriteAll(conn_, data, n); }

bool HelperDriver::Request(uint16_t code, const void* payload, uint16_t length) {
    KIV_MESSAGE_HEADER h{};
    h.Cookie = KIV_MESSAGE_COOKIE;
    h.Code = code;
    h.Length = length;
    // A length of 0 sends the header alone.
    return SendRaw(&h, sizeof h) && (length == 0 || SendRaw(payload, length));
}

bool HelperDriver::Next(KIV_MESSAGE_HEADER& header, std::vector<uint8_t>& payload, int timeoutMs, std::string& error) {
    // One deadline covers the header and the payload together.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!Read(&header, sizeof header, deadline)) {
        error = "no complete message header";
        return false;
    }
    if (header.Cookie != KIV_MESSAGE_COOKIE) {
        error = "wrong cookie";
        return false;
    }
    const int expected = ExpectedLength(header.Code);
    // For example, RESPONSE_COMMAND_COMPLETE must carry exactly sizeof(KIV_COMMAND_BLOCK) bytes,
    // and anything else ends the exchange.
    if (expected < 0 || header.Length != expected) {
        error = "message code " + std::to_string(header.Code) + " with length " + std::to_string(header.Length);
        return false;
    }
    payload.resize(header.Length);
    if (!Read(payload.data(), payload.size(), deadline)) {
        error = "payload cut short";
        return false;
    }
    return true;
}

bool HelperDriver::Scan(ScanResult& result, std::string& error, int timeoutMs) {
    result = ScanResult();
    const auto start = Clock::now();
    if (!Request(SCAN_ETHERNET, nullptr, 0)) {
        error = "cannot send the scan request";
        return false;
    }
    // The deadline is fixed from the start of the scan, and each Next gets only what remains of
    // it.
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    KIV_MESSAGE_HEADER h;
    std::vector<uint8_t> payload;
    for (;;) {
        if (!Next(h, payload, MsLeft(deadline), error)) return false;
        if (h.Code == RESPONSE_SCAN_COMPLETE) break;
        if (h.Code == RESPONSE_PROGRESS) {
            // Progress messages are allowed only before the first system record.
            if (!result.systems.empty()) {
                error = "progress after the first record";
                return false;
            }
            result.progress.push_back(payload[0]);
        } else if (h.Code == RESPONSE_NEW_SYSTEM) {
            if (result.systems.empty())
                result.probeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            KIV_SYSTEM_INFORMATION s;
            // Next has already made the payload exactly sizeof s bytes.
            memcpy(&s, payload.data(), sizeof s);
            result.systems.push_back(s);
        } else {
            error = "unexpected message code " + std::to_string(h.Code) + " in a scan";
            return false;
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // With no records, the probe time equals the whole scan.
    if (result.systems.empty()) result.probeSeconds = result.seconds;
    return true;
}

bool HelperDriver::Execute(KIV_COMMAND_BLOCK& block, std::string& error, int timeoutMs) {
    if (!Request(COMMAND_EXECUTE, &block, sizeof block)) {
        error = "cannot send the command";
        return false;
    }
    KIV_MESSAGE_HEADER h;
    std::vector<uint8_t> payload;
    if (!Next(h, payload, timeoutMs, error)) return false;
    if (h.Code != RESPONSE_COMMAND_COMPLETE) {
        error = "unexpected message code " + std::to_string(h.Code) + " for a command";
        return false;
    }
    // Next checked the length, so the copy fills the block exactly.
    memcpy(&block, payload.data(), sizeof block);
    return true;
}

int HelperDriver::Stop(rusage* usage, int timeoutMs) {
    // Closing the connection and the pipe gives the helper end-of-file on both. The descriptors
    // are set to -1, so a second Stop, such as the destructor's, closes nothing twice.
    if (conn_ >= 0) close(conn_);
    if (pipe_ >= 0) close(pipe_);
    conn_ = pipe_ = -1;
    if (!child_.running()) return -1;
    int status = 0;
    // On timeout the helper is killed, and -1 is returned.
    if (!child_.Wait(timeoutMs, &status, usage)) {
        child_.Kill();
        return -1;
    }
    return status;
}

}  // namespace netlab
