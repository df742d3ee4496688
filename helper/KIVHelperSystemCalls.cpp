// SPDX-License-Identifier: MIT
#include "KIVHelperSystemCalls.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sockios.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <initializer_list>

#include "KIVUtils.h"

#ifdef KIV_SANITIZER_RUNTIME
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/ioctl.h>
#endif

namespace {

// The type of a socket without the flags that may ride along with it.
constexpr scmp_datum_t kSocketType = 0xF;

scmp_arg_cmp Equal(unsigned argument, scmp_datum_t value) { return scmp_arg_cmp{argument, SCMP_CMP_EQ, value, 0}; }
// (argument & mask) == value
scmp_arg_cmp Masked(unsigned argument, scmp_datum_t mask, scmp_datum_t value) {
    return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, mask, value};
}

class Allowlist {
public:
    explicit Allowlist(scmp_filter_ctx context) : context_(context) {}

    // The call when every comparison holds.
    void allow(int call, std::initializer_list<scmp_arg_cmp> comparisons = {}) {
        if (error_ != 0) return;
        error_ =
            seccomp_rule_add_array(context_, SCMP_ACT_ALLOW, call, unsigned(comparisons.size()), comparisons.begin());
        if (error_ != 0) odprintf("KIVHelper: Unable to allow system call %d (error %d)\n", call, -error_);
    }
    // The call when `argument` is one of `values`.
    void allowEach(int call, unsigned argument, std::initializer_list<scmp_datum_t> values) {
        for (scmp_datum_t value : values) allow(call, {Equal(argument, value)});
    }
    bool ok() const { return error_ == 0; }

private:
    scmp_filter_ctx context_;
    int error_ = 0;
};

void AllowTheHelper(Allowlist& list) {
    // The control connection, the traces and the frames.
    list.allow(SCMP_SYS(poll));
    list.allow(SCMP_SYS(ppoll));
    list.allow(SCMP_SYS(recvfrom));
    list.allow(SCMP_SYS(recvmsg));
    list.allow(SCMP_SYS(recvmmsg));
    list.allow(SCMP_SYS(sendto));
    list.allow(SCMP_SYS(sendmsg));
    list.allow(SCMP_SYS(write));
    list.allow(SCMP_SYS(close));
    // Packet sockets for the frames, a datagram socket for the interface
    // index and a route netlink socket for the host's links: nothing else.
    list.allow(SCMP_SYS(socket), {Equal(0, AF_PACKET), Masked(1, kSocketType, SOCK_RAW)});
    list.allow(SCMP_SYS(socket), {Equal(0, AF_INET), Masked(1, kSocketType, SOCK_DGRAM)});
    list.allow(SCMP_SYS(socket), {Equal(0, AF_NETLINK), Masked(1, kSocketType, SOCK_RAW), Equal(2, NETLINK_ROUTE)});
    list.allow(SCMP_SYS(bind));
    list.allow(SCMP_SYS(getsockname));
    for (scmp_datum_t option : {SO_ATTACH_FILTER, SO_LOCK_FILTER, SO_RCVBUF})
        list.allow(SCMP_SYS(setsockopt), {Equal(1, SOL_SOCKET), Equal(2, option)});
    list.allow(SCMP_SYS(getsockopt), {Equal(1, SOL_SOCKET), Equal(2, SO_RCVBUF)});
    list.allow(SCMP_SYS(ioctl), {Equal(1, SIOCGIFINDEX)});
    list.allowEach(SCMP_SYS(fcntl), 1, {F_GETFL, F_SETFL});
    // CAP_NET_RAW raised and lowered around each packet socket.
    list.allow(SCMP_SYS(capget));
    list.allow(SCMP_SYS(capset));
    // Memory, never executable.
    list.allow(SCMP_SYS(brk));
    list.allow(SCMP_SYS(mmap), {Masked(2, PROT_EXEC, 0)});
    list.allow(SCMP_SYS(mprotect), {Masked(2, PROT_EXEC, 0)});
    list.allow(SCMP_SYS(mremap));
    list.allow(SCMP_SYS(munmap));
    list.allow(SCMP_SYS(madvise));
    list.allow(SCMP_SYS(getrandom));
    // The clock, where the vDSO cannot answer, and the calls of a process
    // that is stopped, continued or ends.
    list.allow(SCMP_SYS(clock_gettime));
    list.allow(SCMP_SYS(gettimeofday));
    list.allow(SCMP_SYS(restart_syscall));
    list.allow(SCMP_SYS(rt_sigreturn));
    list.allow(SCMP_SYS(exit));
    list.allow(SCMP_SYS(exit_group));
}

