// A packet socket opened on one adapter hears that adapter only, also while
// another adapter is busy: in a child process with a network namespace of
// its own, which ends with it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "IsolatedMain.h"
#include "KIVHelperEth.h"

namespace {

const char kLinks[] =
    "link add kiva0 type veth peer name kiva1\n"
    "link add kivb0 type veth peer name kivb1\n"
    "link set kiva0 up\nlink set kiva1 up\nlink set kivb0 up\nlink set kivb1 up\n";

// Counts of flood frames read: by a socket on the flooded adapter, and by
// sockets on the quiet one.
struct Heard {
    int ownAdapter = -1;
    int otherAdapter = -1;
};

// Floods kiva0 with VLDP frames through its peer while sockets on kivb0 are
// opened and read again and again.
bool HearInFreshNamespace(Heard* heard) {
    std::string report;
    bool ran = KIVInFreshNamespace(
        kLinks,
        [](FILE* out) {
            int sender = socket(AF_PACKET, SOCK_RAW, 0);
            struct sockaddr_ll to = {};
            to.sll_family = AF_PACKET;
            to.sll_ifindex = int(if_nametoindex("kiva1"));
            to.sll_halen = 6;
            u8 frame[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0x09,
                            0x88, 0xB7, 0x00, 0x04, 0x02, 0x00, 0x01, 0x15, 0xAB, 0x03, 0x01};
            std::atomic<bool> stop{false};
            std::thread flood([&] {
                while (!stop) sendto(sender, frame, sizeof(frame), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            });

            int own = 0, other = 0;
            unsigned size = 0;
            u8* buffer = nullptr;
            int fd = OpenBPF("kiva0", &size, &buffer);
            struct pollfd entry = {fd, POLLIN, 0};
            if (fd >= 0 && poll(&entry, 1, 2000) == 1 && recv(fd, buffer, size, 0) > 0) ++own;
            CloseBPF(fd, &buffer);
            for (int i = 0; i < 1000; ++i) {
                fd = OpenBPF("kivb0", &size, &buffer);
                if (fd < 0) break;
                while (recv(fd, buffer, size, 0) > 0) ++other;
                CloseBPF(fd, &buffer);
            }
            stop = true;
            flood.join();
            close(sender);
            fprintf(out, "%d %d\n", own, other);
            return true;
        },
        &report);
    return ran && sscanf(report.c_str(), "%d %d", &heard->ownAdapter, &heard->otherAdapter) == 2;
}

TEST(PacketSocket, HearsOnlyItsOwnAdapterFromTheStart) {
    if (!KIVIsolated) GTEST_SKIP() << "no network namespaces here";
    Heard heard;
    ASSERT_TRUE(HearInFreshNamespace(&heard)) << "could not set up the namespace";
    EXPECT_EQ(heard.ownAdapter, 1) << "the flood must be audible where it is sent";
    EXPECT_EQ(heard.otherAdapter, 0) << "frames of another adapter reached a socket before its bind";
}

}  // namespace
