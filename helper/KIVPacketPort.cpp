#include "KIVPacketPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VLDP_Frame.h"

KIV_PACKET_PORT KIVPacketPort = {KIV_OpenPacketSocket, KIV_WaitReadable, KIV_NowMs, GetEthernetAdapters};

namespace {

constexpr int kKernelBufferSize = 256000;
// Asked for beyond the plain limit when the helper may (CAP_NET_ADMIN), so
// that the replies of a thousand controllers to one probe all find room.
constexpr int kForcedKernelBufferSize = 4 * 1024 * 1024;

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

int KIV_OpenPacketSocket(const char* name) {
    int index = InterfaceIndex(name);
    if (index < 0) return -1;
    odprintf("Opening %s (%d)\n", name, index);

    // Protocol 0 receives nothing until the bind below names the EtherType
    // together with the adapter; a socket opened for 0x88B7 straight away
    // would queue the frames of every adapter until it is bound.
    int fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0) {
        odprintf("Unable to open socket to packet interface\n");
        return -1;
    }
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
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kForcedKernelBufferSize, sizeof(int)) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    socklen_t sizeLength = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &sizeLength) == 0) odprintf("Kernel buffer size: %d\n", size);
    return fd;
}

int KIV_WaitReadable(int fd, int timeoutMs) {
    struct pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs);
}

int64_t KIV_NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
