// SPDX-License-Identifier: MIT
// Carrying out command blocks: what goes to which controller, in which
// order, and the result code that comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KIVHelper.h"
#include "ResponseChannel.h"
#include "VLDP_Frame.h"

namespace {

// The host adapter's address; ReplyFrame addresses every controller reply to these same six bytes,
// so replies reach the helper's eth0 socket.
const Bytes kHost = {0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x01};
// Mac(0x20) gives 02:00:00:00:00:20, so the two slots differ only in their last byte.
const Bytes kSlot0 = Mac(0x20);
const Bytes kSlot1 = Mac(0x21);
// clang-format off
const u8 kDigest[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                        0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
// clang-format on

enum class Password { Accept, Refuse, Silent };

// One frame the helper put on the wire: its destination, which is the first six bytes, and its
// message, which is the frame from byte 19 on as MessageOf cuts it.
struct Sent {
    Bytes to;
    Bytes message;
};

class Commands : public testing::Test {
protected:
    // The memset leaves every slot past 1 with zero flags, so those slots are never addressed.
    // Result starts at 12345, a value no test expects, so a command that writes its code is seen
    // to have written it.
    Commands() {
        wire.addAdapter("eth0", kHost);
        memset(&block, 0, sizeof(block));
        block.Result = 12345;
        answered(0, kSlot0);
        answered(1, kSlot1);
    }

    // A controller that the scan saw in `slot`.
    void answered(int slot, const Bytes& mac) {
        KIV_CONTROLLER_INFORMATION& c = block.System.Controller[slot];
        memcpy(c.MACAddress, mac.data(), 6);
        strcpy(c.Adapter.Name, "eth0");
        memcpy(c.Adapter.MACAddress, kHost.data(), 6);
        // This flag marks the slot as answered in this scan; the first test shows that other flags
        // without it send nothing.
        c.ControllerFlags = KIV_SOURCE_VLDP;
        c.SystemID = 0x1234;
        c.CurrentIP.IPAddress[0] = 10;
        c.CurrentIP.SubnetMask[0] = 255;
        // With configured equal to current, SET_IP finds nothing to change unless a test alters
        // one side.
        c.ConfiguredIP = c.CurrentIP;
    }

    // The controller at `mac` answers every request; a password check as
    // `password` says.
    void controller(const Bytes& mac, Password password) {
        // The lambda sees every frame on eth0. It ignores frames not addressed to `mac` and
        // messages under 16 bytes, which are too short to hold the header the helper sends.
        wire.addController("eth0", [=](const Bytes& frame) {
            std::vector<WireReply> replies;
            Bytes message = MessageOf(frame);
            if (Bytes(frame.begin(), frame.begin() + 6) != mac || message.size() < 16) return replies;
            // The command is the big-endian pair at message bytes 4 and 5, so a password check
            // needs a zero high byte.
            bool check = message[4] == 0 && message[5] == VLDP_CMD_PASSWORD_CHECK;
            if (check && password == Password::Silent) return replies;
            // A refused check still gets a reply, only with status 0; each accepted frame gets
            // exactly one reply, 5 ms later on the wire's clock.
            u16 status = check && password == Password::Accept ? VLDP_STATUS_PASSWORD_OK : 0;
            replies.push_back({5, ReplyFrame(mac, 0, 0, {0x00}, status)});
            return replies;
        });
    }

    // With a valid digest, secured commands carry it as an 18-byte option: type 0x07, length 0x10,
    // then the 16 bytes.
    void withDigest() {
        block.System.PasswordValid = 1;
        memcpy(block.System.PasswordDigest, kDigest, 16);
    }

    // Runs the block; returns what went on the wire.
    std::vector<Sent> run(u16 command, u16 parameter = 0) {
        block.Command = command;
        block.Parameter = parameter;
        // The copy lets the check below prove that the helper changed nothing but Result in the
        // block it sends back.
        KIV_COMMAND_BLOCK before = block;
        // Frames from earlier runs in the same test stay in wire.sent, so only the frames after
        // this count are returned.
        size_t earlier = wire.sent("eth0").size();
        ResponseChannel channel;
        ExecuteCommand_Ethernet(&block);
        // Exactly one response is expected from ExecuteCommand_Ethernet: a completion that carries
        // the whole block.
        std::vector<Response> responses = channel.finish();
        EXPECT_EQ(responses.size(), 1u);
        if (responses.size() == 1) {
            EXPECT_EQ(responses[0].cookie, KIV_MESSAGE_COOKIE);
            EXPECT_EQ(responses[0].code, RESPONSE_COMMAND_COMPLETE);
            EXPECT_EQ(responses[0].payload.size(), sizeof(KIV_COMMAND_BLOCK));
            // The block goes back as it came, apart from Result.
            KIV_COMMAND_BLOCK back;
            memcpy(&back, responses[0].payload.data(), sizeof(back));
            // If the response count is not one, result keeps the previous run's value, or 99 on
            // the first run.
            result = back.Result;
            EXPECT_EQ(result, block.Result);
            // Result is put back to its old value, so the memcmp compares every other byte with
            // the block as it went in.
            back.Result = before.Result;
            EXPECT_EQ(memcmp(&back, &before, sizeof(back)), 0);
        }
        std::vector<Sent> sent;
        const std::vector<Bytes>& frames = wire.sent("eth0");
        for (auto frame = frames.begin() + long(earlier); frame != frames.end(); ++frame)
            sent.push_back({Bytes(frame->begin(), frame->begin() + 6), MessageOf(*frame)});
        return sent;
    }

    // Bytes 4 and 5 come right after the four magic bytes that MessageOf leaves at the front of a
    // message.
    static u16 CommandOf(const Sent& s) { return u16(s.message[4] << 8 | s.message[5]); }

    FakeWire wire;
    KIV_COMMAND_BLOCK block;
    // 99 is not a code any command returns, so a run without a single response fails its result
    // check.
    i32 result = 99;
};

TEST_F(Commands, NothingIsSentWithoutAnAnsweredController) {
    // The result is -1 even for code 9, which gives 1 when a controller has answered, so the
    // answered check comes before the code is looked at.
    for (auto& c : block.System.Controller) c.ControllerFlags = 0x08 | 0x20;  // seen, but not by this scan
    EXPECT_TRUE(run(KIV_CMD_BEACON).empty());
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(run(9).empty());
    EXPECT_EQ(result, -1);
}

TEST_F(Commands, UnsupportedCodesSendNothing) {
    // Each rejected code yields 1 with nothing sent, because here both slots count as answered.
    for (u16 code : {u16(0), u16(6), u16(9), u16(0xFFFF)}) {
        EXPECT_TRUE(run(code).empty()) << code;
        EXPECT_EQ(result, 1) << code;
    }
}

// No controller() is registered, so nothing answers. Each beacon is tried three times, slot 0's
// three before slot 1's, and the result is still 0: an unanswered beacon is not an error.
TEST_F(Commands, BeaconGoesToBothControllersSlotZeroFirstEvenUnanswered) {
    std::vector<Sent> sent = run(KIV_CMD_BEACON);
    ASSERT_EQ(sent.size(), 6u);  // three attempts each
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sent[i].to, i < 3 ? kSlot0 : kSlot1);
        EXPECT_EQ(sent[i].message.size(), 17u);
        EXPECT_EQ(CommandOf(sent[i]), VLDP_CMD_BEACON);
    }
    EXPECT_EQ(result, 0);
}

