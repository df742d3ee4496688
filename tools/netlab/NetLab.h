// SPDX-License-Identifier: MIT
// Network namespaces, veth pairs and processes inside them, for tests and
// benchmarks that put KIVHelper and vldp-sim on two ends of a link. Every
// namespace this makes is named with one prefix and removed again.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace netlab {

constexpr const char* kPrefix = "kivlab";

// Runs a program (no shell) and returns its exit status, or -1 when it could
// not be run. Its output goes to `output` when given, else is discarded.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr);

// Deletes namespaces with our prefix whose creating process has ended,
// left behind by a run that crashed.
void RemoveStaleNamespaces();

class Namespace {
public:
    // Creates "<prefix><pid>x<n>" with its loopback up; check ok().
    Namespace();
    ~Namespace();
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    // Runs `ip -n <name> ARGS...`; true on success.
    bool Ip(const std::vector<std::string>& args) const;

private:
    std::string name_;
    bool ok_ = false;
};

// A veth pair from `aName` in `a` to `bName` in `b`, both up.
bool AddVeth(const Namespace& a, const std::string& aName, const Namespace& b, const std::string& bName);

// Waits until `interface` in `ns` can carry frames (up, with a carrier):
// a veth end or a bridge takes a moment after it is brought up. False when
// it cannot within the time.
bool WaitRunning(const Namespace& ns, const std::string& interface, int timeoutMs = 3000);

// Switches the calling thread into a namespace until the scope ends:
// sockets made meanwhile belong to that namespace.
class NamespaceScope {
public:
    explicit NamespaceScope(const Namespace& ns);
    ~NamespaceScope();
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;
    bool ok() const { return ok_; }

private:
    int home_ = -1;
    bool ok_ = false;
};

// A program running inside a namespace, stopped and reaped by its owner.
class Child {
public:
    Child() = default;
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // -1 for a standard descriptor keeps /dev/null.
    bool Spawn(const Namespace& ns, const std::vector<std::string>& argv, int in = -1, int out = -1, int err = -1);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits up to timeoutMs for the end; true with the wait status and usage.
    bool Wait(int timeoutMs, int* status = nullptr, rusage* usage = nullptr);
    // SIGTERM, then SIGKILL after a second; reaps. The wait status, or -1
    // when there was no child or it had to be killed.
    int Kill();

private:
    pid_t pid_ = -1;
};

// A private directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

}  // namespace netlab
