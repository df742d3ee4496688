// SPDX-License-Identifier: MIT
#include "CliRunner.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Processes.h"

namespace {

// In the child: into the namespace as `ip netns exec` would put it, but
// with no program between, so that closed descriptors reach pellion-cli
// as they are.
bool EnterNamespace(const netlab::Namespace& ns) {
    // Opens the handle that `ip netns` keeps for each named namespace under /var/run/netns.
    // O_CLOEXEC keeps it from reaching the executed program. Returns false when the namespace
    // cannot be opened or joined, and the child then exits with 126.
    const int fd = open(("/var/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

}  // namespace

pid_t StartCli(const netlab::TempDir& dir, const std::string& program, const std::vector<std::string>& args,
               const netlab::Namespace* ns, const CliStreams& streams) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // With closed streams no `ip netns exec` goes in front, so nothing sits between the child and
    // the program; the child joins the namespace itself. Otherwise argv becomes {"ip", "netns",
    // "exec", ns->name(), program, args...}.
    if (ns && !streams.closed) argv.insert(argv.begin(), {"ip", "netns", "exec", ns->name()});

    // Output goes to the run's cli.out unless streams.out names another file. That file is opened
    // without O_CREAT or O_TRUNC, so it must already exist. O_CLOEXEC matters here: only the dup2
    // copies on 1 and 2 reach the program.
    const int out = streams.out.empty()
                        ? open(dir.File("cli.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                        : open(streams.out.c_str(), O_WRONLY | O_CLOEXEC);
    const int err = open(dir.File("cli.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Leaves an empty cli.out for FinishCli to read when output is meant for it, or when the
    // chosen file could not be opened.
    if (streams.out.empty() || out < 0) netlab::WriteFile(dir.File("cli.out"), "");
    const pid_t pid = fork();
    if (pid == 0) {
        // No controlling terminal: a password can come only from a file.
        setsid();
        // Closed streams: the namespace is entered here because argv carries no `ip` prefix.
        // Descriptors 0, 1 and 2 are closed only afterwards, so the program starts with none of
        // them.
        if (streams.closed) {
            if (ns && !EnterNamespace(*ns)) _exit(126);
            close(0);
            close(1);
            close(2);
        } else {
            // Standard input is left as the test process has it.
            dup2(out, 1);
            dup2(err, 2);
        }
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        // execvp searches PATH for argv[0], which is "ip" or `program`. 127 reports a failed exec.
        execvp(raw[0], raw.data());
        _exit(127);
    }
    // `out` is -1 when its open failed, so it is closed only when valid.
    if (out >= 0) close(out);
    close(err);
    return pid;
}

CliRun FinishCli(const netlab::TempDir& dir, pid_t pid) {
    CliRun run;
    int status = 0;
    // Waits again only after EINTR. A pid of 0 or less, from a failed fork, skips the wait. Such a
    // run, or one ended by a signal, keeps exitStatus -1.
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (pid > 0 && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.out = netlab::ReadFile(dir.File("cli.out"));
    run.err = netlab::ReadFile(dir.File("cli.err"));
    return run;
}

CliRun RunCli(const netlab::TempDir& dir, const std::string& program, const std::vector<std::string>& args,
              const netlab::Namespace* ns, const CliStreams& streams) {
    return FinishCli(dir, StartCli(dir, program, args, ns, streams));
}

// Frames with cmd 0x8000 are probes. IsCommand takes the other RX lines that have a cmd field, so
// a line without one belongs to neither.
bool IsProbe(const netlab::SimLine& l) { return l.kind == "RX" && l.Field("cmd") == "0x8000"; }

bool IsCommand(const netlab::SimLine& l) {
    return l.kind == "RX" && !l.Field("cmd").empty() && l.Field("cmd") != "0x8000";
}

std::vector<std::string> CommandsSent(const netlab::SimRunner& sim, size_t atLeast) {
    std::vector<std::string> frames;
    // With atLeast 0 this takes what the log holds now, without waiting. Otherwise it waits up to
    // 3000 ms.
    for (const auto& l : sim.WaitFor(IsCommand, atLeast, atLeast ? 3000 : 0)) frames.push_back(l.Field("frame"));
    return frames;
}

std::string LonelyCli(const netlab::TempDir& dir) {
    const std::string lonely = dir.File("pellion-cli");
    // ADD_FAILURE records the failure but the path is still returned.
    if (netlab::Run({"cp", PELLION_CLI_PATH, lonely}) != 0) ADD_FAILURE() << "cannot copy pellion-cli";
    return lonely;
}

CliRun CliNetTest::CliWhoseHelperDiesAt(const netlab::SimRunner& sim,
                                        const std::function<bool(const netlab::SimLine&)>& at,
                                        const std::vector<std::string>& args) {
    // Counts the matching lines already logged, without waiting, so only a frame that arrives
    // after the start can trigger the kill.
    const size_t before = sim.WaitFor(at, 0, 0).size();
    const pid_t cli = StartCli(dir_, PELLION_CLI_PATH, args, helperNs_.get());
    EXPECT_GT(cli, 0);
    EXPECT_GT(sim.WaitFor(at, before + 1, 10000).size(), before) << "no frame to end the helper at";
    std::vector<pid_t> helpers;
    // Polls up to 5 s for the helpers HelperProcesses finds under the CLI. SIGKILL ends them
    // without any chance to answer, and FinishCli then collects how the CLI coped.
    EXPECT_TRUE(netlab::PollUntil([&] { return !(helpers = netlab::HelperProcesses(cli)).empty(); }, 5000));
    for (pid_t helper : helpers) kill(helper, SIGKILL);
    return FinishCli(dir_, cli);
}
