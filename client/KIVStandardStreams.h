// SPDX-License-Identifier: MIT
// Standard input, output and error kept taken from a program's first moment.
// A program started with one of them closed hands that number to the first
// file, pipe or socket it opens, and what it prints lands there: a table in
// the helper's pipe, a toolkit warning in the display connection.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. It is
// opened against the stream's direction (input write-only, output and error
// read-only), so that reading or writing it still fails as on the closed
// descriptor: a program that checks its output still learns it went nowhere.
// Called first in main, before anything is opened, and again before a child
// is started that inherits them. False when /dev/null cannot be opened;
// errno says why.
bool KIV_OpenClosedStandardStreams();
