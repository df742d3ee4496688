// SPDX-License-Identifier: MIT
// The password question and its layout.
#include "Pellion_Password.h"

#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "PellionColours.h"
#include "PellionDialogButtons.h"
#include "Pellion_wdr.h"

wxBEGIN_EVENT_TABLE(PellionPassword, wxDialog)
    EVT_TEXT(ID_PASSWORD_TEXT, PellionPassword::OnTextChange)
wxEND_EVENT_TABLE()

PellionPassword::PellionPassword(wxWindow* parent, bool invalid)
    : wxDialog(parent, wxID_ANY, _("Enter Password"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               wxT("dialog")) {
    Pellion_Password(this, true, true);

    if (invalid) {
        if (wxWindow* message = FindWindowById(ID_PASSWORD_MESSAGE, this)) {
            message->SetForegroundColour(PellionColour(pellion::Colour::Red));
            message->SetLabel(_("Invalid password!"));
        }
    }

    PellionOfferOk(this, false);
    Centre(wxBOTH);
}

wxString PellionPassword::GetPassword() {
    wxTextCtrl* field = dynamic_cast<wxTextCtrl*>(FindWindowById(ID_PASSWORD_TEXT, this));
    return field ? field->GetValue() : wxString();
}

void PellionPassword::OnTextChange(wxCommandEvent& WXUNUSED(event)) { PellionOfferOk(this, !GetPassword().empty()); }

// Alignment flags that a sizer would ignore (the direction a box sizer runs in,
// or either direction beside wxEXPAND in a box sizer) are left out: the toolkit
// rejects them. wxALIGN_CENTER, which names both directions, it accepts anywhere.
wxSizer* Pellion_Password(wxWindow* parent, bool call_fit, bool set_sizer) {
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);

    // Without wxALIGN_CENTER_VERTICAL: a vertical box sizer rejects it.
    top->Add(new wxStaticText(parent, ID_DIALOG_TEXT,
                              _("You must provide a username and password\nto configure this RAID system.")),
             0, wxEXPAND | wxALL, 10);
    top->Add(new wxStaticText(parent, ID_PASSWORD_MESSAGE, wxEmptyString), 0, wxALIGN_CENTER | wxALL, 5);

    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    grid->Add(new wxStaticText(parent, ID_DIALOG_TEXT, _("Username:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxTextCtrl* username =
        new wxTextCtrl(parent, ID_PASSWORD_USERNAME, _("ADMIN"), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    // Shown for information only: the user name cannot be changed or focused.
    username->Enable(false);
    Pellion_FitToFont(username);
    grid->Add(username, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(new wxStaticText(parent, ID_DIALOG_TEXT, _("Password:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxTextCtrl* password =
        new wxTextCtrl(parent, ID_PASSWORD_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    Pellion_FitToFont(password);
    grid->Add(password, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    top->Add(grid, 1, wxALIGN_CENTER | wxALL, 5);

    top->Add(PellionQuestionButtons(parent), 0, wxALIGN_CENTER | wxALL, 10);
    return Pellion_InstallLayout(parent, top, call_fit, set_sizer);
}
