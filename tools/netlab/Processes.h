// SPDX-License-Identifier: MIT
// Watching the processes a test started: which helpers run below a process,
// and when one has ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace netlab {

// Polls a condition that another process brings about until it holds or
// the time runs out; true when it held.
bool PollUntil(const std::function<bool()>& condition, int timeoutMs);

// Running KIVHelper processes among the descendants of `ancestor`; with
// unreaped also those that have ended and wait to be reaped (zombies).
std::vector<pid_t> HelperProcesses(pid_t ancestor, bool unreaped = false);

// True once the process has ended (gone, or a zombie nobody reaps).
bool ProcessEnded(pid_t pid);

// The value of a "Name:\tvalue" line of /proc/<pid>/status; empty when the
// process or the line is missing.
std::string StatusField(pid_t pid, const std::string& name);

// A user id with no account here, for running programs as nobody in
// particular; 0 when none was found.
uid_t UnusedUid();

}  // namespace netlab
