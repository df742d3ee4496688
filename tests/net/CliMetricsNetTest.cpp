// SPDX-License-Identifier: MIT
// pellion-cli as a monitoring job: `scan --prometheus` against emulated
// systems, read by Prometheus's own checker and by the node exporter that
// serves it, and `--output` as the job writes its textfile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "CliRunner.h"
#include "Processes.h"

namespace {

// A dual, one in alarm, a replacement, a secured one, and one whose name
// holds what the format reserves: quotes, a backslash and a line break.
const char kFleetLab[] = R"({"systems": [
  {"id": "0x00C0FFEE", "name": "Archive", "product": "Model 84", "firmware": "5.20", "dual": true,
   "controllers": [
     {"mac": "02:00:00:00:02:00", "slot": 0,
      "current_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0", "gateway": "10.1.0.1"},
      "configured_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0", "gateway": "10.1.0.1"}},
     {"mac": "02:00:00:00:02:01", "slot": 1,
      "current_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0", "dhcp": true},
      "configured_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0", "dhcp": true}}]},
  {"id": "0x00B0A0D1", "name": "Media", "product": "Model 42", "firmware": "5.1c", "alarm": 2,
   "controllers": [{"mac": "02:00:00:00:01:00",
     "current_ip": {"ip": "10.1.0.10", "mask": "255.255.255.0"},
     "configured_ip": {"ip": "10.1.0.10", "mask": "255.255.255.0"}}]},
  {"id": "0x00A1B318", "product": "Model 42", "firmware": "5.20", "no_id": true,
   "controllers": [{"mac": "02:00:00:00:06:00",
     "current_ip": {"ip": "10.1.0.60", "mask": "255.255.255.0"},
     "configured_ip": {"ip": "10.1.0.60", "mask": "255.255.255.0"}}]},
  {"id": "0x00E2E007", "name": "Vault", "product": "Model 42", "firmware": "5.20", "security": true,
   "password": "secret",
   "controllers": [{"mac": "02:00:00:00:07:00",
     "current_ip": {"ip": "10.1.0.70", "mask": "255.255.255.0"},
     "configured_ip": {"ip": "10.1.0.70", "mask": "255.255.255.0"}}]},
  {"id": "0x00D0E0E0", "name": "Rack \"B\" \\ 2\nnorth", "product": "Model 42", "firmware": "5.1c",
   "controllers": [{"mac": "02:00:00:00:08:00",
     "current_ip": {"ip": "10.1.0.80", "mask": "255.255.255.0"},
     "configured_ip": {"ip": "10.1.0.80", "mask": "255.255.255.0"}}]}
]})";

