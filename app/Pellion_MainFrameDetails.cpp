// The details area of the selected system: name, status, identifier, web
// address, security state and the Log In and Beacon buttons.
#include <wx/button.h>
#include <wx/stattext.h>

#include "Pellion_MainFrame.h"
#include "Pellion_wdr.h"
#include "RecordText.h"
#include "qxHyperlink.h"

namespace {

const size_t kStatusTextSize = 256;

const wxColour& Red() {
    static const wxColour colour(wxT("RGB(255,0,0)"));
    return colour;
}

const wxColour& Green() {
    static const wxColour colour(wxT("RGB(0,128,0)"));
    return colour;
}

const wxColour& Olive() {
    static const wxColour colour(wxT("RGB(128,128,0)"));
    return colour;
}

// Green for a healthy system, olive for a warning, red for every other level
// (a fault, and also a system that was not detected).
const wxColour& StatusColour(int level) {
    if (level == 1) return Green();
    if (level == 2) return Olive();
    return Red();
}

}  // namespace

int PellionMainFrame::DisplaySystemDetails(KIV_SYSTEM_INFORMATION* system) {
    for (const int* id = PELLION_SYSTEM_STATICTEXT; *id != 0; ++id)
        if (wxWindow* text = FindWindowById(*id, this)) text->Enable(system != nullptr);

    wxStaticText* name = Find<wxStaticText>(ID_TEXT_SYSTEM);
    wxStaticText* identifier = Find<wxStaticText>(ID_TEXT_SYSTEMID);
    wxStaticText* status = Find<wxStaticText>(ID_TEXT_STATUS);
    qxHyperlink* link = Find<qxHyperlink>(ID_HYPERLINK_URL);
    wxStaticText* security = Find<wxStaticText>(ID_TEXT_SECURITY);
    wxButton* login = Find<wxButton>(ID_BUTTON_LOGIN);
    wxButton* beacon = Find<wxButton>(ID_BUTTON_BEACON);

    if (system) {
        const u32 flags = system->Flags;
        const bool replacement = (flags & KIV_STATUS_REPLACEMENT) != 0;
        const bool secured = (flags & KIV_STATUS_SECURITY) != 0;
        const bool detected = (flags & KIV_STATUS_NOT_DETECTED) == 0;

        char text[kStatusTextSize] = "";
        if (!KIV_GetSystemName(system, text)) text[0] = '\0';
        name->SetLabelText(RecordText(text));

        if (replacement)
            identifier->SetLabel(wxEmptyString);
        else if (system->ProductName[0] != '\0')
            identifier->SetLabelText(
                wxString::Format(wxT("%08X (%s)"), system->SystemID, RecordText(system->ProductName)));
        else
            identifier->SetLabel(wxString::Format(wxT("%08X"), system->SystemID));

        int level = 0;
        text[0] = '\0';
        if (!KIV_GetSystemStatus(system, &level, text, 0)) {
            level = 0;
            text[0] = '\0';
        }
        status->SetLabelText(RecordText(text));
        status->SetForegroundColour(StatusColour(level));

        const wxString url = replacement ? wxString() : RecordText(system->URL);
        link->SetLabelText(url);
        link->SetURL(url);

        if (!detected || (!secured && !replacement)) {
            security->SetLabel(wxEmptyString);
            login->SetLabel(_("Log In"));
            login->Enable(false);
        } else if (replacement) {
            security->SetLabel(_("Action required"));
            security->SetForegroundColour(Red());
            login->SetLabel(_("Resolve"));
            login->Enable(true);
            Layout();
        } else {
            security->SetLabel(_("Security is enabled"));
            security->SetForegroundColour(system->PasswordValid ? Green() : Red());
            login->SetLabel(_("Log In"));
            login->Enable(system->PasswordValid == 0);
            Layout();
        }
        beacon->Enable(detected);
    } else {
        name->SetLabel(wxEmptyString);
        identifier->SetLabel(wxEmptyString);
        status->SetLabel(wxEmptyString);
        link->SetLabel(wxEmptyString);
        link->SetURL(wxEmptyString);
        security->SetLabel(wxEmptyString);
        login->SetLabel(_("Log In"));
        login->Enable(false);
        beacon->Enable(false);
    }

    if (system) Layout();
    return 1;
}
