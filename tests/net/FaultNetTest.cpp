// SPDX-License-Identifier: MIT
// KIVHelper when things go away under it: an adapter removed between a scan
// and a command, and Pellion gone while a scan or a command is on the wire.
#include <sys/wait.h>

#include <cstring>

#include "NetFixture.h"

namespace {

const char kC0[] = "02:00:00:00:01:00";
const char kC1[] = "02:00:00:00:01:01";
const Mac kSecondHelperMac = {0x02, 0x4B, 0x49, 0x56, 0x00, 0x02};
constexpr uint32_t kId = 0x00A1B2E5;

// The controller of one slot of a secured dual-controller system, as the
// emulator on one link plays it; `extra` adds keys to the controller.
std::string Half(int slot, const char* mac, const char* ip, const char* mask, const std::string& extra = "") {
    return R"({"systems": [{"id": "0x00A1B2E5", "name": "Split", "password": "secret", "security": true,
      "dual": true, "controllers": [{"mac": ")" +
           std::string(mac) + R"(", "slot": )" + std::to_string(slot) + "," + extra + R"( "current_ip": {"ip": ")" +
           ip + R"(", "mask": ")" + mask + R"("}}]}]})";
}

void AttachPassword(KIV_COMMAND_BLOCK& b, const char* password) {
    b.System.PasswordValid = 1;
    KIV_MD5Password(b.System.PasswordDigest, b.System.SystemID, password);
}

