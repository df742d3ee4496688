// SPDX-License-Identifier: MIT
// Prints how long RepopulateSystemList takes for 100, 1000 and 5000 records:
// a first fill, a rescan in which every system answers again (merge finds
// them all), and one in which half are missing (placeholders appended), each
// with its rows and sort; and a header click that re-sorts the full list.
//
// Run under a display: DISPLAY=:55 ASAN_OPTIONS=detect_leaks=0 pellion_list_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <gtk/gtk.h>
#include <wx/dataview.h>

#include "KIVAddressText.h"
#include "Pellion_MainFrame.h"
#include "Pellion_wdr.h"

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

using Clock = std::chrono::steady_clock;

// Names, ids, firmware, addresses and states that vary, so that every sort
// key has real work to do.
std::vector<KIV_SYSTEM_INFORMATION> MakeSystems(size_t count) {
    const u32 states[] = {0, 0, 0, KIV_STATUS_IP_MISMATCH, KIV_STATUS_ALARM, KIV_STATUS_PARTNER_MISSING};
    std::vector<KIV_SYSTEM_INFORMATION> systems(count);
    for (size_t i = 0; i < count; ++i) {
        KIV_SYSTEM_INFORMATION& s = systems[i];
        memset(&s, 0, sizeof(s));
        size_t scrambled = (i * 7919) % count;
        s.SystemID = u32(0x00100000 + scrambled);
        snprintf(s.SystemName, sizeof(s.SystemName), "Rack %05zu", (scrambled * 31) % count);
        snprintf(s.ProductName, sizeof(s.ProductName), "QX-%zu", 1000 + i % 7 * 100);
        snprintf(s.Firmware, sizeof(s.Firmware), "R %zu.%zu", 5 + i % 3, i % 17);
        s.Flags = states[i % 6];
        KIV_CONTROLLER_INFORMATION& c = s.Controller[0];
        c.SystemID = s.SystemID;
        c.ControllerFlags = KIV_SOURCE_VLDP;
        const u8 address[4] = {10, u8(scrambled >> 16), u8(scrambled >> 8), u8(scrambled)};
        memcpy(c.CurrentIP.IPAddress, address, 4);
        snprintf(s.URL, sizeof(s.URL), "http://%s", kiv::DottedText(address).c_str());
    }
    return systems;
}

// A heap copy of the first `count` records, as a scan hands them over.
KIV_SYSTEM_INFORMATION* ScanResult(const std::vector<KIV_SYSTEM_INFORMATION>& systems, size_t count) {
    auto* copy = static_cast<KIV_SYSTEM_INFORMATION*>(malloc(count * sizeof(KIV_SYSTEM_INFORMATION)));
    memcpy(copy, systems.data(), count * sizeof(KIV_SYSTEM_INFORMATION));
    return copy;
}

void RunLoopUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    auto* loop = static_cast<wxGUIEventLoop*>(wxEventLoopBase::GetActive());
    while (!done() && Clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        loop->DispatchTimeout(10);
        wxTheApp->ProcessIdle();
    }
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Median of a few runs of `step`, each preceded by `prepare` (not timed).
double Median(int runs, const std::function<void()>& prepare, const std::function<void()>& step) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        prepare();
        auto start = Clock::now();
        step();
        times.push_back(Milliseconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double RunSize(size_t count, double* rescan) {
    const std::vector<KIV_SYSTEM_INFORMATION> systems = MakeSystems(count);
    PellionMainFrame* frame = nullptr;
    const int runs = count >= 5000 ? 3 : 7;

    auto freshFrame = [&] {
        delete frame;
        frame = new PellionMainFrame(wxT("Quilex Pellion"));
        RunLoopUntil([&] { return frame->IsEnabled(); });
    };
    double first = Median(runs, freshFrame, [&] { frame->RepopulateSystemList(ScanResult(systems, count), count); });
    *rescan = Median(
        runs, [] {}, [&] { frame->RepopulateSystemList(ScanResult(systems, count), count); });
    double halfMissing = Median(
        runs, [&] { frame->RepopulateSystemList(ScanResult(systems, count), count); },
        [&] { frame->RepopulateSystemList(ScanResult(systems, count / 2), count / 2); });

    wxDataViewCtrl* list = dynamic_cast<wxDataViewCtrl*>(wxWindow::FindWindowById(ID_SYSTEM_LIST, frame));
    unsigned column = 0;
    // A header clicked as GTK clicks it, mouse or keyboard alike.
    double click = Median(
        runs, [] {},
        [&] {
            GtkTreeViewColumn* header = GTK_TREE_VIEW_COLUMN(list->GetColumn(++column % 5)->GetGtkHandle());
            gtk_tree_view_column_clicked(header);
        });

    printf("%6zu records: first fill %8.1f ms   rescan %8.1f ms   half missing %8.1f ms   header click %8.1f ms\n",
           count, first, *rescan, halfMissing, click);
    delete frame;
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    double rescanAt1000 = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        for (size_t count : {100, 1000, 5000}) {
            double rescan = 0;
            RunSize(count, &rescan);
            if (count == 1000) rescanAt1000 = rescan;
        }
    }
    printf("target: a rescan of 1000 records below 100 ms: %s (%.1f ms)\n", rescanAt1000 < 100 ? "met" : "NOT met",
           rescanAt1000);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
