// SPDX-License-Identifier: MIT
// How long each end of the control channel waits for the other while the
// helper starts: Pellion for the helper's connection, the helper for the port
// message on its pipe and then for its connection to be taken.
#pragma once

// The wait of every installed program.
constexpr int KIV_START_UP_WAIT_MS = 10000;

// The wait in force: KIV_START_UP_WAIT_MS, or fewer milliseconds when the
// environment variable of the same name asks for fewer, so that the tests of
// the time limit need not sit it out. Never longer, and never taken from the
// environment of a program started with raised privileges.
int KIV_StartUpWaitMs();
