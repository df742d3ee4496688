// SPDX-License-Identifier: MIT
// The emulator's configuration file: systems, their controllers, what they
// report and how they misbehave.
#pragma once

#include <string>
#include <vector>

#include "SimController.h"

namespace vsim {

// Reads a JSON text into controllers. On failure returns false with a
// message naming the offending entry; the output is then unspecified.
bool ParseConfig(const std::string& text, std::vector<Controller>& controllers, std::string& error);
bool LoadConfigFile(const std::string& path, std::vector<Controller>& controllers, std::string& error);

}  // namespace vsim
