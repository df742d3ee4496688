// KIVHelper's control channel: the connection to Pellion and the answers
// that the scan and the command path send on it.
#pragma once

#include "KIVUtils.h"

// The connection to Pellion; -1 until it is made.
extern int KIVHelperAppSocket;

// Sends one message (header, then `length` payload bytes) on the connection.
// A connection that Pellion has closed makes it fail quietly, with no signal.
void SendResponse(u16 code, u16 length, const void* payload);

// One whole scan of every adapter, ending with RESPONSE_SCAN_COMPLETE.
void DiscoverSystems_Ethernet();

// Carries out the block and sends it back with RESPONSE_COMMAND_COMPLETE.
void ExecuteCommand_Ethernet(KIV_COMMAND_BLOCK* block);
