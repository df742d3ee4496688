// SPDX-License-Identifier: MIT
// Whether this user can run KIVHelper with the right it needs, checked before
// the launch so that a refusal can be explained instead of ending in the
// launch's silent 10-second wait.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Whose access is judged.
struct KIV_HelperUser {
    uid_t uid = 0;
    std::vector<gid_t> groups;  // primary and supplementary
    // The running process: effective user and groups.
    static KIV_HelperUser Current();
};

// Empty when this user can run the helper beside this program with its right;
// else one sentence naming what is missing and the command that fixes it. The
// sentence begins with `program`, the name of the program that prints it.
std::string KIV_HelperAccessProblem(const std::string& program);

// The same for the helper at `helperPath` (empty: not found) and `user`.
// Root needs no capability on the file. Whether `user` may execute it is asked
// of the kernel when `user` is the running user, else read from its mode.
std::string KIV_HelperAccessProblem(const std::string& program, const std::string& helperPath,
                                    const KIV_HelperUser& user);
