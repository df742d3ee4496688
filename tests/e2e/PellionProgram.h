// SPDX-License-Identifier: MIT
// The real Pellion program run against the lab, as the tests that watch it
// from outside start it and take it through its first scans: its standard
// output and error kept in a file for a failed test's report, each scan
// waited for by its probes and its progress dialog, and the question about
// the system on factory addresses answered from the keyboard.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "E2eLab.h"
#include "E2eSystems.h"
#include "XDesktop.h"

class PellionProgram {
public:
    PellionProgram(const E2eLab& lab, const netlab::TempDir& dir)
        : lab_(lab), errors_(dir.File("pellion.err")), home_(dir.path()) {}

    // Starts the program at `path` inside the desktop namespace, with the
    // test's directory as its home: what it remembers (the window's size
    // and place) stays with the test.
    void Start(const char* path) {
        const int err = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(err, 0);
        const bool spawned = child_.Spawn(lab_.desktop(), {"/usr/bin/env", "HOME=" + home_, path}, -1, err, err);
        close(err);
        ASSERT_TRUE(spawned) << "cannot start " << path;
    }

    void Kill() { child_.Kill(); }
    bool Wait(int timeoutMs, int* status) { return child_.Wait(timeoutMs, status); }
    pid_t pid() const { return child_.pid(); }
    std::string Errors() const { return netlab::ReadFile(errors_); }

    // Scan number `count` has ended once the emulator has seen its four
    // probes and the progress dialog, which stays until the result has
    // arrived, is gone.
    void WaitForScans(size_t count) {
        EXPECT_EQ(4 * count, lab_.ProbesSeen(4 * count, 15000)) << "scan " << count << " did not probe";
        EXPECT_TRUE(netlab::PollUntil([&] { return xdesk::FindWindow(pid(), kProgressTitle).empty(); }, 15000))
            << "scan " << count << " did not complete";
    }

    // The question after each scan; Return takes its default button, Yes.
    void AnswerNewSystemQuestion() {
        const std::string question = xdesk::WaitForWindow(pid(), kNewSystemTitle, 10000);
        ASSERT_FALSE(question.empty()) << "no \"" << kNewSystemTitle
                                       << "\" question for the system on factory addresses";
        ASSERT_TRUE(xdesk::TypeKeys(question, "Return"));
        ASSERT_TRUE(xdesk::WaitForWindowGone(pid(), kNewSystemTitle, question, 10000))
            << "the question stayed open after Return";
    }

private:
    const E2eLab& lab_;
    const std::string errors_;
    const std::string home_;
    netlab::Child child_;
};
