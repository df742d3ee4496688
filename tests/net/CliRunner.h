// SPDX-License-Identifier: MIT
// pellion-cli run as a user runs it: a process of its own, in the helper's
// namespace or on this host, with what it wrote and its exit status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "NetFixture.h"

struct CliRun {
    int exitStatus = -1;  // -1: did not end by itself
    std::string out;
    std::string err;
};

// How the run's standard descriptors are set up.
struct CliStreams {
    // Standard output into this file instead of one of the run's own
    // (e.g. /dev/full); standard error always goes to a file of the run.
    std::string out;
    // 0, 1 and 2 closed when the program starts: nothing is read back.
    bool closed = false;
};

// Starts `program` with `args` inside `ns` (or here when null), standard
// output and error each into a file of `dir`.
pid_t StartCli(const netlab::TempDir& dir, const std::string& program, const std::vector<std::string>& args,
               const netlab::Namespace* ns, const CliStreams& streams = {});
// Waits for the run that StartCli began and reads what it wrote.
CliRun FinishCli(const netlab::TempDir& dir, pid_t pid);
CliRun RunCli(const netlab::TempDir& dir, const std::string& program, const std::vector<std::string>& args,
              const netlab::Namespace* ns, const CliStreams& streams = {});

bool IsProbe(const netlab::SimLine& l);
bool IsCommand(const netlab::SimLine& l);
// Every request but the probes, in arrival order, as frames; waits up to
// 3 s for `atLeast` of them.
std::vector<std::string> CommandsSent(const netlab::SimRunner& sim, size_t atLeast);

// A copy of pellion-cli with no helper beside it.
std::string LonelyCli(const netlab::TempDir& dir);

class CliNetTest : public NetTest {
protected:
    CliRun Cli(const std::vector<std::string>& args, const CliStreams& streams = {}) {
        return RunCli(dir_, PELLION_CLI_PATH, args, helperNs_.get(), streams);
    }

    // Runs pellion-cli and kills its helper as soon as `sim` has received one
    // more frame that `at` matches, as a crash would end it mid-exchange.
    CliRun CliWhoseHelperDiesAt(const netlab::SimRunner& sim, const std::function<bool(const netlab::SimLine&)>& at,
                                const std::vector<std::string>& args);
};
