// SPDX-License-Identifier: MIT
// The question of a system whose controller was replaced, and its layout.
#include "Pellion_Cloning.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "PellionDialogButtons.h"
#include "Pellion_wdr.h"

wxBEGIN_EVENT_TABLE(PellionCloning, wxDialog)
    EVT_CHECKBOX(ID_CLONING_CONFIRM, PellionCloning::OnCheckChange)
wxEND_EVENT_TABLE()

PellionCloning::PellionCloning(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Controller Replacement"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               wxT("dialog")) {
    Pellion_Cloning(this, true, true);

    PellionOfferOk(this, false);

    // Whatever the layout left, the question opens on the clone choice, unconfirmed.
    if (wxRadioButton* clone = dynamic_cast<wxRadioButton*>(FindWindowById(ID_CLONING_CLONE, this)))
        clone->SetValue(true);
    if (wxCheckBox* confirm = dynamic_cast<wxCheckBox*>(FindWindowById(ID_CLONING_CONFIRM, this)))
        confirm->SetValue(false);

    Centre(wxBOTH);
}

unsigned char PellionCloning::GetCloning() {
    wxRadioButton* clone = dynamic_cast<wxRadioButton*>(FindWindowById(ID_CLONING_CLONE, this));
    return clone && clone->GetValue() ? 1 : 0;
}

// The radio buttons are left alone: a change of mind after ticking the box
// keeps the confirmation.
void PellionCloning::OnCheckChange(wxCommandEvent& WXUNUSED(event)) {
    wxCheckBox* confirm = dynamic_cast<wxCheckBox*>(FindWindowById(ID_CLONING_CONFIRM, this));
    PellionOfferOk(this, confirm && confirm->GetValue());
}

// Alignment flags that a sizer would ignore (the direction a box sizer runs in,
// or either direction beside wxEXPAND) are left out: the toolkit rejects them.
// wxALIGN_CENTER, which names both directions, it accepts anywhere.
wxSizer* Pellion_Cloning(wxWindow* parent, bool call_fit, bool set_sizer) {
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);

    // Without wxALIGN_CENTER_VERTICAL: a vertical box sizer rejects it.
    top->Add(new wxStaticText(parent, ID_DIALOG_TEXT,
                              _("The System ID of the controller does not match the System ID of the previous\n"
                                "controller used with these disks. You must select one of the below options before\n"
                                "access is permitted to the GUI.\n\n"
                                "You will not be presented with these options again, so be sure of your "
                                "selection!")),
             0, wxEXPAND | wxALL, 10);

    wxBoxSizer* choices = new wxBoxSizer(wxVERTICAL);
    // Both without wxALIGN_CENTER_VERTICAL, for the same reason.
    choices->Add(new wxRadioButton(parent, ID_CLONING_NVRAM, _("Use settings currently stored in the controller NVRAM"),
                                   wxDefaultPosition, wxDefaultSize, wxRB_GROUP),
                 0, wxALL, 5);
    wxRadioButton* clone =
        new wxRadioButton(parent, ID_CLONING_CLONE, _("Use the settings currently stored on the RAID disks ('clone')"));
    clone->SetValue(true);
    choices->Add(clone, 0, wxALL, 5);
    top->Add(choices, 0, wxALIGN_CENTER | wxALL, 10);

    top->Add(new wxCheckBox(parent, ID_CLONING_CONFIRM, _("Confirm selection")), 0, wxALIGN_CENTER | wxALL, 5);

    top->Add(PellionQuestionButtons(parent), 0, wxALIGN_CENTER | wxALL, 10);
    return Pellion_InstallLayout(parent, top, call_fit, set_sizer);
}
