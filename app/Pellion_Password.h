// SPDX-License-Identifier: MIT
// The modal question for a system's password. The user name is fixed and
// shown for information only; OK is usable only while a password is typed.
#pragma once

#include <wx/dialog.h>
#include <wx/sizer.h>

class PellionPassword : public wxDialog {
public:
    // invalid: a password given earlier was refused; say so in red.
    PellionPassword(wxWindow* parent, bool invalid);

    // The password field's text, exactly as typed.
    wxString GetPassword();

    void OnTextChange(wxCommandEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};

// Builds the dialog's controls as children of parent and returns the top
// sizer; set_sizer makes it parent's sizer, and call_fit then sizes parent
// to it.
wxSizer* Pellion_Password(wxWindow* parent, bool call_fit = true, bool set_sizer = true);
