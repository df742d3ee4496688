// SPDX-License-Identifier: MIT
// pellion-cli run as a user would, inside the helper's namespace, against
// emulated systems; and its refusals, which need no network.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "KIVHelperAccess.h"
#include "CliRunner.h"
#include "Processes.h"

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

// What pellion-cli said of the host's links, without the traces of a debug
// build around it.
std::string LinkReport(const std::string& err) {
    // Keeps a line only if the whole line matches: either a line that starts with "pellion-cli: ",
    // or a line of two spaces, a link name without spaces or colons, then ": searched" or ": not
    // searched". For example, "  eth0: not searched: down; ..." is kept, and a helper trace such
    // as "KIVHelper: ..." is dropped.
    static const std::regex said("pellion-cli: .*|  [^ :]+: (not )?searched.*");
    std::string report;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, said)) report += line + "\n";
    return report;
}

}  // namespace

TEST_F(CliNetTest, ScanJsonHoldsEverythingTheEmulatorWasGiven) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", kLab);
    const CliRun run = Cli({"scan", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    json document;
    // If the CLI printed anything else to standard output besides the document, parse would throw
    // here. The message then shows that output.
    ASSERT_NO_THROW(document = json::parse(run.out)) << "standard output must be the JSON document alone:\n" << run.out;
    // The comparison is of parsed values, not text, so key order and spacing in the CLI's output
    // do not matter. Only the values and the order of array elements do.
    EXPECT_EQ(document, json::parse(kExpectedJson)) << document.dump(2);
    EXPECT_EQ(run.err.find("Scanning network"), std::string::npos) << "progress is for terminals only:\n" << run.err;
}

// Started with 0, 1 and 2 closed, the run still works, and the table it
// cannot print is a write error instead of text down the helper's channel.
TEST_F(CliNetTest, ClosedStandardDescriptorsNeverCarryTheOutputIntoTheHelpersChannel) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", kLab);
    const std::string file = dir_.File("systems.json");
    // A write to a file named by --output still works with the three standard descriptors closed.
    const CliRun written = Cli({"scan", "--json", "--output", file}, CliStreams{"", true});
    ASSERT_EQ(written.exitStatus, 0);
    EXPECT_EQ(json::parse(netlab::ReadFile(file)), json::parse(kExpectedJson));
    // The same scan that prints a table has nowhere to print it. The help test lists status 6 as
    // "the output could not be written".
    EXPECT_EQ(Cli({"scan"}, CliStreams{"", true}).exitStatus, 6);
}

TEST_F(CliNetTest, ScanPrintsTheListRowsInTheWindowsOrder) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", kLab);
    const CliRun run = Cli({"scan"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Columns are padded to the longest entry plus two spaces. "ALARM" (5) sets a width of 7, and
    // "Archive" (7) sets 9. A dual system's two current addresses share one row, joined by ", ".
    EXPECT_EQ(run.out,
              "ALARM  Backup   00B0A0D1  5.1c  10.1.0.10\n"
              "OK     Archive  00C0FFEE  5.20  10.1.0.20, 10.1.0.21\n");
}

TEST_F(CliNetTest, NoSystemsIsAnEmptyAnswerNotAFailure) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    StartSim("sim0", R"({"systems": []})");
    const CliRun asJson = Cli({"scan", "--json"});
    EXPECT_EQ(asJson.exitStatus, 0) << asJson.err;
    // With --json, an empty scan is still a valid document: "[]" and a newline.
    EXPECT_EQ(asJson.out, "[]\n");
    const CliRun text = Cli({"scan"});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_EQ(text.out, "");
    // In text form, standard output stays empty and the link report goes to standard error. The
    // report shows that eth0 was searched, with its address and prefix.
    EXPECT_NE(text.err.find("\n  eth0: searched (10.1.0.1/24)\n"), std::string::npos) << text.err;
}

