// SPDX-License-Identifier: MIT
// Whether a user can run KIVHelper with its right, judged from a helper file
// placed in a temporary directory for a user who owns none of it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "KIVHelperAccess.h"
#include "ScratchDirectory.h"

namespace fs = std::filesystem;

namespace {

// Somebody who is neither the file's owner nor root nor this test.
const uid_t kStranger = geteuid() == 4242 ? 4243 : 4242;
// The stranger's group number is taken equal to its uid, so the stranger is in a group of its own
// by number.
const gid_t kStrangersGroup = kStranger;

// Each test gets the scratch directory `dir_` from ScratchDirectory. Every placed helper sits in a
// subdirectory of it, so files placed by one test never replace each other.
class HelperAccess : public ScratchDirectory {
protected:
    // A helper file with this mode, group and (when given) capability text,
    // in a directory of its own.
    std::string Place(mode_t mode, gid_t group, const std::string& capability = "", const std::string& sub = "") {
        // An unnamed directory takes the next counter value. In the first test the calls run in
        // array order: 0644 goes to "1", the quoting case to "a b", the two 0750 files to "2" and
        // "3", 0755 to "4" and the last 0644 to "5".
        const std::string dir = dir_ + "/" + (sub.empty() ? std::to_string(++placed_) : sub);
        fs::create_directories(dir);
        const std::string path = dir + "/KIVHelper";
        // The temporary stream is destroyed at the end of this statement, so the file is written
        // and closed before chown and chmod touch it.
        std::ofstream(path) << "#!/bin/sh\n";
        // The owner is always the test's own effective uid, so for the stranger only the group
        // bits or the other bits can apply.
        EXPECT_EQ(0, chown(path.c_str(), geteuid(), group));
        // The mode is set after creation, so it is exactly the given one and is not cut down by
        // the umask.
        EXPECT_EQ(0, chmod(path.c_str(), mode));
        if (!capability.empty()) {
            const std::string command = "setcap " + capability + " " + path + " 2>/dev/null";
            // An empty path reports that setcap failed or is not permitted; the capability test
            // skips on it, and setcap's error output is discarded.
            if (system(command.c_str()) != 0) return "";
        }
        return path;
    }

    static KIV_HelperUser User(uid_t uid, std::vector<gid_t> groups) {
        KIV_HelperUser user;
        user.uid = uid;
        user.groups = std::move(groups);
        return user;
    }

