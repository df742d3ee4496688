// SPDX-License-Identifier: MIT
// Prints where the client looks for KIVHelper when run from wherever this
// program was copied to.
#include <cstdio>

#include "KIVClient.h"

int main() {
    const char* path = GetHelperToolName();
    // A second call answers from the cache.
    if (GetHelperToolName() != path) return 1;
    printf("%s", path);
    return 0;
}
