// SPDX-License-Identifier: MIT
// The storage systems that the end-to-end tests emulate, and what the main
// window must show for each, worked out by hand from the status, name and
// address rules rather than by calling the model library.
#pragma once

#include <string>
#include <vector>

// The emulator's configuration: eight systems on the 10.1.0.0/24 link of
// the desktop side, one of each kind the list can show, and a DHCP pool
// whose first lease is 10.1.0.200 (gateway 10.1.0.254, DNS 10.1.0.253).
extern const char kE2eSystemsJson[];

struct ExpectedRow {
    int level;           // status image: 0 grey, 1 green, 2 amber, 3 red
    std::string status;  // column 0
    std::string name;    // column 1
    std::string id;      // column 2
    std::string firmware;
    std::string address;  // column 4
};

// Every row, in the order the list shows them at start (status, then name).
const std::vector<ExpectedRow>& ExpectedRows();

// The desktop side's link: interface, hardware address and IPv4 address.
extern const char kDesktopInterface[];
extern const char kDesktopCidr[];
extern const char kSimInterface[];

// Titles of the main window and of the progress dialog of a scan.
extern const char kMainTitle[];
extern const char kProgressTitle[];
// Title and text of the question about a system on its factory addresses.
extern const char kNewSystemTitle[];
extern const char kNewSystemText[];
// Name column of that system, and of one healthy system.
extern const char kFactorySystemName[];
extern const char kHealthySystemName[];
