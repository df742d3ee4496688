// SPDX-License-Identifier: MIT
// libFuzzer's entry points, bound to one target's body by KIV_FUZZ_BODY.
#include <cstdlib>

#include "FuzzSupport.h"
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIVFuzzAbortOnBrokenRule = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!KIV_FUZZ_BODY(data, size)) abort();
    return 0;
}
