// Start-up and shut-down of the program.
#include "Pellion.h"

#include "KIVClient.h"
#include "Pellion_MainFrame.h"

bool PellionApp::OnInit() {
    if (!wxApp::OnInit()) return false;
    odprintf("Pellion %s, built %s %s\n", PELLION_VERSION, __DATE__, __TIME__);

    if (!KIV_Init()) return false;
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
