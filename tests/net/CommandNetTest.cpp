// SPDX-License-Identifier: MIT
// Commands carried out by KIVHelper on emulated controllers: the exact
// requests on the wire, the password check, retries and result codes.
#include <algorithm>
#include <cstring>

#include "NetFixture.h"

namespace {

// These addresses equal the "mac" entries in Dual's configuration, and kId its "id"; slot 0 is
// kC0.
const Mac kC0 = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00};
const Mac kC1 = {0x02, 0x00, 0x00, 0x00, 0x01, 0x01};
constexpr uint32_t kId = 0x00A1B2D4;

// A dual-controller system; `extra` adds keys to the system object.
std::string Dual(const std::string& extra) {
    // The text is split just after `"dual": true,`, so a non-empty `extra` must end with a comma,
    // as in `"security": true,`, to join the keys that follow. An empty `extra` leaves the object
    // as it is.
    return R"({"dhcp": {"first": "10.1.0.100", "last": "10.1.0.101", "mask": "255.255.255.0",
                        "gateway": "10.1.0.1", "dns1": "10.1.0.2"},
      "systems": [{"id": "0x00A1B2D4", "name": "Archive", "password": "secret", "dual": true,)" +
           extra + R"(
      "controllers": [
        {"mac": "02:00:00:00:01:00", "slot": 0,
         "current_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0", "gateway": "10.1.0.1"},
         "configured_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0", "gateway": "10.1.0.1"}},
        {"mac": "02:00:00:00:01:01", "slot": 1,
         "current_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0", "gateway": "10.1.0.1"},
         "configured_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0", "gateway": "10.1.0.1"}}]}]})";
}

// The configuration with the second controller deaf to commands.
std::string SecondSilent(std::string config) {
    const std::string slot1 = R"("slot": 1,)";
    // Finds the first `"slot": 1,`, which in Dual belongs to the second controller. If the text
    // were absent, find would give npos and replace would throw std::out_of_range.
    return config.replace(config.find(slot1), slot1.size(), R"("slot": 1, "silent": "commands",)");
}

// The message part of a request: header, then its option bytes.
std::vector<uint8_t> Message(uint16_t command, uint16_t parameter, const std::vector<uint8_t>& options) {
    // clang-format off
    const uint8_t head[16] = {0x15, 0xAB, 0x03, 0x01,  // magic
                              uint8_t(command >> 8), uint8_t(command), uint8_t(parameter >> 8), uint8_t(parameter),
                              0, 0, 0, 0,   // system identifier: always 0 in requests
                              0, 0, 0, 0};  // flags: always 0 in requests
    // clang-format on
    std::vector<uint8_t> m(sizeof head + options.size());
    // The inner copy writes the 16 header bytes and returns the position just after them, where
    // the options go. A beacon with options {0x00} thus gives 17 bytes.
    std::copy(options.begin(), options.end(), std::copy(head, head + sizeof head, m.begin()));
    return m;
}

std::vector<uint8_t> DigestOption(const uint8_t* digest) {
    // Type byte, length byte, then the 16 digest bytes: 18 bytes in all, a size the length checks
    // below add up from.
    std::vector<uint8_t> o(2 + 16);
    o[0] = 0x07;  // password digest,
    o[1] = 0x10;  // 16 bytes
    std::copy(digest, digest + 16, o.begin() + 2);
    return o;
}

// `a` is taken by value, so neither operand changes. This lets options be chained, as in name +
// digest + end byte.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lowercase, colon-separated form as CommandTrail lines carry it; kC1 gives "02:00:00:00:01:01".
// 24 bytes hold the 17 characters and the terminator.
std::string To(const Mac& controller) {
    char text[24];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", controller[0], controller[1], controller[2],
             controller[3], controller[4], controller[5]);
    return text;
}

void SetStatic(KIV_IP_SETTINGS& s, const char* ip) {
    // Zeroing first leaves every field not set here at 0, including the DHCP choice. The option on
    // the wire therefore carries 0x00 (static) after the five addresses.
    memset(&s, 0, sizeof s);
    memcpy(s.IPAddress, Ip4(ip).data(), 4);
    memcpy(s.SubnetMask, Ip4("255.255.255.0").data(), 4);
    memcpy(s.Gateway, Ip4("10.1.0.1").data(), 4);
    memcpy(s.PrimaryDNS, Ip4("10.1.0.2").data(), 4);
    memcpy(s.SecondaryDNS, Ip4("10.1.0.3").data(), 4);
}

