// pellion-cli run as a user would, inside the helper's namespace, against
// emulated systems; and its refusals, which need no network.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "KIVHelperAccess.h"
#include "NetFixture.h"

using nlohmann::json;

namespace {

// A healthy dual and a secured single whose alarm puts it ahead of the dual
// in the window's order, although the dual answers first and sorts first by
// name.
const char kLab[] = R"({"systems": [
  {"id": "0x00C0FFEE", "name": "Archive", "product": "Model 84", "firmware": "5.20", "dual": true,
   "controllers": [
     {"mac": "02:00:00:00:02:00", "slot": 0,
      "current_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0", "dns1": "10.1.0.2", "dns2": "10.1.0.3"},
      "configured_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0", "dns1": "10.1.0.2", "dns2": "10.1.0.3"}},
     {"mac": "02:00:00:00:02:01", "slot": 1,
      "current_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0"},
      "configured_ip": {"ip": "10.1.0.99", "mask": "255.255.0.0", "gateway": "10.1.0.254", "dhcp": true}}]},
  {"id": "0x00B0A0D1", "name": "Backup", "product": "Model 42", "firmware": "5.1c", "security": true,
   "controllers": [{"mac": "02:00:00:00:01:00", "alarm": 2,
     "current_ip": {"ip": "10.1.0.10", "mask": "255.255.255.0"},
     "configured_ip": {"ip": "10.1.0.10", "mask": "255.255.255.0"}}]}
]})";

// What the list would show of kLab, in its order.
const char kExpectedJson[] = R"([
  {"id": "00B0A0D1", "name": "Backup", "display_name": "Backup", "product": "Model 42", "firmware": "5.1c",
   "status": {"level": 3, "text": "ALARM"}, "flags": 68, "url": "http://10.1.0.10",
   "password_required": true, "replacement": false,
   "controllers": [
     {"slot": 0, "mac": "02:00:00:00:01:00", "answered": true,
      "current": {"dhcp": false, "ip": "10.1.0.10", "mask": "255.255.255.0", "gateway": "0.0.0.0",
                  "dns1": "0.0.0.0", "dns2": "0.0.0.0"},
      "configured": {"dhcp": false, "ip": "10.1.0.10", "mask": "255.255.255.0", "gateway": "0.0.0.0",
                     "dns1": "0.0.0.0", "dns2": "0.0.0.0"},
      "adapter": {"name": "eth0", "mac": "02:4b:49:56:00:01", "ip": "10.1.0.1"}}]},
  {"id": "00C0FFEE", "name": "Archive", "display_name": "Archive", "product": "Model 84", "firmware": "5.20",
   "status": {"level": 1, "text": "OK"}, "flags": 0, "url": "http://10.1.0.20",
   "password_required": false, "replacement": false,
   "controllers": [
     {"slot": 0, "mac": "02:00:00:00:02:00", "answered": true,
      "current": {"dhcp": false, "ip": "10.1.0.20", "mask": "255.255.255.0", "gateway": "0.0.0.0",
                  "dns1": "10.1.0.2", "dns2": "10.1.0.3"},
      "configured": {"dhcp": false, "ip": "10.1.0.20", "mask": "255.255.255.0", "gateway": "0.0.0.0",
                     "dns1": "10.1.0.2", "dns2": "10.1.0.3"},
      "adapter": {"name": "eth0", "mac": "02:4b:49:56:00:01", "ip": "10.1.0.1"}},
     {"slot": 1, "mac": "02:00:00:00:02:01", "answered": true,
      "current": {"dhcp": false, "ip": "10.1.0.21", "mask": "255.255.255.0", "gateway": "0.0.0.0",
                  "dns1": "0.0.0.0", "dns2": "0.0.0.0"},
      "configured": {"dhcp": true, "ip": "10.1.0.99", "mask": "255.255.0.0", "gateway": "10.1.0.254",
                     "dns1": "0.0.0.0", "dns2": "0.0.0.0"},
      "adapter": {"name": "eth0", "mac": "02:4b:49:56:00:01", "ip": "10.1.0.1"}}]}
])";

