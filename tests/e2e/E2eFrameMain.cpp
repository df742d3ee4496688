// SPDX-License-Identifier: MIT
// Entry point of the in-process end-to-end tests. With root and a display it
// is the GUI tests' own entry point (the toolkit up, dialogs guarded); without
// them the toolkit cannot start, so the tests run bare and report themselves
// skipped, with the reason, instead of failing to start.
#include <gtest/gtest.h>

#include "E2eLab.h"

// The GUI tests' main, renamed by the build.
int GuiTestMain(int argc, char** argv);

int main(int argc, char** argv) {
    if (E2eLab::SkipReason().empty()) return GuiTestMain(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
