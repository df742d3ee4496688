// SPDX-License-Identifier: MIT
// A person at the keyboard: keys pressed one at a time from the event loop,
// each after the window has answered the one before, so that they also
// reach the modal dialogs a key opens. The keys go through the X server
// (xdotool, the test extension) to whichever window has the input focus,
// and the test's own event loop is never entered from here: a dialog's
// modal loop can run while the script waits for its next turn.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "GuiTestSupport.h"

class KeyboardScript : public wxTimer {
public:
    // Presses an xdotool key name ("Tab", "shift+Tab", "space", "Return").
    KeyboardScript& Press(const std::string& key) {
        m_steps.push_back(Step{KeyCommand(key), nullptr, "press " + key, 1, wxString()});
        return *this;
    }

    // Types a text of letters, digits and dots into the focused control.
    KeyboardScript& Type(const std::string& text) {
        m_steps.push_back(Step{"xdotool type --delay 10 '" + text + "'", nullptr, "type " + text, 1, wxString()});
        return *this;
    }

    // Presses the key until the condition holds, at most `limit` times; a
    // condition that already holds presses nothing.
    KeyboardScript& PressUntil(const std::string& key, std::function<bool()> condition, const std::string& what,
                               int limit = 12) {
        m_steps.push_back(Step{KeyCommand(key), std::move(condition), what, limit, wxString()});
        return *this;
    }

    // Waits for the window titled so to show and gives it the input focus,
    // which a window manager would do; the test display has none.
    KeyboardScript& WaitForWindow(const wxString& title) {
        Step step{std::string(), [title] { return Active(title); }, "the window \"" + title.ToStdString() + "\"", 0};
        step.focusTitle = title;
        m_steps.push_back(step);
        return *this;
    }

    KeyboardScript& WaitUntil(std::function<bool()> condition, const std::string& what) {
        m_steps.push_back(Step{std::string(), std::move(condition), what, 0, wxString()});
        return *this;
    }

    // Plays the steps from the event loop; Finished() tells when they are
    // done or one failed (Failure()).
    void Play() {
        m_next = 0;
        m_presses = 0;
        m_waited = 0;
        m_failure.clear();
        Start(kTickMs);
    }

    bool Finished() const { return !IsRunning(); }
    const std::string& Failure() const { return m_failure; }

    // Plays the steps and runs the event loop until they are done; false,
    // with a test failure naming the step, when one did not come true.
    bool Run() {
        AllowRealDialogs(true);
        Play();
        const bool finished = WaitFor(
            "the keyboard script", [&] { return Finished(); }, 30000);
        AllowRealDialogs(false);
        if (!m_failure.empty()) ADD_FAILURE() << "keyboard script: " << m_failure;
        return finished && m_failure.empty();
    }

    // The window with the keyboard focus is the control or inside it.
    static bool FocusIn(const wxWindow* control) {
        for (const wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == control) return true;
        return false;
    }

    // The shown window with this title has the input focus. Message boxes
    // are GTK's own, unknown to the toolkit's list of windows: GTK is asked.
    static bool Active(const wxString& title) {
        GtkWindow* window = Shown(title);
        return window && gtk_window_is_active(window);
    }

    void Notify() override {
        // One key per tick: the answer to a key (a dialog, a focus change)
        // arrives before the next one is judged.
        while (m_next < m_steps.size()) {
            Step& step = m_steps[m_next];
            if (step.condition && step.condition()) {
                Advance();
                continue;
            }
            if (step.key.empty()) {
                if (!step.focusTitle.empty())
                    if (GtkWindow* window = Shown(step.focusTitle)) gtk_window_present(window);
                if (++m_waited * kTickMs > kWaitMs) Fail(step.what + " did not happen");
                return;
            }
            if (m_presses >= step.limit) {
                if (step.condition) {
                    Fail(step.what + " after " + std::to_string(step.limit) + " presses of " + step.key);
                    return;
                }
                Advance();
                continue;
            }
            ++m_presses;
            if (system(step.key.c_str()) != 0) Fail("xdotool could not do: " + step.what);
            return;
        }
        Stop();
    }

private:
    struct Step {
        std::string key;  // the command that presses it; empty: only wait
        std::function<bool()> condition;
        std::string what;
        int limit;
        wxString focusTitle = wxString();  // a window to give the focus to while waiting
    };

    static GtkWindow* Shown(const wxString& title) {
        GtkWindow* shown = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            GtkWindow* window = GTK_WINDOW(w->data);
            const char* text = gtk_window_get_title(window);
            if (text && wxString::FromUTF8(text) == title && gtk_widget_get_visible(GTK_WIDGET(window))) shown = window;
        }
        g_list_free(windows);
        return shown;
    }

    static std::string KeyCommand(const std::string& key) { return "xdotool key --clearmodifiers " + key; }

    static constexpr int kTickMs = 60;
    static constexpr int kWaitMs = 10000;

    void Advance() {
        ++m_next;
        m_presses = 0;
        m_waited = 0;
    }

    // A dialog left waiting for keys that will not come would hold the
    // test until its time runs out.
    void Fail(const std::string& why) {
        m_failure = why;
        m_next = m_steps.size();
        Stop();
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(top); dialog && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_presses = 0;
    int m_waited = 0;
    std::string m_failure;
};
