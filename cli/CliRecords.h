// SPDX-License-Identifier: MIT
// System records as pellion-cli prints them: the list's row texts and order,
// and the JSON document for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "KIVUtils.h"

// A record's text field, Latin-1 and maybe unterminated, as UTF-8: always
// valid, whatever the network sent.
std::string Utf8(const char* text, size_t size);
template <size_t N>
std::string Utf8(const char (&field)[N]) {
    return Utf8(field, N);
}

// A hardware address in lower-case colon form.
std::string MacText(const u8 mac[6]);

// How many controller slots the system has: 2 when either controller says
// the system is dual, or something was recorded in the second slot.
int SlotCount(const KIV_SYSTEM_INFORMATION& system);

// The texts of one list row, as UTF-8.
struct SystemRow {
    int level = 0;  // of the status, 0 to 3
    std::string status;
    std::string name;
    std::string id;  // empty for a replacement, which has no identity yet
    std::string firmware;
    std::string addresses;
};

SystemRow RowOf(const KIV_SYSTEM_INFORMATION& system);

// The window's default order: by status, the most urgent first.
void SortAsList(std::vector<KIV_SYSTEM_INFORMATION>& systems);

// A text from the network made safe for a terminal: every control character
// (C0, DEL and C1, which could move the cursor, rewrite the screen or retitle
// the window) shows as '?'.
std::string Printable(const std::string& utf8);

// The rows as aligned columns, one line each, made Printable.
std::string FormatRows(const std::vector<SystemRow>& rows);

// Members in the order the README documents them, for people who read it.
nlohmann::ordered_json SystemJson(const KIV_SYSTEM_INFORMATION& system);