void AttachPassword(KIV_COMMAND_BLOCK& b, const char* password) {
    b.System.PasswordValid = 1;
    // The digest is computed from the record's SystemID, so this must come after Block has filled
    // the system in.
    KIV_MD5Password(b.System.PasswordDigest, b.System.SystemID, password);
}

}  // namespace

class CommandTest : public NetTest {
protected:
    // Starts the lab and scans; the system must be found with both slots.
    KIV_SYSTEM_INFORMATION Scanned(const std::string& config, uint32_t id = kId) {
        // Stored so that each test can read the emulator's log later. If the system is missing, a
        // zeroed record is returned so the test runs on and fails at its expectations.
        sim_ = &OneLink(config);
        const netlab::ScanResult r = Scan();
        const KIV_SYSTEM_INFORMATION* s = FindSystem(r, id);
        KIV_SYSTEM_INFORMATION copy;
        memset(&copy, 0, sizeof copy);
        EXPECT_TRUE(s) << "system not found by the scan";
        if (s) copy = *s;
        return copy;
    }
    // Null until Scanned has started the lab.
    netlab::SimRunner* sim_ = nullptr;
};

TEST_F(CommandTest, BeaconGoesToEachAnsweredControllerSlotZeroFirst) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(R"("security": true,)"));
    const KIV_COMMAND_BLOCK answer = Execute(Block(s, KIV_CMD_BEACON));
    EXPECT_EQ(answer.Result, KIV_RESULT_OK);
    EXPECT_EQ(memcmp(&answer.System, &s, sizeof s), 0) << "the record comes back unchanged";
    const std::vector<uint8_t> beacon = Message(4, 0, {0x00});  // end of options only: 17 bytes
    // Both controllers get the same 17-byte beacon, slot 0 first, and the emulator logs one BEACON
    // line for each.
    EXPECT_EQ(RequestsSeen(*sim_, 4, 2),
              (std::vector<std::string>{FrameHex(kC0, kHelperMac, beacon), FrameHex(kC1, kHelperMac, beacon)}));
    EXPECT_EQ(sim_->WaitFor([](const netlab::SimLine& l) { return l.kind == "BEACON"; }, 2, 3000).size(), 2u);
    Rescan(*sim_);
    // Command 3 is the password check; with security on, no check may appear for a beacon.
    EXPECT_TRUE(RequestsSeen(*sim_, 3).empty()) << "a beacon needs no password check, even with security on";
}

TEST_F(CommandTest, SilentControllerIsSentEachRequestThreeTimes) {
    // The second controller ignores commands, so the trail shows one beacon to kC0 and three to
    // kC1: the first copy and two retries.
    const KIV_SYSTEM_INFORMATION s = Scanned(SecondSilent(Dual("")));
    const KIV_COMMAND_BLOCK answer = Execute(Block(s, KIV_CMD_BEACON));
    EXPECT_EQ(answer.Result, KIV_RESULT_OK) << "replies to a beacon are not examined";
    Rescan(*sim_);
    EXPECT_EQ(CommandTrail(*sim_), (std::vector<std::string>{"0x0004 " + To(kC0), "0x0004 " + To(kC1),
                                                             "0x0004 " + To(kC1), "0x0004 " + To(kC1)}));
}