// Slot 1 answers the first beacon, so no retry follows; slot 0, with zero flags, is skipped.
TEST_F(Commands, OnlyAnsweredControllersAreAddressed) {
    block.System.Controller[0].ControllerFlags = 0;
    controller(kSlot1, Password::Accept);
    std::vector<Sent> sent = run(KIV_CMD_BEACON);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, kSlot1);
    EXPECT_EQ(result, 0);
}

// Security is on and no digest is set, yet cloning goes out, so it needs no password. The
// parameter 1 appears big-endian at message bytes 6 and 7.
TEST_F(Commands, CloningSendsTheChoiceAndNeverAPasswordCheck) {
    block.System.Flags = KIV_STATUS_SECURITY;
    controller(kSlot0, Password::Accept);
    controller(kSlot1, Password::Accept);
    std::vector<Sent> sent = run(KIV_CMD_CLONING, 1);
    ASSERT_EQ(sent.size(), 2u);
    for (const Sent& s : sent) {
        EXPECT_EQ(s.message.size(), 17u);
        EXPECT_EQ(CommandOf(s), VLDP_CMD_CLONING);
        EXPECT_EQ(s.message[6], 0x00);
        EXPECT_EQ(s.message[7], 0x01);
    }
    EXPECT_EQ(result, 0);
}

