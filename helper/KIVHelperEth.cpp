// SPDX-License-Identifier: MIT
#include "KIVHelperEth.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KIVPacketPort.h"

namespace {

constexpr int kReplyWindowMs = 200;
constexpr int kAttempts = 3;
constexpr unsigned kBatch = 32;

struct Exchange {
    const u8* controller;
    bool passwordCheck;
    bool accepted;
};

KIVFrameVerdict TakeReply(void* context, u8* frame, size_t length) {
    auto* exchange = static_cast<Exchange*>(context);
    odprintf("packet len=%d\n", int(length));
    VLDP_REPLY reply;
    if (!VLDP_CheckFrame(frame, length, exchange->controller, &reply)) return KIVFrameVerdict::KeepWaiting;
    exchange->accepted = !exchange->passwordCheck || reply.Message.Parameter == VLDP_STATUS_PASSWORD_OK;
    return KIVFrameVerdict::Stop;
}

}  // namespace

int KIV_OpenNonBlocking(const char* name, const u8* source) {
    int fd = packetPort.OpenSocket(name, source);
    if (fd < 0) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        odprintf("fnctl: error %d\n", errno);
        close(fd);
        return -1;
    }
    return fd;
}

int OpenBPF(const char* name, unsigned* size, u8** buffer, const u8* source) {
    *buffer = nullptr;
    int fd = KIV_OpenNonBlocking(name, source);
    if (fd < 0) return CloseBPF(-1, buffer);
    *size = VLDP_BUFFER_SIZE;
    *buffer = static_cast<u8*>(malloc(*size));
    if (*buffer == nullptr) {
        odprintf("malloc failed\n");
        return CloseBPF(fd, buffer);
    }
    return fd;
}

int CloseBPF(int fd, u8** buffer) {
    if (fd >= 0) close(fd);
    free(*buffer);
    *buffer = nullptr;
    return -1;
}

bool KIV_ReceiveFrames(int fd, u8* buffer, unsigned size, int64_t startMs, int periodMs, const char* readName,
                       KIV_FRAME_HANDLER onFrame, void* context) {
    // A burst of replies is read kBatch frames to a system call: the first
    // into the caller's buffer, the others into room of their own. Without
    // that room, one frame at a time.
    mmsghdr messages[kBatch];
    iovec parts[kBatch];
    u8* room = static_cast<u8*>(malloc(size_t(kBatch - 1) * size));
    unsigned batch = room != nullptr ? kBatch : 1;
    memset(messages, 0, sizeof(messages));
    for (unsigned i = 0; i < batch; ++i) {
        parts[i].iov_base = i == 0 ? buffer : room + size_t(i - 1) * size;
        parts[i].iov_len = size;
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    bool stopped = false;
    for (bool going = true; going;) {
        int64_t left = periodMs - (packetPort.NowMs() - startMs);
        if (left <= 0) break;
        struct pollfd entry = {fd, POLLIN, 0};
        int ready = packetPort.Poll(&entry, 1, int(left));
        if (ready < 0) odprintf("select failed with error %d\n", errno);
        if (ready <= 0) break;
        // Drain what is queued, looking at the clock after every batch so
        // that a flood cannot hold the loop past its period. Every frame
        // read is handed on, also when the period ends on the way, so that
        // none is lost between two calls.
        for (;;) {
            int got = recvmmsg(fd, messages, batch, MSG_DONTWAIT, nullptr);
            if (got < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    odprintf("%s failed with error %d\n", readName, errno);
                    going = false;
                }
                break;
            }
            for (int i = 0; i < got && !stopped; ++i) {
                size_t length = messages[i].msg_len;
                stopped = length > 0 &&
                          onFrame(context, static_cast<u8*>(parts[i].iov_base), length) == KIVFrameVerdict::Stop;
            }
            if (stopped || packetPort.NowMs() - startMs >= periodMs) {
                going = false;
                break;
            }
            if (got == 0 || messages[got - 1].msg_len == 0) break;
        }
    }
    free(room);
    return stopped;
}

bool SendPacket_Ethernet(const KIV_CONTROLLER_INFORMATION* controller, const VLDP_PACKET* packet, u32 length) {
    odprintf("KIVHelper: Sending command...\n");
    // The record may come from another process: a name that does not end
    // within an interface name's room is cut there, and no interface has it.
    char name[IFNAMSIZ + 1];
    size_t nameLength = strnlen(controller->Adapter.Name, IFNAMSIZ);
    memcpy(name, controller->Adapter.Name, nameLength);
    name[nameLength] = '\0';

    unsigned size = 0;
    u8* buffer = nullptr;
    // Only this controller's replies are wanted. Should the kernel refuse
    // the filter, the check below sorts the frames.
    int fd = OpenBPF(name, &size, &buffer, controller->MACAddress);
    if (fd < 0) return false;
    size_t frameLength = VLDP_LINK_HEADER_SIZE + size_t(length);
    auto* frame = static_cast<u8*>(malloc(frameLength));
    if (frame == nullptr || VLDP_BuildFrame(frame, frameLength, controller->MACAddress, controller->Adapter.MACAddress,
                                            packet, length) == 0) {
        free(frame);
        CloseBPF(fd, &buffer);
        return false;
    }

    u16 command = u16(packet->Command[0] << 8 | packet->Command[1]);
    Exchange exchange = {controller->MACAddress, command == VLDP_CMD_PASSWORD_CHECK, false};
    bool replied = false;
    for (int attempt = 0; attempt < kAttempts && !replied; ++attempt) {
        send(fd, frame, frameLength, MSG_NOSIGNAL);
        replied = KIV_ReceiveFrames(fd, buffer, size, packetPort.NowMs(), kReplyWindowMs, "read", TakeReply, &exchange);
    }
    CloseBPF(fd, &buffer);
    free(frame);
    return replied && exchange.accepted;
}
