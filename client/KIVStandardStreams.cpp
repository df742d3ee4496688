// SPDX-License-Identifier: MIT
#include "KIVStandardStreams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

bool KIV_OpenClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Not close-on-exec: a child started later must find the number taken too.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened < 0) return false;
        // Open takes the lowest free number, this one while those below are
        // open; another thread that took it meanwhile has filled it already.
        if (opened != fd) close(opened);
    }
    return true;
}
