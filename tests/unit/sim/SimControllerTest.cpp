// SPDX-License-Identifier: MIT
// How an emulated controller answers: reply bytes, password, settings,
// cloning, and the knobs that make it misbehave.
#include <gtest/gtest.h>

#include "SimEmulator.h"
#include "SimTestFrames.h"

using namespace simtest;

namespace {

// Security is on, so a settings change needs the digest of identifier 0x12345678 and "secret". No
// options such as name or firmware are set.
vsim::Controller Basic() {
    vsim::Controller c;
    c.mac = kCtrl;
    c.systemId = 0x12345678;
    c.flags = vsim::kFlagDual | vsim::kFlagSecurity;
    c.password = "secret";
    return c;
}

struct Outcome {
    std::vector<vsim::Outgoing> out;
    std::vector<std::string> log;
};

// A frame that does not parse as a request fails the test. The controller still handles whatever
// was parsed, and its replies and log lines are collected.
Outcome Send(vsim::Controller& c, const vsim::Bytes& frame) {
    Outcome o;
    vsim::Request req;
    EXPECT_EQ(vsim::ParseRequest(frame.data(), frame.size(), req), vsim::FrameVerdict::Request);
    c.Handle(req, o.out, [&](const std::string& line) { o.log.push_back(line); });
    return o;
}

// The reply parameter of the single answer.
int Status(const Outcome& o) {
    // Offsets 25 and 26 hold the big-endian parameter, after 12 address bytes, 7 header bytes, 4
    // magic bytes and the 2-byte command. A result of -1 means not exactly one reply, or a
    // truncated one.
    if (o.out.size() != 1 || o.out[0].frame.size() < 27) return -1;
    return o.out[0].frame[25] << 8 | o.out[0].frame[26];
}

vsim::Bytes SetIp(uint8_t last, uint8_t dhcp, const vsim::Bytes& digestOption) {
    // Option 0x02 of length 21 holds the address, mask, gateway, two DNS servers and the DHCP flag
    // at value offset 20. It is sent as command 1, parameter 0, with the optional digest option
    // before the closing zero.
    vsim::Bytes ip = {0x02, 21, 10, 1, 0, last, 255, 255, 255, 0, 10, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, dhcp};
    return RequestFrame(kCtrl, 1, 0, Cat(Cat(ip, digestOption), {0x00}));
}

}  // namespace

TEST(SimController, PasswordDigestIsMd5OfIdentifierAndPassword) {
    // Reference values: md5(78 56 34 12 "secret") and md5(78 56 34 12).
    EXPECT_EQ(vsim::HexText(vsim::PasswordDigest(0x12345678, "secret").data(), 16), "3f7b567f01005b988d3b1fff369eb8dd");
    EXPECT_EQ(vsim::HexText(vsim::PasswordDigest(0x12345678, "").data(), 16), "f631a9868330d5b7b2e3257cbf36e453");
}

TEST(SimController, ProbeReplyCarriesEveryConfiguredOption) {
    vsim::Controller c = Basic();
    c.flags = vsim::kFlagDual | vsim::kFlagSecond;
    c.name = "Rack A";
    c.value4 = 7;
    c.alarm = 3;
    c.firmware = std::array<uint8_t, 6>{'5', '.', '1', 'c', 'b', 'E'};
    // clang-format off
    const vsim::Bytes expected = {
        0x02, 0xAA, 0x00, 0x00, 0x00, 0x01,  // to the host
        0x02, 0x00, 0x00, 0x00, 0x01, 0x00,  // from the controller
        0x88, 0xB7, 0x00, 0x04, 0x02, 0x00, 0x01,
        0x15, 0xAB, 0x03, 0x01,                     // magic
        0x00, 0x00, 0x00, 0x00,                     // command 0, parameter 0
        0x12, 0x34, 0x56, 0x78,                     // identifier
        0x00, 0x00, 0x00, 0x24,                     // second controller of a dual system
        0x03, 0x06, 'R', 'a', 'c', 'k', ' ', 'A',   // name
        0x04, 0x04, 0x00, 0x00, 0x00, 0x07,         // value 4
        0x06, 0x06, '5', '.', '1', 'c', 'b', 'E',   // firmware
        0x08, 0x04, 0x00, 0x00, 0x00, 0x03,         // alarm
        0x00};                                      // end
    // clang-format on
    EXPECT_EQ(Hex(c.ProbeReply(kHost)), Hex(expected));

    // Adding the no-identifier flag zeroes the identifier and raises the flags word from 0x24 to
    // 0x26.
    c.flags |= vsim::kFlagNoId;
    const vsim::Bytes noId = c.ProbeReply(kHost);
    EXPECT_EQ(Hex(vsim::Bytes(noId.begin() + 27, noId.begin() + 35)), "0000000000000026")
        << "a replacement reports no identifier";
}

