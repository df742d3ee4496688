// SPDX-License-Identifier: MIT
// The real Pellion program as a screen reader meets it: started against the
// emulated systems with an accessibility bus of the test's own, its tree of
// accessible objects is read from outside by tests/e2e/atspi_tree.py, as an
// assistive technology reads it, and the system list must be a table that
// says what the window shows: its headers, one row per system with the texts
// of each column, and a selection that the details area follows. The reader
// is first held to a small GTK program whose tree is known, so that a fault
// of the reader is told apart from one of the window.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "E2eLab.h"
#include "E2eSystems.h"
#include "PellionProgram.h"
#include "XDesktop.h"

namespace {

using nlohmann::json;

// Debian's, where pyatspi is; -E keeps a caller's PYTHONPATH and PYTHONHOME
// of another Python away from it.
const char kPython[] = "/usr/bin/python3";
const char kPythonOwnPaths[] = "-E";
const char kDbusDaemon[] = "/usr/bin/dbus-daemon";
const char kAccessibilityBusConfig[] = "/usr/share/defaults/at-spi2/accessibility.conf";
const char kListName[] = "RAID Systems";

// The value at a JSON pointer ("/table/rows"), or null where there is none,
// whatever the script printed.
json Get(const json& document, const std::string& pointer) {
    const json::json_pointer at(pointer);
    return document.contains(at) ? document[at] : json();
}

// Running processes but this one whose environment holds `marker`.
std::vector<pid_t> ProcessesWithEnvironment(const std::string& marker) {
    std::vector<pid_t> found;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            const pid_t pid = pid_t(strtol(e->d_name, nullptr, 10));
            if (pid <= 0 || pid == getpid() || ProcessEnded(pid)) continue;
            if (netlab::ReadFile(std::string("/proc/") + e->d_name + "/environ").find(marker) != std::string::npos)
                found.push_back(pid);
        }
        closedir(dir);
    }
    return found;
}

// A session bus and an accessibility bus of the test's own, on sockets in a
// private directory: an abstract socket would exist only in the network
// namespace that made it, and nothing of the caller's desktop is reached.
// The bus daemons, and what they start on demand (the registry of
// accessible applications), end with this.
class AccessibilityBuses {
public:
    ~AccessibilityBuses() { Stop(); }

    bool Start(const netlab::Namespace& ns, std::string& error) {
        const std::string session = dir_.File("session"), accessibility = dir_.File("accessibility");
        // Everything started from now on inherits these, the daemons and
        // what they start too: GTK's bridge in Pellion registers the window
        // with this accessibility bus, and nothing falls back to a bus
        // announced on the display or started for it.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + session).c_str(), 1);
        setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + accessibility).c_str(), 1);
        setenv("NO_AT_BRIDGE", "0", 1);
        unsetenv("GTK_MODULES");
        // What a bus starts on demand detaches itself from the daemon; it
        // comes to this process then, not to one that may never reap it.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        if (!session_.Spawn(ns,
                            {kDbusDaemon, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + session}) ||
            !accessibility_.Spawn(ns, {kDbusDaemon, std::string("--config-file=") + kAccessibilityBusConfig, "--nofork",
                                       "--nopidfile", "--address=unix:path=" + accessibility})) {
            error = "cannot start dbus-daemon";
            return false;
        }
        struct stat st;
        if (!PollUntil([&] { return stat(session.c_str(), &st) == 0 && stat(accessibility.c_str(), &st) == 0; },
                       10000)) {
            error = "the bus daemons did not listen";
            return false;
        }
        return true;
    }

    // A service that a bus started on demand (the registry) ends when its
    // bus does, and is reaped here; one that lingers is killed.
    void Stop() {
        std::vector<pid_t> started;
        if (accessibility_.running() || session_.running())
            for (pid_t pid : ProcessesWithEnvironment("unix:path=" + dir_.path() + "/"))
                if (pid != accessibility_.pid() && pid != session_.pid()) started.push_back(pid);
        accessibility_.Kill();
        session_.Kill();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("AT_SPI_BUS_ADDRESS");
        for (pid_t pid : started) {
            const auto gone = [pid] {
                const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
                return reaped == pid || (reaped < 0 && ProcessEnded(pid));
            };
            if (PollUntil(gone, 3000)) continue;
            kill(pid, SIGKILL);
            PollUntil(gone, 2000);
        }
    }

private:
    netlab::TempDir dir_;
    netlab::Child session_;
    netlab::Child accessibility_;
};

