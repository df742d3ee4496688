// SPDX-License-Identifier: MIT
#include "FuzzSupport.h"

#include <dirent.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor that opendir
// holds. These are the same on every call, so two counts can be compared. Gives -1 when the
// directory cannot be opened.
int KIVFuzzOpenDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    int count = 0;
    while (readdir(directory) != nullptr) ++count;
    closedir(directory);
    return count;
}

// False unless something sets it, so a broken rule only prints and yields false.
bool KIVFuzzAbortOnBrokenRule = false;

bool KIVFuzzFailed(const char* rule, const char* file, int line) {
    fprintf(stderr, "%s:%d: broken: %s\n", file, line, rule);
    if (KIVFuzzAbortOnBrokenRule) abort();
    return false;
}

// Reads a header, then exactly Length payload bytes. It stops at end of stream, at a short header,
// or at a short payload, and drops that partial message.
std::vector<Response> KIVFuzzReadResponses(int fd) {
    std::vector<Response> responses;
    KIV_MESSAGE_HEADER header;
    while (recv(fd, &header, sizeof(header), MSG_WAITALL) == ssize_t(sizeof(header))) {
        Response response = {header.Cookie, header.Code, Bytes(header.Length)};
        if (header.Length != 0 && recv(fd, response.payload.data(), header.Length, MSG_WAITALL) != header.Length) break;
        responses.push_back(std::move(response));
    }
    return responses;
}
