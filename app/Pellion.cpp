// SPDX-License-Identifier: MIT
// Start-up and shut-down of the program.
#include "Pellion.h"

#include <malloc.h>
#include <wx/cmdline.h>
#include <wx/config.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KIVClient.h"
#include "KIVHelperAccess.h"
#include "KIVStandardStreams.h"
#include "Pellion_MainFrame.h"

namespace {

bool DisplayNamed() {
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// The options Pellion takes: the two the toolkit gives every program, and the
// version. The usage printed before the toolkit starts and the one its parser
// prints for a wrong option come from this one table.
const wxCmdLineEntryDesc kOptions[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "show this help message", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_SWITCH, nullptr, "verbose", "generate verbose log messages", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, nullptr, "version", "print the program's version", wxCMD_LINE_VAL_NONE, 0},
    wxCMD_LINE_DESC_END,
};

// Text that did not reach its reader, on a full device or a closed output,
// is a failure, as it is for any tool in a pipeline.
int Printed(const std::string& text) {
    int error = KIV_WriteStandardOutput(text);
    const int closed = KIV_CloseStandardOutput();
    if (error == 0) error = closed;
    if (error == 0) return EXIT_SUCCESS;
    fprintf(stderr, "Pellion: write error: %s\n", strerror(error));
    return EXIT_FAILURE;
}

}  // namespace

// Either may follow the toolkit's own options (--display and the like), which
// its parser never sees; like that parser, "--" ends the options.
bool PellionApp::AnswerWithoutToolkit(int count, char** arguments, int* status) {
    for (int i = 1; i < count; ++i) {
        const std::string argument = arguments[i];
        if (argument == "--") return false;
        if (argument == "--version") {
            *status = Printed(std::string("Pellion ") + PELLION_VERSION + "\n");
            return true;
        }
        if (argument == "--help" || argument == "-h") {
            wxCmdLineParser parser(kOptions, count, arguments);
            *status = Printed(parser.GetUsageString().utf8_string());
            return true;
        }
    }
    return false;
}

// The helper is judged before the toolkit starts, so that a user without a
// display, or whose display cannot be opened, still learns why the program
// cannot work.
bool PellionApp::Initialize(int& count, wxChar** arguments) {
    m_helperProblem = KIV_HelperAccessProblem("Pellion");
    if ((m_helperProblem.empty() || DisplayNamed()) && wxApp::Initialize(count, arguments)) return true;
    if (!m_helperProblem.empty()) fprintf(stderr, "%s\n", m_helperProblem.c_str());
    return false;
}

void PellionApp::OnInitCmdLine(wxCmdLineParser& parser) { parser.SetDesc(kOptions); }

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
    {
        // The window's place and the help window's settings are written
        // now; a home that cannot take them is no reason for a message box
        // on the way out.
        wxLogNull quiet;
        delete wxConfigBase::Set(nullptr);
        wxConfigBase::DontCreateOnDemand();
    }
    return wxApp::OnExit();
}

void Pellion_ReturnLargeBlocksWhenFreed() {
#ifdef __GLIBC__
    // Setting the threshold also turns its raising off.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
