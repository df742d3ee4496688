// pellion-cli: scans for storage systems from a terminal, through the same
// helper, records and status rules as the desktop program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CliRecords.h"
#include "KIVClient.h"
#include "KIVHelperAccess.h"

namespace {

enum ExitStatus {
    EXIT_DONE = 0,
    EXIT_USAGE = 1,
    EXIT_NO_SYSTEM = 2,
    EXIT_PASSWORD = 3,
    EXIT_HELPER = 4,
    EXIT_FAILED = 5,
};

const char kUsage[] =
    "Usage: pellion-cli scan [--json]\n"
    "       pellion-cli --help | --version\n"
    "\n"
    "Commands:\n"
    "  scan          scan every Ethernet segment once and print one line per system,\n"
    "                in the window's order: status, name, id, firmware, addresses\n"
    "  scan --json   print the systems as one JSON document instead\n"
    "\n"
    "Options:\n"
    "  --help        print this text\n"
    "  --version     print the program's version\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  usage: unknown command or option\n"
    "  2  no such system\n"
    "  3  password refused or not given\n"
    "  4  the helper could not be started or has no right to the network\n"
    "  5  the command failed\n";

// Commands of the full command set that this program does not carry yet.
const char* const kNotYet[] = {"beacon", "login", "set-ip", "set-name", "resolve"};

int Usage(const std::string& problem) {
    fprintf(stderr, "pellion-cli: %s (see pellion-cli --help)\n", problem.c_str());
    return EXIT_USAGE;
}

bool ShowProgress(void*, int value) {
    fprintf(stderr, "\rScanning network... %3d%%", value);
    fflush(stderr);
    return false;
}

// The helper is judged before its launch, so that a user without the right
// learns why at once instead of after the launch's wait.
int StartHelper() {
    const std::string problem = KIV_HelperAccessProblem();
    if (!problem.empty()) {
        fprintf(stderr, "%s\n", problem.c_str());
        return EXIT_HELPER;
    }
    if (!KIV_AuthorizeAdminPrivileges()) {
        fprintf(stderr, "pellion-cli: KIVHelper could not be started\n");
        return EXIT_HELPER;
    }
    return EXIT_DONE;
}

std::vector<KIV_SYSTEM_INFORMATION> ScanOnce() {
    const bool terminal = isatty(STDERR_FILENO);
    KIV_SYSTEM_INFORMATION* found = nullptr;
    unsigned long count = 0;
    KIV_FindSystems_Ethernet(&found, &count, terminal ? ShowProgress : nullptr, nullptr, 0, 100);
    if (terminal) fprintf(stderr, "\r%*s\r", 30, "");
    std::vector<KIV_SYSTEM_INFORMATION> systems;
    if (found) systems.assign(found, found + count);
    free(found);
    SortAsList(systems);
    return systems;
}

int Scan(bool asJson) {
    const int status = StartHelper();
    if (status != EXIT_DONE) return status;
    const std::vector<KIV_SYSTEM_INFORMATION> systems = ScanOnce();
    if (asJson) {
        nlohmann::json document = nlohmann::json::array();
        for (const auto& s : systems) document.push_back(SystemJson(s));
        printf("%s\n", document.dump(2).c_str());
    } else {
        std::vector<SystemRow> rows;
        for (const auto& s : systems) rows.push_back(RowOf(s));
        fputs(FormatRows(rows).c_str(), stdout);
    }
    return fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        if (args.size() > 1) return Usage("unexpected argument '" + args[1] + "'");
        fputs(kUsage, stdout);
        return EXIT_DONE;
    }
    if (command == "--version") {
        if (args.size() > 1) return Usage("unexpected argument '" + args[1] + "'");
        printf("pellion-cli %s\n", PELLION_VERSION);
        return EXIT_DONE;
    }
    if (command == "scan") {
        bool asJson = false;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--json") {
                asJson = true;
            } else {
                return Usage((args[i].rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + args[i] +
                             "'");
            }
        }
        return Scan(asJson);
    }
    for (const char* later : kNotYet)
        if (command == later) return Usage("command '" + command + "' is not available yet");
    if (command.rfind("-", 0) == 0) return Usage("unknown option '" + command + "'");
    return Usage("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    KIV_Init();
    const int status = Run(argc, argv);
    // Closing the control channel ends the helper too.
    KIV_Cleanup();
    return status;
}
