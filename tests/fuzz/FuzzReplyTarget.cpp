// libFuzzer entry point for received frames (built with Clang only).
#include <cstdlib>

#include "FuzzReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!KIVFuzzReplyFrame(data, size)) abort();
    return 0;
}
