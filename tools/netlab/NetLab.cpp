// SPDX-License-Identifier: MIT
#include "NetLab.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace netlab {

namespace {

// The pointers point into the strings of args and stay valid only while args lives unchanged. The
// trailing null ends the list for exec.
std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Named namespaces created by ip netns are reached through files in this directory.
std::string NetnsPath(const std::string& name) { return "/var/run/netns/" + name; }

}  // namespace

// Runs argv found through PATH and waits for it. Standard output and standard error are merged
// into output. The result is the exit code, 127 when exec fails, and -1 when fork fails or a
// signal ends the child.
int Run(const std::vector<std::string>& argv, std::string* output) {
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args = Argv(argv);
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return -1;
    }
    if (pid == 0) {
        // The copies made by dup2 do not carry close-on-exec, so descriptors 1 and 2 survive exec,
        // while the originals do not.
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    // Once the parent's write end is closed, read reaches EOF as soon as the child's copies are
    // gone.
    close(pipefd[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    // Reading goes on while data arrives or a read is interrupted, and stops at EOF or any other
    // error.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RemoveStaleNamespaces() {
    DIR* dir = opendir("/var/run/netns");
    if (!dir) return;
    std::vector<std::string> stale;
    const size_t prefix = strlen(kPrefix);
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix, kPrefix) != 0) continue;
        // Names are the prefix, the creator's pid, "x" and a counter, so strtol stops at the "x".
        // For "<prefix>4242x3" it yields 4242.
        const long pid = strtol(name.c_str() + prefix, nullptr, 10);
        // kill with signal 0 only checks that the process exists. EPERM means it exists but
        // belongs to someone else, so its namespace is kept.
        if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
        stale.push_back(name);
    }
    closedir(dir);
    // Deletion waits until the directory has been read and closed.
    for (const auto& name : stale) Run({"ip", "netns", "delete", name});
}

Namespace::Namespace() {
    // The pid keeps names apart between processes, and the atomic counter keeps them apart between
    // namespaces and threads of one process.
    static std::atomic<int> counter{0};
    name_ = std::string(kPrefix) + std::to_string(getpid()) + "x" + std::to_string(counter++);
    // Loopback must be up for the helper's connection to 127.0.0.1.
    ok_ = Run({"ip", "netns", "add", name_}) == 0 && Ip({"link", "set", "lo", "up"});
}

Namespace::~Namespace() {
    // The namespace takes its veth ends with it. Another run's namespace
    // operations can make one attempt fail; a crashed run's leftovers are
    // removed by the next RemoveStaleNamespaces.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (Run({"ip", "netns", "delete", name_}) == 0) break;
}

// ip -n runs the command inside the named namespace.
bool Namespace::Ip(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"ip", "-n", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv) == 0;
}

bool WaitRunning(const Namespace& ns, const std::string& interface, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string shown;
        // "state UP" or, for links without an operational state of their
        // own, "state UNKNOWN" with the lower layer up: the kernel's running.
        if (Run({"ip", "-n", ns.name(), "-o", "link", "show", "dev", interface}, &shown) == 0 &&
            shown.find("NO-CARRIER") == std::string::npos &&
            (shown.find("state UP") != std::string::npos ||
             (shown.find("state UNKNOWN") != std::string::npos && shown.find("LOWER_UP") != std::string::npos)))
            return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Checks every 20 ms. Even a timeout of 0 gets one check.
        usleep(20000);
    }
}

// Stops at the first failing step.
bool AddVeth(const Namespace& a, const std::string& aName, const Namespace& b, const std::string& bName) {
    // Both ends are born inside the namespaces, never in the host's.
    return a.Ip({"link", "add", aName, "type", "veth", "peer", "name", bName, "netns", b.name()}) &&
           a.Ip({"link", "set", aName, "up"}) && b.Ip({"link", "set", bName, "up"});
}

NamespaceScope::NamespaceScope(const Namespace& ns) {
    // setns switches only the calling thread, so the thread's own namespace is saved to switch
    // back to.
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(NetnsPath(ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) close(target);
}

NamespaceScope::~NamespaceScope() {
    if (home_ < 0) return;
    // Switches back only if the switch actually happened.
    if (ok_) setns(home_, CLONE_NEWNET);
    close(home_);
}

bool Child::Spawn(const Namespace& ns, const std::vector<std::string>& argv, int in, int out, int err) {
    // Any earlier child is stopped before a new one starts.
    Kill();
    const int target = open(NetnsPath(ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) return false;
    std::vector<char*> args = Argv(argv);
    const pid_t pid = fork();
    if (pid < 0) {
        close(target);
        return false;
    }
    if (pid == 0) {
        // Nothing outlives a test that crashed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The exit codes tell a failed namespace switch (126) apart from a failed exec (127).
        if (setns(target, CLONE_NEWNET) != 0) _exit(126);
        // /dev/null stands in for each descriptor passed as -1.
        const int null = open("/dev/null", O_RDWR);
        dup2(in >= 0 ? in : null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(err >= 0 ? err : null, 2);
        // execv does not search PATH, so argv[0] must be a path.
        execv(args[0], args.data());
        _exit(127);
    }
    close(target);
    pid_ = pid;
    return true;
}

bool Child::Wait(int timeoutMs, int* status, rusage* usage) {
    if (pid_ <= 0) return false;
    // A process descriptor becomes readable when the child ends.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    // Without a pidfd there is no waiting: wait4 with WNOHANG below checks once and returns false
    // while the child still runs.
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int r;
        while ((r = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {}
        close(pidfd);
        // A timeout keeps pid_, so a later Wait or Kill can still reap the child.
        if (r == 0) return false;
    }
    int st = 0;
    rusage ru{};
    pid_t r;
    while ((r = wait4(pid_, &st, pidfd >= 0 ? 0 : WNOHANG, &ru)) < 0 && errno == EINTR) {}
    if (r == 0) return false;
    pid_ = -1;
    // pid_ is already cleared when wait4 fails, so the child is not waited for again.
    if (r < 0) return false;
    if (status) *status = st;
    if (usage) *usage = ru;
    return true;
}

int Child::Kill() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = -1;
    // A second's grace after SIGTERM. The status is returned only if the child ended then.
    if (Wait(1000, &status)) return status;
    kill(pid_, SIGKILL);
    Wait(5000);
    // -1 after SIGKILL, whether or not the wait succeeded.
    pid_ = -1;
    return -1;
}

TempDir::TempDir() {
    char pattern[] = "/tmp/kivlab.XXXXXX";
    // mkdtemp fills in the XXXXXX. On failure path_ stays empty, and the destructor removes
    // nothing.
    if (mkdtemp(pattern)) path_ = pattern;
}

TempDir::~TempDir() {
    if (!path_.empty()) Run({"rm", "-rf", path_});
}

bool WriteFile(const std::string& path, const std::string& text) {
    // An existing file is truncated.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened yields an empty string, the same as an empty file.
    s << in.rdbuf();
    return s.str();
}

}  // namespace netlab
