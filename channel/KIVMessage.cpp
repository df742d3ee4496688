// SPDX-License-Identifier: MIT
#include "KIVMessage.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

// Builds a header from the cookie, code and payload length; KIV_SendMessage uses it for every
// message it sends.
KIV_MESSAGE_HEADER KIV_MessageHeader(u16 code, u16 length) {
    KIV_MESSAGE_HEADER header;
    header.Cookie = KIV_MESSAGE_COOKIE;
    header.Code = code;
    header.Length = length;
    return header;
}

bool KIV_SendMessage(int fd, u16 code, u16 length, const void* payload) {
    KIV_MESSAGE_HEADER header = KIV_MessageHeader(code, length);
    // A null payload gives the second part no bytes, so only the header goes out.
    struct iovec parts[2] = {{&header, sizeof(header)}, {const_cast<void*>(payload), payload ? length : 0u}};
    struct msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // A signal may cut a blocking send short; the rest follows from where it stopped.
    while (message.msg_iovlen != 0) {
        ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // Zero bytes sent, or any error but EINTR, ends the send as a failure, and whatever was
        // already sent stays sent.
        if (sent <= 0) return false;
        size_t left = size_t(sent);
        // Drops each part the kernel took in full; with an 8-byte header, 20 payload bytes and 12
        // sent, the header is dropped and left is 4.
        while (message.msg_iovlen != 0 && left >= message.msg_iov->iov_len) {
            left -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen != 0) {
            // In that case the payload resumes 4 bytes in, with 16 bytes still to go.
            message.msg_iov->iov_base = static_cast<u8*>(message.msg_iov->iov_base) + left;
            message.msg_iov->iov_len -= left;
        }
    }
    return true;
}
