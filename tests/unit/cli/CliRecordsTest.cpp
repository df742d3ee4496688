// SPDX-License-Identifier: MIT
// What pellion-cli prints of records: texts that a hostile device on the
// segment could send, which the end-to-end tests cannot make the emulator
// say, and the members of the JSON document that scripts act on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "CliRecords.h"

namespace {

KIV_SYSTEM_INFORMATION Record(const char* name, const char* firmware) {
    KIV_SYSTEM_INFORMATION record;
    memset(&record, 0, sizeof record);
    record.SystemID = 0x00B0A0D1;
    strncpy(record.SystemName, name, sizeof record.SystemName);
    strncpy(record.Firmware, firmware, sizeof record.Firmware);
    return record;
}

TEST(CliRecords, ControlCharactersFromTheNetworkNeverReachTheTerminal) {
    // An escape sequence that clears the screen, a window-title sequence
    // ended by BEL, DEL, a carriage return, and the one-byte CSI of Latin-1.
    const KIV_SYSTEM_INFORMATION record = Record(
        "Evil\x1b[2J\x1b]0;x\x07\x7f\x9b"
        "2J",
        "5.1\rc");
    const std::string table = FormatRows({RowOf(record)});
    ASSERT_FALSE(table.empty());
    EXPECT_NE(table.find("Evil?[2J?]0;x???2J"), std::string::npos) << table;
    EXPECT_NE(table.find("5.1?c"), std::string::npos) << table;
    for (size_t i = 0; i + 1 < table.size(); ++i) {
        const auto c = static_cast<unsigned char>(table[i]);
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << int(c) << " at " << i;
        EXPECT_FALSE(c == 0xC2 && (static_cast<unsigned char>(table[i + 1]) & 0xE0) == 0x80) << "C1 at " << i;
    }
    EXPECT_EQ(table.back(), '\n');
}

// Characters, not bytes: where the id column starts on a line.
size_t IdColumn(const std::string& line) {
    const std::string before = line.substr(0, line.find("00B0A0D1"));
    return size_t(std::count_if(before.begin(), before.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

TEST(CliRecords, PrintableKeepsLatin1LettersAndColumnsStayAligned) {
    EXPECT_EQ(Printable("Tres\xc3\xb6r \xc2\xa0\xc2\xbf"), "Tres\xc3\xb6r \xc2\xa0\xc2\xbf");
    // A name that fills its field without a terminator stays within it.
    KIV_SYSTEM_INFORMATION full = Record("", "");
    memset(full.SystemName, 'n', sizeof full.SystemName);
    const std::string table = FormatRows({RowOf(full), RowOf(Record("Tres\xf6r", "5.20"))});
    const size_t newline = table.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string first = table.substr(0, newline), second = table.substr(newline + 1);
    EXPECT_LE(first.find_last_of('n') + 1 - first.find('n'), sizeof full.SystemName) << first;
    EXPECT_NE(second.find("Tres\xc3\xb6r "), std::string::npos) << second;
    EXPECT_EQ(IdColumn(first), IdColumn(second)) << table;
}

// A script tells a silent partner from one that answered by "answered"
// alone: both slots of a dual system are listed either way.
TEST(CliRecords, JsonSaysWhichControllerOfADualSystemAnswered) {
    const struct {
        const char* name;
        int heard;  // the slot whose controller answered the scan
    } cases[] = {{"only slot 0 answered", 0}, {"only slot 1 answered", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KIV_SYSTEM_INFORMATION record = Record("Archive", "5.20");
        record.SourceFlags = KIV_SOURCE_VLDP;
        KIV_CONTROLLER_INFORMATION& heard = record.Controller[c.heard];
        heard.SystemID = record.SystemID;
        heard.HeaderFlags = VLDP_FLAG_DUAL | (c.heard == 1 ? u32(VLDP_FLAG_CONTROLLER_1) : 0u);
        heard.ControllerFlags = KIV_SOURCE_VLDP;
        heard.MACAddress[5] = u8(c.heard + 1);
        const nlohmann::ordered_json controllers = SystemJson(record)["controllers"];
        ASSERT_EQ(controllers.size(), 2u) << controllers.dump();
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(controllers[size_t(slot)]["slot"], slot);
            EXPECT_EQ(controllers[size_t(slot)]["answered"], slot == c.heard) << "slot " << slot;
        }
    }
}

}  // namespace