TEST(SimController, OptionTailKnobs) {
    vsim::Controller c = Basic();
    c.name = "N";
    const size_t normal = c.ProbeReply(kHost).size();
    // Missing drops the closing zero, so the reply ends on the name's last byte. Overrun puts
    // option 0x03 with length 200 where the end was, followed by only ten bytes. padTo grows the
    // reply to exactly 1400 bytes.
    c.tail = vsim::Tail::Missing;
    EXPECT_EQ(c.ProbeReply(kHost).size(), normal - 1);
    EXPECT_EQ(c.ProbeReply(kHost).back(), 'N');
    c.tail = vsim::Tail::Overrun;
    const vsim::Bytes overrun = c.ProbeReply(kHost);
    EXPECT_EQ(overrun[normal - 1], 0x03);
    EXPECT_EQ(overrun[normal], 200);
    EXPECT_EQ(overrun.size(), normal + 1 + 10);
    c.tail = vsim::Tail::End;
    c.padTo = 1400;
    EXPECT_EQ(c.ProbeReply(kHost).size(), 1400u);
}

// Command 3 answers parameter 0x0301 only for a matching digest. A digest over identifier
// 0x12345679, or no digest at all, gets 0x0000 rather than the refusal status.
TEST(SimController, PasswordCheckAnswers0301OnlyForTheRightDigest) {
    vsim::Controller c = Basic();
    const vsim::Bytes right = Cat(DigestOption(vsim::PasswordDigest(0x12345678, "secret")), {0x00, 0x00});
    const vsim::Bytes wrong = Cat(DigestOption(vsim::PasswordDigest(0x12345679, "secret")), {0x00, 0x00});
    EXPECT_EQ(Status(Send(c, RequestFrame(kCtrl, 3, 0, right))), 0x0301);
    EXPECT_EQ(Status(Send(c, RequestFrame(kCtrl, 3, 0, wrong))), 0x0000);
    EXPECT_EQ(Status(Send(c, RequestFrame(kCtrl, 3, 0, {0x00, 0x00}))), 0x0000);
}

TEST(SimController, SetIpNeedsTheRightDigestAndChangesWhatIsReported) {
    vsim::Controller c = Basic();
    const vsim::Bytes right = DigestOption(c.ExpectedDigest());
    const vsim::Bytes wrong = DigestOption(vsim::PasswordDigest(0x12345678, "Secret"));
    EXPECT_EQ(Status(Send(c, SetIp(50, 0, {}))), vsim::kStatusRefused) << "security on, no digest";
    EXPECT_EQ(Status(Send(c, SetIp(50, 0, wrong))), vsim::kStatusRefused);
    EXPECT_FALSE(c.current) << "a refused request changes nothing";
    const Outcome ok = Send(c, SetIp(50, 0, right));
    EXPECT_EQ(Status(ok), vsim::kStatusDone);
    ASSERT_TRUE(c.current && c.configured);
    EXPECT_EQ((*c.current)[3], 50);
    // A granted change sets the reported and configured settings to the same bytes; byte 3 is the
    // address's last octet.
    EXPECT_TRUE(*c.current == *c.configured);
    ASSERT_EQ(ok.log.size(), 1u);
    EXPECT_EQ(ok.log[0],
              "SETIP mac=02:00:00:00:01:00 dhcp=0 ip=10.1.0.50 mask=255.255.255.0 gw=10.1.0.1 "
              "dns=0.0.0.0,0.0.0.0");

    // Without security a missing digest is fine, a wrong one is not.
    c.flags = 0;
    // With flags cleared, a missing digest succeeds, but a wrong one is still refused and the
    // address stays at 51.
    EXPECT_EQ(Status(Send(c, SetIp(51, 0, {}))), vsim::kStatusDone);
    EXPECT_EQ(Status(Send(c, SetIp(52, 0, wrong))), vsim::kStatusRefused);
    EXPECT_EQ((*c.current)[3], 51);
}

TEST(SimController, DhcpTakesOneLeasePerControllerFromTheRange) {
    auto pool = std::make_shared<vsim::DhcpPool>();
    vsim::ParseIpv4("10.1.0.100", pool->first);
    vsim::ParseIpv4("10.1.0.100", pool->last);
    vsim::Controller a = Basic(), b = Basic();
    a.flags = b.flags = 0;
    a.pool = b.pool = pool;
    // The range holds only 10.1.0.100. Controller a asks twice and keeps that one lease with the
    // DHCP flag set, so b finds nothing left and reports 0.0.0.0.
    Send(a, SetIp(0, 1, {}));
    Send(a, SetIp(0, 1, {}));
    Send(b, SetIp(0, 1, {}));
    ASSERT_TRUE(a.current && b.current);
    EXPECT_EQ(vsim::Ipv4Text(a.current->data()), "10.1.0.100");
    EXPECT_EQ((*a.current)[20], 1);
    EXPECT_EQ((*a.configured)[20], 1);
    EXPECT_EQ(vsim::Ipv4Text(b.current->data()), "0.0.0.0") << "the range is used up";
}