// The document for kFleetLab, but for the duration.
const char kFleetMetrics[] = R"metrics(# HELP pellion_scan_success 1 when KIVHelper said the scan was complete, else 0.
# TYPE pellion_scan_success gauge
pellion_scan_success 1
# HELP pellion_scan_duration_seconds How long the scan took, the helper's start included.
# TYPE pellion_scan_duration_seconds gauge
pellion_scan_duration_seconds DURATION
# HELP pellion_systems How many storage systems the scan found.
# TYPE pellion_systems gauge
pellion_systems 5
# HELP pellion_system_info 1 for each system found, with what the list shows of it.
# TYPE pellion_system_info gauge
pellion_system_info{system_id="",mac="02:00:00:00:06:00",name="(Replacement Model 42)",product="Model 42",firmware="5.20",status="REPLACEMENT",password_required="0",replacement="1",url="http://10.1.0.60"} 1
pellion_system_info{system_id="00B0A0D1",mac="02:00:00:00:01:00",name="Media",product="Model 42",firmware="5.1c",status="ALARM",password_required="0",replacement="0",url="http://10.1.0.10"} 1
pellion_system_info{system_id="00C0FFEE",mac="02:00:00:00:02:00",name="Archive",product="Model 84",firmware="5.20",status="OK",password_required="0",replacement="0",url="http://10.1.0.20"} 1
pellion_system_info{system_id="00D0E0E0",mac="02:00:00:00:08:00",name="Rack \"B\" \\ 2\nnorth",product="Model 42",firmware="5.1c",status="OK",password_required="0",replacement="0",url="http://10.1.0.80"} 1
pellion_system_info{system_id="00E2E007",mac="02:00:00:00:07:00",name="Vault",product="Model 42",firmware="5.20",status="OK",password_required="1",replacement="0",url="http://10.1.0.70"} 1
# HELP pellion_system_status_level The system's status level: 0 unknown, 1 good, 2 warning, 3 error.
# TYPE pellion_system_status_level gauge
pellion_system_status_level{system_id="",mac="02:00:00:00:06:00"} 3
pellion_system_status_level{system_id="00B0A0D1",mac="02:00:00:00:01:00"} 3
pellion_system_status_level{system_id="00C0FFEE",mac="02:00:00:00:02:00"} 1
pellion_system_status_level{system_id="00D0E0E0",mac="02:00:00:00:08:00"} 1
pellion_system_status_level{system_id="00E2E007",mac="02:00:00:00:07:00"} 1
# HELP pellion_controller_answered 1 when the controller in this slot of the system answered the scan, else 0.
# TYPE pellion_controller_answered gauge
pellion_controller_answered{system_id="",mac="02:00:00:00:06:00",slot="0"} 1
pellion_controller_answered{system_id="00B0A0D1",mac="02:00:00:00:01:00",slot="0"} 1
pellion_controller_answered{system_id="00C0FFEE",mac="02:00:00:00:02:00",slot="0"} 1
pellion_controller_answered{system_id="00C0FFEE",mac="02:00:00:00:02:00",slot="1"} 1
pellion_controller_answered{system_id="00D0E0E0",mac="02:00:00:00:08:00",slot="0"} 1
pellion_controller_answered{system_id="00E2E007",mac="02:00:00:00:07:00",slot="0"} 1
# HELP pellion_controller_info 1 for each controller seen in a slot of a system, with its current network settings.
# TYPE pellion_controller_info gauge
pellion_controller_info{system_id="",mac="02:00:00:00:06:00",slot="0",controller_mac="02:00:00:00:06:00",interface="eth0",ip="10.1.0.60",mask="255.255.255.0",gateway="0.0.0.0",dhcp="0"} 1
pellion_controller_info{system_id="00B0A0D1",mac="02:00:00:00:01:00",slot="0",controller_mac="02:00:00:00:01:00",interface="eth0",ip="10.1.0.10",mask="255.255.255.0",gateway="0.0.0.0",dhcp="0"} 1
pellion_controller_info{system_id="00C0FFEE",mac="02:00:00:00:02:00",slot="0",controller_mac="02:00:00:00:02:00",interface="eth0",ip="10.1.0.20",mask="255.255.255.0",gateway="10.1.0.1",dhcp="0"} 1
pellion_controller_info{system_id="00C0FFEE",mac="02:00:00:00:02:00",slot="1",controller_mac="02:00:00:00:02:01",interface="eth0",ip="10.1.0.21",mask="255.255.255.0",gateway="0.0.0.0",dhcp="1"} 1
pellion_controller_info{system_id="00D0E0E0",mac="02:00:00:00:08:00",slot="0",controller_mac="02:00:00:00:08:00",interface="eth0",ip="10.1.0.80",mask="255.255.255.0",gateway="0.0.0.0",dhcp="0"} 1
pellion_controller_info{system_id="00E2E007",mac="02:00:00:00:07:00",slot="0",controller_mac="02:00:00:00:07:00",interface="eth0",ip="10.1.0.70",mask="255.255.255.0",gateway="0.0.0.0",dhcp="0"} 1
)metrics";

// Three decimals and the closing newline are required, so a duration in any other form is not
// replaced and the exact comparison fails.
const std::regex kDuration("pellion_scan_duration_seconds [0-9]+\\.[0-9]{3}\n");

