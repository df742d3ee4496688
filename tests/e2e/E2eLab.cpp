// SPDX-License-Identifier: MIT
#include "E2eLab.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "E2eSystems.h"

std::string E2eLab::SkipReason() {
    // Root is checked before the display, so a run lacking both reports only the root reason.
    if (geteuid() != 0) return "end-to-end tests need root: they create network namespaces and veth pairs";
    const char* display = getenv("DISPLAY");
    if (!display || !*display) return "end-to-end tests need an X display (DISPLAY is not set)";
    return "";
}

namespace {

// A run that was killed leaves its namespaces behind with the programs still
// running in them (a window on the display among them): end those programs,
// then remove the namespaces.
void RemoveStaleLabs() {
    const std::string prefix = netlab::kPrefix;
    if (DIR* dir = opendir("/var/run/netns")) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // The number after the prefix is taken as the id of the process that made the
            // namespace; a number of 0 or less, or a creator that still exists (kill succeeds or
            // is refused with EPERM), leaves the namespace alone.
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            const long creator = strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (creator <= 0 || kill(pid_t(creator), 0) == 0 || errno == EPERM) continue;
            std::string pids;
            // Lists the processes still inside the namespace; ids of 1 or less are skipped, so
            // init is never signalled.
            netlab::Run({"ip", "netns", "pids", name}, &pids);
            std::istringstream list(pids);
            for (long pid; list >> pid;)
                if (pid > 1) kill(pid_t(pid), SIGKILL);
        }
        closedir(dir);
    }
    // Runs after the programs are ended, so the namespaces no longer hold running processes when
    // they are removed.
    netlab::RemoveStaleNamespaces();
}

}  // namespace

bool E2eLab::Start(std::string& error, const char* systemsJson) {
    // Leftovers of a killed run are cleared first, before new namespaces are made.
    RemoveStaleLabs();
    desktop_ = std::make_unique<netlab::Namespace>();
    systems_ = std::make_unique<netlab::Namespace>();
    if (!desktop_->ok() || !systems_->ok()) {
        error = "cannot create network namespaces";
        return false;
    }
    if (!netlab::AddVeth(*desktop_, kDesktopInterface, *systems_, kSimInterface) ||
        !desktop_->Ip({"addr", "add", kDesktopCidr, "dev", kDesktopInterface})) {
        error = "cannot link the namespaces";
        return false;
    }
    return sim_.Start(VLDP_SIM_PATH, *systems_, kSimInterface, systemsJson ? systemsJson : kE2eSystemsJson, error);
}

size_t E2eLab::ProbesSeen(size_t atLeast, int timeoutMs) const {
    // Counts received packets whose cmd field is 0x8000, the discovery probes the header speaks
    // of.
    return sim_
        .WaitFor([](const netlab::SimLine& l) { return l.kind == "RX" && l.Field("cmd") == "0x8000"; }, atLeast,
                 timeoutMs)
        .size();
}

std::string E2eLab::SimLog() const {
    std::string log;
    // Each line is cut to 160 characters and prefixed with "sim: ", keeping a failure report
    // readable.
    for (const auto& l : sim_.Lines()) log += "sim: " + l.text.substr(0, 160) + "\n";
    return log;
}