TEST_F(Commands, SecuredSetIPChecksThePasswordFirstAndRepeatsTheDigest) {
    block.System.Flags = KIV_STATUS_SECURITY;
    withDigest();
    // Octet 3 of the configured address differs from the current 0, so SET_IP has a change to
    // send.
    for (auto& c : block.System.Controller) c.ConfiguredIP.IPAddress[3] = 77;
    controller(kSlot0, Password::Accept);
    controller(kSlot1, Password::Accept);
    std::vector<Sent> sent = run(KIV_CMD_SET_IP);
    // Four frames: for each slot a check and then a set, slot 0 first.
    ASSERT_EQ(sent.size(), 4u);
    // clang-format off
    const Bytes digestOption = {0x07, 0x10, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
    // clang-format on
    for (int slot = 0; slot < 2; ++slot) {
        const Sent& check = sent[size_t(slot) * 2];
        const Sent& setIP = sent[size_t(slot) * 2 + 1];
        EXPECT_EQ(check.to, slot == 0 ? kSlot0 : kSlot1);
        EXPECT_EQ(CommandOf(check), VLDP_CMD_PASSWORD_CHECK);
        // 36 bytes: the 16-byte header, the 18-byte digest option at 16 to 33, and two more bytes.
        EXPECT_EQ(check.message.size(), 36u);
        EXPECT_EQ(Bytes(check.message.begin() + 16, check.message.begin() + 34), digestOption);
        EXPECT_EQ(setIP.to, check.to);
        EXPECT_EQ(CommandOf(setIP), VLDP_CMD_SET_IP);
        // 58 bytes = the 40 of a plain SET_IP message plus the 18-byte digest option at 39 to 56,
        // after the address option.
        ASSERT_EQ(setIP.message.size(), 58u);
        // Past the option's type and length bytes, offset 3 is the fourth address octet.
        EXPECT_EQ(setIP.message[16 + 2 + 3], 77);  // the configured address
        EXPECT_EQ(Bytes(setIP.message.begin() + 39, setIP.message.begin() + 57), digestOption);
    }
    EXPECT_EQ(result, 0);
}

TEST_F(Commands, SecuredCommandsWithoutADigestSendNothing) {
    block.System.Flags = KIV_STATUS_SECURITY;
    for (u16 command : {KIV_CMD_SET_IP, KIV_CMD_LOGIN, KIV_CMD_SET_NAME}) {
        // The address differs on every pass, so SET_IP would have something to send; the empty
        // result and the 2 come from the missing digest alone.
        for (auto& c : block.System.Controller) c.ConfiguredIP.IPAddress[3] = 77;
        EXPECT_TRUE(run(command).empty()) << command;
        EXPECT_EQ(result, 2) << command;
    }
}

TEST_F(Commands, RefusedOrUnansweredPasswordStopsThatControllerOnly) {
    block.System.Flags = KIV_STATUS_SECURITY;
    withDigest();
    strcpy(block.System.SystemName, "abc");
    // Slot 0 refuses, so only its check goes out; slot 1 gets its check and then SET_NAME.
    controller(kSlot0, Password::Refuse);
    controller(kSlot1, Password::Accept);
    std::vector<Sent> sent = run(KIV_CMD_SET_NAME);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(CommandOf(sent[0]), VLDP_CMD_PASSWORD_CHECK);
    EXPECT_EQ(sent[1].to, kSlot1);
    EXPECT_EQ(CommandOf(sent[1]), VLDP_CMD_PASSWORD_CHECK);
    EXPECT_EQ(CommandOf(sent[2]), VLDP_CMD_SET_NAME);
    // 41 bytes = the 23 of a plain "abc" name message plus the 18-byte digest option.
    EXPECT_EQ(sent[2].message.size(), 41u);
    EXPECT_EQ(result, 2) << "the other controller's success does not clear it";
}

TEST_F(Commands, SilentPasswordCheckIsARefusal) {
    block.System.Flags = KIV_STATUS_SECURITY;
    withDigest();
    block.System.Controller[1].ControllerFlags = 0;
    controller(kSlot0, Password::Silent);
    std::vector<Sent> sent = run(KIV_CMD_LOGIN);
    // Three frames: the one check tried three times with no reply and nothing after it; an
    // unanswered check gives 2 like a refusal.
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(result, 2);
}

TEST_F(Commands, LoginIsThePasswordCheckAlone) {
    // Without security LOGIN has nothing to check, so nothing is sent and the result is 0.
    EXPECT_TRUE(run(KIV_CMD_LOGIN).empty()) << "no security: nothing to check";
    EXPECT_EQ(result, 0);

    block.System.Flags = KIV_STATUS_SECURITY;
    withDigest();
    controller(kSlot0, Password::Accept);
    controller(kSlot1, Password::Accept);
    std::vector<Sent> sent = run(KIV_CMD_LOGIN);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(CommandOf(sent[0]), VLDP_CMD_PASSWORD_CHECK);
    EXPECT_EQ(CommandOf(sent[1]), VLDP_CMD_PASSWORD_CHECK);
    EXPECT_EQ(result, 0);
}

TEST_F(Commands, SetIPSendsOnlyWhatWouldChange) {
    controller(kSlot0, Password::Accept);
    controller(kSlot1, Password::Accept);
    auto& c0 = block.System.Controller[0];
    auto& c1 = block.System.Controller[1];

    EXPECT_TRUE(run(KIV_CMD_SET_IP).empty()) << "static settings as they are";
    EXPECT_EQ(result, 0);

    c0.CurrentIP.UseDHCP = 1;
    // Any non-zero UseDHCP counts as on, so 5 matches the current 1 and slot 0 sends nothing.
    c0.ConfiguredIP.UseDHCP = 5;
    c1.CurrentIP.UseDHCP = 1;
    c1.ConfiguredIP.UseDHCP = 1;
    c1.ConfiguredIP.IPAddress[3] = 9;  // ignored while DHCP stays on
    EXPECT_TRUE(run(KIV_CMD_SET_IP).empty()) << "DHCP already in use";

    c0.ConfiguredIP = c0.CurrentIP;
    c0.ConfiguredIP.UseDHCP = 0;  // DHCP off
    c1.ConfiguredIP = c1.CurrentIP;
    c1.CurrentIP.UseDHCP = 0;
    c1.ConfiguredIP.UseDHCP = 0;
    c1.ConfiguredIP.SecondaryDNS[3] = 4;  // only the secondary DNS server
    // Each slot sends one 40-byte message: option type at 16, length 21 at 17, the 21 bytes at 18
    // to 38 ending in the DHCP byte, and the end option at 18+21 = 39.
    std::vector<Sent> sent = run(KIV_CMD_SET_IP);
    ASSERT_EQ(sent.size(), 2u);
    for (const Sent& s : sent) {
        ASSERT_EQ(s.message.size(), 40u);
        EXPECT_EQ(s.message[16], VLDP_OPT_CONFIGURED_IP);
        EXPECT_EQ(s.message[17], 21);
        EXPECT_EQ(s.message[38], 0x00) << "static";
        EXPECT_EQ(s.message[39], VLDP_OPT_END);
    }
    // Byte 18+19 is the last octet of the secondary DNS server, the one change slot 1 had.
    EXPECT_EQ(sent[1].message[18 + 19], 4);
    EXPECT_EQ(result, 0);
}

TEST_F(Commands, SetNameSendsTheNameWithItsTerminator) {
    block.System.Controller[1].ControllerFlags = 0;
    controller(kSlot0, Password::Accept);
    strcpy(block.System.SystemName, "abc");
    std::vector<Sent> sent = run(KIV_CMD_SET_NAME);
    ASSERT_EQ(sent.size(), 1u);
    // The length 4 counts "abc" and its terminator; one more zero byte closes the message.
    EXPECT_EQ(Bytes(sent[0].message.begin() + 16, sent[0].message.end()),
              (Bytes{0x03, 0x04, 'a', 'b', 'c', 0x00, 0x00}));
}

TEST_F(Commands, SetNameStopsAt63CharactersOfAnUnterminatedName) {
    block.System.Controller[1].ControllerFlags = 0;
    controller(kSlot0, Password::Accept);
    memset(block.System.SystemName, 'n', sizeof(block.System.SystemName));  // no terminator
    std::vector<Sent> sent = run(KIV_CMD_SET_NAME);
    ASSERT_EQ(sent.size(), 1u);
    // 83 = the 16-byte header + 2 option bytes + 63 characters + the terminator + the closing
    // byte; the length 64 counts the characters and the terminator.
    ASSERT_EQ(sent[0].message.size(), 63u + 20u);
    EXPECT_EQ(sent[0].message[17], 64);
    EXPECT_EQ(std::string(sent[0].message.begin() + 18, sent[0].message.begin() + 81), std::string(63, 'n'));
}

TEST_F(Commands, DigestTravelsWithoutSecurityToo) {
    block.System.Controller[1].ControllerFlags = 0;
    controller(kSlot0, Password::Accept);
    withDigest();
    strcpy(block.System.SystemName, "abc");
    std::vector<Sent> sent = run(KIV_CMD_SET_NAME);
    ASSERT_EQ(sent.size(), 1u) << "no password check without security";
    // Security is off, so no check goes out, but the digest still rides along: 23 + 18 = 41 bytes.
    EXPECT_EQ(sent[0].message.size(), 41u);
}

}  // namespace
