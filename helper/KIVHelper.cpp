// SPDX-License-Identifier: MIT
// KIVHelper: the privileged helper of Pellion. It learns a loopback port from
// its standard input, connects to Pellion there, and serves scans and
// commands one at a time until the pipe or the connection ends.
#include <unistd.h>

#include "KIVHelperChannel.h"

int main() {
    odprintf("KIVHelper: started\n");
    if (!KIVHelper_Connect(STDIN_FILENO)) return 1;
    KIVHelper_ServeRequests(STDIN_FILENO);
    odprintf("KIVHelper: terminated\n");
    if (KIVHelperAppSocket >= 0) close(KIVHelperAppSocket);
    return 0;
}
