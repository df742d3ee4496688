// SPDX-License-Identifier: MIT
#include "Processes.h"

#include <dirent.h>
#include <pwd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "NetLab.h"

namespace netlab {

// The condition is checked before any sleep, so one that already holds returns true at once. After
// that it is checked every 20 ms until the deadline has passed.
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
        // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0) continue;
        const std::string stat = ReadFile("/proc/" + std::string(e->d_name) + "/stat");
        // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
        const size_t open = stat.find('(');
        // The last ')' is used, so a name containing ')' stays whole.
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        ProcInfo info;
        info.name = stat.substr(open + 1, close - open - 1);
        // In "1 (init) S 0 …" the ')' is at 7, the state at 9 (close+2) and the parent at 11
        // (close+4).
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
        // Climbs the parent chain until it reaches `ancestor`, pid 1, or a parent missing from the
        // snapshot (0 ends the loop).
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
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    // A stat file that cannot be read comes back empty and has no ')', so a process that is gone
    // counts as ended.
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

std::string StatusField(pid_t pid, const std::string& name) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\n" + name + ":\t");
    if (at == std::string::npos) return "";
    // Skips the newline, the name, the ':' and the tab: "\nPid:\t" with name "Pid" starts the
    // value at at+6.
    const size_t from = at + name.size() + 3;
    // A value on the last line has no '\n' after it; npos then makes substr run to the end.
    return status.substr(from, status.find_first_of("\t\n", from) - from);
}

uid_t UnusedUid() {
    // Gives the first uid from 42420 to 42999 that has no passwd entry.
    for (uid_t uid = 42420; uid < 43000; ++uid)
        if (!getpwuid(uid)) return uid;
    return 0;
}

}  // namespace netlab