// The buses and the reader: the script run on one program, its JSON parsed.
class AccessibleTreeTest : public testing::Test {
protected:
    // Empty when the tree can be read here, else why not.
    static std::string SkipReason() {
        std::string skip = E2eLab::SkipReason();
        if (skip.empty() && netlab::Run({kPython, kPythonOwnPaths, "-c", "import pyatspi"}) != 0)
            skip = "reading the accessible tree needs python3-pyatspi";
        if (skip.empty() && (access(kDbusDaemon, X_OK) != 0 || access(kAccessibilityBusConfig, R_OK) != 0))
            skip = "an accessibility bus needs dbus-daemon and at-spi2-core";
        return skip;
    }

    void TearDown() override {
        buses_.Stop();
        if (HasFailure())
            printf("---- atspi_tree.py standard error ----\n%s\n", netlab::ReadFile(dir_.File("script.err")).c_str());
    }

    // The script's JSON for process `pid` with these options; a null value
    // when it printed none. Its exit status goes to `status`.
    json ReadTree(pid_t pid, const std::vector<std::string>& options, int* status = nullptr) {
        std::vector<std::string> argv = {"/bin/sh",
                                         "-c",
                                         "exec \"$0\" \"$@\" 2>>" + dir_.File("script.err"),
                                         kPython,
                                         kPythonOwnPaths,
                                         ATSPI_TREE_PATH,
                                         "--app-pid",
                                         std::to_string(pid)};
        argv.insert(argv.end(), options.begin(), options.end());
        std::string output;
        const int exited = netlab::Run(argv, &output);
        if (status) *status = exited;
        last_ = output;
        return json::parse(output, nullptr, false);
    }

    // The first match that is a table, or a null value.
    static json FirstTable(const json& tree) {
        if (tree.is_object())
            for (const json& m : tree.value("matches", json::array()))
                if (Get(m, "/role") == "table" || Get(m, "/role") == "tree table") return m;
        return json();
    }

    // The text of the label right after the one reading `label`, among the
    // children of one object, anywhere in the tree: the value beside it.
    static std::string ValueAfter(const json& node, const std::string& label) {
        if (!node.is_object() || !node.contains("children")) return "";
        const json& children = node["children"];
        for (size_t i = 0; i + 1 < children.size(); ++i)
            if (Get(children[i], "/role") == "label" && Get(children[i], "/name") == label) {
                const json value = Get(children[i + 1], "/name");
                return value.is_string() ? value.get<std::string>() : "";
            }
        for (const json& child : children) {
            const std::string value = ValueAfter(child, label);
            if (!value.empty()) return value;
        }
        return "";
    }

    // Selects `row` of the table named `table` and waits until the label
    // after `label` reads `expected`; what it read last.
    std::string SelectAndRead(pid_t pid, const std::string& table, size_t row, const std::string& label,
                              const std::string& expected) {
        const json selected = ReadTree(pid, {"--name", table, "--select-row", std::to_string(row)});
        EXPECT_EQ(true, Get(selected, "/row_selected")) << "the table refused the selection:\n" << last_;
        std::string shown;
        PollUntil(
            [&] {
                const json tree = ReadTree(pid, {});
                shown = ValueAfter(Get(tree, "/matches/0"), label);
                return shown == expected;
            },
            10000);
        return shown;
    }

    netlab::TempDir dir_;
    AccessibilityBuses buses_;
    std::string last_;  // what the script printed last, for failure messages
};

// The reader itself, on a small GTK program whose tree is known: a table
// with an icon and a text in one cell, a label that follows its selection,
// a button with a tip.
class AtspiTreeTest : public AccessibleTreeTest {
protected:
    void SetUp() override {
        std::string skip = SkipReason();
        if (skip.empty() &&
            netlab::Run({kPython, kPythonOwnPaths, "-c", "import gi; gi.require_version('Gtk', '3.0')"}) != 0)
            skip = "the stand-in program needs GTK's introspection data (gir1.2-gtk-3.0)";
        if (!skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(ns_.ok());
        std::string error;
        ASSERT_TRUE(buses_.Start(ns_, error)) << error;
        ASSERT_TRUE(program_.Spawn(ns_, {kPython, kPythonOwnPaths, "-c", kStandIn}));
    }

    void TearDown() override {
        program_.Kill();
        AccessibleTreeTest::TearDown();
    }

    static constexpr const char* kStandIn = R"(
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
store = Gtk.ListStore(str, str, str)
for row in (("OK", "Rack A", "00E2E001"), ("ALARM", "Media", "00E2E005"), ("OK", "Vault", "00E2E007")):
    store.append(row)
table = Gtk.TreeView(model=store)
for i, title in enumerate(("Status", "System Name", "System ID")):
    column = Gtk.TreeViewColumn(title)
    if i == 0:
        column.pack_start(Gtk.CellRendererPixbuf(icon_name="dialog-information"), False)
    text = Gtk.CellRendererText()
    column.pack_start(text, True)
    column.add_attribute(text, "text", i)
    table.append_column(column)
table.get_accessible().set_name("Systems")
value = Gtk.Label(label="")
def changed(selection):
    model, row = selection.get_selected()
    value.set_text(model[row][1] if row else "")
table.get_selection().connect("changed", changed)
button = Gtk.Button(label="Log In", tooltip_text="Log in to the selected system")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
for child in (table, Gtk.Label(label="System:"), value, button):
    box.add(child)
window = Gtk.Window(title="Stand-in")
window.add(box)
window.show_all()
Gtk.main()
)";

