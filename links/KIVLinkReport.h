// SPDX-License-Identifier: MIT
// What to tell a user about the links a scan searched: pellion-cli's lines
// and the window's sentences, both read from the helper's own rule.
#pragma once

#include <string>
#include <vector>

#include "KIVHostLinks.h"

// Why the rule leaves a link out, in a few words ("down", "no carrier",
// ...); empty for a link that is searched.
const char* KIV_WhyNotSearched(const KIVHostLink& link);

// One line for a link, without a line end: whether it was searched (with
// its addresses) or why not, and for the common faults the command that
// mends them, e.g.
//   "eth0: searched (10.1.0.1/24)"
//   "eth1: not searched: no IPv4 address; give eth1 an address in the new
//    system's subnet, e.g. sudo ip addr add 10.11.12.1/24 dev eth1 (...)"
std::string KIV_DescribeLink(const KIVHostLink& link);

// The window's explanation of a scan that found nothing, in sentences for
// someone new to the tool, a line each: which links were searched, for each
// that was not (links without Ethernet and bridge ports left out) why and
// what to do, and then what to press.
std::string KIV_ExplainEmptyScan(const std::vector<KIVHostLink>& links);