std::string WithoutDuration(const std::string& document) {
    // Only the duration changes from run to run, so it is turned into the DURATION marker that
    // kFleetMetrics holds.
    return std::regex_replace(document, kDuration, "pellion_scan_duration_seconds DURATION\n");
}

// promtool's verdict on a document: its exit status and what it said.
std::pair<int, std::string> PromtoolCheck(const std::string& path) {
    std::string said;
    // The path goes in as $0 rather than being spliced into the command string, and the shell
    // feeds the file to promtool on standard input. Run collects the output into said.
    const int status = netlab::Run({"sh", "-c", "promtool check metrics < \"$0\"", path}, &said);
    return {status, said};
}

class CliMetricsTest : public CliNetTest {
protected:
    void SetUp() override {
        CliNetTest::SetUp();
        AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
        // The emulator is kept so that tests can make the helper die at one of its requests.
        sim_ = &StartSim("sim0", kFleetLab);
    }
    std::vector<std::string> Entries(const std::string& directory) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(directory)) names.push_back(e.path().filename());
        // Directory order is not fixed, so the names are sorted before the exact comparisons.
        std::sort(names.begin(), names.end());
        return names;
    }
    netlab::SimRunner* sim_ = nullptr;
};

}  // namespace

TEST_F(CliMetricsTest, PrometheusDocumentHoldsWhatTheEmulatorWasGivenAndPromtoolFindsNothing) {
    const CliRun run = Cli({"scan", "--prometheus"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The whole document must match byte for byte, apart from the duration.
    EXPECT_EQ(WithoutDuration(run.out), kFleetMetrics);
    // promtool reads a file, so the standard output is saved first.
    netlab::WriteFile(dir_.File("stdout.prom"), run.out);
    const auto [status, said] = PromtoolCheck(dir_.File("stdout.prom"));
    EXPECT_EQ(status, 0) << said;
    // Status 0 alone would allow warnings, so the report must also be empty.
    EXPECT_EQ(said, "");
}

namespace {

// What a plain HTTP GET of 127.0.0.1:`port``path` in `ns` answers, headers
// and body; empty when nothing listens.
std::string HttpGet(const netlab::Namespace& ns, int port, const std::string& path) {
    int fd = -1;
    {
        // The socket is created while inside the namespace, which ties it to that namespace's
        // network; connect happens after the scope ends.
        netlab::NamespaceScope inside(ns);
        if (!inside.ok()) return "";
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) return "";
    // With a 5 second receive timeout, a server that never closes cannot block the read loop
    // forever.
    const timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        // HTTP/1.0 makes the server close after its answer, and that end of stream ends the read
        // loop.
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // A short write counts as failure, and the answer stays empty.
        if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, size_t(n));
        }
    }
    // The socket is closed whether or not connect succeeded.
    close(fd);
    return answer;
}

// The lines of `document` that start with `prefix`.
std::string LinesStarting(const std::string& document, const std::string& prefix) {
    std::string lines;
    std::istringstream in(document);
    // compare returns 0 only when the line begins with prefix; each kept line gets its newline
    // back.
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) lines += line + "\n";
    return lines;
}

}  // namespace