// A link without an address and a link that is down: nothing is found, and
// the user is told why, link by link, with the commands that mend it; done,
// those commands find both systems.
TEST_F(CliNetTest, AnEmptyScanSaysLinkByLinkWhyAndTheMendsItNamesWork) {
    // The topology gives the host's namespace lo, an eth0 with no IPv4 address, and an eth1 that
    // is down. The expected report below depends on exactly these three links.
    BuildTopology("unaddressed-and-down");
    const std::string why =
        "pellion-cli: no storage system was found; the network links of this host:\n"
        "  lo: not searched: loopback\n"
        "  eth0: not searched: no IPv4 address; give eth0 an address in the new system's subnet, e.g. sudo ip addr "
        "add 10.11.12.1/24 dev eth0 (with NetworkManager: sudo nmcli connection add type ethernet ifname eth0 "
        "ipv4.method manual ipv4.addresses 10.11.12.1/24)\n"
        "  eth1: not searched: down; bring it up with sudo ip link set eth1 up (with NetworkManager: sudo nmcli "
        "device connect eth1)\n";
    const CliRun text = Cli({"scan"});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_EQ(text.out, "");
    // The stderr report is compared through LinkReport, so helper traces in between do not break
    // the exact match.
    EXPECT_EQ(LinkReport(text.err), why);
    const CliRun asJson = Cli({"scan", "--json"});
    EXPECT_EQ(asJson.exitStatus, 0) << asJson.err;
    EXPECT_EQ(asJson.out, "[]\n");
    // JSON mode reports the links in the same words as text mode. Only standard output differs.
    EXPECT_EQ(LinkReport(asJson.err), why);

    // These two commands are the mends the report suggests for eth0 and eth1, run in the helper's
    // namespace.
    ASSERT_TRUE(helperNs_->Ip({"addr", "add", "10.11.12.1/24", "dev", "eth0"}));
    ASSERT_TRUE(helperNs_->Ip({"link", "set", "eth1", "up"}));
    // Waits until eth1 is actually running, so the next scan cannot race the link coming up.
    ASSERT_TRUE(netlab::WaitRunning(*helperNs_, "eth1"));
    // With --verbose, the link report is printed even though systems were found. Its first line
    // then drops "no storage system was found".
    const CliRun mended = Cli({"scan", "--verbose"});
    EXPECT_EQ(mended.exitStatus, 0) << mended.err;
    // One system answers on each mended link. The first row's status differs from the second's,
    // and the status column is padded to "Check IP settings" plus two spaces.
    EXPECT_EQ(mended.out,
              "Check IP settings  System 256  00000100    10.1.0.10\n"
              "OK                 System 257  00000101    10.1.1.10\n");
    EXPECT_EQ(LinkReport(mended.err),
              "pellion-cli: the network links of this host:\n"
              "  lo: not searched: loopback\n"
              "  eth0: searched (10.11.12.1/24)\n"
              "  eth1: searched (10.1.1.1/24)\n");
}

// Usage errors are refused before the helper is started, so they need
// neither root nor a network.
TEST(CliUsageTest, BadArgumentsGetOneLineAndStatusOne) {
    // Each case names its test for SCOPED_TRACE, gives the arguments, and gives a piece of text
    // the error must contain. Examples are the offending word, or the limit 63 for a 64-character
    // name.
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
        {"no system id", {"beacon"}, "SYSTEM-ID"},
        {"id with a non-hex digit", {"beacon", "00C0FFEG"}, "00C0FFEG"},
        {"id of nine digits", {"login", "100C0FFEE"}, "100C0FFEE"},
        {"option of another command", {"beacon", "00C0FFEE", "--clone"}, "--clone"},
        {"resolve without a choice", {"resolve", "FFF00000"}, "--clone"},
        {"set-name without a name", {"set-name", "00C0FFEE"}, "NAME"},
        {"name too long", {"set-name", "00C0FFEE", std::string(64, 'n')}, "63"},
        {"name outside Latin-1", {"set-name", "00C0FFEE", "T\xc5\x8dky\xc5\x8d"}, "cannot keep"},
        {"name not UTF-8", {"set-name", "00C0FFEE", "Tres\xf6r"}, "cannot keep"},
        {"empty name", {"set-name", "00C0FFEE", ""}, "empty"},
        {"set-ip without controller", {"set-ip", "00C0FFEE", "--dhcp"}, "--controller"},
        {"controller 2", {"set-ip", "00C0FFEE", "--controller", "2", "--dhcp"}, "'2'"},
        {"dhcp and static", {"set-ip", "00C0FFEE", "--controller", "0", "--dhcp", "--ip", "10.1.0.5"}, "--dhcp"},
        {"static without mask", {"set-ip", "00C0FFEE", "--controller", "0", "--ip", "10.1.0.5"}, "--mask"},
        {"address too big", {"set-ip", "00C0FFEE", "--controller", "0", "--ip", "300", "--mask", "255.0.0.0"}, "--ip"},
        {"three parts", {"set-ip", "00C0FFEE", "--controller", "0", "--ip", "10.1.0.5", "--mask", "1.2.3"}, "--mask"},
        {"part over 255",
         {"set-ip", "00C0FFEE", "--controller", "1", "--ip", "10.1.0.5", "--mask", "255.0.0.0", "--dns2", "1.2.3.300"},
         "--dns2"},
        {"trailing text",
         {"set-ip", "00C0FFEE", "--controller", "1", "--ip", "10.1.0.5", "--mask", "255.0.0.0", "--gateway",
          "10.1.0.1x"},
         "--gateway"},
        {"empty address", {"set-ip", "00C0FFEE", "--controller", "0", "--ip", "", "--mask", "255.0.0.0"}, "--ip"},
        {"no address", {"set-ip", "00C0FFEE", "--controller", "0", "--ip", "0.0.0.0", "--mask", "255.0.0.0"}, "--ip"},
        {"argument after --version", {"--version", "x"}, "x"},
        {"json and prometheus", {"scan", "--json", "--prometheus"}, "--prometheus"},
        {"output without a format", {"scan", "--output", "x.prom"}, "--output"},
        {"output without a file", {"scan", "--prometheus", "--output"}, "--output"},
        {"output into a missing directory",
         {"scan", "--prometheus", "--output", "/nonexistent-pellion/pellion.prom"},
         "cannot write /nonexistent-pellion/pellion.prom: the directory /nonexistent-pellion does not exist"},
    };
    // Holds the CLI copy made by LonelyCli, and removes it when the test ends.
    netlab::TempDir dir;
    // Without a helper beside it, anything that got past the arguments would
    // end with status 4, and no scan could leave this host.
    const std::string lonely = LonelyCli(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs the copy that has no helper. If an argument were wrongly accepted, the
        // run would end with 4 instead of the expected 1.
        const CliRun run = RunCli(dir, lonely, c.args, nullptr);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        // Exactly one newline means exactly one line of error. A second line, such as a usage
        // dump, fails the case.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Checks that the single error line names what was wrong, as given by the case's third
        // field.
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
}

