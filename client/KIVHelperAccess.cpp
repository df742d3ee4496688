// SPDX-License-Identifier: MIT
#include "KIVHelperAccess.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KIVClient.h"
#include "KIVShellWord.h"

namespace {

// Where this build installs its programs (/usr/lib/pellion in the package): a
// helper missing there is installed again, not rebuilt.
const char kInstalledDirectory[] = KIV_INSTALLED_PROGRAM_DIR "/";

// The file capability as the kernel stores it: a little-endian magic word
// holding the revision and the effective flag, then per 32 capabilities a
// permitted and an inheritable word; revision 3 adds the owning root's uid.
const char kCapabilityAttribute[] = "security.capability";
const uint32_t kRevisionMask = 0xFF000000;
const uint32_t kRevision1 = 0x01000000;
const uint32_t kRevision2 = 0x02000000;
const uint32_t kRevision3 = 0x03000000;
const uint32_t kEffectiveFlag = 0x000001;
const size_t kRevision1Size = 12;
const size_t kRevision2Size = 20;
const size_t kRevision3Size = 24;
const int kNetRaw = 13;

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Whether the file grants cap_net_raw on execution: in the permitted set,
// raised into the effective set, and valid outside any user namespace.
bool HoldsNetRaw(const std::string& path) {
    unsigned char data[kRevision3Size];
    const ssize_t size = getxattr(path.c_str(), kCapabilityAttribute, data, sizeof(data));
    if (size < 4) return false;
    const uint32_t magic = Le32(data);
    const size_t expected = (magic & kRevisionMask) == kRevision1   ? kRevision1Size
                            : (magic & kRevisionMask) == kRevision2 ? kRevision2Size
                            : (magic & kRevisionMask) == kRevision3 ? kRevision3Size
                                                                    : 0;
    if (expected == 0 || size_t(size) != expected) return false;
    // A namespaced capability belongs to the root of another user namespace.
    if (expected == kRevision3Size && Le32(data + 20) != 0) return false;
    const uint32_t permitted = Le32(data + 4);
    return (magic & kEffectiveFlag) && (permitted & (1u << kNetRaw));
}

bool InGroup(const KIV_HelperUser& user, gid_t gid) {
    return std::find(user.groups.begin(), user.groups.end(), gid) != user.groups.end();
}

// What the owner, group and mode bits allow: root may run a file that anyone
// may run; everybody else gets the bits of the first class they belong to.
bool ModeAllowsExecution(const struct stat& st, const KIV_HelperUser& user) {
    if (user.uid == 0) return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (st.st_uid == user.uid) return (st.st_mode & S_IXUSR) != 0;
    if (InGroup(user, st.st_gid)) return (st.st_mode & S_IXGRP) != 0;
    return (st.st_mode & S_IXOTH) != 0;
}

// The group database lists the user although this session lacks the group:
// membership granted after the login only counts from the next one.
bool ListedInGroup(uid_t uid, const struct group& group) {
    const struct passwd* account = getpwuid(uid);
    if (!account || !group.gr_mem) return false;
    for (char** member = group.gr_mem; *member; ++member)
        if (strcmp(*member, account->pw_name) == 0) return true;
    return false;
}

std::string ReinstallCommand(const std::string& path) {
    return path.compare(0, strlen(kInstalledDirectory), kInstalledDirectory) == 0
               ? "sudo apt-get install --reinstall pellion"
               : "./run.sh in the source tree";
}

std::string NotExecutable(const std::string& program, const std::string& path, const struct stat& st,
                          const KIV_HelperUser& user) {
    const struct group* group = getgrgid(st.st_gid);
    const bool groupMayRun = (st.st_mode & S_IXGRP) && st.st_uid != user.uid && !InGroup(user, st.st_gid);
    if (group && groupMayRun) {
        const std::string name = group->gr_name;
        if (ListedInGroup(user.uid, *group))
            return program + " cannot start its helper " + path + ": you joined the group " + name +
                   " after this session began; log out and log in again.";
        return program + " cannot start its helper " + path + ": only members of the group " + name +
               " may run it; join the group: sudo adduser $USER " + name + ", then log in again.";
    }
    return program + " cannot start its helper " + path +
           ": you may not execute it; make it executable: sudo chmod 0755 " + KIV_ShellWord(path) + ".";
}

}  // namespace

KIV_HelperUser KIV_HelperUser::Current() {
    KIV_HelperUser user;
    user.uid = geteuid();
    user.groups.push_back(getegid());
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> supplementary(static_cast<size_t>(count));
        const int got = getgroups(count, supplementary.data());
        if (got > 0) user.groups.insert(user.groups.end(), supplementary.begin(), supplementary.begin() + got);
    }
    return user;
}

std::string KIV_HelperAccessProblem(const std::string& program) {
    return KIV_HelperAccessProblem(program, GetHelperToolName(), KIV_HelperUser::Current());
}

std::string KIV_HelperAccessProblem(const std::string& program, const std::string& helperPath,
                                    const KIV_HelperUser& user) {
    struct stat st {};
    if (helperPath.empty())
        return program +
               " cannot start: it cannot work out its own directory, where its helper KIVHelper belongs; "
               "install it in a shorter path: sudo apt-get install --reinstall pellion.";
    const int error = stat(helperPath.c_str(), &st) == 0 ? 0 : errno;
    if (error != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = error == EACCES || error == ELOOP || error == ENAMETOOLONG
                                    ? std::string("cannot be reached (") + strerror(error) + ")"
                                    : "is missing";
        return program + " cannot start: its helper " + helperPath + " " + why +
               "; install it again: " + ReinstallCommand(helperPath) + ".";
    }
    // For the running user the kernel answers, ACLs and mount options included.
    const bool mayExecute = user.uid == geteuid() ? faccessat(AT_FDCWD, helperPath.c_str(), X_OK, AT_EACCESS) == 0
                                                  : ModeAllowsExecution(st, user);
    if (!mayExecute) return NotExecutable(program, helperPath, st, user);
    if (user.uid != 0 && !HoldsNetRaw(helperPath)) {
        const std::string grant = "sudo setcap cap_net_raw+ep " + KIV_ShellWord(helperPath);
        return program + " cannot start its helper " + helperPath +
               ": it lacks the capability cap_net_raw that link-layer scans need; grant it: " + grant + ".";
    }
    return "";
}
