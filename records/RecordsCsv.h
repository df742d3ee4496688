// SPDX-License-Identifier: MIT
// The system list as CSV for spreadsheets: one header line, then one line per
// system, in the order given.
#pragma once

#include <string>
#include <vector>

#include "KIVUtils.h"

// The columns, in order:
// - the list's five: "Status", "System Name", "System ID", "Firmware",
//   "IP Address", the texts the list shows (RowOf);
// - for controller slot 0, then slot 1: "Controller N MAC", its current
//   settings ("Controller N IP Address", "... Subnet Mask", "... Gateway",
//   "... Primary DNS", "... Secondary DNS", "... DHCP") and the same six as
//   configured ("Controller N Configured IP Address", ...). DHCP is "yes" or
//   "no". A slot the system does not have (SlotCount) leaves its cells empty.
//
// Lines end in CR LF; a cell holding a comma, a quote, CR or LF is quoted,
// its quotes doubled; every other byte of a text is kept. A cell that
// starts with '=', '+', '-', '@', a tab or CR gets an apostrophe in front,
// so that a spreadsheet shows a name from the network instead of running it
// as a formula.
std::string SystemsCsvDocument(const std::vector<KIV_SYSTEM_INFORMATION>& systems);
