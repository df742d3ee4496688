/*
 * Sends each response over the app socket as a header of cookie, code and length, followed by the
 * payload when there is one.
 */
#include <sys/socket.h>

#include "KIVHelper.h"

int KIVHelperAppSocket = -1;

void SendResponse(u16 code, u16 length, const void* payload) {
    KIV_MESSAGE_HEADER header = {KIV_MESSAGE_COOKIE, code, length};
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE, which would end
    // the process.
    send(KIVHelperAppSocket, &header, sizeof(header), MSG_NOSIGNAL);
    if (length != 0 && payload != nullptr) send(KIVHelperAppSocket, payload, length, MSG_NOSIGNAL);
}
