// SPDX-License-Identifier: MIT
// Drives KIVHelper over its control channel the way the desktop program
// does: the port on its standard input, then requests on a loopback
// connection that the driver accepts inside the helper's namespace.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "KIVUtils.h"
#include "NetLab.h"

namespace netlab {

struct ScanResult {
    std::vector<int> progress;
    std::vector<KIV_SYSTEM_INFORMATION> systems;
    double seconds = 0;       // from the request to the end-of-scan message
    double probeSeconds = 0;  // from the request to the first record (or the end)
};

class HelperDriver {
public:
    HelperDriver() = default;
    ~HelperDriver() { Stop(); }
    HelperDriver(const HelperDriver&) = delete;
    HelperDriver& operator=(const HelperDriver&) = delete;

    // Starts the helper in `ns` and waits up to 10 s for its connection.
    // Its standard error goes to `errPath` when given.
    bool Start(const std::string& helperPath, const Namespace& ns, std::string& error, const std::string& errPath = "");
    // The same with the helper started by `command` (a launcher such as
    // setpriv that ends by executing the helper in the same process).
    bool Start(const std::vector<std::string>& command, const Namespace& ns, std::string& error,
               const std::string& errPath = "");
    // One whole scan; false with a reason on a broken or late answer.
    bool Scan(ScanResult& result, std::string& error, int timeoutMs = 20000);
    // One command; the block is overwritten with the helper's answer.
    bool Execute(KIV_COMMAND_BLOCK& block, std::string& error, int timeoutMs = 20000);
    // Sends raw bytes on the connection (for tests of the request loop).
    bool SendRaw(const void* data, size_t n);
    // Closes the connection and the pipe and reaps the helper: its wait
    // status, or -1 when it did not end within the time.
    int Stop(rusage* usage = nullptr, int timeoutMs = 10000);
    bool running() const { return child_.running(); }
    pid_t pid() const { return child_.pid(); }

private:
    bool Request(uint16_t code, const void* payload, uint16_t length);
    // The next message; false on a broken, foreign or late message.
    bool Next(KIV_MESSAGE_HEADER& header, std::vector<uint8_t>& payload, int timeoutMs, std::string& error);

    // Exactly n bytes from the connection, through a buffer so that a
    // stream of records costs few system calls.
    bool Read(void* dst, size_t n, std::chrono::steady_clock::time_point deadline);

    Child child_;
    std::vector<uint8_t> in_;
    size_t inPos_ = 0;
    int pipe_ = -1;
    int conn_ = -1;
};

}  // namespace netlab