bool ExitedWithZero(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

class FaultTest : public NetTest {
protected:
    // Slot 0 answers through eth0, slot 1 through eth1; one scan sees both.
    KIV_SYSTEM_INFORMATION ScanSplitSystem() {
        KIV_SYSTEM_INFORMATION copy;
        memset(&copy, 0, sizeof copy);
        AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
        AddLink("eth1", "10.2.0.1/16", "sim1", kSecondHelperMac);
        StartSim("sim0", Half(0, kC0, "10.1.0.20", "255.255.255.0"));
        StartSim("sim1", Half(1, kC1, "10.2.0.21", "255.255.0.0"));
        StartHelper();
        const netlab::ScanResult r = Scan();
        const KIV_SYSTEM_INFORMATION* s = FindSystem(r, kId);
        EXPECT_TRUE(s) << "system not found by the scan";
        if (!s) return copy;
        copy = *s;
        EXPECT_STREQ(copy.Controller[0].Adapter.Name, "eth0");
        EXPECT_STREQ(copy.Controller[1].Adapter.Name, "eth1");
        return copy;
    }

    // Deletes eth0; the emulator on its other end loses its link for good
    // and is stopped.
    void RemoveFirstAdapter() {
        ASSERT_TRUE(helperNs_->Ip({"link", "del", "eth0"}));
        sims_.front()->Stop();
        sims_.erase(sims_.begin());
    }

    // Sends a scan (no block) or the block, then closes the connection and
    // the pipe once the emulator has logged `firstFrame`, the helper's first
    // frame for it. The helper finishes the request into the closed
    // connection and ends with status 0; built with AddressSanitizer, a leak
    // would change that status.
    void LeaveAfterTheFirstFrame(const netlab::SimRunner& sim, const KIV_COMMAND_BLOCK* block, uint16_t firstFrame) {
        const size_t before = RequestsSeen(sim, firstFrame).size();
        KIV_MESSAGE_HEADER header = {KIV_MESSAGE_COOKIE, SCAN_ETHERNET, 0};
        if (block) header = {KIV_MESSAGE_COOKIE, COMMAND_EXECUTE, uint16_t(sizeof *block)};
        ASSERT_TRUE(helper_.SendRaw(&header, sizeof header));
        if (block) {
            ASSERT_TRUE(helper_.SendRaw(block, sizeof *block));
        }
        ASSERT_EQ(RequestsSeen(sim, firstFrame, before + 1).size(), before + 1);

        const int status = helper_.Stop();
        EXPECT_TRUE(ExitedWithZero(status)) << "wait status " << status;
#ifndef NDEBUG
        const std::string trace = netlab::ReadFile(dir_.File("helper.err"));
        EXPECT_NE(trace.find("KIVHelper: terminated\n"), std::string::npos) << trace;
#endif
    }
};

TEST_F(FaultTest, AdapterRemovedBetweenScanAndCommand) {
    const KIV_SYSTEM_INFORMATION s = ScanSplitSystem();
    ASSERT_EQ(s.Controller[0].ControllerFlags & KIV_SOURCE_VLDP, KIV_SOURCE_VLDP);
    ASSERT_EQ(s.Controller[1].ControllerFlags & KIV_SOURCE_VLDP, KIV_SOURCE_VLDP);
    RemoveFirstAdapter();
    netlab::SimRunner& remaining = *sims_.front();

    // Slot 0's exchanges fail without sending; slot 1 is served as usual.
    KIV_COMMAND_BLOCK beacon = Block(s, KIV_CMD_BEACON);
    EXPECT_EQ(Execute(beacon).Result, KIV_RESULT_OK) << "a beacon's failure goes unnoticed";

    KIV_COMMAND_BLOCK login = Block(s, KIV_CMD_LOGIN);
    AttachPassword(login, "secret");
    EXPECT_EQ(Execute(login).Result, KIV_RESULT_PASSWORD) << "slot 0's password check could not be sent";

    KIV_COMMAND_BLOCK setIp = Block(s, KIV_CMD_SET_IP);
    AttachPassword(setIp, "secret");
    setIp.System.Controller[1].ConfiguredIP = setIp.System.Controller[1].CurrentIP;
    memcpy(setIp.System.Controller[1].ConfiguredIP.IPAddress, Ip4("10.2.0.51").data(), 4);
    memcpy(setIp.System.Controller[0].ConfiguredIP.IPAddress, Ip4("10.1.0.50").data(), 4);
    EXPECT_EQ(Execute(setIp).Result, KIV_RESULT_PASSWORD) << "slot 1's success does not clear slot 0's failure";

    // The helper stays usable: a scan finds the system through eth1 alone,
    // with slot 1's new address.
    const netlab::ScanResult r = Rescan(remaining);
    const std::string toC1 = std::string(" ") + kC1;
    EXPECT_EQ(CommandTrail(remaining),
              (std::vector<std::string>{"0x0004" + toC1, "0x0003" + toC1, "0x0003" + toC1, "0x0001" + toC1}));
    const KIV_SYSTEM_INFORMATION* after = FindSystem(r, kId);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Controller[0].ControllerFlags & KIV_SOURCE_VLDP, 0u);
    EXPECT_STREQ(after->Controller[1].Adapter.Name, "eth1");
    EXPECT_EQ(Bytes(after->Controller[1].CurrentIP.IPAddress, 4), Ip4("10.2.0.51"));
}

TEST_F(FaultTest, PellionGoneInTheMiddleOfAScan) {
    netlab::SimRunner& sim = OneLink(Half(0, kC0, "10.1.0.20", "255.255.255.0"));
    LeaveAfterTheFirstFrame(sim, nullptr, 0x8000);
}

TEST_F(FaultTest, PellionGoneInTheMiddleOfACommand) {
    // A controller deaf to commands keeps the password check retrying.
    netlab::SimRunner& sim = OneLink(Half(0, kC0, "10.1.0.20", "255.255.255.0", R"( "silent": "commands",)"));
    const netlab::ScanResult r = Scan();
    const KIV_SYSTEM_INFORMATION* s = FindSystem(r, kId);
    ASSERT_TRUE(s);
    KIV_COMMAND_BLOCK login = Block(*s, KIV_CMD_LOGIN);
    AttachPassword(login, "secret");
    LeaveAfterTheFirstFrame(sim, &login, 0x0003);
}
