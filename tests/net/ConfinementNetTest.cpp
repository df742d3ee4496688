// SPDX-License-Identifier: MIT
// What a running KIVHelper holds, read from /proc/PID/status: started by
// root, and by a user through a copy of it with the file capability; before
// its first request, after a scan and after each command. The scan and the
// commands must still work under that confinement.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NetFixture.h"
#include "Processes.h"

namespace {

constexpr uint32_t kId = 0x00A1B2D4;
const std::string kNoCapability = "0000000000000000";
const std::string kRawSocketOnly = "0000000000002000";  // CAP_NET_RAW, 13

const char kSystem[] = R"({"systems": [{"id": "0x00A1B2D4", "name": "Archive", "password": "secret",
    "security": true, "dual": true, "controllers": [
      {"mac": "02:00:00:00:01:00", "slot": 0,
       "current_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0"},
       "configured_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0"}},
      {"mac": "02:00:00:00:01:01", "slot": 1,
       "current_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0"},
       "configured_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0"}}]}]})";

struct Held {
    std::string noNewPrivs, seccomp, inheritable, permitted, effective, bounding, ambient;
};

Held Read(pid_t pid) {
    auto field = [pid](const char* name) { return netlab::StatusField(pid, name); };
    return Held{field("NoNewPrivs"), field("Seccomp"), field("CapInh"), field("CapPrm"),
                field("CapEff"),     field("CapBnd"),  field("CapAmb")};
}

class ConfinementNetTest : public NetTest {
protected:
    // The helper idle between requests: its allowlist is put in force just
    // after it connects, so the first reading waits for it.
    void ExpectConfined(const char* when, const std::string& bounding) {
        SCOPED_TRACE(when);
        Held held;
        netlab::PollUntil(
            [&] {
                held = Read(helper_.pid());
                return held.seccomp == "2";
            },
            5000);
        printf("%-34s NoNewPrivs %s  Seccomp %s  CapInh %s  CapPrm %s  CapEff %s  CapBnd %s  CapAmb %s\n", when,
               held.noNewPrivs.c_str(), held.seccomp.c_str(), held.inheritable.c_str(), held.permitted.c_str(),
               held.effective.c_str(), held.bounding.c_str(), held.ambient.c_str());
        EXPECT_EQ(held.noNewPrivs, "1");
        EXPECT_EQ(held.seccomp, "2") << "no system-call filter in force";
        EXPECT_EQ(held.permitted, kRawSocketOnly);
        EXPECT_EQ(held.effective, kNoCapability) << "CAP_NET_RAW stays in force between jobs";
        EXPECT_EQ(held.inheritable, kNoCapability);
        EXPECT_EQ(held.ambient, kNoCapability);
        EXPECT_EQ(held.bounding, bounding);
    }

    // A scan and every command through the confined helper, each of which
    // must work, with the helper's holdings read after each.
    void ScanAndCommand(const std::string& bounding) {
        ExpectConfined("before the first request", bounding);
        const netlab::ScanResult r = Scan();
        const KIV_SYSTEM_INFORMATION* found = FindSystem(r, kId);
        ASSERT_NE(found, nullptr) << "the confined helper found nothing";
        ASSERT_NE(found->Controller[1].ControllerFlags & KIV_SOURCE_VLDP, 0u) << "both controllers answer";
        ExpectConfined("after a scan", bounding);

        struct Command {
            const char* name;
            uint16_t command;
            uint16_t parameter;
        };
        const Command commands[] = {
            {"after a log-in", KIV_CMD_LOGIN, 0},
            {"after a beacon", KIV_CMD_BEACON, 0},
            {"after new network settings", KIV_CMD_SET_IP, 0},
            {"after a new name", KIV_CMD_SET_NAME, 0},
            {"after a cloning answer", KIV_CMD_CLONING, 1},
        };
        for (const Command& c : commands) {
            KIV_COMMAND_BLOCK block = Block(*found, c.command, c.parameter);
            block.System.PasswordValid = 1;
            KIV_MD5Password(block.System.PasswordDigest, block.System.SystemID, "secret");
            if (c.command == KIV_CMD_SET_IP)
                memcpy(block.System.Controller[0].ConfiguredIP.IPAddress, Ip4("10.1.0.50").data(), 4);
            if (c.command == KIV_CMD_SET_NAME)
                snprintf(block.System.SystemName, sizeof block.System.SystemName, "Vault");
            EXPECT_EQ(Execute(block).Result, KIV_RESULT_OK) << c.name;
            ExpectConfined(c.name, bounding);
        }
        const netlab::ScanResult after = Rescan(*sims_.front());
        const KIV_SYSTEM_INFORMATION* renamed = FindSystem(after, kId);
        ASSERT_NE(renamed, nullptr);
        EXPECT_STREQ(renamed->SystemName, "Vault") << "the commands reached the controllers";
    }
};

TEST_F(ConfinementNetTest, StartedByRootItKeepsOnlyTheRawSocketRightOutOfForce) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    OneLink(kSystem);
    // Root's bounding set is narrowed too.
    ScanAndCommand(kRawSocketOnly);
}

TEST_F(ConfinementNetTest, StartedByAUserItHoldsTheFileCapabilityOutOfForce) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the user's copy";
    const uid_t uid = netlab::UnusedUid();
    ASSERT_NE(uid, 0u) << "no unused user id";
    // The user's copy, as the package leaves it: capability on the file.
    netlab::TempDir place;
    ASSERT_EQ(chmod(place.path().c_str(), 0755), 0);
    const std::string copy = place.File("KIVHelper");
    ASSERT_EQ(netlab::Run({"cp", HelperPath(), copy}), 0);
    ASSERT_EQ(netlab::Run({"setcap", "cap_net_raw+ep", copy}), 0);

    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", kSystem);
    std::string error;
    // env is executed first, as the user: setpriv's own rights end there and
    // the helper's come from its file alone.
    const std::vector<std::string> asUser = {"/usr/bin/setpriv",
                                             "--reuid=" + std::to_string(uid),
                                             "--regid=" + std::to_string(uid),
                                             "--clear-groups",
                                             "/usr/bin/env",
                                             copy};
    ASSERT_TRUE(helper_.Start(asUser, *helperNs_, error, dir_.File("helper.err"))) << error;
    ASSERT_EQ(netlab::StatusField(helper_.pid(), "Uid"), std::to_string(uid));
    // A user's process may not narrow its bounding set: it stays as this
    // process has it.
    ScanAndCommand(netlab::StatusField(getpid(), "CapBnd"));
}

}  // namespace
