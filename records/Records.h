// SPDX-License-Identifier: MIT
// System records as texts: the list's row texts and the JSON document for
// scripts, the same in pellion-cli and in the window's export.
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

// Members in the order the README documents them, for people who read it.
nlohmann::ordered_json SystemJson(const KIV_SYSTEM_INFORMATION& system);

// The whole document of `pellion-cli scan --json`: an array of SystemJson in
// the order given, indented by two, ending in a newline. The window's export
// writes this same text, so a script reads either file.
std::string SystemsJsonDocument(const std::vector<KIV_SYSTEM_INFORMATION>& systems);
