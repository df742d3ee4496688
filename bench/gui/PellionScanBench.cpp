// SPDX-License-Identifier: MIT
// F5 to the new list drawn, in the real main window with the real helper
// client and KIVHelper, against vldp-sim playing N single-controller systems
// on a veth link between two namespaces it builds. For each N the window
// opens on an empty segment (its first scan finds nothing: the memory to
// start from), then the systems appear, a first F5 fills the list and three
// more each replace it with a new one. It prints the best of the three less
// the protocol's floor, where the time went (up to the scan's result
// arriving in the window, on to the list drawn), and the memory the window
// grew by beyond the records themselves, per system.
//
// Each N runs in a process of its own, so that one size's heap is not the
// next one's starting point. Run as root under a display:
//   xvfb-run -a -s '-screen 0 1280x1024x24' build/bin/bench-gui-scan [N ...]
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/memconf.h>
#include <wx/modalhook.h>

#include "KIVClient.h"
#include "Pellion.h"
#include "NetLab.h"
#include "Pellion_MainFrame.h"
#include "Pellion_Worker.h"
#include "Pellion_wdr.h"
#include "SimRunner.h"

// The window's state, read as its GUI tests read it.
class PellionMainFrameProbe {
public:
    static bool Idle(const PellionMainFrame* frame) {
        return !frame->m_busy && !frame->m_progress && frame->IsEnabled();
    }
    static u32 Count(const PellionMainFrame* frame) { return frame->m_systemCount; }
};

namespace {

using Clock = std::chrono::steady_clock;
using Probe = PellionMainFrameProbe;

// Four 200 ms passes on the one adapter.
constexpr double kFloorSeconds = 0.8;
constexpr int kRescans = 3;
constexpr double kRecordBytes = sizeof(KIV_SYSTEM_INFORMATION);
// Beyond the records themselves, per system.
constexpr double kOverheadGoalBytes = 1024;
constexpr int kChildDeadlineSeconds = 600;

struct Goal {
    int systems;
    double seconds;
};
const Goal kTimeGoals[] = {{3000, 0.15}, {10000, 0.40}};

constexpr const char* kDesktopInterface = "eth0";
constexpr const char* kSimInterface = "sim0";

static_assert(sizeof(KIV_SYSTEM_INFORMATION) == 1508, "the memory goal counts records of 1508 bytes");

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Figures of one size, handed from its process to the table as one line.
struct Figures {
    int systems = 0;
    int held = 0;     // records the window holds after the last rescan
    double fill = 0;  // the first F5 with the systems there, onto an empty list
    double runs[kRescans] = {};
    int best = 0;
    double result = 0;  // F5 to the scan's result arriving in the window, best run
    double rssBytes = 0;
    double heapBytes = 0;

    std::string Line() const {
        char line[256];
        snprintf(line, sizeof line, "%d %d %.6f %.6f %.6f %.6f %d %.6f %.0f %.0f\n", systems, held, fill, runs[0],
                 runs[1], runs[2], best, result, rssBytes, heapBytes);
        return line;
    }
    bool Parse(const std::string& line) {
        return sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %d %lf %lf %lf", &systems, &held, &fill, &runs[0], &runs[1],
                      &runs[2], &best, &result, &rssBytes, &heapBytes) == 10;
    }
};

// ---- One size, in its own process -----------------------------------------

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

bool toolkitComplained = false;

void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    fprintf(stderr, "toolkit assertion at %s:%d in %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
            static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
            static_cast<const char*>(msg.utf8_str()));
    toolkitComplained = true;
}

// A question nobody is there to answer would stop the clock for good.
class RefuseDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        fprintf(stderr, "unexpected dialog \"%s\"\n", static_cast<const char*>(dialog->GetTitle().utf8_str()));
        toolkitComplained = true;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

wxGUIEventLoop* Loop() { return static_cast<wxGUIEventLoop*>(wxEventLoopBase::GetActive()); }

bool RunUntil(const char* what, const std::function<bool()>& done, int seconds = 120) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) {
            fprintf(stderr, "timed out waiting for %s\n", what);
            return false;
        }
        wxTheApp->ProcessPendingEvents();
        // Wakes as soon as the display or a queued event has something.
        Loop()->DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    return true;
}

// Runs what the rebuild left queued and the idle work it asked for (the
// list lays its rows out there), then paints what is invalid. The second
// Update waits for the display to have carried out the first one's drawing.
void Draw(wxWindow* frame) {
    for (int round = 0;; ++round) {
        wxTheApp->ProcessPendingEvents();
        while (Loop()->Pending()) Loop()->Dispatch();
        const bool moreIdle = wxTheApp->ProcessIdle();
        if (!moreIdle && !Loop()->Pending() && !wxTheApp->HasPendingEvents()) break;
        if (round == 1000) {
            fprintf(stderr, "the window never settled: its time includes 1000 rounds of idle work\n");
            break;
        }
    }
    frame->Update();
    frame->Update();
}