TEST(CliUsageTest, HelpListsEveryExitStatusAndVersionMatchesTheWindow) {
    netlab::TempDir dir;
    // Runs the CLI built at PELLION_CLI_PATH, not a copy. Help and version need no helper.
    const CliRun help = RunCli(dir, PELLION_CLI_PATH, {"--help"}, nullptr);
    EXPECT_EQ(help.exitStatus, 0);
    // The help text must list all seven exit statuses, 0 to 6. The tests in this file expect each
    // of them somewhere.
    for (const char* line :
         {"  0  done", "  1  usage", "  2  no such system", "  3  password refused",
          "  4  the helper could not be started", "  5  the command failed", "  6  the output could not be written"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    const CliRun version = RunCli(dir, PELLION_CLI_PATH, {"--version"}, nullptr);
    EXPECT_EQ(version.exitStatus, 0);
    // Checks the version line exactly against PELLION_VERSION, the same value the window is built
    // with.
    EXPECT_EQ(version.out, std::string("pellion-cli ") + PELLION_VERSION + "\n");
}

TEST(CliUsageTest, WithoutAHelperBesideItScanEndsWithStatusFourAndTheLaunchersSentence) {
    netlab::TempDir dir;
    const std::string lonely = LonelyCli(dir);
    // Without the helper in the same directory, the scan cannot start it, and ends with status 4.
    const CliRun run = RunCli(dir, lonely, {"scan"}, nullptr);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.out, "");
    const std::string sentence =
        KIV_HelperAccessProblem("pellion-cli", dir.File("KIVHelper"), KIV_HelperUser::Current());
    ASSERT_FALSE(sentence.empty());
    // rfind with position 0 only matches at the start, so this checks that the sentence begins
    // with the program's name.
    EXPECT_EQ(sentence.rfind("pellion-cli cannot start", 0), 0u) << "the sentence names the program that prints it";
    // The sentence must appear as a whole line of standard error, so it ends with a newline.
    EXPECT_NE(run.err.find(sentence + "\n"), std::string::npos) << run.err;
}

TEST(CliUsageTest, HelpAndVersionToAFullDeviceEndWithStatusSix) {
    netlab::TempDir dir;
    for (const char* option : {"--help", "--version"}) {
        // Writes to /dev/full always fail with ENOSPC, so help and version cannot print anything
        // they produce.
        const CliRun run = RunCli(dir, PELLION_CLI_PATH, {option}, nullptr, CliStreams{"/dev/full", false});
        EXPECT_EQ(run.exitStatus, 6) << option;
        // This is the whole of standard error: one line with the strerror text for ENOSPC.
        EXPECT_EQ(run.err, "pellion-cli: write error: No space left on device\n") << option;
    }
}

// A monitoring job whose helper cannot start must still say so to the
// monitoring system, on standard output and in its file alike.
TEST(CliUsageTest, WithoutAHelperPrometheusStillSaysTheScanFailed) {
    netlab::TempDir dir;
    const std::string lonely = LonelyCli(dir);
    // Even on failure, the Prometheus text is printed. It carries a success value of 0 and no
    // system metrics.
    const CliRun printed = RunCli(dir, lonely, {"scan", "--prometheus"}, nullptr);
    EXPECT_EQ(printed.exitStatus, 4);
    EXPECT_NE(printed.out.find("\npellion_scan_success 0\n"), std::string::npos) << printed.out;
    // The system metrics are left out, not reported as zero, so the monitoring side does not
    // confuse failure with an empty network.
    EXPECT_EQ(printed.out.find("pellion_systems"), std::string::npos) << printed.out;
    const std::string file = dir.File("pellion.prom");
    // With --output, the same text goes to the file and standard output stays empty.
    const CliRun written = RunCli(dir, lonely, {"scan", "--prometheus", "--output", file}, nullptr);
    EXPECT_EQ(written.exitStatus, 4);
    EXPECT_EQ(written.out, "");
    // The two runs take different times. The regex drops the number after "seconds"; for example,
    // "seconds 0.013\n" becomes "seconds\n". The rest must then be identical.
    const std::regex duration("seconds [0-9.]+\n");
    EXPECT_EQ(std::regex_replace(netlab::ReadFile(file), duration, "seconds\n"),
              std::regex_replace(printed.out, duration, "seconds\n"));
}

TEST(CliUsageTest, APasswordFileThatCannotServeIsRefusedBeforeTheHelperStarts) {
    netlab::TempDir dir;
    const std::string lonely = LonelyCli(dir);
    // An empty file and a file whose first line is blank. Only the first line is read as the
    // password, as the login test shows.
    netlab::WriteFile(dir.File("empty"), "");
    netlab::WriteFile(dir.File("blank-first-line"), "\nsecret\n");
    const struct {
        const char* name;
        std::string file;
    } cases[] = {{"missing", dir.File("nowhere")},
                 {"empty", dir.File("empty")},
                 {"empty first line", dir.File("blank-first-line")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lonely copy would end with 4 if it tried to start the helper. Status 3 shows that
        // the file was refused first.
        const CliRun run = RunCli(dir, lonely, {"login", "00E2E007", "--password-file", c.file}, nullptr);
        EXPECT_EQ(run.exitStatus, 3) << run.err;
        // The refusal names the file, for each of the three cases.
        EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
    }
}

namespace {

// A secured dual and a replacement controller without its system's identity.
const char kCommandLab[] = R"({"systems": [
  {"id": "0x00E2E007", "name": "Vault", "password": "secret", "security": true, "dual": true,
   "controllers": [
     {"mac": "02:00:00:00:07:00", "slot": 0,
      "current_ip": {"ip": "10.1.0.70", "mask": "255.255.255.0", "gateway": "10.1.0.1"},
      "configured_ip": {"ip": "10.1.0.70", "mask": "255.255.255.0", "gateway": "10.1.0.1"}},
     {"mac": "02:00:00:00:07:01", "slot": 1,
      "current_ip": {"ip": "10.1.0.71", "mask": "255.255.255.0"},
      "configured_ip": {"ip": "10.1.0.71", "mask": "255.255.255.0"}}]},
  {"id": "0x00A1B318", "no_id": true, "controllers": [{"mac": "02:00:00:00:06:00"}]}
]})";

