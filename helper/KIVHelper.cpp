// SPDX-License-Identifier: MIT
// KIVHelper: the privileged helper of Pellion. It learns a loopback port from
// its standard input, connects to Pellion there, and serves scans and
// commands one at a time until the pipe or the connection ends.
//
// Frames from any device on the segment are parsed here, so a flaw in that
// code must be worth nothing: the helper keeps CAP_NET_RAW alone, in force
// only while it makes a packet socket, and serves its requests under a
// system-call allowlist. It is confined before it reads anything that
// Pellion or the network sends; the allowlist is made before it connects, so
// that a kernel that cannot take it ends the helper before Pellion counts on
// it, and put in force once the connection, which it forbids, is made.
#include <unistd.h>

#include "KIVHelperChannel.h"
#include "KIVHelperPrivileges.h"
#include "KIVHelperSystemCalls.h"

int main() {
    odprintf("KIVHelper: started\n");
    if (!KIVHelper_KeepOnlyRawSocketRight()) return 1;
    KIVSystemCallFilter filter;
    if (!filter.ok()) return 1;
    if (!KIVHelper_Connect(STDIN_FILENO)) return 1;
    if (!filter.load()) {
        close(KIVHelperAppSocket);
        return 1;
    }
    KIVHelper_ServeRequests(STDIN_FILENO);
    odprintf("KIVHelper: terminated\n");
    if (KIVHelperAppSocket >= 0) close(KIVHelperAppSocket);
    return 0;
}