// Resident set and bytes in use on the heap (mapped blocks included).
void Memory(double* rssBytes, double* heapBytes) {
    std::ifstream status("/proc/self/status");
    std::string line;
    *rssBytes = 0;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) *rssBytes = 1024.0 * strtod(line.c_str() + 6, nullptr);
    const struct mallinfo2 heap = mallinfo2();
    *heapBytes = double(heap.uordblks + heap.hblkhd);
}

bool MeasureWindow(int n, const netlab::Namespace& systemsNs, Figures& f) {
    PellionMainFrame* frame = new PellionMainFrame(wxT("Quilex Pellion"));
    int scans = 0;
    Clock::time_point resultArrived;
    // Bound handlers run before the window's own: this is the arrival.
    frame->Bind(
        wxEVT_MENU,
        [&](wxCommandEvent& event) {
            resultArrived = Clock::now();
            ++scans;
            event.Skip();
        },
        ID_WORKER_UPDATE_COMPLETE);

    bool ok = RunUntil("the first scan", [&] { return scans >= 1 && Probe::Idle(frame); });
    double rss0 = 0, heap0 = 0;
    if (ok) {
        Draw(frame);
        Memory(&rss0, &heap0);
    }

    std::string error;
    netlab::SimRunner sim;
    if (ok && !sim.Start(VLDP_SIM_PATH, systemsNs, kSimInterface, netlab::BenchSystemsConfig(n), error)) {
        fprintf(stderr, "%s\n", error.c_str());
        ok = false;
    }
    // F5 to the list drawn, and to the scan's result arriving.
    auto press = [&](double* total, double* result) {
        const int before = scans;
        const auto pressed = Clock::now();
        wxCommandEvent rescan(wxEVT_MENU, ID_MENU_RESCAN);
        frame->GetEventHandler()->ProcessEvent(rescan);
        if (!RunUntil("the rescan", [&] { return scans > before && Probe::Idle(frame); })) return false;
        Draw(frame);
        *total = Seconds(Clock::now() - pressed);
        *result = Seconds(resultArrived - pressed);
        return true;
    };
    // The first fill has no list to merge with and takes the explanation of
    // the empty segment away: it is shown apart, and the rescans that
    // follow, one list of N replacing another, are what is timed.
    double unused = 0;
    ok = ok && press(&f.fill, &unused);
    for (int run = 0; ok && run < kRescans; ++run) {
        double result = 0;
        ok = press(&f.runs[run], &result);
        if (ok && (run == 0 || f.runs[run] < f.runs[f.best])) {
            f.best = run;
            f.result = result;
        }
    }
    if (ok) {
        f.held = int(Probe::Count(frame));
        double rss1 = 0, heap1 = 0;
        Memory(&rss1, &heap1);
        f.rssBytes = rss1 - rss0;
        f.heapBytes = heap1 - heap0;
    }
    // A worker still busy would answer a deleted window: that one stays.
    if (RunUntil(
            "the window to be idle", [&] { return Probe::Idle(frame); }, 30))
        delete frame;
    return ok && !toolkitComplained;
}

