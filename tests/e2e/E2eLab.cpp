#include "E2eLab.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "E2eSystems.h"

std::string E2eLab::SkipReason() {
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
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            const long creator = strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (creator <= 0 || kill(pid_t(creator), 0) == 0 || errno == EPERM) continue;
            std::string pids;
            netlab::Run({"ip", "netns", "pids", name}, &pids);
            std::istringstream list(pids);
            for (long pid; list >> pid;)
                if (pid > 1) kill(pid_t(pid), SIGKILL);
        }
        closedir(dir);
    }
    netlab::RemoveStaleNamespaces();
}

}  // namespace

bool E2eLab::Start(std::string& error, const char* systemsJson) {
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
    return sim_
        .WaitFor([](const netlab::SimLine& l) { return l.kind == "RX" && l.Field("cmd") == "0x8000"; }, atLeast,
                 timeoutMs)
        .size();
}

std::string E2eLab::SimLog() const {
    std::string log;
    for (const auto& l : sim_.Lines()) log += "sim: " + l.text.substr(0, 160) + "\n";
    return log;
}

bool PollUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

struct ProcInfo {
    pid_t parent = 0;
    std::string name;
    char state = '?';
};

// Every process's parent, name and state, from /proc/PID/stat.
std::map<pid_t, ProcInfo> Processes() {
    std::map<pid_t, ProcInfo> all;
    DIR* dir = opendir("/proc");
    if (!dir) return all;
    while (dirent* e = readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0) continue;
        const std::string stat = netlab::ReadFile("/proc/" + std::string(e->d_name) + "/stat");
        // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        ProcInfo info;
        info.name = stat.substr(open + 1, close - open - 1);
        info.state = stat[close + 2];
        info.parent = static_cast<pid_t>(atoi(stat.c_str() + close + 4));
        all[pid] = info;
    }
    closedir(dir);
    return all;
}

}  // namespace

std::vector<pid_t> HelperProcesses(pid_t ancestor, bool unreaped) {
    const auto all = Processes();
    std::vector<pid_t> helpers;
    for (const auto& [pid, info] : all) {
        if (info.name != "KIVHelper" || (info.state == 'Z' && !unreaped)) continue;
        for (pid_t up = info.parent; up > 1;) {
            if (up == ancestor) {
                helpers.push_back(pid);
                break;
            }
            const auto next = all.find(up);
            up = next == all.end() ? 0 : next->second.parent;
        }
    }
    return helpers;
}

bool ProcessEnded(pid_t pid) {
    const std::string stat = netlab::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}
