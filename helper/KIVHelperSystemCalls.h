// SPDX-License-Identifier: MIT
// The system calls KIVHelper may make once its connection to Pellion is up:
// those of the request loop, the scan and the commands, with the arguments
// they use. Any other call ends the process at once.
#pragma once

class KIVSystemCallFilter {
public:
    // Builds the allowlist without putting it in force. ok() is false
    // (traced) when this kernel cannot filter system calls or a rule was
    // refused: the helper must then end with status 1, before it connects.
    KIVSystemCallFilter();
    ~KIVSystemCallFilter();
    KIVSystemCallFilter(const KIVSystemCallFilter&) = delete;
    KIVSystemCallFilter& operator=(const KIVSystemCallFilter&) = delete;

    bool ok() const { return context_ != nullptr; }
    // Puts the allowlist in force, for good, on this thread and any it
    // starts. False (traced) when the kernel refused it.
    bool load();

private:
    void* context_ = nullptr;
};