    netlab::Namespace ns_;
    netlab::Child program_;
};

TEST_F(AtspiTreeTest, ReadsTablesControlsAndSelects) {
    const pid_t pid = program_.pid();
    json table;
    ASSERT_TRUE(PollUntil(
        [&] {
            return (table = FirstTable(ReadTree(pid, {"--name", "Systems"}))).is_object();
        },
        15000))
        << "no table named \"Systems\":\n"
        << last_;
    EXPECT_EQ(json::array({"Status", "System Name", "System ID"}), Get(table, "/table/column_headers"));
    EXPECT_EQ(json::array({json::array({"OK", "Rack A", "00E2E001"}), json::array({"ALARM", "Media", "00E2E005"}),
                           json::array({"OK", "Vault", "00E2E007"})}),
              Get(table, "/table/cells"))
        << "an icon beside a text reads as the text";

    const struct {
        const char* name;
        std::vector<std::string> options;
        int status;
        const char* expected;  // a JSON pointer and its value, in the first match
        std::string value;
    } cases[] = {
        {"a button's tip is its description", {"--name", "Log In"}, 0, "/description", "Log in to the selected system"},
        {"found by name and role, with its action",
         {"--name", "Log In", "--role", "push button"},
         0,
         "/actions/0",
         "click"},
        {"without a name, the application", {"--max-depth", "1"}, 0, "/children/0/name", "Stand-in"},
        {"no such name", {"--name", "Nothing"}, 1, "", ""},
        {"no such role", {"--name", "Log In", "--role", "table"}, 1, "", ""},
        {"a limit must be positive", {"--max-rows", "0"}, 2, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        const json tree = ReadTree(pid, c.options, &status);
        EXPECT_EQ(c.status, status) << last_;
        if (*c.expected) {
            EXPECT_EQ(c.value, Get(tree, std::string("/matches/0") + c.expected)) << last_;
        }
    }
    // Rows beyond --max-rows are counted, not read.
    const json counted = FirstTable(ReadTree(pid, {"--name", "Systems", "--max-rows", "1"}));
    EXPECT_EQ(3, Get(counted, "/table/rows")) << last_;
    EXPECT_EQ(json::array({json::array({"OK", "Rack A", "00E2E001"})}), Get(counted, "/table/cells")) << last_;
    int status = -1;
    ReadTree(getpid(), {"--timeout", "2"}, &status);
    EXPECT_EQ(3, status) << "a process that is not on the bus:\n" << last_;

    EXPECT_EQ("Vault", SelectAndRead(pid, "Systems", 2, "System:", "Vault"));
    EXPECT_EQ(json::array({2}), Get(FirstTable(ReadTree(pid, {"--name", "Systems"})), "/table/selected_rows")) << last_;
}

class PellionAccessibilityTest : public AccessibleTreeTest {
protected:
    void SetUp() override {
        const std::string skip = SkipReason();
        if (!skip.empty()) GTEST_SKIP() << skip;
        std::string error;
        ASSERT_TRUE(lab_.Start(error)) << error;
        ASSERT_TRUE(buses_.Start(lab_.desktop(), error)) << error;
    }

    void TearDown() override {
        pellion_.Kill();
        if (HasFailure()) printf("---- Pellion standard error ----\n%s\n", pellion_.Errors().c_str());
        AccessibleTreeTest::TearDown();
    }

    // Started, scanned once, and the question about the system on factory
    // addresses answered, so that the list is shown with every row.
    void StartAndScan() {
        pellion_.Start(PELLION_PATH);
        if (HasFatalFailure()) return;
        ASSERT_FALSE(xdesk::WaitForWindow(pellion_.pid(), kMainTitle, 20000).empty()) << "the window did not appear";
        pellion_.WaitForScans(1);
        ASSERT_FALSE(HasFailure()) << "the first scan did not complete";
        pellion_.AnswerNewSystemQuestion();
    }

    E2eLab lab_;
    PellionProgram pellion_{lab_, dir_};
};

TEST_F(PellionAccessibilityTest, SystemListReadsAsATableOfTheSystems) {
    StartAndScan();
    if (HasFatalFailure()) return;
    const pid_t pid = pellion_.pid();

    // The list as a table, once it has a row per system.
    const auto& rows = ExpectedRows();
    json list;
    PollUntil(
        [&] {
            list = FirstTable(ReadTree(pid, {"--name", kListName, "--max-rows", "50", "--timeout", "10"}));
            return Get(list, "/table/rows") == rows.size();
        },
        15000);
    if (!list.contains("table")) {
        ReadTree(pid, {"--max-rows", "50"});
        FAIL() << "no table named \"" << kListName << "\"; Pellion's accessible tree:\n" << last_;
    }
    EXPECT_EQ(json::array({"Status", "System Name", "System ID", "Firmware", "IP Address"}),
              Get(list, "/table/column_headers"));
    const json cells = Get(list, "/table/cells");
    ASSERT_TRUE(cells.is_array() && cells.size() == rows.size()) << last_;
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(rows[r].name);
        EXPECT_EQ(json::array({rows[r].status, rows[r].name, rows[r].id, rows[r].firmware, rows[r].address}), cells[r]);
    }

    // Selecting a row as a screen reader's user does shows that system in
    // the details area, whose value labels are read too.
    size_t healthy = 0;
    while (healthy < rows.size() && rows[healthy].name != kHealthySystemName) ++healthy;
    ASSERT_LT(healthy, rows.size());
    EXPECT_EQ(kHealthySystemName, SelectAndRead(pid, kListName, healthy, "System:", kHealthySystemName)) << last_;
}