TEST_F(CommandTest, SetIpSendsTheConfiguredBlockOnlyWhenSomethingChanges) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(""));
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_SET_IP);
    SetStatic(b.System.Controller[0].ConfiguredIP, "10.1.0.50");
    // Equal current and configured settings mean nothing changed for controller 1, so it receives
    // no request at all.
    b.System.Controller[1].ConfiguredIP = b.System.Controller[1].CurrentIP;  // unchanged: nothing to send
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_OK);

    // 0x15 is 21: the 20 address bytes plus the static byte. 16 header + 2 option head + 21 + 1
    // end byte = 40.
    const std::vector<uint8_t> setIp = Message(1, 0, {0x02, 0x15,           // configured IP settings, 21 bytes
                                                      10,   1,    0,   50,  // address
                                                      255,  255,  255, 0,   // mask
                                                      10,   1,    0,   1,   // gateway
                                                      10,   1,    0,   2,   // primary DNS
                                                      10,   1,    0,   3,   // secondary DNS
                                                      0x00,                 // static
                                                      0x00});               // end of options: 40 bytes
    const netlab::ScanResult r = Rescan(*sim_);
    EXPECT_EQ(RequestsSeen(*sim_, 1), (std::vector<std::string>{FrameHex(kC0, kHelperMac, setIp)}));
    const KIV_SYSTEM_INFORMATION* after = FindSystem(r, kId);
    ASSERT_TRUE(after);
    // The emulator applied the block: controller 0's current and configured settings both equal
    // what was sent, while controller 1 keeps 10.1.0.21.
    EXPECT_EQ(Bytes(&after->Controller[0].CurrentIP, 21), Bytes(&b.System.Controller[0].ConfiguredIP, 21));
    EXPECT_EQ(Bytes(&after->Controller[0].ConfiguredIP, 21), Bytes(&b.System.Controller[0].ConfiguredIP, 21));
    EXPECT_EQ(Bytes(after->Controller[1].CurrentIP.IPAddress, 4), Ip4("10.1.0.21"));
}

TEST_F(CommandTest, SetIpToDhcpTakesALeaseAndIsNotRepeated) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(""));
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_SET_IP);
    b.System.Controller[0].ConfiguredIP.UseDHCP = 7;  // any nonzero value means DHCP; the wire carries 1
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_OK);
    netlab::ScanResult r = Rescan(*sim_);
    const std::vector<std::string> sent = RequestsSeen(*sim_, 1);
    ASSERT_EQ(sent.size(), 1u);
    // The offset is in hex characters. It skips the 19 bytes ahead of the message in FrameHex's
    // layout, then 16 header bytes, 2 option-head bytes and 20 address bytes, which leaves the
    // DHCP byte and the end byte.
    EXPECT_EQ(sent[0].substr(2 * (19 + 16 + 2 + 20), 4), "0100") << "DHCP byte 1, then the end byte";
    const KIV_SYSTEM_INFORMATION* after = FindSystem(r, kId);
    ASSERT_TRUE(after);
    // The lease is the first address of the dhcp range, 10.1.0.100.
    EXPECT_EQ(Bytes(after->Controller[0].CurrentIP.IPAddress, 4), Ip4("10.1.0.100"));
    EXPECT_EQ(after->Controller[0].CurrentIP.UseDHCP, 1);

    // The controller already uses DHCP: nothing more is sent.
    KIV_COMMAND_BLOCK again = Block(*after, KIV_CMD_SET_IP);
    again.System.Controller[0].ConfiguredIP.UseDHCP = 1;
    EXPECT_EQ(Execute(again).Result, KIV_RESULT_OK);
    Rescan(*sim_);
    EXPECT_EQ(RequestsSeen(*sim_, 1).size(), 1u);
}

TEST_F(CommandTest, SecuredSetIpChecksThePasswordFirstAndRepeatsTheDigest) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(R"("security": true,)"));
    // The scan itself must report the security flag that the configuration turned on.
    ASSERT_EQ(s.Flags & KIV_STATUS_SECURITY, KIV_STATUS_SECURITY);
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_SET_IP);
    AttachPassword(b, "secret");
    SetStatic(b.System.Controller[0].ConfiguredIP, "10.1.0.50");
    SetStatic(b.System.Controller[1].ConfiguredIP, "10.1.0.51");
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_OK);

    const uint8_t* digest = b.System.PasswordDigest;
    // 16 header + 18 digest option + end byte + one extra zero = 36 bytes.
    const std::vector<uint8_t> check = Message(3, 0, DigestOption(digest) + std::vector<uint8_t>{0x00, 0x00});
    std::vector<uint8_t> block0 = {0x02, 0x15};
    // The configured option as the helper should encode it from controller 0's 21 bytes.
    block0 = block0 + Bytes(&b.System.Controller[0].ConfiguredIP, 21);
    const netlab::ScanResult r = Rescan(*sim_);
    // Per controller, in slot order, the password check goes out before the set-IP.
    EXPECT_EQ(CommandTrail(*sim_), (std::vector<std::string>{"0x0003 " + To(kC0), "0x0001 " + To(kC0),
                                                             "0x0003 " + To(kC1), "0x0001 " + To(kC1)}));
    const std::vector<std::string> checks = RequestsSeen(*sim_, 3);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0], FrameHex(kC0, kHelperMac, check)) << "36 bytes: digest, end byte, one more zero";
    const std::vector<std::string> sets = RequestsSeen(*sim_, 1);
    ASSERT_EQ(sets.size(), 2u);
    // 16 + 23 configured option + 18 digest + end byte = 58.
    EXPECT_EQ(sets[0],
              FrameHex(kC0, kHelperMac, Message(1, 0, block0 + DigestOption(digest) + std::vector<uint8_t>{0})))
        << "58 bytes with the digest";
    const KIV_SYSTEM_INFORMATION* after = FindSystem(r, kId);
    ASSERT_TRUE(after);
    EXPECT_EQ(Bytes(after->Controller[0].CurrentIP.IPAddress, 4), Ip4("10.1.0.50"));
    EXPECT_EQ(Bytes(after->Controller[1].CurrentIP.IPAddress, 4), Ip4("10.1.0.51"));
}