    int placed_ = 0;
};

// Gives an empty name when the group has no entry, and the first test then skips.
std::string GroupName(gid_t gid) {
    const struct group* g = getgrgid(gid);
    return g ? g->gr_name : "";
}

TEST_F(HelperAccess, NamesWhatIsMissingAndTheCommandThatFixesIt) {
    const gid_t ours = getegid();
    const std::string ourGroup = GroupName(ours);
    if (ourGroup.empty()) GTEST_SKIP() << "the test's own group has no name";
    struct Case {
        const char* name;
        std::string path;
        KIV_HelperUser user;
        std::vector<std::string> said;  // each part must be in the sentence; {path} stands for the path
    };
    // The path expressions run in order while the array is built, each creating its file or
    // directory on the way.
    const Case cases[] = {
        {"no helper beside the program",
         dir_ + "/KIVHelper",
         User(kStranger, {kStrangersGroup}),
         {"is missing", "./run.sh"}},
        {"path unknown", "", User(kStranger, {kStrangersGroup}), {"KIVHelper"}},
        {"a directory in the helper's place",
         (fs::create_directory(dir_ + "/d/"), dir_ + "/d"),
         User(kStranger, {kStrangersGroup}),
         {"is missing"}},
        {"nobody may execute it",
         Place(0644, ours),
         User(kStranger, {kStrangersGroup}),
         {"may not execute", "sudo chmod 0755 {path}."}},
        {"the path needs quoting",
         Place(0600, ours, "", "a b"),
         User(kStranger, {kStrangersGroup}),
         {"sudo chmod 0755 '{path}'."}},
        {"group-restricted, user outside the group",
         Place(0750, ours),
         User(kStranger, {kStrangersGroup}),
         {"only members of the group " + ourGroup, "sudo adduser $USER " + ourGroup + ", then log in again"}},
        {"group-restricted, member without the capability",
         Place(0750, ours),
         User(kStranger, {kStrangersGroup, ours}),
         {"lacks the capability cap_net_raw", "sudo setcap cap_net_raw+ep {path}."}},
        {"open to everybody, no capability",
         Place(0755, ours),
         User(kStranger, {kStrangersGroup}),
         {"sudo setcap cap_net_raw+ep"}},
        {"root may not execute a file without execute bits", Place(0644, ours), User(0, {0}), {"may not execute"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentence names the program that prints it, and no other.
        for (const std::string program : {"Pellion", "pellion-cli"}) {
            SCOPED_TRACE(program);
            const std::string problem = KIV_HelperAccessProblem(program, c.path, c.user);
            // `rfind` at position 0 only matches at the start, so this checks that the sentence
            // begins with the program name.
            EXPECT_EQ(problem.rfind(program + " cannot start", 0), 0u) << problem;
            // The search starts after the name, so any later "Pellion", even inside text that
            // follows "pellion-cli", fails the check.
            EXPECT_EQ(problem.find("Pellion", program.size()), std::string::npos) << problem;
            for (std::string part : c.said) {
                const size_t at = part.find("{path}");
                // The 6 is the length of "{path}", and only the first occurrence in each part is
                // replaced.
                if (at != std::string::npos) part.replace(at, 6, c.path);
                EXPECT_NE(problem.find(part), std::string::npos) << "expected \"" << part << "\" in: " << problem;
            }
            EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line: " << problem;
        }
    }
}

TEST_F(HelperAccess, APackagedHelperIsReinstalledNotRebuilt) {
    const std::string installed = KIV_INSTALLED_PROGRAM_DIR "/KIVHelper";
    // If a real helper exists there, its own mode would decide the answer, so the test only runs
    // where none is installed.
    if (fs::exists(installed)) GTEST_SKIP() << "a helper is installed here";
    const std::string problem = KIV_HelperAccessProblem("Pellion", installed, User(kStranger, {}));
    EXPECT_NE(problem.find("sudo apt-get install --reinstall pellion"), std::string::npos) << problem;
}

TEST_F(HelperAccess, RootNeedsNoCapability) {
    // The file has only owner bits, yet root with group 0 gets no problem reported, even though
    // the file carries no capability.
    EXPECT_EQ("", KIV_HelperAccessProblem("Pellion", Place(0700, getegid()), User(0, {0})));
}

// The capability counts only in the permitted set and raised into the
// effective one: cap_net_raw+p alone leaves the helper's socket refused.
TEST_F(HelperAccess, OnlyAnEffectiveNetRawCapabilityWillDo) {
    struct Case {
        const char* capability;
        bool enough;
    };
    const Case cases[] = {
        {"cap_net_raw+ep", true},    {"cap_net_raw,cap_net_admin=eip", true},
        {"cap_net_raw+p", false},    {"cap_net_raw+ei", false},
        {"cap_net_admin+ep", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capability);
        // The capability text also names the subdirectory, so each case gets its own file, for
        // example ".../cap_net_raw+ep/KIVHelper".
        const std::string path = Place(0755, getegid(), c.capability, c.capability);
        // A skip inside the loop ends the whole test, including any cases still to come.
        if (path.empty()) GTEST_SKIP() << "setcap is not permitted here";
        const std::string problem = KIV_HelperAccessProblem("Pellion", path, User(kStranger, {kStrangersGroup}));
        if (c.enough)
            EXPECT_EQ("", problem);
        else
            EXPECT_NE(problem.find("lacks the capability cap_net_raw"), std::string::npos) << problem;
    }
}

}  // namespace
