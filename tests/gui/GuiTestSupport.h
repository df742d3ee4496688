// SPDX-License-Identifier: MIT
// Shared pieces of the GUI tests: waiting on the event loop for a condition,
// building system records, reading the main window's state, and answering
// message boxes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "KIVUtils.h"
#include "Pellion_MainFrame.h"

// Runs the event loop until the condition holds; false (and a test failure
// naming what) when it does not within the deadline.
bool WaitFor(const char* what, const std::function<bool()>& condition, int milliseconds = 10000);

// While allowed, a modal dialog that no test answers shows for real and
// waits for input (the keyboard tests type into it); otherwise it fails the
// test and is cancelled at once.
void AllowRealDialogs(bool allowed);

// Lets queued events and idle work run for a short while.
void Flush();

// The fields a test cares about; the rest of the record stays zero.
struct SystemSpec {
    u32 id = 0;
    const char* name = "";
    u32 flags = 0;
    const char* firmware = "";
    std::array<u8, 4> address0{};
    std::array<u8, 4> address1{};
    const char* product = "";
};

KIV_SYSTEM_INFORMATION MakeSystem(const SystemSpec& spec);

// A healthy system answering with one controller at 10.0.0.last.
KIV_SYSTEM_INFORMATION GoodSystem(u32 id, const char* name, u8 last, const char* firmware = "1.0");
// "Warn" (0x2002, firmware "W 2", 10.0.0.7 and .8) with its address
// mismatch, and "Alarmed" (0x3003, 10.0.0.9) with its alarm.
KIV_SYSTEM_INFORMATION WarnedSystem();
KIV_SYSTEM_INFORMATION AlarmedSystem();

// The control at an id among top's descendants, of the type a test expects;
// a missing one, or one of another type, fails the test before it is used.
template <class T>
T* ControlOf(const wxWindow* top, int id) {
    T* control = dynamic_cast<T*>(wxWindow::FindWindowById(id, top));
    if (!control) ADD_FAILURE() << "no control of the expected type at id " << id;
    return control;
}

// Read access to the main window's state.
class PellionMainFrameProbe {
public:
    static bool Idle(const PellionMainFrame* frame) {
        return !frame->m_busy && !frame->m_progress && frame->IsEnabled();
    }
    static bool Busy(const PellionMainFrame* frame) { return frame->m_busy; }
    static bool HasProgress(const PellionMainFrame* frame) { return frame->m_progress != nullptr; }
    static u32 Selected(const PellionMainFrame* frame) { return frame->m_selected; }
    static u32 Count(const PellionMainFrame* frame) { return frame->m_systemCount; }
    static u32 SortKey(const PellionMainFrame* frame) { return frame->m_sortKey; }
    static KIV_SYSTEM_INFORMATION* Systems(PellionMainFrame* frame) { return frame->m_systems; }
    static PellionWorker* Worker(PellionMainFrame* frame) { return frame->m_worker; }
    static wxHtmlHelpController* Help(PellionMainFrame* frame) { return frame->m_help; }
};

// Answers a message box after checking its title, text and style.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    // shown, when given, is set once the box has been answered.
    ExpectMessageBox(const char* title, const char* message, long style, int answer, bool* shown = nullptr)
        : m_title(title), m_message(message), m_style(style), m_answer(answer), m_shown(shown) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(m_title, dialog->GetTitle().ToStdString());
        EXPECT_EQ(m_message, dialog->GetMessage().ToStdString());
        EXPECT_EQ(m_style, dialog->GetMessageDialogStyle() & m_style);
        if (m_shown) *m_shown = true;
        return m_answer;
    }

private:
    std::string m_title;
    std::string m_message;
    long m_style;
    int m_answer;
    bool* m_shown;
};
