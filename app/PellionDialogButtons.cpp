// SPDX-License-Identifier: MIT
#include "PellionDialogButtons.h"

#include <wx/button.h>
#include <wx/intl.h>

// Looks up OK and Cancel among the dialog's children by their standard ids; a dialog lacking
// either is left untouched. An already enabled OK returns early, so repeated calls while usable
// never take the default back from where the user left it.
void PellionOfferOk(wxWindow* dialog, bool usable) {
    wxButton* ok = dynamic_cast<wxButton*>(wxWindow::FindWindowById(wxID_OK, dialog));
    wxButton* cancel = dynamic_cast<wxButton*>(wxWindow::FindWindowById(wxID_CANCEL, dialog));
    if (!ok || !cancel) return;
    if (usable) {
        if (ok->IsEnabled()) return;
        ok->Enable();
        ok->SetDefault();
    } else {
        // Only an enabled button may be the default one.
        ok->Disable();
        cancel->SetDefault();
    }
}

// Cancel is added first and so sits on the left; OK is made the default when created, until
// PellionOfferOk moves that to Cancel.
wxSizer* PellionQuestionButtons(wxWindow* parent) {
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(parent, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER | wxALL, 5);
    buttons->Add(20, 20, 0, wxALIGN_CENTER | wxALL, 5);
    wxButton* ok = new wxButton(parent, wxID_OK, _("OK"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxALIGN_CENTER | wxALL, 5);
    return buttons;
}
