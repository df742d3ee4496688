// SPDX-License-Identifier: MIT
// The desktop program's end of the control channel to KIVHelper: launching
// the helper, scanning for systems and executing command blocks.
//
// One helper and one connection per process. The launch and KIV_Cleanup run
// on the main thread; scans and commands on one worker thread, one at a time.
#pragma once

#include "KIVUtils.h"

// Progress callback of a scan: context as given, value mapped into [start, end].
typedef bool (*KIV_PROGRESS_CALLBACK)(void* context, int value);

// Does no work; always true.
bool KIV_Init();

// Starts KIVHelper from this program's directory, tells it a loopback port
// through its standard input and accepts its connection within 10 seconds.
// Standard descriptors of this program that are closed are first given
// /dev/null, so that the helper inherits none closed.
bool KIV_AuthorizeAdminPrivileges();

// Scans every Ethernet segment through the helper. Always true; on success
// *systems is a malloc'ed array of *count records in the helper's order
// (null and 0 when none arrived or the scan failed). The caller frees it.
bool KIV_FindSystems_Ethernet(KIV_SYSTEM_INFORMATION** systems, unsigned long* count, KIV_PROGRESS_CALLBACK progress,
                              void* context, int start, int end);

// The same scan, for callers that must tell an empty network from a scan
// that broke off: true only when the helper said the scan was complete.
bool KIV_ScanSystems_Ethernet(KIV_SYSTEM_INFORMATION** systems, unsigned long* count, KIV_PROGRESS_CALLBACK progress,
                              void* context, int start, int end);

// Sends the block to the helper and overwrites it with the helper's answer;
// true when the answer arrived whole.
bool KIV_ExecuteCommand(KIV_COMMAND_BLOCK* block);

// Closes the connection, then the pipe (which waits for the helper to end).
// Always 1.
int KIV_Cleanup();

// Full path of KIVHelper beside the running executable; empty when it cannot
// be worked out.
const char* GetHelperToolName();
