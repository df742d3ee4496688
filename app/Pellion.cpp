// SPDX-License-Identifier: MIT
// Start-up and shut-down of the program.
#include "Pellion.h"

#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>

#include "KIVClient.h"
#include "KIVHelperAccess.h"
#include "Pellion_MainFrame.h"

namespace {

bool DisplayNamed() {
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

// The helper is judged before the toolkit starts, so that a user without a
// display, or whose display cannot be opened, still learns why the program
// cannot work.
bool PellionApp::Initialize(int& count, wxChar** arguments) {
    m_helperProblem = KIV_HelperAccessProblem();
    if ((m_helperProblem.empty() || DisplayNamed()) && wxApp::Initialize(count, arguments)) return true;
    if (!m_helperProblem.empty()) fprintf(stderr, "%s\n", m_helperProblem.c_str());
    return false;
}

bool PellionApp::OnInit() {
    if (!wxApp::OnInit()) return false;
    // The compiler takes the date and time from SOURCE_DATE_EPOCH, which the
    // package's build and ./run.sh set: two builds of one tree stay the same.
    odprintf("Pellion %s, built %s %s\n", PELLION_VERSION, __DATE__, __TIME__);

    if (!KIV_Init()) return false;
    // A helper this user cannot run would only cost the launch's whole wait;
    // the reason is told at once instead, and the program ends as it would.
    if (!m_helperProblem.empty()) {
        fprintf(stderr, "%s\n", m_helperProblem.c_str());
        wxMessageBox(wxString::FromUTF8(m_helperProblem), _("Quilex Pellion cannot start"), wxOK | wxICON_ERROR);
        return false;
    }
    // Without a connected helper there is nothing to show: the program ends
    // with no window and no message.
    if (!KIV_AuthorizeAdminPrivileges()) return false;

    m_frame = new PellionMainFrame(_("Quilex Pellion"));
    SetTopWindow(m_frame);
    return true;
}

int PellionApp::OnExit() {
    // Closing the control channel ends the helper too.
    KIV_Cleanup();
    return wxApp::OnExit();
}
