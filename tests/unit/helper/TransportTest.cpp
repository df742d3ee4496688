// SPDX-License-Identifier: MIT
// One request/reply exchange with one controller, and the packet sockets it
// opens, over the socketpair stand-in for the link layer.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>

#include "FakeWire.h"
#include "KIVHelperEth.h"

namespace {

// Host adapter address: the fixture registers it for "eth0", and every frame sent must carry it in
// bytes 6 to 11, the source field.
const Bytes kHost = {0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x01};
// The controller every exchange is aimed at; sent frames must carry it in bytes 0 to 5, and only
// its replies may end an exchange.
const Bytes kController = Mac(0x10);
const Bytes kOther = Mac(0x11);

// Builds a zeroed controller record that reaches kController through `adapter`. The default "eth0"
// is the adapter the fixture registers, so any other name, such as "eth9", names no adapter.
// strcpy needs the name to fit Adapter.Name.
KIV_CONTROLLER_INFORMATION Controller(const char* adapter = "eth0") {
    KIV_CONTROLLER_INFORMATION c;
    memset(&c, 0, sizeof(c));
    memcpy(c.MACAddress, kController.data(), 6);
    strcpy(c.Adapter.Name, adapter);
    memcpy(c.Adapter.MACAddress, kHost.data(), 6);
    c.ControllerFlags = KIV_SOURCE_VLDP;
    return c;
}

class Exchange : public testing::Test {
protected:
    Exchange() { wire.addAdapter("eth0", kHost); }

    // A controller at `mac` that answers every request with `parameter`,
    // `delayMs` after it.
    void answer(const Bytes& mac, u16 parameter = 0, int delayMs = 0, size_t padTo = 0) {
        // The handler captures by value, so `mac` and the other arguments stay valid after
        // answer() returns. A request whose destination bytes 0 to 5 differ from `mac` gets no
        // reply at all.
        wire.addController("eth0", [=](const Bytes& sent) {
            std::vector<WireReply> replies;
            if (Bytes(sent.begin(), sent.begin() + 6) != mac) return replies;
            Bytes frame = ReplyFrame(mac, 0, 0, {0x00}, parameter);
            // Only grows the frame: 1400 makes it longer than the 1000-byte receive buffer that
            // OpenBPF hands out.
            if (frame.size() < padTo) frame.resize(padTo, 0x00);
            replies.push_back({delayMs, frame});
            return replies;
        });
    }

    // The request is built in a local packet, and the length VLDP_BuildBeacon returns is the count
    // passed on; the result is SendPacket_Ethernet's own.
    bool beacon(const KIV_CONTROLLER_INFORMATION& c) {
        VLDP_PACKET request;
        return SendPacket_Ethernet(&c, &request, u32(VLDP_BuildBeacon(&request)));
    }

    FakeWire wire;
};

// No controller is registered, so nothing answers: three sends of 36 bytes each, then failure.
TEST_F(Exchange, SilentControllerGetsThreeCopies200msApart) {
    int64_t start = wire.now();
    EXPECT_FALSE(beacon(Controller()));
    const std::vector<Bytes>& sent = wire.sent("eth0");
    ASSERT_EQ(sent.size(), 3u);
    for (const Bytes& frame : sent) {
        EXPECT_EQ(frame.size(), 19u + 17u);
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), kController);
        EXPECT_EQ(Bytes(frame.begin() + 6, frame.begin() + 12), kHost);
    }
    // 600 is three full 200 ms reply windows, one for each copy.
    EXPECT_EQ(wire.now() - start, 600);
    // Every socket opened for the exchange must be closed on the failing path too.
    EXPECT_EQ(wire.openSockets(), 0);
}

TEST_F(Exchange, RepliesFromOtherControllersArePassedOver) {
    // The foreign reply at 10 ms must neither end the exchange nor trigger a resend; the exchange
    // ends when the kController reply arrives at 150 ms, after one send.
    wire.addController("eth0", [](const Bytes&) {
        return std::vector<WireReply>{{10, ReplyFrame(kOther, 0, 0)}, {150, ReplyFrame(kController, 0, 0)}};
    });
    int64_t start = wire.now();
    EXPECT_TRUE(beacon(Controller()));
    EXPECT_EQ(wire.sent("eth0").size(), 1u);
    EXPECT_EQ(wire.now() - start, 150);
}