// Each MAC is the one the matching controller has in kCommandLab. FrameHex needs them to build the
// frames the emulator should have received.
const Mac kVaultC0 = {0x02, 0x00, 0x00, 0x00, 0x07, 0x00};
const Mac kVaultC1 = {0x02, 0x00, 0x00, 0x00, 0x07, 0x01};
const Mac kReplacementC0 = {0x02, 0x00, 0x00, 0x00, 0x06, 0x00};
// The Vault's id. Digest passes it to KIV_MD5Password with the password, so the expected digests
// are specific to the Vault.
constexpr uint32_t kVault = 0x00E2E007;

// Takes the left side by value and appends the right, so options can be chained: Digest(...) + {0,
// 0}.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A request's message: the head (SystemID and Flags always 0), then options.
std::vector<uint8_t> Request(uint16_t command, uint16_t parameter, const std::vector<uint8_t>& options) {
    // The head is 16 bytes: four fixed bytes, the command high byte first, the parameter high byte
    // first, and eight zeros. For example, Request(3, 0, x) has 0x00 0x03 at offsets 4 and 5,
    // followed by x.
    return std::vector<uint8_t>{0x15,
                                0xAB,
                                0x03,
                                0x01,
                                uint8_t(command >> 8),
                                uint8_t(command),
                                uint8_t(parameter >> 8),
                                uint8_t(parameter),
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0} +
           options;
}

// Option 7, the digest of `password` for the Vault.
std::vector<uint8_t> Digest(const char* password) {
    // KIV_MD5Password fills exactly 16 bytes. This matches the option's length byte 0x10.
    uint8_t digest[16];
    KIV_MD5Password(digest, kVault, password);
    return std::vector<uint8_t>{0x07, 0x10} + Bytes(digest, 16);
}

// Option 2: static settings of five addresses and the DHCP byte.
std::vector<uint8_t> Settings(const char* ip, const char* mask, const char* gateway) {
    return std::vector<uint8_t>{0x02, 0x15} + Ip4(ip) + Ip4(mask) + Ip4(gateway) + Ip4("0.0.0.0") + Ip4("0.0.0.0") +
           std::vector<uint8_t>{0x00};
}

}  // namespace

