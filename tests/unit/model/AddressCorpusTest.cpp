// SPDX-License-Identifier: MIT
// Replays the address-text fuzz corpus: every input converts without a fault,
// and an accepted text writes all four address bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>
#include <string>

#include "KIVUtils.h"

namespace {

TEST(AddressCorpus, EveryInputConvertsSafely) {
    const std::filesystem::path corpus = KIV_ADDRESS_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The text ends at its first zero byte, as a C text does.
        const std::string text(bytes.c_str());
        // Two runs from different start values: an accepted text writes all four bytes.
        u8 low[4] = {0x00, 0x00, 0x00, 0x00};
        u8 high[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        const bool ok = KIV_Ipv4StringToAddressA(text.c_str(), low);
        EXPECT_EQ(KIV_Ipv4StringToAddressA(text.c_str(), high), ok) << entry.path().filename();
        if (ok) {
            EXPECT_EQ(memcmp(low, high, 4), 0) << entry.path().filename();
        }
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace
