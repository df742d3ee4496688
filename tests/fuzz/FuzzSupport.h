// SPDX-License-Identifier: MIT
// What the fuzz bodies share: their rule checks, the descriptor count and
// the reading of what the helper sent on the control channel.
#pragma once

#include <vector>

#include "ResponseChannel.h"

// Descriptors the process has open now; a body that ends with more than it
// began with leaks one per input.
int KIVFuzzOpenDescriptors();

// Reports a broken rule on standard error and yields false, so that a
// replayed corpus names the rule. Under a fuzzer, which may have closed
// standard error, it aborts instead: the crash report's stack then names it.
bool KIVFuzzFailed(const char* rule, const char* file, int line);
extern bool KIVFuzzAbortOnBrokenRule;

#define KIV_FUZZ_CHECK(condition) ((condition) ? true : KIVFuzzFailed(#condition, __FILE__, __LINE__))

// Every message on Pellion's end of the control channel, until it ends.
std::vector<Response> KIVFuzzReadResponses(int fd);