// The textfile as the job writes it, served by Debian's node exporter from
// a directory of its own, on the helper's namespace's loopback.
TEST_F(CliMetricsTest, TheNodeExporterServesTheTextfileWithoutAScrapeError) {
    const std::string textfiles = dir_.File("textfile");
    // The textfile directory is the exporter's own, so it reads nothing but this file.
    ASSERT_EQ(mkdir(textfiles.c_str(), 0755), 0);
    const std::string file = textfiles + "/pellion.prom";
    const CliRun run = Cli({"scan", "--prometheus", "--output", file});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // With --output, nothing goes to standard output.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(WithoutDuration(netlab::ReadFile(file)), kFleetMetrics);
    EXPECT_EQ(Entries(textfiles), std::vector<std::string>{"pellion.prom"}) << "nothing is left beside the file";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Masking with 07777 drops the file type bits and leaves only the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    const int port = 9100;
    netlab::Child exporter;
    // The exporter runs in the helper's namespace with only the textfile collector, so HttpGet
    // must use the same namespace.
    ASSERT_TRUE(exporter.Spawn(
        *helperNs_,
        {"/usr/bin/prometheus-node-exporter", "--web.listen-address=127.0.0.1:" + std::to_string(port),
         "--collector.disable-defaults", "--collector.textfile", "--collector.textfile.directory=" + textfiles}));
    std::string served;
    // served keeps the last answer. Polling stops once a full header block, ended by a blank line,
    // has arrived.
    ASSERT_TRUE(netlab::PollUntil(
        [&] { return (served = HttpGet(*helperNs_, port, "/metrics")).find("\r\n\r\n") != std::string::npos; }, 10000))
        << "the node exporter did not answer";
    // A scrape error of 0 means the exporter parsed the textfile.
    EXPECT_EQ(LinesStarting(served, "node_textfile_scrape_error "), "node_textfile_scrape_error 0\n") << served;
    EXPECT_EQ(LinesStarting(served, "pellion_systems "), "pellion_systems 5\n") << served;
    EXPECT_EQ(LinesStarting(served, "pellion_scan_success "), "pellion_scan_success 1\n");
    // The exporter's own parser read the name that holds what the format reserves.
    EXPECT_NE(served.find(R"(name="Rack \"B\" \\ 2\nnorth")"), std::string::npos) << served;
}

// A job whose scan breaks off still replaces its textfile, so that an alert
// fires; a JSON file keeps the last good list.
TEST_F(CliMetricsTest, AScanThatBreaksOffWritesAFailedTextfileAndKeepsTheJsonFile) {
    const std::string metrics = dir_.File("pellion.prom"), list = dir_.File("pellion.json");
    // A good run first, so that the failed run has a textfile to replace.
    ASSERT_EQ(Cli({"scan", "--prometheus", "--output", metrics}).exitStatus, 0);
    netlab::WriteFile(list, "[\"the last good list\"]\n");

    // The helper is made to die at a probe; exit status 5 is expected for a scan that breaks off.
    const CliRun failed = CliWhoseHelperDiesAt(*sim_, IsProbe, {"scan", "--prometheus", "--output", metrics});
    EXPECT_EQ(failed.exitStatus, 5) << failed.err;
    const std::string document = netlab::ReadFile(metrics);
    // The only pellion_ lines allowed are the failed scan_success and the duration line, in that
    // order.
    EXPECT_EQ(LinesStarting(document, "pellion_"),
              "pellion_scan_success 0\n" + LinesStarting(document, "pellion_scan_duration_seconds "))
        << document;
    EXPECT_TRUE(std::regex_search(document, kDuration)) << document;
    EXPECT_EQ(PromtoolCheck(metrics).first, 0);

    // The same break-off with --json must leave the hand-written list untouched.
    const CliRun failedJson = CliWhoseHelperDiesAt(*sim_, IsProbe, {"scan", "--json", "--output", list});
    EXPECT_EQ(failedJson.exitStatus, 5) << failedJson.err;
    EXPECT_EQ(netlab::ReadFile(list), "[\"the last good list\"]\n");
    // Temporary files are expected to start with a dot, so none may remain.
    for (const std::string& name : Entries(dir_.path()))
        EXPECT_NE(name[0], '.') << "a temporary file was left: " << name;
}

// Output that cannot be written is a failure of its own, said in one line,
// although the scan was carried out.
TEST_F(CliMetricsTest, AWriteErrorOnStandardOutputEndsWithStatusSix) {
    const std::vector<std::string> runs[] = {{"scan"}, {"scan", "--json"}, {"scan", "--prometheus"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args.back());
        // Every write to /dev/full fails with ENOSPC, so each output format must end with status 6
        // and a single pellion-cli line on standard error.
        const CliRun run = Cli(args, CliStreams{"/dev/full", false});
        EXPECT_EQ(run.exitStatus, 6) << run.err;
        EXPECT_EQ(LinesStarting(run.err, "pellion-cli:"), "pellion-cli: write error: No space left on device\n")
            << run.err;
    }
}
