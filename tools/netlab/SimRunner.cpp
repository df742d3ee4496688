// SPDX-License-Identifier: MIT
#include "SimRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

namespace netlab {

// The leading space makes only whole keys match: "id" does not match " xid=". The value ends at
// the next space or at the end of the line: in "RX len=60" the value of "len" is "60".
std::string SimLine::Field(const std::string& key) const {
    const std::string tag = " " + key + "=";
    const size_t at = text.find(tag);
    if (at == std::string::npos) return "";
    const size_t start = at + tag.size();
    return text.substr(start, text.find(' ', start) - start);
}

bool SimRunner::Start(const std::string& simPath, const Namespace& ns, const std::string& interface,
                      const std::string& configJson, std::string& error, const std::vector<std::string>& options) {
    const std::string config = dir_.File("sim.json");
    log_ = dir_.File("sim.log");
    const std::string errors = dir_.File("sim.err");
    // An empty path means that TempDir could not create its directory.
    if (dir_.path().empty() || !WriteFile(config, configJson)) {
        error = "cannot write the emulator's configuration";
        return false;
    }
    // When this open fails, err is -1 and the child keeps /dev/null as its stderr, so the READY
    // error message below reads an empty file.
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> argv = {simPath, "--interface", interface, "--config", config, "--log", log_};
    argv.insert(argv.end(), options.begin(), options.end());
    const bool spawned = child_.Spawn(ns, argv, -1, -1, err);
    // The parent's copy is closed once the spawn has happened; the emulator writes to its own
    // copy.
    if (err >= 0) close(err);
    if (!spawned) {
        error = "cannot start " + simPath;
        return false;
    }
    const auto ready = WaitFor([](const SimLine& l) { return l.kind == "READY"; }, 1, 5000);
    if (ready.empty()) {
        error = "vldp-sim did not start: " + ReadFile(errors);
        return false;
    }
    return true;
}

// Rereads the whole log on every call. The kind is the text up to the first space, or the whole
// line when it has no space.
std::vector<SimLine> SimRunner::Lines() const {
    std::vector<SimLine> lines;
    std::istringstream in(ReadFile(log_));
    std::string text;
    while (std::getline(in, text)) {
        SimLine l;
        l.kind = text.substr(0, text.find(' '));
        l.text = text;
        lines.push_back(l);
    }
    return lines;
}

std::vector<SimLine> SimRunner::WaitFor(const std::function<bool(const SimLine&)>& match, size_t count,
                                        int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The log grows by appends: wake on each one instead of polling on a timer.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) inotify_add_watch(watch, dir_.path().c_str(), IN_MODIFY | IN_CREATE);
    std::vector<SimLine> found;
    for (;;) {
        // Counting starts over on each pass, because Lines() returns the whole log again.
        found.clear();
        for (const auto& l : Lines())
            if (match(l)) found.push_back(l);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The log is scanned once more after the deadline before giving up, so lines written at
        // the last moment still count.
        if (found.size() >= count || left <= 0) break;
        pollfd p{watch, POLLIN, 0};
        // Each wait lasts at most 50 ms. Events are then drained without blocking, so the next
        // poll waits only for new writes. Without a watch, the log is scanned again with no wait.
        if (watch < 0 || poll(&p, 1, static_cast<int>(left > 50 ? 50 : left)) > 0) {
            char drain[4096];
            while (watch >= 0 && read(watch, drain, sizeof drain) > 0) {}
        }
    }
    if (watch >= 0) close(watch);
    return found;
}

std::string BenchSystemsConfig(int n, bool sameId) {
    std::string json = R"({"systems": [)";
    for (int i = 0; i < n; ++i) {
        const int host = i + 16;
        char entry[512];
        snprintf(entry, sizeof entry,
                 R"(%s{"id": %d, "name": "Bench %d", "product": "Model 42", "firmware": "5.20", "value4": 1,
                    "alarm": 0, "controllers": [{"mac": "02:b0:00:00:%02x:%02x",
                    "current_ip": {"ip": "10.%d.%d.%d", "mask": "255.0.0.0", "gateway": "10.0.0.1"},
                    "configured_ip": {"ip": "10.%d.%d.%d", "mask": "255.0.0.0", "gateway": "10.0.0.1"}}]})",
                 i ? "," : "", sameId ? 0x10000 : 0x10000 + i, i, (i >> 8) & 255, i & 255, (host >> 16) & 255,
                 (host >> 8) & 255, host & 255, (host >> 16) & 255, (host >> 8) & 255, host & 255);
        json += entry;
    }
    return json + "]}";
}

}  // namespace netlab