// Each command test gets a fresh link and emulator running kCommandLab, plus two password files.
// "right" holds the Vault's password. "wrong" has a different first line and the right password
// second.
class CliCommandTest : public CliNetTest {
protected:
    void SetUp() override {
        CliNetTest::SetUp();
        AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
        // StartSim returns a reference. The pointer lets Sent read the emulator's record after
        // SetUp.
        sim_ = &StartSim("sim0", kCommandLab);
        netlab::WriteFile(dir_.File("right"), "secret\n");
        // "Secret" differs from "secret" only in case. If the CLI read beyond the first line, the
        // second line would make the login succeed.
        netlab::WriteFile(dir_.File("wrong"), "Secret\nsecret\n");
    }
    // Returns the frames the emulator received, as strings comparable with FrameHex. The count is
    // what the test expects to see.
    std::vector<std::string> Sent(size_t atLeast) { return CommandsSent(*sim_, atLeast); }
    // The password check: 36 bytes, the digest, the end byte and one more zero.
    static std::string Check(const Mac& controller, const char* password) {
        // 16 bytes of head, plus 18 bytes of digest option (type, length, 16 bytes), plus two
        // zeros, makes 36 bytes.
        return FrameHex(controller, kHelperMac, Request(3, 0, Digest(password) + std::vector<uint8_t>{0, 0}));
    }
    CliRun Ok(const std::vector<std::string>& args) {
        // Returns the run even when the status check fails, so the test still reports its output
        // and frames.
        CliRun run = Cli(args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return run;
    }
    netlab::SimRunner* sim_ = nullptr;
};

TEST_F(CliCommandTest, BeaconFindsTheSystemByItsIdInEitherCaseAndNeedsNoPassword) {
    // The id is typed in lower case and the output prints it in upper case.
    const CliRun run = Ok({"beacon", "00e2e007"});
    EXPECT_EQ(run.out, "Vault (00E2E007): beaconing\n");
    // A beacon carries no digest, and no check precedes it: it goes straight to both controllers
    // of the dual.
    const std::vector<uint8_t> beacon = Request(4, 0, {0x00});
    // The two controllers are expected in slot order.
    EXPECT_EQ(Sent(2), (std::vector<std::string>{FrameHex(kVaultC0, kHelperMac, beacon),
                                                 FrameHex(kVaultC1, kHelperMac, beacon)}));
}

TEST_F(CliCommandTest, SetIpAsksForThePasswordAndTheOtherControllerKeepsItsSettings) {
    const CliRun run = Ok({"set-ip", "00E2E007", "--controller", "1", "--ip", "10.1.0.73", "--mask", "255.255.255.0",
                           "--gateway", "10.1.0.254", "--password-file", dir_.File("right")});
    // Only controller 1's frame carries the new settings. Both controllers are checked before it
    // is sent.
    EXPECT_EQ(run.out, "Vault (00E2E007): settings applied\n");
    // The first try carried no digest: the helper refused it without a frame.
    // Controller 0 is only checked: the block holds its settings unchanged.
    EXPECT_EQ(Sent(3),
              (std::vector<std::string>{Check(kVaultC0, "secret"), Check(kVaultC1, "secret"),
                                        FrameHex(kVaultC1, kHelperMac,
                                                 Request(1, 0,
                                                         Settings("10.1.0.73", "255.255.255.0", "10.1.0.254") +
                                                             Digest("secret") + std::vector<uint8_t>{0x00}))}));
}

TEST_F(CliCommandTest, SetIpDhcpKeepsTheRecordsAddressesWithTheDhcpByteSet) {
    Ok({"set-ip", "00E2E007", "--controller", "0", "--dhcp", "--password-file", dir_.File("right")});
    // These are controller 0's configured address, mask and gateway from kCommandLab. With --dhcp,
    // the CLI sends them back unchanged.
    std::vector<uint8_t> dhcp = Settings("10.1.0.70", "255.255.255.0", "10.1.0.1");
    // The last byte is the DHCP byte, so switching to DHCP flips only this byte.
    dhcp.back() = 0x01;
    // The order here differs from the static case. Controller 0 is checked and set before
    // controller 1 is checked.
    EXPECT_EQ(Sent(3),
              (std::vector<std::string>{
                  Check(kVaultC0, "secret"),
                  FrameHex(kVaultC0, kHelperMac, Request(1, 0, dhcp + Digest("secret") + std::vector<uint8_t>{0})),
                  Check(kVaultC1, "secret")}));
}

TEST_F(CliCommandTest, UnchangedSettingsSendNothing) {
    // These match controller 1's configured settings in kCommandLab, which has no gateway. No
    // password file is given, and none is needed, because nothing is sent.
    const CliRun run = Ok({"set-ip", "00E2E007", "--controller", "1", "--ip", "10.1.0.71", "--mask", "255.255.255.0"});
    EXPECT_NE(run.out.find("nothing sent"), std::string::npos) << run.out;
    // Not even a password check goes out, so an unchanged setting costs no frames.
    EXPECT_TRUE(Sent(0).empty());
}

TEST_F(CliCommandTest, LoginChecksThePasswordOnEachControllerAndARefusalIsNotRetried) {
    const CliRun right = Ok({"login", "00E2E007", "--password-file", dir_.File("right")});
    EXPECT_EQ(right.out, "Vault (00E2E007): logged in\n");
    // Login sends only the checks, one for each controller, with no command after them.
    EXPECT_EQ(Sent(2), (std::vector<std::string>{Check(kVaultC0, "secret"), Check(kVaultC1, "secret")}));

    // Only the first line counts: "secret" on the second is never tried,
    // and the refused password is not asked for again.
    const CliRun wrong = Cli({"login", "00E2E007", "--password-file", dir_.File("wrong")});
    EXPECT_EQ(wrong.exitStatus, 3);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("password refused"), std::string::npos) << wrong.err;
    // The emulator keeps every frame for the whole test, so the first two here are the successful
    // login's checks.
    const std::vector<std::string> sent = Sent(4);
    ASSERT_GE(sent.size(), 2u);
    // One check per controller with "Secret", and no second try with "secret" or anything else.
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 2, sent.end()),
              (std::vector<std::string>{Check(kVaultC0, "Secret"), Check(kVaultC1, "Secret")}));
}