TEST(SimController, CloningMakesAReplacementNormalAndNameFollowsTheRequest) {
    vsim::Controller c = Basic();
    c.flags = vsim::kFlagNoId;
    // Command 2 with parameter 1 clears the no-identifier flag.
    Send(c, RequestFrame(kCtrl, 2, 1, {0x00}));
    EXPECT_EQ(c.flags & vsim::kFlagNoId, 0u);
    // Command 5 carries a name option of length 4, "abc" plus a zero byte, and the stored name
    // stops before that zero.
    Send(c, RequestFrame(kCtrl, 5, 0, {0x03, 0x04, 'a', 'b', 'c', 0x00, 0x00}));
    EXPECT_EQ(*c.name, "abc");
}

TEST(SimController, SilentAndLateKnobs) {
    vsim::Controller c = Basic();
    c.flags = 0;
    c.silence = vsim::Silence::Commands;
    // Silence::Commands drops both the reply and the action for SetIp, yet the broadcast probe
    // 0x8000 is still answered.
    EXPECT_TRUE(Send(c, SetIp(50, 0, {})).out.empty());
    EXPECT_FALSE(c.current) << "a deaf controller does not act either";
    EXPECT_EQ(Send(c, RequestFrame(kBroadcast, 0x8000, 0, {})).out.size(), 1u);
    c.silence = vsim::Silence::None;
    c.lateMs = 250;
    c.lateCommandMs = 40;
    // lateMs delays the probe reply, while lateCommandMs delays command replies such as this
    // beacon, command 4.
    EXPECT_EQ(Send(c, RequestFrame(kBroadcast, 0x8000, 0, {})).out[0].delayMs, 250);
    EXPECT_EQ(Send(c, RequestFrame(kCtrl, 4, 0, {0x00})).out[0].delayMs, 40);
}

TEST(SimEmulator, ProbesReachEveryControllerAndRequestsOnlyTheirOwn) {
    vsim::Controller a = Basic(), b = Basic();
    b.mac[5] = 0x01;
    b.junk = {vsim::Junk::Short, vsim::Junk::Command};
    vsim::Emulator emulator({a, b});
    std::vector<vsim::Outgoing> out;
    std::vector<std::string> log;
    const auto write = [&](const std::string& l) { log.push_back(l); };

    const vsim::Bytes probe = RequestFrame(kBroadcast, 0x8000, 0, {});
    emulator.OnFrame(probe.data(), probe.size(), out, write);
    ASSERT_EQ(out.size(), 4u) << "one reply each, and b's two junk frames first";
    // At 34 bytes, this frame is shorter than a probe reply with no options, which needs 27 header
    // bytes, a 4-byte identifier, 4 flag bytes and the closing zero.
    EXPECT_EQ(out[1].frame.size(), 34u);
    ASSERT_EQ(log.size(), 1u);
    // The probe is logged once with its source, destination, command and length, although two
    // controllers answer it.
    EXPECT_EQ(log[0], "RX src=02:aa:00:00:00:01 dst=ff:ff:ff:ff:ff:ff cmd=0x8000 len=35 frame=" + Hex(probe));

    out.clear();
    log.clear();
    vsim::Bytes beacon = RequestFrame(b.mac, 4, 0, {0x00});
    emulator.OnFrame(beacon.data(), beacon.size(), out, write);
    ASSERT_EQ(out.size(), 1u);
    // Only b answers a request sent to its address, and that address is the reply's source.
    EXPECT_EQ(vsim::MacText(out[0].frame.data() + 6), "02:00:00:00:01:01");
    EXPECT_EQ(log.back(), "BEACON mac=02:00:00:00:01:01");

    out.clear();
    beacon[5] = 0x07;  // nobody's address
    // A frame to an address no controller has gets no answer. The 5-byte frame is too short to
    // carry addresses, so it is logged with dashes and marked short.
    emulator.OnFrame(beacon.data(), beacon.size(), out, write);
    EXPECT_TRUE(out.empty());
    const uint8_t runt[5] = {1, 2, 3, 4, 5};
    emulator.OnFrame(runt, sizeof runt, out, write);
    EXPECT_EQ(log.back(), "RX src=- dst=- ignored=short len=5 frame=0102030405");
}
