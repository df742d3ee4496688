// SPDX-License-Identifier: MIT
// Pellion started by users who may not run its helper, and by one who may:
// the helper is installed group-restricted (root:group, mode 0750, with
// cap_net_raw) in a directory beside a copy of the program, and the test runs
// the program as an unused user id, with or without that group.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "E2eLab.h"
#include "E2eSystems.h"
#include "XDesktop.h"

namespace {

const char kRefusalTitle[] = "Quilex Pellion cannot start";
// A group that exists everywhere and that the test user is never given
// unless it is to be a member.
const char kHelperGroup[] = "nogroup";
const int kNetRaw = 13;

class LauncherTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "launcher tests need root: they run Pellion as other users";
        const struct group* group = getgrnam(kHelperGroup);
        if (!group) GTEST_SKIP() << "no group " << kHelperGroup << " here";
        gid_ = group->gr_gid;
        uid_ = netlab::UnusedUid();
        ASSERT_NE(0u, uid_) << "no unused user id";
        // The test user must reach the program and may write only its home.
        ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
        ASSERT_EQ(0, mkdir(dir_.File("home").c_str(), 0700));
        ASSERT_EQ(0, chown(dir_.File("home").c_str(), uid_, uid_));
        ASSERT_EQ(0, netlab::Run({"cp", PELLION_PATH, program()}));
        setenv("NO_AT_BRIDGE", "1", 1);
    }

    void TearDown() override {
        pellion_.Kill();
        if (HasFailure()) printf("---- Pellion standard error ----\n%s\n", Errors().c_str());
    }

    std::string program() const { return dir_.File("Pellion"); }
    std::string helper() const { return dir_.File("KIVHelper"); }

    // The helper as a careful installation leaves it: root:group, 0750,
    // with `capability` unless that is empty.
    void InstallHelper(const std::string& capability) {
        ASSERT_EQ(0, netlab::Run({"cp", KIV_HELPER_PATH, helper()}));
        ASSERT_EQ(0, chown(helper().c_str(), 0, gid_));
        ASSERT_EQ(0, chmod(helper().c_str(), 0750));
        if (!capability.empty()) {
            ASSERT_EQ(0, netlab::Run({"setcap", capability, helper()}));
        }
    }

    // `program` run as the test user, a member of the helper's group or not.
    // setpriv keeps root's capabilities until its own exec, which would let
    // that exec pass any file mode: env, executed first, drops them.
    std::vector<std::string> AsUser(bool member, bool display, const std::string& program) const {
        std::vector<std::string> argv = {"/usr/bin/setpriv",
                                         "--reuid=" + std::to_string(uid_),
                                         "--regid=" + std::to_string(uid_),
                                         member ? "--groups=" + std::to_string(gid_) : "--clear-groups",
                                         "/usr/bin/env",
                                         "-u",
                                         "XDG_RUNTIME_DIR"};
        if (!display) argv.insert(argv.end(), {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
        argv.insert(argv.end(), {"HOME=" + dir_.File("home"), program});
        return argv;
    }

    void StartPellion(const netlab::Namespace& ns, bool member, bool display) {
        const int err = open(dir_.File("pellion.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(err, 0);
        const bool spawned = pellion_.Spawn(ns, AsUser(member, display, program()), -1, err, err);
        close(err);
        ASSERT_TRUE(spawned);
    }

    std::string Errors() const { return netlab::ReadFile(dir_.File("pellion.err")); }

    // Waits for the program's end, watching that its main window never
    // shows; its exit status, or -1.
    int EndWithoutMainWindow(int timeoutMs) {
        bool windowShown = false;
        int status = -1;
        const bool display = getenv("DISPLAY") && *getenv("DISPLAY");
        const pid_t pid = pellion_.pid();
        const bool ended = PollUntil(
            [&] {
                windowShown = windowShown || (display && !xdesk::FindWindow(pid, kMainTitle).empty());
                return pellion_.Wait(0, &status);
            },
            timeoutMs);
        EXPECT_FALSE(windowShown) << "the main window appeared without a usable helper";
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    uid_t uid_ = 0;
    gid_t gid_ = 0;
    netlab::TempDir dir_;
    netlab::Child pellion_;
};

// Far less than the launch's 10-second wait for a helper that cannot come.
const int kAtOnceMs = 5000;

TEST_F(LauncherTest, WithoutADisplayTheReasonGoesToStandardError) {
    struct Case {
        const char* name;
        const char* capability;  // null: no helper installed
        bool member;
        std::string said;
    };
    const std::string group = kHelperGroup;
    const Case cases[] = {
        {"no helper beside the program", nullptr, true, "is missing; install it again"},
        {"outside the helper's group", "cap_net_raw+ep", false,
         "only members of the group " + group + " may run it; join the group: sudo adduser $USER " + group +
             ", then log in again."},
        {"member, helper without its capability", "", true,
         "lacks the capability cap_net_raw that link-layer scans need; grant it: sudo setcap cap_net_raw+ep "},
    };
    netlab::Namespace ns;
    ASSERT_TRUE(ns.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(helper().c_str());
        if (c.capability) InstallHelper(c.capability);
        StartPellion(ns, c.member, false);
        EXPECT_EQ(255, EndWithoutMainWindow(kAtOnceMs)) << "it must end with 255 at once";
        const std::string errors = Errors();
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Listening on port"), std::string::npos) << "it launched a helper: " << errors;
    }
}

TEST_F(LauncherTest, TheHelperItselfRefusesAUserOutsideItsGroup) {
    InstallHelper("cap_net_raw+ep");
    std::string said;
    EXPECT_EQ(126, netlab::Run(AsUser(false, false, helper()), &said)) << said;
    EXPECT_NE(said.find(helper() + "’: Permission denied"), std::string::npos) << said;
}

TEST_F(LauncherTest, OnTheDisplayTheReasonShowsInAMessageBox) {
    const std::string skip = E2eLab::SkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    InstallHelper("cap_net_raw+ep");
    netlab::Namespace ns;
    ASSERT_TRUE(ns.ok());
    StartPellion(ns, false, true);
    const std::string box = xdesk::WaitForWindow(pellion_.pid(), kRefusalTitle, 20000);
    ASSERT_FALSE(box.empty()) << "no \"" << kRefusalTitle << "\" message box";
    const std::string artifact = std::string(E2E_ARTIFACT_DIR) + "/pellion-refusal.png";
    mkdir(E2E_ARTIFACT_DIR, 0755);
    EXPECT_TRUE(xdesk::Screenshot(box, artifact));
    printf("Screenshot of the refusal: %s\n", artifact.c_str());
    EXPECT_NE(Errors().find("only members of the group"), std::string::npos)
        << "the sentence goes to standard error too";
    ASSERT_TRUE(xdesk::TypeKeys(box, "Return"));
    EXPECT_EQ(255, EndWithoutMainWindow(15000));
}

TEST_F(LauncherTest, AMemberOfTheGroupScansWithTheRestrictedHelper) {
    const std::string skip = E2eLab::SkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    E2eLab lab;
    std::string error;
    ASSERT_TRUE(lab.Start(error)) << error;
    InstallHelper("cap_net_raw+ep");
    StartPellion(lab.desktop(), true, true);
    const pid_t pid = pellion_.pid();
    ASSERT_FALSE(xdesk::WaitForWindow(pid, kMainTitle, 30000).empty()) << "the window did not appear";
    EXPECT_EQ(4u, lab.ProbesSeen(4, 15000)) << "the helper did not probe";

    // The helper runs as the user, its right coming from the file alone.
    const std::vector<pid_t> helpers = HelperProcesses(pid);
    ASSERT_EQ(1u, helpers.size());
    EXPECT_EQ(std::to_string(uid_), netlab::StatusField(helpers[0], "Uid"));
    // It holds cap_net_raw and nothing else, and only while it opens a socket.
    EXPECT_EQ(1ull << kNetRaw, strtoull(netlab::StatusField(helpers[0], "CapPrm").c_str(), nullptr, 16));
    EXPECT_EQ("0000000000000000", netlab::StatusField(helpers[0], "CapEff"));
    EXPECT_EQ("0000000000000000", netlab::StatusField(pid, "CapEff")) << "Pellion holds nothing";
}

}  // namespace