TEST_F(CliCommandTest, WithoutAPasswordSourceASecuredCommandEndsWithStatusThree) {
    // The Vault is secured, and with no file and no terminal to ask at, the command stops with
    // status 3.
    const CliRun run = Cli({"set-name", "00E2E007", "Tresor"});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_NE(run.err.find("needs a password"), std::string::npos) << run.err;
    // The refusal happens before any frame, so the emulator records nothing.
    EXPECT_TRUE(Sent(0).empty());
}

TEST_F(CliCommandTest, SetNameSendsTheNameInLatin1WithItsZeroByte) {
    // The name arrives as UTF-8.
    const CliRun run = Ok({"set-name", "00E2E007", "Tres\xc3\xb6r", "--password-file", dir_.File("right")});
    EXPECT_EQ(run.out, "Vault (00E2E007): name set\n");
    // Option 3, length 7: six Latin-1 bytes for the name, then its zero byte. The two-byte UTF-8
    // sequence in the argument becomes the single byte 0xF6.
    const std::vector<uint8_t> name = {0x03, 0x07, 'T', 'r', 'e', 's', 0xF6, 'r', 0x00};
    const std::vector<uint8_t> setName = Request(5, 0, name + Digest("secret") + std::vector<uint8_t>{0x00});
    // The name goes to each controller of the dual, each right after its own check.
    EXPECT_EQ(Sent(4), (std::vector<std::string>{Check(kVaultC0, "secret"), FrameHex(kVaultC0, kHelperMac, setName),
                                                 Check(kVaultC1, "secret"), FrameHex(kVaultC1, kHelperMac, setName)}));
}

TEST_F(CliCommandTest, ResolveSendsTheChoiceToTheReplacementByItsTemporaryId) {
    // The replacement is second in the helper's list: scan --json shows it as FFF00001.
    const CliRun run = Ok({"resolve", "FFF00001", "--keep-controller-settings"});
    // The replacement has no name in kCommandLab, so "(Replacement)" stands in the name's place.
    EXPECT_EQ(run.out, "(Replacement) (FFF00001): controller settings kept\n");
    // The choice is a single frame with command 2 and an option byte of 0, sent only to the
    // replacement's controller, with no check before it.
    EXPECT_EQ(Sent(1), std::vector<std::string>{FrameHex(kReplacementC0, kHelperMac, Request(2, 0, {0x00}))});
}

TEST_F(CliCommandTest, AnUnknownIdEndsWithStatusTwoAndSendsNothing) {
    const CliRun run =
        Cli({"set-ip", "00E2E008", "--controller", "0", "--dhcp", "--password-file", dir_.File("right")});
    // Status 2, "no such system", comes before any password check, so nothing is sent.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("00E2E008"), std::string::npos) << run.err;
    EXPECT_TRUE(Sent(0).empty());
}

