// SPDX-License-Identifier: MIT
// One vldp-sim process on one interface of a namespace, with its
// configuration and log in a private directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NetLab.h"

namespace netlab {

// One line of the emulator's log, split into its word and key=value fields.
struct SimLine {
    std::string kind;  // RX, BEACON, SETIP, ...
    std::string text;  // the whole line
    std::string Field(const std::string& key) const;
};

class SimRunner {
public:
    SimRunner() = default;
    ~SimRunner() { child_.Kill(); }
    SimRunner(const SimRunner&) = delete;
    SimRunner& operator=(const SimRunner&) = delete;

    // Starts the emulator with this configuration (and `options`, such as
    // a flood) and waits until it listens.
    bool Start(const std::string& simPath, const Namespace& ns, const std::string& interface,
               const std::string& configJson, std::string& error, const std::vector<std::string>& options = {});
    // Ends the emulator; its wait status, or -1 when it was not running.
    int Stop() { return child_.Kill(); }
    std::vector<SimLine> Lines() const;
    // Waits until `count` lines match, at most timeoutMs; returns the matches.
    std::vector<SimLine> WaitFor(const std::function<bool(const SimLine&)>& match, size_t count, int timeoutMs) const;

private:
    TempDir dir_;
    Child child_;
    std::string log_;
};

// The systems of a benchmark: n with one controller each and every reply
// option, "Bench 0" to "Bench n-1", on 10.x.y.z addresses from 10.0.0.16 up,
// clear of a desktop at 10.0.0.2/8 and its gateway 10.0.0.1. With sameId
// all claim one identifier, as a segment of ever-new hardware would.
std::string BenchSystemsConfig(int n, bool sameId = false);

}  // namespace netlab
