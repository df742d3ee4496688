// SPDX-License-Identifier: MIT
// pellion-cli: scans for storage systems and configures them from a terminal,
// through the same helper, records, status rules and command blocks as the
// desktop program.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "CliCommands.h"
#include "CliPrometheus.h"
#include "CliRecords.h"
#include "KIVClient.h"
#include "KIVHelperAccess.h"
#include "KIVLinkReport.h"
#include "KIVStandardStreams.h"
#include "PellionRules.h"
#include "PellionVersion.h"
#include "RecordsFile.h"

namespace {

enum ExitStatus {
    EXIT_DONE = 0,
    EXIT_USAGE = 1,
    EXIT_NO_SYSTEM = 2,
    EXIT_PASSWORD = 3,
    EXIT_HELPER = 4,
    EXIT_FAILED = 5,
    EXIT_WRITE = 6,
};

const char kUsage[] =
    "Usage: pellion-cli scan [--json | --prometheus] [--output FILE] [--verbose]\n"
    "       pellion-cli beacon   SYSTEM-ID\n"
    "       pellion-cli login    SYSTEM-ID [--password-file FILE]\n"
    "       pellion-cli set-ip   SYSTEM-ID --controller 0|1 (--dhcp | --ip A --mask M [--gateway G]\n"
    "                            [--dns1 D] [--dns2 D]) [--password-file FILE]\n"
    "       pellion-cli set-name SYSTEM-ID NAME [--password-file FILE]\n"
    "       pellion-cli resolve  SYSTEM-ID (--keep-controller-settings | --clone)\n"
    "       pellion-cli --help | --version\n"
    "\n"
    "Commands:\n"
    "  scan          scan every Ethernet segment once and print one line per system,\n"
    "                in the window's order: status, name, id, firmware, addresses\n"
    "  scan --json   print the systems as one JSON document instead\n"
    "  scan --prometheus  print the scan as metrics for Prometheus (its text\n"
    "                format, for the node exporter's textfile collector); a scan\n"
    "                that cannot run or breaks off still gives pellion_scan_success 0\n"
    "  scan --output FILE  with --json or --prometheus: write the document to FILE\n"
    "                instead, whole, by renaming a finished copy over it (mode 0644).\n"
    "                A failed --json scan leaves FILE as it was\n"
    "  scan --verbose  also say on standard error which network links were searched,\n"
    "                and why the others were not (said without it when nothing is found)\n"
    "  beacon        make the system's controllers beacon\n"
    "  login         check the system's password\n"
    "  set-ip        set one controller's network settings; the other keeps its own.\n"
    "                Addresses not given are left empty (0.0.0.0)\n"
    "  set-name      give the system a new name\n"
    "  resolve       answer a replaced controller: keep the settings stored in the\n"
    "                controller's NVRAM, or clone those stored on the RAID disks\n"
    "\n"
    "SYSTEM-ID is the id that scan shows, in either case; a replacement's temporary id works too.\n"
    "\n"
    "Options:\n"
    "  --password-file FILE  read the password from the first line of FILE instead of\n"
    "                        asking on the terminal; it is used only if the system asks\n"
    "  --help        print this text\n"
    "  --version     print the program's version\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  usage: unknown command or option\n"
    "  2  no such system\n"
    "  3  password refused or not given\n"
    "  4  the helper could not be started or has no right to the network\n"
    "  5  the command failed, or the scan broke off\n"
    "  6  the output could not be written (standard output or --output FILE)\n";

// A line that is whole as it stands: the launcher's sentences, which the
// window shows too, name the program themselves.
struct Sentence {
    std::string text;
};

// The one way a run ends short of what was asked: the line that says why on
// standard error, then the status to exit with.
ExitStatus Fail(ExitStatus status, const Sentence& line) {
    fprintf(stderr, "%s\n", line.text.c_str());
    return status;
}

// The program's own lines start with its name, as a tool's in a pipeline do.
ExitStatus Fail(ExitStatus status, const std::string& why) { return Fail(status, Sentence{"pellion-cli: " + why}); }

ExitStatus Usage(const std::string& problem) { return Fail(EXIT_USAGE, problem + " (see pellion-cli --help)"); }

// The first error in writing standard output: said once, when the run ends.
int outputError = 0;

// Everything for standard output goes through here, flushed at once, so
// that the error is the one the write met.
void Print(const std::string& text) {
    if (outputError == 0) outputError = KIV_WriteStandardOutput(text);
}

// Output a script cannot read in full is a failure, although the command
// itself was carried out; a failure of the command says more and wins.
ExitStatus CloseOutput(ExitStatus status) {
    const int closed = KIV_CloseStandardOutput();
    if (outputError == 0) outputError = closed;
    if (outputError == 0) return status;
    Fail(EXIT_WRITE, std::string("write error: ") + strerror(outputError));
    return status == EXIT_DONE ? EXIT_WRITE : status;
}

bool ShowProgress(void*, int value) {
    fprintf(stderr, "\rScanning network... %3d%%", value);
    fflush(stderr);
    return false;
}

// The helper is judged before its launch, so that a user without the right
// learns why at once instead of after the launch's wait.
ExitStatus StartHelper() {
    const std::string problem = KIV_HelperAccessProblem("pellion-cli");
    if (!problem.empty()) return Fail(EXIT_HELPER, Sentence{problem});
    if (!KIV_AuthorizeAdminPrivileges()) return Fail(EXIT_HELPER, "KIVHelper could not be started");
    return EXIT_DONE;
}

// Which links the helper searched, and why it left the others out, with
// the command that mends the common faults: one line each on standard error.
void ReportLinks(const char* heading) {
    std::vector<KIVHostLink> links;
    if (!KIV_ListHostLinks(&links)) {
        fprintf(stderr, "pellion-cli: the network links of this host cannot be read\n");
        return;
    }
    fprintf(stderr, "pellion-cli: %s\n", heading);
    for (const KIVHostLink& link : links) fprintf(stderr, "  %s\n", Printable(KIV_DescribeLink(link)).c_str());
}

// The systems in the list's order. A scan that broke off fails: an empty
// answer must mean an empty network. An empty network is explained link by
// link, and so is every scan when `verbose`.
ExitStatus ScanOnce(std::vector<KIV_SYSTEM_INFORMATION>& systems, bool verbose = false) {
    const bool terminal = isatty(STDERR_FILENO);
    KIV_SYSTEM_INFORMATION* found = nullptr;
    unsigned long count = 0;
    const bool complete = KIV_ScanSystems_Ethernet(&found, &count, terminal ? ShowProgress : nullptr, nullptr, 0, 100);
    if (terminal) fprintf(stderr, "\r%*s\r", 30, "");
    systems.clear();
    if (found) systems.assign(found, found + count);
    free(found);
    SortAsList(systems);
    if (!complete) return Fail(EXIT_FAILED, "the scan did not complete: the exchange with KIVHelper failed");
    if (systems.empty())
        ReportLinks("no storage system was found; the network links of this host:");
    else if (verbose)
        ReportLinks("the network links of this host:");
    return EXIT_DONE;
}

struct ScanRequest {
    enum class Format { Table, Json, Prometheus } format = Format::Table;
    std::string output;  // empty: standard output
    bool verbose = false;
};

std::string Document(const ScanRequest& request, const std::vector<KIV_SYSTEM_INFORMATION>& systems, bool complete,
                     double seconds) {
    switch (request.format) {
    case ScanRequest::Format::Prometheus: return PrometheusDocument(systems, complete, seconds);
    case ScanRequest::Format::Json: return SystemsJsonDocument(systems);
    case ScanRequest::Format::Table: break;
    }
    std::vector<SystemRow> rows;
    for (const auto& s : systems) rows.push_back(RowOf(s));
    return FormatRows(rows);
}

ExitStatus Scan(const ScanRequest& request) {
    if (!request.output.empty()) {
        if (const std::string problem = OutputPathProblem(request.output); !problem.empty())
            return Fail(EXIT_USAGE, problem);
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<KIV_SYSTEM_INFORMATION> systems;
    ExitStatus status = StartHelper();
    if (status == EXIT_DONE) status = ScanOnce(systems, request.verbose);
    // Metrics say that the scan failed, so that an alert fires; a list
    // that failed is not written, so that the last good one stays.
    if (status != EXIT_DONE && request.format != ScanRequest::Format::Prometheus) return status;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const std::string document = Document(request, systems, status == EXIT_DONE, seconds.count());
    if (request.output.empty()) {
        Print(document);
        return status;
    }
    if (const int error = ReplaceFile(request.output, document); error != 0) {
        Fail(EXIT_WRITE, "write error: " + request.output + ": " + strerror(error));
        return status == EXIT_DONE ? EXIT_WRITE : status;
    }
    return status;
}

// Reads scan's options; the problem in one line, or the empty text.
std::string ParseScanRequest(const std::vector<std::string>& args, ScanRequest& request) {
    bool json = false, prometheus = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--prometheus") {
            prometheus = true;
        } else if (args[i] == "--verbose" || args[i] == "-v") {
            request.verbose = true;
        } else if (args[i] == "--output") {
            if (i + 1 == args.size() || args[i + 1].empty()) return "option '" + args[i] + "' needs a file";
            request.output = args[++i];
        } else {
            return (args[i].rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + args[i] + "'";
        }
    }
    if (json && prometheus) return "--json and --prometheus cannot be used together";
    if (json) request.format = ScanRequest::Format::Json;
    if (prometheus) request.format = ScanRequest::Format::Prometheus;
    if (!request.output.empty() && request.format == ScanRequest::Format::Table)
        return "--output needs --json or --prometheus";
    return "";
}

// A password as typed or read: wiped when it goes, so that only the digest
// outlives the moment it is needed.
class Secret {
public:
    // Room enough up front that typing never moves the text and leaves a copy behind.
    Secret() { text_.reserve(256); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() {
        if (!text_.empty()) explicit_bzero(&text_[0], text_.size());
    }
    std::string& text() { return text_; }

private:
    std::string text_;
};

// The first line of the file, without its line end. False when it cannot be
// read or is empty.
bool ReadPasswordFile(const std::string& path, Secret& password) {
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) return false;
    // Unbuffered: no stdio buffer keeps the text after it is wiped.
    setvbuf(file, nullptr, _IONBF, 0);
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') password.text() += char(c);
    fclose(file);
    if (!password.text().empty() && password.text().back() == '\r') password.text().pop_back();
    return !password.text().empty();
}

// The terminal's settings from before the prompt, for a signal that ends the
// program while echo is off: the user's shell must not be left silent.
int promptTerminal = -1;
termios promptSettings{};

void RestoreTerminalAndDie(int signal) {
    tcsetattr(promptTerminal, TCSAFLUSH, &promptSettings);
    // The handler was reset on entry: raised again, the signal ends the
    // program as it would have without the prompt.
    raise(signal);
}

const int kPromptSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr size_t kPromptSignalCount = sizeof kPromptSignals / sizeof kPromptSignals[0];

// Echo off on a terminal for as long as this lives; on again when it goes,
// or when one of kPromptSignals ends the program first.
class QuietTerminal {
public:
    explicit QuietTerminal(int tty) : tty_(tty) {
        if (tcgetattr(tty, &before_) != 0) return;
        active_ = true;
        promptTerminal = tty;
        promptSettings = before_;
        struct sigaction restore {};
        restore.sa_handler = RestoreTerminalAndDie;
        restore.sa_flags = SA_RESETHAND;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < kPromptSignalCount; ++i) sigaction(kPromptSignals[i], &restore, &previous_[i]);
        termios quiet = before_;
        quiet.c_lflag &= tcflag_t(~ECHO);
        // The Enter that ends the password still moves to the next line.
        quiet.c_lflag |= ECHONL;
        // Flushed: nothing typed before the prompt counts as the password.
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    ~QuietTerminal() {
        if (!active_) return;
        tcsetattr(tty_, TCSAFLUSH, &before_);
        for (size_t i = 0; i < kPromptSignalCount; ++i) sigaction(kPromptSignals[i], &previous_[i], nullptr);
        promptTerminal = -1;
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

private:
    int tty_;
    bool active_ = false;
    termios before_{};
    struct sigaction previous_[kPromptSignalCount] = {};
};

// Asks on the controlling terminal with echo off. False without a terminal.
bool AskPassword(const std::string& who, Secret& password) {
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return false;
    const std::string prompt = "Password for " + who + ": ";
    char c = 0;
    bool ended = false;
    {
        // Quiet before the prompt shows, so that no keystroke is ever echoed.
        QuietTerminal quiet(tty);
        if (write(tty, prompt.data(), prompt.size()) == ssize_t(prompt.size())) {
            while (read(tty, &c, 1) == 1) {
                if (c == '\n') {
                    ended = true;
                    break;
                }
                password.text() += c;
            }
        }
    }
    explicit_bzero(&c, sizeof c);
    close(tty);
    return ended;
}

std::string Who(const KIV_SYSTEM_INFORMATION& system) {
    char id[9];
    snprintf(id, sizeof id, "%08X", system.SystemID);
    return Printable(RowOf(system).name) + " (" + id + ")";
}

// Gets the password from the file or the terminal and keeps its digest in
// the record; the text is wiped here.
ExitStatus GivePassword(const SystemRequest& request, KIV_SYSTEM_INFORMATION& record) {
    Secret password;
    const bool got = request.passwordFile.empty() ? AskPassword(Who(record), password)
                                                  : ReadPasswordFile(request.passwordFile, password);
    if (!got) return Fail(EXIT_PASSWORD, Who(record) + " needs a password: none was given");
    pellion::SetPassword(record, password.text().c_str());
    return EXIT_DONE;
}

// What the user learns of a command's end, read as the window reads it.
// `answered` is false when the exchange with the helper failed.
ExitStatus Report(const std::string& who, bool answered, const KIV_COMMAND_BLOCK& block, const char* done) {
    switch (pellion::ClassifyResult(answered, block)) {
    case pellion::Outcome::Done: Print(who + ": " + done + "\n"); return EXIT_DONE;
    case pellion::Outcome::PasswordNeeded: return Fail(EXIT_PASSWORD, who + ": password refused");
    case pellion::Outcome::Unrecognised: break;
    }
    if (!answered) return Fail(EXIT_FAILED, who + ": the exchange with KIVHelper failed");
    switch (block.Result) {
    case KIV_RESULT_NOT_SENT: return Fail(EXIT_FAILED, who + ": nothing was sent: no controller answered the scan");
    case KIV_RESULT_UNSUPPORTED: return Fail(EXIT_FAILED, who + ": the command is not supported");
    case KIV_RESULT_NO_MEMORY: return Fail(EXIT_FAILED, who + ": the helper ran out of memory");
    default: return Fail(EXIT_FAILED, who + ": unknown result " + std::to_string(int(block.Result)));
    }
}

using BlockPointer = std::unique_ptr<KIV_COMMAND_BLOCK, decltype(&free)>;

// The block the window would send for the same action, and the line that
// says it was carried out.
struct Send {
    BlockPointer block;
    const char* done;
};

// What follows the checks of a command: a block to send, or the end of the
// run with this status, its line already written.
using Step = std::variant<Send, ExitStatus>;

Step Prepare(const SystemRequest& request, KIV_SYSTEM_INFORMATION& record) {
    const std::string who = Who(record);
    const bool replacement = (record.Flags & KIV_STATUS_REPLACEMENT) != 0;
    BlockPointer block(nullptr, free);
    const char* done = "";
    if (request.command == "beacon") {
        block.reset(pellion::NewCommandBlock(record, KIV_CMD_BEACON));
        done = "beaconing";
    } else if (request.command == "resolve") {
        if (!replacement) return Fail(EXIT_USAGE, who + ": no replaced controller waits for a choice");
        block.reset(pellion::NewCommandBlock(record, KIV_CMD_CLONING, u16(request.cloning)));
        done = request.cloning ? "settings cloned from the RAID disks" : "controller settings kept";
    } else if (request.command == "login") {
        if (replacement) return Fail(EXIT_USAGE, who + ": a replaced controller waits for resolve, not a password");
        if ((record.Flags & KIV_STATUS_SECURITY) == 0) {
            Print(who + ": security is not enabled, no password needed\n");
            return EXIT_DONE;
        }
        // As the window: the password is asked before the check is sent.
        record.PasswordValid = 0;
        if (const ExitStatus given = GivePassword(request, record); given != EXIT_DONE) return given;
        block.reset(pellion::NewCommandBlock(record, KIV_CMD_LOGIN));
        done = "logged in";
    } else if (request.command == "set-name") {
        if (replacement) return Fail(EXIT_USAGE, who + ": a replaced controller waits for resolve first");
        block.reset(pellion::NewCommandBlock(record, KIV_CMD_SET_NAME));
        if (block) {
            memset(block->System.SystemName, 0, sizeof block->System.SystemName);
            memcpy(block->System.SystemName, request.name.data(), request.name.size());
        }
        done = "name set";
    } else {  // set-ip
        if (replacement) return Fail(EXIT_USAGE, who + ": a replaced controller waits for resolve first");
        if (!pellion::IsActive(&record, request.controller))
            return Fail(EXIT_FAILED,
                        who + ": controller " + std::to_string(request.controller) + " did not answer the scan");
        // The other controller keeps what the window would show for it.
        pellion::Entries entries;
        for (int c = 0; c < 2; ++c) {
            const pellion::ControllerView view = pellion::ShowController(&record, c);
            entries[size_t(c)] = {view.staticIp, view.fields};
        }
        // DHCP leaves the fields as they were: the block keeps the record's addresses.
        pellion::ControllerEntry& chosen = entries[size_t(request.controller)];
        chosen.staticOn = !request.dhcp;
        if (!request.dhcp) chosen.fields = request.fields;
        // Judged as if logged in: the password is asked for only if the system asks.
        KIV_SYSTEM_INFORMATION unlocked = record;
        unlocked.PasswordValid = 1;
        const pellion::SettingsVerdict verdict = pellion::ValidateSettings(&unlocked, entries);
        if (verdict.invalid) return Fail(EXIT_USAGE, who + ": the settings cannot be applied");
        if (verdict.unchanged) {
            Print(who + ": controller " + std::to_string(request.controller) +
                  " already has these settings; nothing sent\n");
            return EXIT_DONE;
        }
        block.reset(pellion::NewCommandBlock(record, KIV_CMD_SET_IP));
        if (block) pellion::WriteSettings(*block, entries);
        done = "settings applied";
    }
    if (block == nullptr) return Fail(EXIT_FAILED, who + ": no memory for the command");
    return Send{std::move(block), done};
}

ExitStatus Execute(const SystemRequest& request, KIV_SYSTEM_INFORMATION& record) {
    Step step = Prepare(request, record);
    if (const ExitStatus* end = std::get_if<ExitStatus>(&step)) return *end;
    Send& send = std::get<Send>(step);
    KIV_COMMAND_BLOCK& block = *send.block;
    bool answered = KIV_ExecuteCommand(&block);
    // One more try with a password, as the window asks once per refusal; a
    // password given already and refused ends the run rather than asking in
    // a loop.
    if (pellion::ClassifyResult(answered, block) == pellion::Outcome::PasswordNeeded && !record.PasswordValid) {
        if (const ExitStatus given = GivePassword(request, record); given != EXIT_DONE) return given;
        pellion::AttachPassword(block, record);
        answered = KIV_ExecuteCommand(&block);
    }
    return Report(Who(record), answered, block, send.done);
}

ExitStatus RunSystemCommand(const SystemRequest& request) {
    // A password file that cannot serve is refused before anything is sent.
    if (!request.passwordFile.empty()) {
        Secret check;
        if (!ReadPasswordFile(request.passwordFile, check))
            return Fail(EXIT_PASSWORD, "password file '" + request.passwordFile + "' is missing, unreadable or empty");
    }
    if (const ExitStatus started = StartHelper(); started != EXIT_DONE) return started;
    std::vector<KIV_SYSTEM_INFORMATION> systems;
    if (const ExitStatus scanned = ScanOnce(systems); scanned != EXIT_DONE) return scanned;
    const auto record = std::find_if(systems.begin(), systems.end(),
                                     [&](const KIV_SYSTEM_INFORMATION& s) { return s.SystemID == request.id; });
    if (record == systems.end()) return Fail(EXIT_NO_SYSTEM, "no system with id " + request.idText + " was found");
    return Execute(request, *record);
}

ExitStatus Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        if (args.size() > 1) return Usage("unexpected argument '" + args[1] + "'");
        Print(kUsage);
        return EXIT_DONE;
    }
    if (command == "--version") {
        if (args.size() > 1) return Usage("unexpected argument '" + args[1] + "'");
        Print(std::string("pellion-cli ") + PELLION_VERSION + "\n");
        return EXIT_DONE;
    }
    if (command == "scan") {
        ScanRequest request;
        if (const std::string problem = ParseScanRequest(args, request); !problem.empty()) return Usage(problem);
        return Scan(request);
    }
    if (IsSystemCommand(command)) {
        SystemRequest request;
        if (const std::string problem = ParseSystemRequest(args, request); !problem.empty()) return Usage(problem);
        return RunSystemCommand(request);
    }
    if (command.rfind("-", 0) == 0) return Usage("unknown option '" + command + "'");
    return Usage("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor would hand its
    // number to the helper's channel, and the output would go down it.
    if (!KIV_OpenClosedStandardStreams()) {
        perror("pellion-cli: /dev/null");
        return EXIT_FAILED;
    }
    KIV_Init();
    const ExitStatus status = Run(argc, argv);
    // Closing the control channel ends the helper too.
    KIV_Cleanup();
    return CloseOutput(status);
}
