// SPDX-License-Identifier: MIT
// The helper's packet socket: its reply filter, run by the kernel on a
// socketpair (no privileges needed), must pass exactly the frames the reply
// check accepts; on real links, in a child process with a network namespace
// of its own, the socket hears its own adapter only and no junk at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "IsolatedMain.h"
#include "KIVHelperEth.h"
#include "KIVPacketPort.h"

namespace {

using Frame = std::vector<u8>;

const u8 kController[6] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00};

// The smallest reply, from kController: link header and message header.
Frame Reply() {
    // clang-format off
    return {
        0x02, 0xAA, 0x00, 0x00, 0x00, 0x01,  // destination: the host
        0x02, 0x00, 0x00, 0x00, 0x01, 0x00,  // source: kController
        0x88, 0xB7,                          // EtherType
        0x00, 0x04, 0x02,                    // OUI
        0x00, 0x01,                          // protocol identifier
        0x15, 0xAB, 0x03, 0x01,              // Magic
        0x00, 0x00,                          // Command: a reply
        0x00, 0x00,                          // Parameter
        0x00, 0x00, 0x12, 0x34,              // SystemID
        0x00, 0x00, 0x00, 0x20,              // Flags
    };
    // clang-format on
}

Frame With(Frame frame, size_t at, std::vector<u8> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) frame[at + i] = bytes[i];
    return frame;
}

Frame Resized(Frame frame, size_t length) {
    frame.resize(length, 0x5A);
    return frame;
}

struct FilterCase {
    const char* name;
    Frame frame;
    bool fromAnyone;      // taken by the scan
    bool fromController;  // taken by a command exchange with kController
};

const std::vector<FilterCase>& FilterCases() {
    // clang-format off
    static const std::vector<FilterCase> cases = {
        {"smallest reply, 35 bytes", Reply(), true, true},
        {"reply with an option list", Resized(With(Reply(), 31, {0, 0, 0, 0}), 60), true, true},
        {"full-size reply, 1514 bytes", Resized(Reply(), 1514), true, true},
        {"any Parameter, SystemID and Flags", With(Reply(), 25, std::vector<u8>(10, 0xFF)), true, true},
        {"34 bytes", Resized(Reply(), 34), false, false},
        {"link header alone", Resized(Reply(), 19), false, false},
        {"cut inside the EtherType", Resized(Reply(), 13), false, false},
        {"EtherType 88 B6", With(Reply(), 12, {0x88, 0xB6}), false, false},
        {"EtherType B7 88", With(Reply(), 12, {0xB7, 0x88}), false, false},
        {"OUI 00 04 03", With(Reply(), 14, {0x00, 0x04, 0x03}), false, false},
        {"OUI 01 04 02", With(Reply(), 14, {0x01, 0x04, 0x02}), false, false},
        {"protocol identifier 00 02", With(Reply(), 17, {0x00, 0x02}), false, false},
        {"protocol identifier 01 01", With(Reply(), 17, {0x01, 0x01}), false, false},
        {"Magic first byte", With(Reply(), 19, {0x16}), false, false},
        {"Magic last byte", With(Reply(), 22, {0x02}), false, false},
        {"Command 0x8000: another host's probe", With(Reply(), 23, {0x80, 0x00}), false, false},
        {"Command 0x0001: a request", With(Reply(), 23, {0x00, 0x01}), false, false},
        {"Command 0x0100", With(Reply(), 23, {0x01, 0x00}), false, false},
        {"another controller", With(Reply(), 6, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00}), true, false},
        {"source differs in its first byte", With(Reply(), 6, {0x03}), true, false},
        {"source differs in its last byte", With(Reply(), 11, {0x01}), true, false},
        {"a reply sent to someone else", With(Reply(), 0, {0x02, 0xBB}), true, true},
    };
    // clang-format on
    return cases;
}

// What reaches `receiver` of one frame sent from `sender`: its length, or
// -1 when nothing arrived.
ssize_t Through(int sender, int receiver, const Frame& frame) {
    if (send(sender, frame.data(), frame.size(), 0) != ssize_t(frame.size())) return -2;
    u8 buffer[2048];
    return recv(receiver, buffer, sizeof(buffer), MSG_DONTWAIT);
}