TEST_F(Exchange, AReplyInTheSecondWindowEndsTheExchange) {
    // 250 ms falls past the first 200 ms window, so a second copy goes out and its window takes
    // the reply.
    answer(kController, 0, 250);  // too late for the first window
    EXPECT_TRUE(beacon(Controller()));
    EXPECT_EQ(wire.sent("eth0").size(), 2u);
}

TEST_F(Exchange, PasswordCheckNeedsTheAcceptedStatus) {
    VLDP_PACKET request;
    const u8 digest[16] = {1};
    // Status 0x0000 is not VLDP_STATUS_PASSWORD_OK, so the exchange fails.
    answer(kController, 0x0000);
    KIV_CONTROLLER_INFORMATION c = Controller();
    EXPECT_FALSE(SendPacket_Ethernet(&c, &request, u32(VLDP_BuildPasswordCheck(&request, digest))));
    EXPECT_EQ(wire.sent("eth0").size(), 1u) << "a refusal is final";
}

TEST_F(Exchange, PasswordCheckAccepted) {
    VLDP_PACKET request;
    const u8 digest[16] = {1};
    answer(kController, VLDP_STATUS_PASSWORD_OK);
    KIV_CONTROLLER_INFORMATION c = Controller();
    EXPECT_TRUE(SendPacket_Ethernet(&c, &request, u32(VLDP_BuildPasswordCheck(&request, digest))));
}

TEST_F(Exchange, OtherRequestsTakeAnyStatus) {
    // A beacon succeeds on any reply from the right controller, whatever its status.
    answer(kController, 0x0BAD);
    EXPECT_TRUE(beacon(Controller()));
}

TEST_F(Exchange, LongReplyIsCutToTheBufferAndStillCounts) {
    answer(kController, 0, 0, 1400);
    EXPECT_TRUE(beacon(Controller()));
}

TEST_F(Exchange, VanishedAdapterSendsNothing) {
    EXPECT_FALSE(beacon(Controller("eth9")));
    EXPECT_TRUE(wire.sent("eth0").empty());
}

// All 16 name bytes are 'e' with no terminator; the recorded open shows exactly those 16 bytes and
// nothing beyond the field.
TEST_F(Exchange, AdapterNameIsUsedOnlyWithinItsSixteenBytes) {
    KIV_CONTROLLER_INFORMATION c = Controller();
    memset(c.Adapter.Name, 'e', sizeof(c.Adapter.Name));  // no terminator anywhere
    EXPECT_FALSE(beacon(c));
    ASSERT_EQ(wire.opened().size(), 1u);
    EXPECT_EQ(wire.opened()[0], std::string(16, 'e'));
    EXPECT_TRUE(wire.sent("eth0").empty());
}

TEST(PacketSockets, FailedOpenLeavesNothingBehind) {
    unsigned size = 0;
    // Starts non-null, so the checks below prove that a failed open resets the caller's pointer.
    u8* buffer = reinterpret_cast<u8*>(&size);
    // The real system's way: names of 16 characters or more fail unasked.
    EXPECT_EQ(OpenBPF("sixteen-chars-xx", &size, &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(OpenBPF("no-such-kiv-if0", &size, &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
}

TEST(PacketSockets, OpenGivesANonBlockingSocketAndItsBuffer) {
    FakeWire wire;
    wire.addAdapter("eth0", kHost);
    unsigned size = 0;
    u8* buffer = nullptr;
    int fd = OpenBPF("eth0", &size, &buffer);
    ASSERT_GE(fd, 0);
    // 1000 is the buffer size the longer reply in LongReplyIsCutToTheBufferAndStillCounts is cut
    // to.
    EXPECT_EQ(size, 1000u);
    ASSERT_NE(buffer, nullptr);
    buffer[999] = 0;  // the whole size is there
    u8 byte;
    EXPECT_LT(recv(fd, &byte, 1, 0), 0) << "a read with nothing queued must not block";
    // The test expects -1 from the close, while the buffer pointer is still cleared and no socket
    // stays open.
    EXPECT_EQ(CloseBPF(fd, &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(wire.openSockets(), 0);
}

}  // namespace
