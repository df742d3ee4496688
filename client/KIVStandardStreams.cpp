// SPDX-License-Identifier: MIT
#include "KIVStandardStreams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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

int KIV_WriteStandardOutput(const std::string& text) {
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

int KIV_CloseStandardOutput() {
    errno = 0;
    if (fclose(stdout) == 0) return 0;
    return errno != 0 ? errno : EIO;
}
