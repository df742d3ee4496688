// SPDX-License-Identifier: MIT
// Entry point of the GUI tests: the toolkit comes up once, with an active
// event loop that the tests drive, toolkit assertions become test failures,
// and a modal dialog that no test expects is refused instead of waiting for
// a user.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/memconf.h>
#include <wx/modalhook.h>

#include "GuiTestSupport.h"
#include "KIVAddressText.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion in " << func.ToStdString() << ": " << cond.ToStdString() << " " << msg.ToStdString();
}

bool realDialogsAllowed = false;

class RefuseUnexpectedDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        if (realDialogsAllowed) return wxID_NONE;
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().ToStdString() << "\"";
        return wxID_CANCEL;
    }
};

}  // namespace

void AllowRealDialogs(bool allowed) { realDialogsAllowed = allowed; }

bool WaitFor(const char* what, const std::function<bool()>& condition, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return false;
        }
        wxTheApp->ProcessPendingEvents();
        // Sleeps until the display or a queued event wakes the loop, at most 10 ms.
        static_cast<wxGUIEventLoop*>(loop)->DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    return true;
}

void Flush() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        static_cast<wxGUIEventLoop*>(wxEventLoopBase::GetActive())->DispatchTimeout(5);
        wxTheApp->ProcessIdle();
    }
}

KIV_SYSTEM_INFORMATION MakeSystem(const SystemSpec& spec) {
    KIV_SYSTEM_INFORMATION system;
    memset(&system, 0, sizeof(system));
    system.SystemID = spec.id;
    strncpy(system.SystemName, spec.name, sizeof(system.SystemName) - 1);
    strncpy(system.ProductName, spec.product, sizeof(system.ProductName) - 1);
    strncpy(system.Firmware, spec.firmware, sizeof(system.Firmware) - 1);
    system.Flags = spec.flags;
    const std::array<u8, 4>* addresses[2] = {&spec.address0, &spec.address1};
    for (int c = 0; c < 2; ++c) {
        const std::array<u8, 4>& address = *addresses[c];
        if ((address[0] | address[1] | address[2] | address[3]) == 0) continue;
        KIV_CONTROLLER_INFORMATION& controller = system.Controller[c];
        controller.SystemID = spec.id;
        controller.ControllerFlags = KIV_SOURCE_VLDP;
        controller.MACAddress[5] = u8(c + 1);
        memcpy(controller.CurrentIP.IPAddress, address.data(), 4);
        if (system.URL[0] == '\0')
            snprintf(system.URL, sizeof(system.URL), "http://%s", kiv::DottedText(address.data()).c_str());
    }
    return system;
}

KIV_SYSTEM_INFORMATION GoodSystem(u32 id, const char* name, u8 last, const char* firmware) {
    SystemSpec spec;
    spec.id = id;
    spec.name = name;
    spec.firmware = firmware;
    spec.address0 = {10, 0, 0, last};
    return MakeSystem(spec);
}

KIV_SYSTEM_INFORMATION WarnedSystem() {
    SystemSpec warning;
    warning.id = 0x2002;
    warning.name = "Warn";
    warning.flags = KIV_STATUS_IP_MISMATCH;
    warning.firmware = "W 2";
    warning.address0 = {10, 0, 0, 7};
    warning.address1 = {10, 0, 0, 8};
    return MakeSystem(warning);
}

KIV_SYSTEM_INFORMATION AlarmedSystem() {
    SystemSpec alarm;
    alarm.id = 0x3003;
    alarm.name = "Alarmed";
    alarm.flags = KIV_STATUS_ALARM;
    alarm.address0 = {10, 0, 0, 9};
    return MakeSystem(alarm);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing needs no display; the toolkit's own start-up allocations would
    // also count as leaks in a process that has no test environment set.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    // Tests run on a private display without an accessibility bus: GTK's
    // bridge to one would only keep a bus connection for the whole run.
    setenv("NO_AT_BRIDGE", "1", 1);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    // The help controller keeps its settings here instead of in the user's home.
    delete wxConfigBase::Set(new wxMemoryConfig);
    RefuseUnexpectedDialogs refuse;
    refuse.Register();

    int result;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    refuse.Unregister();
    wxTheApp->OnExit();
    // No wxEntryCleanup: every test's window leaves its worker waiting for a
    // request, as the program's does until it ends. Tearing the toolkit down
    // cancels those threads while the process exits, and one still ending
    // then crashed in the toolkit's thread code (and the sanitizer's report
    // of it deadlocked with the leak check). The process's end takes them.
    return result;
}
