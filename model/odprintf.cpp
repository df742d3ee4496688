// SPDX-License-Identifier: MIT
// Trace output of both programs.
#include <cstdarg>
#include <cstdio>

#include "KIVUtils.h"

void odprintf(const char* format, ...) {
#ifdef NDEBUG
    (void)format;
#else
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
#endif
}
