// SPDX-License-Identifier: MIT
#include "KIVStartUpWait.h"

#include <cerrno>
#include <cstdlib>

int KIV_StartUpWaitMs() {
    // secure_getenv: KIVHelper holds its raw-socket capability as a file
    // capability, and whoever starts it must not bend its limits.
    const char* text = secure_getenv("KIV_START_UP_WAIT_MS");
    if (text == nullptr || *text < '0' || *text > '9') return KIV_START_UP_WAIT_MS;
    char* end = nullptr;
    errno = 0;
    long ms = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || ms <= 0 || ms > KIV_START_UP_WAIT_MS) return KIV_START_UP_WAIT_MS;
    return int(ms);
}
