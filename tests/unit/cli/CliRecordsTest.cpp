// SPDX-License-Identifier: MIT
// What pellion-cli prints of records on a terminal: texts that a hostile
// device on the segment could send, which the end-to-end tests cannot make
// the emulator say.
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

}  // namespace
