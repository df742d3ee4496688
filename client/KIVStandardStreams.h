// SPDX-License-Identifier: MIT
// Standard input, output and error kept taken from a program's first moment.
// A program started with one of them closed hands that number to the first
// file, pipe or socket it opens, and what it prints lands there: a table in
// the helper's pipe, a toolkit warning in the display connection.
// And standard output written so that a failure is known.
#pragma once

#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. It is
// opened against the stream's direction (input write-only, output and error
// read-only), so that reading or writing it still fails as on the closed
// descriptor: a program that checks its output still learns it went nowhere.
// Called first in main, before anything is opened, and again before a child
// is started that inherits them. False when /dev/null cannot be opened;
// errno says why.
bool KIV_OpenClosedStandardStreams();

// Output for scripts is checked, every write and the last flush: text that
// never reached its reader is a failure, not a silent success.
// Writes `text` to standard output and flushes it at once, so that the error
// is the one this write met: 0 when written, else the error number.
int KIV_WriteStandardOutput(const std::string& text);
// Closes standard output: 0, or the error number of what was still pending.
int KIV_CloseStandardOutput();