TEST(ReplyFilter, PassesExactlyWhatTheReplyCheckTakes) {
    for (const u8* source : {static_cast<const u8*>(nullptr), kController}) {
        SCOPED_TRACE(source ? "command exchange" : "scan");
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, ends), 0);
        // A command exchange narrows the socket's own filter, as the helper does.
        ASSERT_TRUE(KIV_AttachReplyFilter(ends[0], nullptr));
        if (source) {
            ASSERT_TRUE(KIV_AttachReplyFilter(ends[0], source));
        }
        for (const FilterCase& c : FilterCases()) {
            SCOPED_TRACE(c.name);
            bool wanted = source ? c.fromController : c.fromAnyone;
            VLDP_REPLY reply;
            EXPECT_EQ(VLDP_CheckFrame(c.frame.data(), c.frame.size(), source, &reply), wanted);
            EXPECT_EQ(Through(ends[1], ends[0], c.frame), wanted ? ssize_t(c.frame.size()) : -1)
                << "the kernel filter and the reply check disagree (a passed frame arrives whole)";
        }
        close(ends[0]);
        close(ends[1]);
    }
}

// The receive loop on a datagram socket, with a clock that moves one
// millisecond each time it is read, so that periods end inside a burst.
class ReceiveLoop : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = packetPort;
        now_ = 0;
        packetPort.NowMs = [] { return ++now_; };
        packetPort.Poll = [](struct pollfd* fds, unsigned count, int) { return poll(fds, nfds_t(count), 0); };
        // Datagrams over the loopback interface: unlike a socketpair they
        // queue by the hundred.
        ends_[0] = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        ends_[1] = socket(AF_INET, SOCK_DGRAM, 0);
        int room = 4 << 20;
        setsockopt(ends_[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ASSERT_EQ(bind(ends_[0], reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(getsockname(ends_[0], reinterpret_cast<sockaddr*>(&address), &length), 0);
        ASSERT_EQ(connect(ends_[1], reinterpret_cast<sockaddr*>(&address), length), 0);
    }
    void TearDown() override {
        packetPort = saved_;
        close(ends_[0]);
        close(ends_[1]);
    }
    // Frame n: its number in the first two bytes, 40 to 42 bytes long.
    void Queue(int n, size_t length = 0) {
        Frame frame(length ? length : 40 + size_t(n % 3), 0xEE);
        frame[0] = u8(n >> 8);
        frame[1] = u8(n);
        ASSERT_EQ(send(ends_[1], frame.data(), frame.size(), 0), ssize_t(frame.size()));
    }
    struct Seen {
        std::vector<int> numbers;
        std::vector<size_t> lengths;
        int stopAt = -1;
    };
    static KIVFrameVerdict Take(void* context, u8* frame, size_t length) {
        auto* seen = static_cast<Seen*>(context);
        int n = frame[0] << 8 | frame[1];
        seen->numbers.push_back(n);
        seen->lengths.push_back(length);
        frame[0] = 0xFF;  // the handler may change the frame it was given
        return n == seen->stopAt ? KIVFrameVerdict::Stop : KIVFrameVerdict::KeepWaiting;
    }
    bool Receive(Seen* seen, int periodMs, unsigned size = VLDP_BUFFER_SIZE) {
        std::vector<u8> buffer(size);
        return KIV_ReceiveFrames(ends_[0], buffer.data(), size, packetPort.NowMs(), periodMs, "read", Take, seen);
    }

    static int64_t now_;
    KIVPacketPort saved_;
    int ends_[2];
};
int64_t ReceiveLoop::now_ = 0;

TEST_F(ReceiveLoop, HandsOnEveryFrameOnceAndInOrderAcrossPeriods) {
    const int count = 300;  // several batches
    for (int n = 0; n < count; ++n) Queue(n);
    Seen seen;
    int calls = 0;
    while (seen.numbers.size() < size_t(count) && calls < count) {
        EXPECT_FALSE(Receive(&seen, 4));
        ++calls;
    }
    EXPECT_GT(calls, 1) << "the clock never ended a period inside the burst";
    std::vector<int> expected;
    for (int n = 0; n < count; ++n) expected.push_back(n);
    EXPECT_EQ(seen.numbers, expected) << "a frame read as a period ended was lost or handed on twice";
    for (size_t i = 0; i < seen.lengths.size(); ++i) EXPECT_EQ(seen.lengths[i], 40 + size_t(i % 3));
}

TEST_F(ReceiveLoop, CutsLongFramesSkipsEmptyOnesAndStopsWhenTold) {
    Queue(0, 1400);
    ASSERT_EQ(send(ends_[1], "", 0, 0), 0);
    for (int n = 1; n < 6; ++n) Queue(n);
    Seen seen;
    seen.stopAt = 3;
    EXPECT_TRUE(Receive(&seen, 1000));
    EXPECT_EQ(seen.numbers, (std::vector<int>{0, 1, 2, 3})) << "the empty frame is not handed on; Stop ends it";
    ASSERT_FALSE(seen.lengths.empty());
    EXPECT_EQ(seen.lengths[0], size_t(VLDP_BUFFER_SIZE)) << "a long frame arrives cut to the buffer";
}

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
            // clang-format off
            u8 frame[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0x09,
                            0x88, 0xB7, 0x00, 0x04, 0x02, 0x00, 0x01, 0x15, 0xAB, 0x03, 0x01};
            // clang-format on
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

// Sends junk and then one reply through kiva1 and counts, by kind, what a
// socket opened with OpenBPF on kiva0 reads.
bool JunkInFreshNamespace(int* junkRead, int* repliesRead) {
    std::string report;
    bool ran = KIVInFreshNamespace(
        kLinks,
        [](FILE* out) {
            unsigned size = 0;
            u8* buffer = nullptr;
            int fd = OpenBPF("kiva0", &size, &buffer);
            int sender = socket(AF_PACKET, SOCK_RAW, 0);
            if (fd < 0 || sender < 0) return false;
            struct sockaddr_ll to = {};
            to.sll_family = AF_PACKET;
            to.sll_ifindex = int(if_nametoindex("kiva1"));
            to.sll_halen = 6;
            for (const FilterCase& c : FilterCases()) {
                if (c.frame.size() < 14) continue;  // not even an Ethernet header
                sendto(sender, c.frame.data(), c.frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            }
            Frame last = With(Reply(), 27, {0x00, 0x00, 0x99, 0x99});
            sendto(sender, last.data(), last.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            int junk = 0, replies = 0;
            bool sawLast = false;
            struct pollfd entry = {fd, POLLIN, 0};
            while (!sawLast && poll(&entry, 1, 2000) == 1) {
                ssize_t got = recv(fd, buffer, size, 0);
                if (got <= 0) break;
                VLDP_REPLY reply;
                if (!VLDP_CheckFrame(buffer, size_t(got), nullptr, &reply)) {
                    ++junk;
                    continue;
                }
                ++replies;
                sawLast = reply.Message.SystemID == 0x9999;
            }
            CloseBPF(fd, &buffer);
            close(sender);
            fprintf(out, "%d %d\n", junk, sawLast ? replies : -1);
            return true;
        },
        &report);
    return ran && sscanf(report.c_str(), "%d %d", junkRead, repliesRead) == 2;
}

TEST(PacketSocket, ReadsRepliesAndNoJunk) {
    if (!KIVIsolated) GTEST_SKIP() << "no network namespaces here";
    int junk = -1, replies = -1;
    ASSERT_TRUE(JunkInFreshNamespace(&junk, &replies)) << "could not set up the namespace";
    int expected = 1;  // the last reply
    for (const FilterCase& c : FilterCases())
        if (c.fromAnyone && c.frame.size() >= 14) ++expected;
    EXPECT_EQ(replies, expected) << "-1: the last reply never came";
    EXPECT_EQ(junk, 0) << "frames the reply check refuses reached the helper";
}

TEST(PacketSocket, HearsOnlyItsOwnAdapterFromTheStart) {
    if (!KIVIsolated) GTEST_SKIP() << "no network namespaces here";
    Heard heard;
    ASSERT_TRUE(HearInFreshNamespace(&heard)) << "could not set up the namespace";
    EXPECT_EQ(heard.ownAdapter, 1) << "the flood must be audible where it is sent";
    EXPECT_EQ(heard.otherAdapter, 0) << "frames of another adapter reached a socket before its bind";
}

}  // namespace
