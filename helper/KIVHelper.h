// SPDX-License-Identifier: MIT
// What KIVHelper's request loop serves, gathered for code that drives it
// whole: the control channel, the scan and the command path.
#pragma once

#include "KIVHelperChannel.h"
#include "KIVHelperEthCommand.h"
#include "KIVHelperEthScan.h"