TEST_F(CommandTest, PasswordProblemsGiveResultTwoAndStopTheCommand) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(R"("security": true,)"));
    struct Case {
        const char* what;
        uint16_t command;
        const char* password;  // null: no digest attached
        // Two when the digest goes to both controllers and is refused by each; zero when no digest
        // is attached and nothing is sent.
        size_t checksSent;
    } const cases[] = {
        {"set IP without digest", KIV_CMD_SET_IP, nullptr, 0},
        {"set IP with a wrong password", KIV_CMD_SET_IP, "guess", 2},
        {"set name with a wrong password", KIV_CMD_SET_NAME, "Secret", 2},
        {"log-in without digest", KIV_CMD_LOGIN, nullptr, 0},
        {"log-in with a wrong password", KIV_CMD_LOGIN, "", 2},
    };
    // Running total, because the emulator's log keeps every request across all cases.
    size_t checks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KIV_COMMAND_BLOCK b = Block(s, c.command);
        if (c.password) AttachPassword(b, c.password);
        SetStatic(b.System.Controller[0].ConfiguredIP, "10.1.0.50");
        // A name is set too, so that a set-name request leaking out in any case would show up
        // below.
        strcpy(b.System.SystemName, "Renamed");
        EXPECT_EQ(Execute(b).Result, KIV_RESULT_PASSWORD);
        checks += c.checksSent;
        Rescan(*sim_);
        EXPECT_EQ(RequestsSeen(*sim_, 3).size(), checks) << "a refused check is not repeated";
    }
    // Across all cases, no set-IP (1) and no set-name (5) request went out.
    EXPECT_TRUE(RequestsSeen(*sim_, 1).empty());
    EXPECT_TRUE(RequestsSeen(*sim_, 5).empty());
}

TEST_F(CommandTest, LoginSendsOnlyThePasswordCheck) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(R"("security": true,)"));
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_LOGIN);
    AttachPassword(b, "secret");
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_OK);
    Rescan(*sim_);
    EXPECT_EQ(CommandTrail(*sim_), (std::vector<std::string>{"0x0003 " + To(kC0), "0x0003 " + To(kC1)}));
    // Both controllers accepted the check: the emulator logged ok=1 twice.
    EXPECT_EQ(sim_->WaitFor([](const netlab::SimLine& l) { return l.Field("ok") == "1"; }, 2, 3000).size(), 2u);
}

TEST_F(CommandTest, LoginWithoutSecuritySendsNothing) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(""));
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_LOGIN);
    // Without security the digest is ignored and a log-in has nothing to send.
    AttachPassword(b, "whatever");
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_OK);
    Rescan(*sim_);
    EXPECT_TRUE(CommandTrail(*sim_).empty());
}

TEST_F(CommandTest, SetNameSendsTheNameWithItsZeroByte) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(""));
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_SET_NAME);
    strcpy(b.System.SystemName, "abc");
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_OK);
    const std::vector<uint8_t> setName = Message(5, 0,
                                                 {0x03, 0x04, 'a', 'b', 'c', 0x00,  // name and its zero byte
                                                  0x00});                           // end of options: 23 bytes
    const netlab::ScanResult r = Rescan(*sim_);
    EXPECT_EQ(RequestsSeen(*sim_, 5),
              (std::vector<std::string>{FrameHex(kC0, kHelperMac, setName), FrameHex(kC1, kHelperMac, setName)}));
    ASSERT_TRUE(FindSystem(r, kId));
    EXPECT_STREQ(FindSystem(r, kId)->SystemName, "abc");
}

