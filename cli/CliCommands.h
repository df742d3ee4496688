// SPDX-License-Identifier: MIT
// The commands of pellion-cli that act on one system: what the user asked,
// read and checked before anything is sent.
#pragma once

#include <string>
#include <vector>

#include "KIVUtils.h"
#include "PellionRules.h"

// What one command line asks of a system.
struct SystemRequest {
    std::string command;  // beacon, login, set-ip, set-name or resolve
    u32 id = 0;
    std::string idText;        // as given, for messages
    std::string passwordFile;  // empty: ask on the terminal
    // set-ip
    int controller = -1;
    bool dhcp = false;
    pellion::FieldTexts fields;  // static settings, checked readable
    // set-name: the name as the record holds it (Latin-1)
    std::string name;
    // resolve: the cloning choice, -1 until given
    int cloning = -1;
};

// True for the commands that act on one system.
bool IsSystemCommand(const std::string& command);

// Reads the arguments after the command. Returns the problem in one line,
// or the empty text when the request can be carried out.
std::string ParseSystemRequest(const std::vector<std::string>& args, SystemRequest& request);

// A system id as scan shows it: one to eight hexadecimal digits, either case.
bool ReadSystemId(const std::string& text, u32& id);
