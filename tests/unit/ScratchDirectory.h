// SPDX-License-Identifier: MIT
// A test's own directory under /tmp, removed with all it holds.
#ifndef KIV_TESTS_SCRATCH_DIRECTORY_H
#define KIV_TESTS_SCRATCH_DIRECTORY_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        char base[] = "/tmp/pellion-test-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        dir_ = base;
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string dir_;
};

#endif
