// SPDX-License-Identifier: MIT
// System records as pellion-cli prints them on a terminal: the list's order
// and its aligned rows. The texts and the JSON document are in Records.h.
#pragma once

#include <string>
#include <vector>

#include "Records.h"

// The window's default order: by status, the most urgent first.
void SortAsList(std::vector<KIV_SYSTEM_INFORMATION>& systems);

// A text from the network made safe for a terminal: every control character
// (C0, DEL and C1, which could move the cursor, rewrite the screen or retitle
// the window) shows as '?'.
std::string Printable(const std::string& utf8);

// The rows as aligned columns, one line each, made Printable.
std::string FormatRows(const std::vector<SystemRow>& rows);
