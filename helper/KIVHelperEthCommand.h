// SPDX-License-Identifier: MIT
// The answer to COMMAND_EXECUTE.
#pragma once

#include "KIVUtils.h"

// Carries out the block, writes its Result and sends it back with
// RESPONSE_COMMAND_COMPLETE through SendResponse.
void ExecuteCommand_Ethernet(KIV_COMMAND_BLOCK* block);