// What the colours of the details say, in words, and each field named with
// its controller: a screen reader says "Controller 0 Net 0", then "IP
// Address" and the address.
TEST_F(PellionAccessibilityTest, TheDetailsNameTheirControllerAndWhatTheirColoursMean) {
    StartAndScan();
    if (HasFatalFailure()) return;
    const pid_t pid = pellion_.pid();
    const auto& rows = ExpectedRows();
    size_t vault = 0;
    while (vault < rows.size() && rows[vault].name != std::string("Vault")) ++vault;
    ASSERT_LT(vault, rows.size());
    PollUntil(
        [&] {
            return Get(FirstTable(ReadTree(pid, {"--name", kListName})), "/table/rows") == rows.size();
        },
        15000);
    ASSERT_EQ("Vault", SelectAndRead(pid, kListName, vault, "System:", "Vault")) << last_;

    const json security = ReadTree(pid, {"--name", "Security is enabled"});
    EXPECT_EQ("Password needed", Get(security, "/matches/0/description")) << last_;
    const json states = Get(security, "/matches/0/states");
    EXPECT_TRUE(states.is_array() && std::find(states.begin(), states.end(), "has-tooltip") != states.end()) << last_;

    const char* const addresses[] = {"10.1.0.70", "10.1.0.71"};
    for (int c = 0; c < 2; ++c) {
        const std::string box = "Controller " + std::to_string(c) + " Net 0";
        SCOPED_TRACE(box);
        const json tree = ReadTree(pid, {"--name", box});
        // The fields, wherever below the box they sit, by the name they are read with.
        std::vector<std::pair<std::string, std::string>> fields;
        std::function<void(const json&)> collect = [&](const json& node) {
            if (Get(node, "/role") == "text") fields.emplace_back(Get(node, "/name"), Get(node, "/text"));
            if (node.contains("children"))
                for (const json& child : node["children"]) collect(child);
        };
        ASSERT_TRUE(tree.contains("matches") && !tree["matches"].empty()) << last_;
        collect(tree["matches"][0]);
        ASSERT_EQ(5u, fields.size()) << last_;
        EXPECT_EQ((std::pair<std::string, std::string>("IP Address", addresses[c])), fields[0]);
        const char* const names[] = {"IP Address", "Subnet Mask", "Gateway", "Primary DNS", "Secondary DNS"};
        for (size_t f = 0; f < fields.size(); ++f) EXPECT_EQ(names[f], fields[f].first) << last_;
    }
}

}  // namespace
