// SPDX-License-Identifier: MIT
// The details area of the selected system: name, status, identifier, web
// address, security state and the Log In and Beacon buttons.
#include <wx/button.h>
#include <wx/stattext.h>

#include "PellionColours.h"
#include "PellionGtk.h"
#include "PellionRules.h"
#include "Pellion_MainFrame.h"
#include "Pellion_wdr.h"
#include "RecordText.h"
#include "qxHyperlink.h"

// Fills the details area from one record, or empties and disables it for null, then passes the
// same record to both controllers' fields and to the validation of the buttons below them. Each
// label is read through the KIV accessors, with an empty text wherever an accessor fails. The
// security state alone decides the Log In button's label and whether it can be pressed. The result
// is 1 in every case.
int PellionMainFrame::DisplaySystemDetails(KIV_SYSTEM_INFORMATION* system) {
    // The id list ends at a zero entry; an id with no window is skipped.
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
        const bool replacement = (system->Flags & KIV_STATUS_REPLACEMENT) != 0;

        char displayName[KIV_SYSTEM_NAME_MAX + 1] = "";
        // On a failed read the name is emptied rather than showing whatever the call left in the
        // buffer.
        if (!KIV_GetSystemName(system, displayName)) displayName[0] = '\0';
        name->SetLabelText(RecordText(displayName));

        // A replacement shows no identifier; otherwise the id is eight hex digits, 0x1A2B giving
        // "00001A2B", with the product name in brackets when there is one. Record texts go through
        // SetLabelText so that an '&' in them is shown, not taken as a mnemonic.
        if (replacement)
            identifier->SetLabel(wxEmptyString);
        else if (system->ProductName[0] != '\0')
            identifier->SetLabelText(
                wxString::Format(wxT("%08X (%s)"), system->SystemID, RecordText(system->ProductName)));
        else
            identifier->SetLabel(wxString::Format(wxT("%08X"), system->SystemID));

        int level = 0;
        char statusText[KIV_STATUS_TEXT_MAX + 1] = "";
        // A failed status read falls back to level 0 and no text, so the colour is the one for
        // level 0.
        if (!KIV_GetSystemStatus(system, &level, statusText, 0)) {
            level = 0;
            statusText[0] = '\0';
        }
        status->SetLabelText(RecordText(statusText));
        status->SetForegroundColour(PellionColour(pellion::StatusColour(level)));

        // Label and target stay the same string, both empty for a replacement.
        const wxString url = replacement ? wxString() : RecordText(system->URL);
        link->SetLabelText(url);
        link->SetURL(url);

        const pellion::Security state = pellion::SecurityOf(*system);
        // What the colour of "Security is enabled" means, in words.
        wxString meaning;
        if (state == pellion::Security::Locked) meaning = _("Password needed");
        if (state == pellion::Security::LoggedIn) meaning = _("Logged in");
        Pellion_SetExplanation(security, meaning);
        switch (state) {
        case pellion::Security::None:
            // The colour stays as it was: nothing is shown in it.
            security->SetLabel(wxEmptyString);
            login->SetLabel(_("Log In"));
            login->Enable(false);
            break;
        case pellion::Security::ActionRequired:
            security->SetLabel(_("Action required"));
            security->SetForegroundColour(PellionColour(pellion::Colour::Red));
            login->SetLabel(_("Resolve"));
            login->Enable(true);
            Layout();
            break;
        case pellion::Security::Locked:
        case pellion::Security::LoggedIn: {
            const bool loggedIn = state == pellion::Security::LoggedIn;
            security->SetLabel(_("Security is enabled"));
            security->SetForegroundColour(PellionColour(loggedIn ? pellion::Colour::Green : pellion::Colour::Red));
            login->SetLabel(_("Log In"));
            login->Enable(!loggedIn);
            Layout();
            break;
        }
        }
        // A not-detected placeholder cannot be beaconed.
        beacon->Enable((system->Flags & KIV_STATUS_NOT_DETECTED) == 0);
    } else {
        name->SetLabel(wxEmptyString);
        identifier->SetLabel(wxEmptyString);
        status->SetLabel(wxEmptyString);
        link->SetLabel(wxEmptyString);
        link->SetURL(wxEmptyString);
        security->SetLabel(wxEmptyString);
        Pellion_SetExplanation(security, wxString());
        login->SetLabel(_("Log In"));
        login->Enable(false);
        beacon->Enable(false);
    }

    // These run for null too, so the controllers' fields and the buttons below them are emptied
    // along with the rest.
    DisplayControllerDetails(system, 0);
    DisplayControllerDetails(system, 1);
    ValidateIPSettings(system);

    if (system) Layout();
    return 1;
}
