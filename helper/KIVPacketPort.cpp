// SPDX-License-Identifier: MIT
#include "KIVPacketPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KIVHelperPrivileges.h"
#include "VLDP_Frame.h"

KIVPacketPort packetPort = {KIV_OpenPacketSocket, KIV_Poll, KIV_NowMs, KIV_ListHostLinks};

namespace {

// Room for the replies of thousands of controllers to one probe. The kernel
// gives up to its limit (net.core.rmem_max), never less than the 256000
// bytes a smaller request would get; beyond the limit only with
// CAP_NET_ADMIN, which the helper does not keep.
constexpr int kKernelBufferSize = 4 * 1024 * 1024;

// The filter compares whole words: Magic is one, and the OUI is loaded as a
// word that ends within the link header.
static_assert(sizeof(VLDP_MAGIC) == 4, "Magic is one word");
static_assert(VLDP_OUI_OFFSET + 4 <= VLDP_LINK_HEADER_SIZE, "the OUI's word lies in the link header");
static_assert(VLDP_COMMAND_OFFSET + 2 <= VLDP_MIN_FRAME_SIZE, "the length test covers every field the filter reads");
// Passed frames are kept whole; the reader cuts them to its buffer.
constexpr u32 kWholeFrame = 0xFFFFFFFFu;
constexpr u32 kAllBits = 0xFFFFFFFFu;

u32 BigEndian(const u8* bytes, size_t n) {
    u32 value = 0;
    for (size_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
    return value;
}

sock_filter Instruction(u16 code, u32 k) {
    sock_filter instruction = {code, 0, 0, k};
    return instruction;
}

// A classic BPF program that goes through its tests in order and jumps to
// the final "drop" at the first that fails.
class FilterProgram {
public:
    // Drops the frame unless `load`, masked, `test`s true against `value`.
    void require(sock_filter load, u32 mask, u16 test, u32 value) {
        code_[used_++] = load;
        if (mask != kAllBits) code_[used_++] = Instruction(BPF_ALU | BPF_AND | BPF_K, mask);
        code_[used_++] = Instruction(BPF_JMP | test | BPF_K, value);  // jf set by finish()
    }
    sock_fprog finish() {
        code_[used_++] = Instruction(BPF_RET | BPF_K, kWholeFrame);
        code_[used_++] = Instruction(BPF_RET | BPF_K, 0);
        size_t drop = used_ - 1;
        for (size_t i = 0; i < used_; ++i)
            if (BPF_CLASS(code_[i].code) == BPF_JMP) code_[i].jf = u8(drop - (i + 1));
        return sock_fprog{u16(used_), code_};
    }

private:
    // Eight tests of a load and a jump, one mask, two returns.
    sock_filter code_[8 * 2 + 1 + 2];
    size_t used_ = 0;
};

// A big-endian word (4) or half-word (2) of the frame.
sock_filter Load(u32 offset, u32 size) {
    return Instruction(u16(BPF_LD | BPF_ABS | (size == 4 ? BPF_W : BPF_H)), offset);
}

int InterfaceIndex(const char* name) {
    int query = socket(AF_INET, SOCK_DGRAM, 0);
    if (query < 0) {
        odprintf("Unable to open inet interface\n");
        return -1;
    }
    struct ifreq request;
    memset(&request, 0, sizeof(request));
    size_t length = strnlen(name, IFNAMSIZ);
    int index = -1;
    if (length < IFNAMSIZ) {
        memcpy(request.ifr_name, name, length);
        if (ioctl(query, SIOCGIFINDEX, &request) == 0) index = request.ifr_ifindex;
    }
    if (index < 0) odprintf("Unable to get index of interface %s\n", name);
    close(query);
    return index;
}

}  // namespace

bool KIV_AttachReplyFilter(int fd, const u8* source) {
    FilterProgram filter;
    filter.require(Instruction(BPF_LD | BPF_W | BPF_LEN, 0), kAllBits, BPF_JGE, VLDP_MIN_FRAME_SIZE);
    filter.require(Load(VLDP_ETHERTYPE_OFFSET, 2), kAllBits, BPF_JEQ, VLDP_ETHERTYPE);
    // The word from the OUI on holds the protocol identifier's first byte too.
    filter.require(Load(VLDP_OUI_OFFSET, 4), 0xFFFFFF00u, BPF_JEQ, BigEndian(VLDP_OUI, sizeof(VLDP_OUI)) << 8);
    filter.require(Load(VLDP_PROTOCOL_OFFSET, 2), kAllBits, BPF_JEQ, VLDP_PROTOCOL_ID);
    if (source != nullptr) {
        filter.require(Load(VLDP_SOURCE_OFFSET, 4), kAllBits, BPF_JEQ, BigEndian(source, 4));
        filter.require(Load(VLDP_SOURCE_OFFSET + 4, 2), kAllBits, BPF_JEQ, BigEndian(source + 4, 2));
    }
    filter.require(Load(VLDP_MAGIC_OFFSET, 4), kAllBits, BPF_JEQ, BigEndian(VLDP_MAGIC, sizeof(VLDP_MAGIC)));
    filter.require(Load(VLDP_COMMAND_OFFSET, 2), kAllBits, BPF_JEQ, 0);
    sock_fprog program = filter.finish();
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
}

bool KIV_LockReplyFilter(int fd) {
    int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &on, sizeof(on)) == 0;
}

int KIV_OpenPacketSocket(const char* name, const u8* source) {
    int index = InterfaceIndex(name);
    if (index < 0) return -1;
    odprintf("Opening %s (%d)\n", name, index);

    // The right is in force from the socket to its bind, and no longer.
    KIVRawSocketRight right;
    // Protocol 0 receives nothing until the bind below names the EtherType
    // together with the adapter; a socket opened for 0x88B7 straight away
    // would queue the frames of every adapter until it is bound.
    int fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0) {
        odprintf("Unable to open socket to packet interface\n");
        return -1;
    }
    // Before the bind, so that no frame the reply check refuses is ever
    // queued. Without the filter every frame of the EtherType wakes the
    // helper, and a flood of junk pushes real replies out of the queue; the
    // helper still checks every frame itself. Locked, so that a flaw in the
    // code that reads the frames cannot widen what the socket hears.
    if (!KIV_AttachReplyFilter(fd, source)) odprintf("Unable to attach the reply filter, error %d\n", errno);
    if (!KIV_LockReplyFilter(fd)) odprintf("Unable to lock the reply filter, error %d\n", errno);
    struct sockaddr_ll address;
    memset(&address, 0, sizeof(address));
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(VLDP_ETHERTYPE);
    address.sll_ifindex = index;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
        odprintf("Bind to %s failed, error %d\n", name, errno);
        close(fd);
        return -1;
    }
    int size = kKernelBufferSize;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    socklen_t sizeLength = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &sizeLength) == 0) odprintf("Kernel buffer size: %d\n", size);
    return fd;
}

int KIV_Poll(struct pollfd* fds, unsigned count, int timeoutMs) { return poll(fds, nfds_t(count), timeoutMs); }

int64_t KIV_NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