int MeasureSize(int n, int resultFd) {
    netlab::Namespace desktop, systemsNs;
    if (!desktop.ok() || !systemsNs.ok() || !netlab::AddVeth(desktop, kDesktopInterface, systemsNs, kSimInterface) ||
        !desktop.Ip({"addr", "add", "10.0.0.2/8", "dev", kDesktopInterface})) {
        fprintf(stderr, "cannot build the namespaces\n");
        return 1;
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    int argc = 1;
    char name[] = "bench-gui-scan";
    char* argv[] = {name, nullptr};
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    wxSetAssertHandler(ReportAssert);
    // The help controller keeps its settings here, not in root's home.
    delete wxConfigBase::Set(new wxMemoryConfig);
    RefuseDialogs refuse;
    refuse.Register();

    bool ok = false;
    {
        // The helper is born in the namespace of the thread that starts it.
        netlab::NamespaceScope inside(desktop);
        ok = inside.ok() && KIV_Init() && KIV_AuthorizeAdminPrivileges();
    }
    Figures f;
    f.systems = n;
    if (!ok) {
        fprintf(stderr, "KIVHelper did not connect (is it beside this program?)\n");
    } else {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        ok = MeasureWindow(n, systemsNs, f);
    }
    KIV_Cleanup();
    refuse.Unregister();
    if (ok) {
        const std::string line = f.Line();
        ok = write(resultFd, line.data(), line.size()) == ssize_t(line.size());
    }
    // No wxEntryCleanup: the window's worker still waits for a request, and
    // ends with the process.
    wxTheApp->OnExit();
    return ok ? 0 : 1;
}

// ---- The table, in the first process ---------------------------------------

// A size whose process was killed leaves its namespaces, and the helper in
// one of them, behind: end those and remove them.
void RemoveLeftovers(pid_t child) {
    std::string names;
    netlab::Run({"ip", "netns", "list"}, &names);
    const std::string mine = std::string(netlab::kPrefix) + std::to_string(child) + "x";
    std::istringstream lines(names);
    for (std::string name; lines >> name;) {
        if (name.compare(0, mine.size(), mine) != 0) continue;
        std::string pids;
        netlab::Run({"ip", "netns", "pids", name}, &pids);
        std::istringstream list(pids);
        for (long pid; list >> pid;)
            if (pid > 1) kill(pid_t(pid), SIGKILL);
    }
    netlab::RemoveStaleNamespaces();
}

bool RunSize(int n, Figures& f) {
    int fds[2];
    // Not handed on to the helper and the emulator, which would hold it open.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        const int status = MeasureSize(n, fds[1]);
        fflush(nullptr);
        _exit(status);
    }
    close(fds[1]);
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(kChildDeadlineSeconds);
    bool late = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            late = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) < 0 && errno != EINTR) break;
        char buf[512];
        const ssize_t got = read(fds[0], buf, sizeof buf);
        if (got > 0)
            text.append(buf, size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    if (late) {
        fprintf(stderr, "%d systems: no result within %d s\n", n, kChildDeadlineSeconds);
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    RemoveLeftovers(child);
    return !late && WIFEXITED(status) && WEXITSTATUS(status) == 0 && f.Parse(text);
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
    // The allocator set up as Pellion's own main sets it up.
    Pellion_ReturnLargeBlocksWhenFreed();
    if (geteuid() != 0) {
        fprintf(stderr, "bench-gui-scan needs root: it builds network namespaces and veth pairs\n");
        return 1;
    }
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
        fprintf(stderr, "bench-gui-scan needs a display (DISPLAY is not set)\n");
        return 1;
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const int n = atoi(argv[i]);
        if (n <= 0) {
            fprintf(stderr, "usage: bench-gui-scan [N ...]   (N systems, each a positive number)\n");
            return 1;
        }
        sizes.push_back(n);
    }
    if (sizes.empty()) sizes = {1000, 3000, 10000};
    netlab::RemoveStaleNamespaces();

    printf(
        "F5 to the new list drawn, real window, KIVHelper and vldp-sim: best of %d rescans of N onto N,\n"
        "less the %.1f s floor (the first fill, N onto none, apart)\n",
        kRescans, kFloorSeconds);
    // The floor runs from the helper's first probe; F5 to the result counts
    // the progress dialog before it and the records' way to the window after.
    printf("%6s  %6s  %9s  %-20s  %9s  %9s  %9s  %11s  %11s\n", "N", "held", "F5->drawn", "rescans s", "F5->result",
           "result->", "fill", "heap B/sys", "RSS B/sys");
    printf("%6s  %6s  %9s  %-20s  %9s  %9s  %9s  %11s  %11s\n", "", "", "-floor s", "", "-floor s", "drawn s",
           "-floor s", "over record", "over record");
    int failures = 0;
    std::vector<std::string> verdicts;
    for (int n : sizes) {
        Figures f;
        if (!RunSize(n, f)) {
            printf("%6d  failed\n", n);
            ++failures;
            continue;
        }
        const double best = f.runs[f.best];
        const double heapPer = f.heapBytes / n - kRecordBytes;
        const double rssPer = f.rssBytes / n - kRecordBytes;
        char runs[64];
        snprintf(runs, sizeof runs, "%.3f %.3f %.3f", f.runs[0], f.runs[1], f.runs[2]);
        printf("%6d  %6d  %9.3f  %-20s  %9.3f  %9.3f  %9.3f  %11.0f  %11.0f\n", n, f.held, best - kFloorSeconds, runs,
               f.result - kFloorSeconds, best - f.result, f.fill - kFloorSeconds, heapPer, rssPer);
        fflush(stdout);
        char verdict[256];
        if (f.held != n) {
            snprintf(verdict, sizeof verdict, "%d systems: the window holds %d records", n, f.held);
            verdicts.push_back(verdict);
            ++failures;
        }
        for (const Goal& g : kTimeGoals) {
            if (g.systems != n) continue;
            snprintf(verdict, sizeof verdict, "%d systems, F5 to drawn at most %.2f s over the floor: %s (%.3f s)", n,
                     g.seconds, Verdict(best - kFloorSeconds <= g.seconds), best - kFloorSeconds);
            verdicts.push_back(verdict);
        }
        snprintf(verdict, sizeof verdict,
                 "%d systems, growth at most the records and %.0f B each: heap %s (%.0f B), RSS %s (%.0f B)", n,
                 kOverheadGoalBytes, Verdict(heapPer <= kOverheadGoalBytes), heapPer,
                 Verdict(rssPer <= kOverheadGoalBytes), rssPer);
        verdicts.push_back(verdict);
    }
    printf("\n");
    for (const std::string& v : verdicts) printf("%s\n", v.c_str());
    return failures ? 1 : 0;
}