TEST_F(CommandTest, SecuredSetNameCarriesTheDigest) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(R"("security": true,)"));
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_SET_NAME);
    AttachPassword(b, "secret");
    strcpy(b.System.SystemName, "abc");
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_OK);
    const std::vector<uint8_t> name = {0x03, 0x04, 'a', 'b', 'c', 0x00};
    // 16 header + 6 name bytes + 18 digest + end byte = 41.
    const std::vector<uint8_t> setName =
        Message(5, 0, name + DigestOption(b.System.PasswordDigest) + std::vector<uint8_t>{0x00});  // 41 bytes
    const netlab::ScanResult r = Rescan(*sim_);
    EXPECT_EQ(CommandTrail(*sim_), (std::vector<std::string>{"0x0003 " + To(kC0), "0x0005 " + To(kC0),
                                                             "0x0003 " + To(kC1), "0x0005 " + To(kC1)}));
    EXPECT_EQ(RequestsSeen(*sim_, 5)[0], FrameHex(kC0, kHelperMac, setName));
    ASSERT_TRUE(FindSystem(r, kId));
    EXPECT_STREQ(FindSystem(r, kId)->SystemName, "abc");
}

TEST_F(CommandTest, CloningChoiceTurnsAReplacementIntoANormalSystem) {
    // A system marked no_id is found under KIV_TEMPORARY_ID_BASE and flagged as a replacement.
    const KIV_SYSTEM_INFORMATION s = Scanned(R"({"systems": [{"id": "0x00A1B318", "no_id": true,
        "security": true, "password": "secret", "controllers": [{"mac": "02:00:00:00:01:00"}]}]})",
                                             KIV_TEMPORARY_ID_BASE);
    ASSERT_EQ(s.Flags & KIV_STATUS_REPLACEMENT, KIV_STATUS_REPLACEMENT);
    EXPECT_EQ(Execute(Block(s, KIV_CMD_CLONING, 1)).Result, KIV_RESULT_OK);
    const netlab::ScanResult r = Rescan(*sim_);
    // Command 2 with parameter 1 and only the end byte. Afterwards the rescan shows the system
    // under its own id and no longer as a replacement.
    EXPECT_EQ(RequestsSeen(*sim_, 2), (std::vector<std::string>{FrameHex(kC0, kHelperMac, Message(2, 1, {0x00}))}));
    EXPECT_TRUE(RequestsSeen(*sim_, 3).empty()) << "the cloning choice needs no password";
    ASSERT_EQ(r.systems.size(), 1u);
    EXPECT_EQ(r.systems[0].SystemID, 0x00A1B318u);
    EXPECT_EQ(r.systems[0].Flags & KIV_STATUS_REPLACEMENT, 0u);
}

TEST_F(CommandTest, UnansweredAndUnknownCommandsSendNothing) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(""));
    KIV_COMMAND_BLOCK none = Block(s, KIV_CMD_BEACON);
    // Neither 0 nor KIV_SOURCE_OTHER counts as an answered controller, so nothing is sent and the
    // result is NOT_SENT.
    none.System.Controller[0].ControllerFlags = 0;
    none.System.Controller[1].ControllerFlags = KIV_SOURCE_OTHER;
    EXPECT_EQ(Execute(none).Result, KIV_RESULT_NOT_SENT);
    // Unknown commands 9 and 0 give UNSUPPORTED while controllers answered; with every controller
    // cleared, NOT_SENT is reported instead.
    EXPECT_EQ(Execute(Block(s, 9)).Result, KIV_RESULT_UNSUPPORTED);
    EXPECT_EQ(Execute(Block(s, 0)).Result, KIV_RESULT_UNSUPPORTED);
    KIV_COMMAND_BLOCK unknownNoController = Block(s, 9);
    memset(unknownNoController.System.Controller, 0, sizeof unknownNoController.System.Controller);
    EXPECT_EQ(Execute(unknownNoController).Result, KIV_RESULT_NOT_SENT);
    Rescan(*sim_);
    EXPECT_TRUE(CommandTrail(*sim_).empty());
}

