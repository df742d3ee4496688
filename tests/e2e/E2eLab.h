// SPDX-License-Identifier: MIT
// The network behind every end-to-end test: a namespace for the desktop side
// (Pellion and its KIVHelper), one for the emulated systems, a veth link
// between them, and vldp-sim playing the systems of E2eSystems.h. All of it
// is removed again when the lab goes out of scope.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "NetLab.h"
#include "Processes.h"
#include "SimRunner.h"

class E2eLab {
public:
    // Empty when the tests can run here, else the reason they cannot.
    static std::string SkipReason();

    // Builds the namespaces and the link and starts the emulator playing the
    // systems of systemsJson (those of E2eSystems.h unless told otherwise);
    // false with a reason when any of it fails.
    bool Start(std::string& error, const char* systemsJson = nullptr);

    const netlab::Namespace& desktop() const { return *desktop_; }
    const netlab::Namespace& systems() const { return *systems_; }
    const netlab::SimRunner& sim() const { return sim_; }

    // Discovery probes the emulator has received, waiting up to timeoutMs
    // for at least `atLeast` of them.
    size_t ProbesSeen(size_t atLeast = 0, int timeoutMs = 0) const;
    // The emulator's log, for the report of a failed test.
    std::string SimLog() const;

private:
    std::unique_ptr<netlab::Namespace> desktop_;
    std::unique_ptr<netlab::Namespace> systems_;
    netlab::SimRunner sim_;
};

using netlab::HelperProcesses;
using netlab::PollUntil;
using netlab::ProcessEnded;