#ifdef KIV_SANITIZER_RUNTIME
// What the sanitizers' runtime does in a helper built with them: reports
// that read the program and /proc, and the leak check at exit, which stops
// the process from a clone of itself that traces it. Such builds are only
// tested, never shipped.
void AllowTheSanitizerRuntime(Allowlist& list) {
    list.allow(SCMP_SYS(open), {Masked(1, O_ACCMODE, O_RDONLY)});
    list.allow(SCMP_SYS(openat), {Masked(2, O_ACCMODE, O_RDONLY)});
    for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(newfstatat),
                     SCMP_SYS(stat), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getdents), SCMP_SYS(getdents64),
                     SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(wait4), SCMP_SYS(sched_yield),
                     SCMP_SYS(futex), SCMP_SYS(sigaltstack), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask)})
        list.allow(call);
    list.allowEach(SCMP_SYS(prctl), 0, {PR_GET_DUMPABLE, PR_SET_DUMPABLE, PR_SET_PTRACER, PR_SET_PDEATHSIG});
    // The leak check's tracer shares the memory and is untraced; a fork
    // shares nothing and stays forbidden.
    list.allow(SCMP_SYS(clone), {Masked(0, CLONE_VM | CLONE_UNTRACED, CLONE_VM | CLONE_UNTRACED)});
    list.allowEach(SCMP_SYS(ptrace), 0,
                   {PTRACE_ATTACH, PTRACE_DETACH, PTRACE_CONT, PTRACE_GETREGS, PTRACE_GETFPREGS, PTRACE_GETREGSET});
    list.allow(SCMP_SYS(ioctl), {Equal(1, TCGETS)});
}
#endif

}  // namespace

KIVSystemCallFilter::KIVSystemCallFilter() {
    // A kernel built without seccomp answers EINVAL.
    if (prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) {
        odprintf("KIVHelper: This kernel cannot filter system calls\n");
        return;
    }
    // A kernel that cannot end the whole process on a forbidden call ends
    // its one thread, which is the same for this helper.
    const uint32_t forbidden = seccomp_api_get() >= 3 ? SCMP_ACT_KILL_PROCESS : SCMP_ACT_KILL;
    scmp_filter_ctx context = seccomp_init(forbidden);
    if (context == nullptr) {
        odprintf("KIVHelper: Unable to make a system call filter\n");
        return;
    }
    Allowlist list(context);
    AllowTheHelper(list);
#ifdef KIV_SANITIZER_RUNTIME
    AllowTheSanitizerRuntime(list);
#endif
    if (!list.ok()) {
        seccomp_release(context);
        return;
    }
    context_ = context;
}

KIVSystemCallFilter::~KIVSystemCallFilter() {
    if (context_ != nullptr) seccomp_release(static_cast<scmp_filter_ctx>(context_));
}

bool KIVSystemCallFilter::load() {
    if (context_ == nullptr) return false;
    const int error = seccomp_load(static_cast<scmp_filter_ctx>(context_));
    if (error != 0) {
        odprintf("KIVHelper: Unable to load the system call filter (error %d)\n", -error);
        return false;
    }
    return true;
}