TEST_F(CommandTest, PasswordCheckToASilentControllerIsRetriedThenRefused) {
    const KIV_SYSTEM_INFORMATION s = Scanned(SecondSilent(Dual(R"("security": true,)")));
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_SET_IP);
    AttachPassword(b, "secret");
    SetStatic(b.System.Controller[0].ConfiguredIP, "10.1.0.50");
    SetStatic(b.System.Controller[1].ConfiguredIP, "10.1.0.51");
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_PASSWORD) << "one controller did not answer the check";
    Rescan(*sim_);
    // kC0 passes its check and gets its set-IP. kC1's check is sent three times without answer, so
    // kC1 never gets its set-IP and the whole command reports PASSWORD.
    EXPECT_EQ(CommandTrail(*sim_),
              (std::vector<std::string>{"0x0003 " + To(kC0), "0x0001 " + To(kC0), "0x0003 " + To(kC1),
                                        "0x0003 " + To(kC1), "0x0003 " + To(kC1)}));
}

TEST_F(CommandTest, LateAnswerIsTakenDuringTheRetry) {
    // The emulator answers commands 300 ms late, so each controller receives two copies of the
    // check.
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(R"("security": true, "late_command_ms": 300,)"));
    KIV_COMMAND_BLOCK b = Block(s, KIV_CMD_LOGIN);
    AttachPassword(b, "secret");
    EXPECT_EQ(Execute(b).Result, KIV_RESULT_OK);
    Rescan(*sim_);
    // The answer to the first copy arrives in the second attempt's window.
    EXPECT_EQ(CommandTrail(*sim_), (std::vector<std::string>{"0x0003 " + To(kC0), "0x0003 " + To(kC0),
                                                             "0x0003 " + To(kC1), "0x0003 " + To(kC1)}));
}

TEST_F(CommandTest, AVanishedAdapterSendsNothing) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(R"("security": true,)"));
    // Deleting the helper's interface leaves the helper with no adapter to send on.
    ASSERT_TRUE(helperNs_->Ip({"link", "del", "eth0"}));
    // The emulator's end of the link went too; it waits for its interface to
    // come back, which it will not.
    sims_.back()->Stop();
    sims_.pop_back();
    EXPECT_EQ(Execute(Block(s, KIV_CMD_BEACON)).Result, KIV_RESULT_OK) << "a beacon's failure goes unnoticed";
    KIV_COMMAND_BLOCK login = Block(s, KIV_CMD_LOGIN);
    AttachPassword(login, "secret");
    // A log-in needs an answered check, so the lost adapter shows as PASSWORD.
    EXPECT_EQ(Execute(login).Result, KIV_RESULT_PASSWORD);
}

TEST_F(CommandTest, UnterminatedTextsInTheBlockAreCut) {
    const KIV_SYSTEM_INFORMATION s = Scanned(Dual(R"("security": true,)"));
    // A name filling its whole field without a terminator goes out cut to 63.
    KIV_COMMAND_BLOCK name = Block(s, KIV_CMD_SET_NAME);
    AttachPassword(name, "secret");
    memset(name.System.SystemName, 'x', sizeof name.System.SystemName);
    // With controller 1 cleared, only kC0 receives the set-name and its one check.
    name.System.Controller[1].ControllerFlags = 0;
    EXPECT_EQ(Execute(name).Result, KIV_RESULT_OK);
    // Length 64: 63 'x' bytes and the zero byte the helper adds.
    std::vector<uint8_t> option = {0x03, 64};
    option.insert(option.end(), 63, 'x');
    option.push_back(0x00);
    const std::vector<std::string> sent = RequestsSeen(*sim_, 5, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
              FrameHex(kC0, kHelperMac,
                       Message(5, 0, option + DigestOption(name.System.PasswordDigest) + std::vector<uint8_t>{0x00})));

    // An adapter name without terminator names no interface: nothing is sent.
    KIV_COMMAND_BLOCK login = Block(s, KIV_CMD_LOGIN);
    AttachPassword(login, "secret");
    // Both adapter names fill their fields without a terminator, so no check goes out and the
    // log-in reports PASSWORD.
    for (auto& c : login.System.Controller) memset(c.Adapter.Name, 'e', sizeof c.Adapter.Name);
    EXPECT_EQ(Execute(login).Result, KIV_RESULT_PASSWORD);
    Rescan(*sim_);
    // The only check in the log is the one sent to kC0 before its set-name.
    EXPECT_EQ(RequestsSeen(*sim_, 3).size(), 1u) << "only the set-name's check went out";
}