namespace {

// What a terminal showed of a run, and how it ended.
struct TerminalRun {
    // Stays -1 when the program was killed, or died by a signal, before exiting.
    int exitStatus = -1;  // -1: did not end by itself
    std::string screen;   // everything written to the terminal, prompts included
    int signal = 0;       // the signal that ended it, if one did
    // Starts true, so a run whose prompt never appeared cannot pass a check that echo was off.
    bool echoWhilePrompting = true;
    bool echoAfterwards = false;
};

// Reads what the terminal shows until `until` appears (or, when empty, until
// the program closes it), for at most `ms`.
bool ReadScreen(int master, std::string& screen, const std::string& until, int ms) {
    // Each pass adds 50 to waited, whether or not data came, so ms bounds the number of 50 ms
    // polls. For example, 10000 allows at most 200 polls.
    for (int waited = 0; waited < ms; waited += 50) {
        // The target is checked before each read, so text already on the screen ends the wait at
        // once.
        if (!until.empty() && screen.find(until) != std::string::npos) return true;
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        // Reading only counts as success here when the caller waits for the end, not for a prompt.
        if (n <= 0) return until.empty();  // EIO: the last writer has gone
        screen.append(buffer, size_t(n));
    }
    return false;
}

// Runs pellion-cli inside `ns` on a terminal of its own, as a user at a
// shell would, and types `typed` once the prompt `prompt` shows.
TerminalRun RunOnTerminal(const netlab::Namespace& ns, const std::vector<std::string>& args, const std::string& prompt,
                          const std::string& typed) {
    // ip netns exec runs the CLI inside the helper's namespace, as the other tests' Cli calls are
    // described as doing.
    std::vector<std::string> argv = {"ip", "netns", "exec", ns.name(), PELLION_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    TerminalRun run;
    int master = -1;
    // forkpty gives the child a new terminal as its standard descriptors and controlling terminal.
    // The parent keeps the master end to read the screen and type.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        // If exec fails, the child exits at once, so it never returns into the test's own code.
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << strerror(errno);
        return run;
    }
    if (!prompt.empty()) {
        // Types only after the prompt shows, so the CLI has set up the terminal before the input
        // arrives.
        if (ReadScreen(master, run.screen, prompt, 10000)) {
            // The terminal's settings are shared by both ends of the pair.
            termios now{};
            // Reading the attributes through the master end shows what the CLI set on its side. If
            // the read fails, echo counts as on, so the no-echo check fails.
            run.echoWhilePrompting = tcgetattr(master, &now) != 0 || (now.c_lflag & ECHO) != 0;
            // A short write would leave the CLI waiting for a line, so it is reported as a
            // failure.
            if (write(master, typed.data(), typed.size()) != ssize_t(typed.size())) ADD_FAILURE() << "cannot type";
        } else {
            ADD_FAILURE() << "no prompt '" << prompt << "' on:\n" << run.screen;
        }
    }
    // Collects output until the CLI closes the terminal, for at most 20 seconds.
    ReadScreen(master, run.screen, "", 20000);
    int status = 0;
    // A child still running after that is killed, so the blocking waitpid below cannot hang.
    if (waitpid(pid, &status, WNOHANG) == 0) kill(pid, SIGKILL);
    // Retries while a signal interrupts waitpid, so the child is always reaped before its status
    // is read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    termios after{};
    // Read after the CLI has ended, this shows what state it left the terminal in.
    run.echoAfterwards = tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO) != 0;
    // Closing the master releases the pair. Each call opens a new one.
    close(master);
    return run;
}

}  // namespace

TEST_F(CliCommandTest, OnATerminalThePasswordIsAskedWithoutEchoAndAskedOnlyOnce) {
    const std::string prompt = "Password for Vault (00E2E007): ";
    // The password is typed on the terminal that shows the prompt, not given in a file.
    const TerminalRun right = RunOnTerminal(*helperNs_, {"login", "00E2E007"}, prompt, "secret\n");
    EXPECT_EQ(right.exitStatus, 0) << right.screen;
    EXPECT_FALSE(right.echoWhilePrompting);
    // With echo off, the typed password must never appear in the screen's text.
    EXPECT_EQ(right.screen.find("secret"), std::string::npos) << "the password was shown:\n" << right.screen;
    EXPECT_NE(right.screen.find("Vault (00E2E007): logged in"), std::string::npos) << right.screen;
    EXPECT_EQ(Sent(2), (std::vector<std::string>{Check(kVaultC0, "secret"), Check(kVaultC1, "secret")}));

    const TerminalRun wrong = RunOnTerminal(*helperNs_, {"login", "00E2E007"}, prompt, "Secret\n");
    EXPECT_EQ(wrong.exitStatus, 3) << wrong.screen;
    EXPECT_NE(wrong.screen.find("password refused"), std::string::npos) << wrong.screen;
    const size_t first = wrong.screen.find(prompt);
    // The search resumes one character past the first prompt, so any second prompt, however late,
    // fails the test.
    EXPECT_EQ(wrong.screen.find(prompt, first + 1), std::string::npos) << "asked again:\n" << wrong.screen;
}

TEST_F(CliCommandTest, InterruptedAtThePromptTheTerminalGetsItsEchoBack) {
    // Ctrl-C after part of the password: the program ends by the signal, as
    // it would have anywhere else, and the shell's terminal echoes again.
    const TerminalRun run =
        RunOnTerminal(*helperNs_, {"login", "00E2E007"}, "Password for Vault (00E2E007): ", "sec\x03");
    EXPECT_EQ(run.signal, SIGINT) << run.screen;
    EXPECT_FALSE(run.echoWhilePrompting);
    // Echo is back on after the CLI died by SIGINT, so it restored the terminal before the signal
    // ended it.
    EXPECT_TRUE(run.echoAfterwards);
    // The password was never completed, so not even a check went out.
    EXPECT_TRUE(Sent(0).empty());
}