struct CliRun {
    int exitStatus = -1;  // -1: did not end by itself
    std::string out;
    std::string err;
};

// Runs `program` with `args` inside `ns` (or here when null), standard
// output and error each into a file of `dir`.
CliRun RunCli(const netlab::TempDir& dir, const std::string& program, const std::vector<std::string>& args,
              const netlab::Namespace* ns) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    if (ns) argv.insert(argv.begin(), {"ip", "netns", "exec", ns->name()});

    const std::string outPath = dir.File("cli.out"), errPath = dir.File("cli.err");
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CliRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(out);
    close(err);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (pid > 0 && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.out = netlab::ReadFile(outPath);
    run.err = netlab::ReadFile(errPath);
    return run;
}

class CliNetTest : public NetTest {
protected:
    CliRun Cli(const std::vector<std::string>& args) { return RunCli(dir_, PELLION_CLI_PATH, args, helperNs_.get()); }
};

}  // namespace

TEST_F(CliNetTest, ScanJsonHoldsEverythingTheEmulatorWasGiven) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", kLab);
    const CliRun run = Cli({"scan", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    json document;
    ASSERT_NO_THROW(document = json::parse(run.out)) << "standard output must be the JSON document alone:\n" << run.out;
    EXPECT_EQ(document, json::parse(kExpectedJson)) << document.dump(2);
    EXPECT_EQ(run.err.find("Scanning network"), std::string::npos) << "progress is for terminals only:\n" << run.err;
}

TEST_F(CliNetTest, ScanPrintsTheListRowsInTheWindowsOrder) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", kLab);
    const CliRun run = Cli({"scan"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out,
              "ALARM  Backup   00B0A0D1  5.1c  10.1.0.10\n"
              "OK     Archive  00C0FFEE  5.20  10.1.0.20, 10.1.0.21\n");
}

TEST_F(CliNetTest, NoSystemsIsAnEmptyAnswerNotAFailure) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", R"({"systems": []})");
    const CliRun json = Cli({"scan", "--json"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(json.out, "[]\n");
    const CliRun text = Cli({"scan"});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_EQ(text.out, "");
}

// Usage errors are refused before the helper is started, so they need
// neither root nor a network.
TEST(CliUsageTest, BadArgumentsGetOneLineAndStatusOne) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* named;  // the error line must mention this
    } cases[] = {
        {"no command", {}, "no command"},
        {"unknown option", {"--frobnicate"}, "--frobnicate"},
        {"unknown command", {"inventory"}, "inventory"},
        {"unknown scan option", {"scan", "--xml"}, "--xml"},
        {"stray scan argument", {"scan", "all"}, "all"},
        {"command of a later step", {"beacon", "00C0FFEE"}, "beacon"},
        {"argument after --version", {"--version", "x"}, "x"},
    };
    netlab::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(dir, PELLION_CLI_PATH, c.args, nullptr);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
}

TEST(CliUsageTest, HelpListsEveryExitStatusAndVersionMatchesTheWindow) {
    netlab::TempDir dir;
    const CliRun help = RunCli(dir, PELLION_CLI_PATH, {"--help"}, nullptr);
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* line : {"  0  done", "  1  usage", "  2  no such system", "  3  password refused",
                             "  4  the helper could not be started", "  5  the command failed"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    const CliRun version = RunCli(dir, PELLION_CLI_PATH, {"--version"}, nullptr);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, std::string("pellion-cli ") + PELLION_VERSION + "\n");
}

TEST(CliUsageTest, WithoutAHelperBesideItScanEndsWithStatusFourAndTheLaunchersSentence) {
    netlab::TempDir dir;
    const std::string lonely = dir.File("pellion-cli");
    ASSERT_EQ(netlab::Run({"cp", PELLION_CLI_PATH, lonely}), 0);
    const CliRun run = RunCli(dir, lonely, {"scan"}, nullptr);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.out, "");
    const std::string sentence = KIV_HelperAccessProblem(dir.File("KIVHelper"), KIV_HelperUser::Current());
    ASSERT_FALSE(sentence.empty());
    EXPECT_NE(run.err.find(sentence + "\n"), std::string::npos) << run.err;
}