TEST_F(CliCommandTest, OnATerminalScanShowsItsProgressAndClearsIt) {
    // An empty prompt means nothing is typed, and the run is only read until it ends.
    const TerminalRun run = RunOnTerminal(*helperNs_, {"scan"}, "", "");
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    // The progress line starts with a carriage return, so each update overwrites the one before on
    // the same line.
    EXPECT_NE(run.screen.find("\rScanning network...   0%"), std::string::npos) << run.screen;
    // The progress line is blanked before the rows, which follow it alone.
    const std::string blank = "\r" + std::string(30, ' ') + "\r";
    // rfind takes the last blanking, after which only the rows should follow.
    const size_t cleared = run.screen.rfind(blank);
    ASSERT_NE(cleared, std::string::npos) << run.screen;
    // A debug build's helper traces on the same terminal, whenever it likes.
    std::string rows = run.screen.substr(cleared + blank.size());
    // Removes each helper trace line together with its newline, or to the end if it has none. Only
    // the CLI's rows then remain.
    for (size_t at; (at = rows.find("KIVHelper: ")) != std::string::npos;) {
        const size_t end = rows.find('\n', at);
        rows.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    EXPECT_EQ(rows.find("Scanning"), std::string::npos) << rows;
    // The terminal turns each newline into "\r\n". The status column is 13 wide, "REPLACEMENT"
    // (11) plus 2. The replacement's row ends after its name.
    EXPECT_NE(rows.find("REPLACEMENT  (Replacement)\r\nOK           Vault          00E2E007"), std::string::npos)
        << rows;
}

TEST_F(CliNetTest, ASettingForAControllerThatDidNotAnswerFailsWithStatusFiveAndSendsNothing) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    // The second controller is "silent", so the scan cannot get its settings from it.
    netlab::SimRunner& sim = StartSim("sim0", R"({"systems": [
      {"id": "0x00B0A0D2", "name": "Half", "dual": true,
       "controllers": [
         {"mac": "02:00:00:00:03:00", "slot": 0,
          "current_ip": {"ip": "10.1.0.30", "mask": "255.255.255.0"},
          "configured_ip": {"ip": "10.1.0.30", "mask": "255.255.255.0"}},
         {"mac": "02:00:00:00:03:01", "slot": 1, "silent": true}]}]})");
    // Half has no "security" flag, so no password file is given. The failure here is the silence,
    // not the password.
    const CliRun run = Cli({"set-ip", "00B0A0D2", "--controller", "1", "--ip", "10.1.0.31", "--mask", "255.255.255.0"});
    EXPECT_EQ(run.exitStatus, 5) << run.err;
    EXPECT_NE(run.err.find("controller 1 did not answer"), std::string::npos) << run.err;
    // The failure comes before the first frame, so controller 0 is not touched either.
    EXPECT_TRUE(CommandsSent(sim, 0).empty());
}

TEST_F(CliNetTest, AScanThatBreaksOffFailsWithStatusFiveInsteadOfShowingAnEmptyNetwork) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    netlab::SimRunner& sim = StartSim("sim0", kLab);
    // The helper is killed once its first probe is out, well before the scan
    // can end: neither an empty network nor, before a command, an unknown id.
    const std::vector<std::string> runs[] = {{"scan", "--json"}, {"beacon", "00C0FFEE"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        // Each run is killed at the first probe. The runs differ only in what the CLI was asked to
        // do after the scan.
        const CliRun run = CliWhoseHelperDiesAt(sim, IsProbe, args);
        EXPECT_EQ(run.exitStatus, 5) << run.err;
        EXPECT_EQ(run.out, "");
        // The scan did not complete, and the CLI says so instead of reporting an empty network or
        // an unknown id.
        EXPECT_NE(run.err.find("the scan did not complete"), std::string::npos) << run.err;
    }
}

// A helper that dies while a controller keeps silent, at the first frame of
// the command: the run fails, whatever the block it sent would have said.
TEST_F(CliNetTest, AHelperThatDiesDuringACommandFailsWithStatusFive) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    // With "silent" set to "commands", Mute is still found by the scan, so the helper dies at a
    // command, not during the search.
    netlab::SimRunner& sim = StartSim("sim0", R"({"systems": [
      {"id": "0x00D0E5E1", "name": "Mute", "password": "secret", "security": true,
       "controllers": [
         {"mac": "02:00:00:00:08:00", "silent": "commands",
          "current_ip": {"ip": "10.1.0.80", "mask": "255.255.255.0"},
          "configured_ip": {"ip": "10.1.0.80", "mask": "255.255.255.0"}}]}]})");
    netlab::WriteFile(dir_.File("right"), "secret\n");
    const std::string password = dir_.File("right");
    // A beacon, a login and a setting. For the secured Mute, the first command frame of the last
    // two is presumably the password check.
    const std::vector<std::string> runs[] = {
        {"beacon", "00D0E5E1"},
        {"login", "00D0E5E1", "--password-file", password},
        {"set-ip", "00D0E5E1", "--controller", "0", "--ip", "10.1.0.81", "--mask", "255.255.255.0", "--password-file",
         password},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        // The helper dies at the first command frame, after the scan completed.
        const CliRun run = CliWhoseHelperDiesAt(sim, IsCommand, args);
        EXPECT_EQ(run.exitStatus, 5) << run.err;
        EXPECT_EQ(run.out, "");
        // The error names the system and the helper, telling this failure apart from a refused
        // password or an unknown id.
        EXPECT_NE(run.err.find("Mute (00D0E5E1): the exchange with KIVHelper failed"), std::string::npos) << run.err;
    }
}
