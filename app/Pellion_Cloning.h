// SPDX-License-Identifier: MIT
// The modal question of a system whose controller was replaced: go on with
// the settings in the controller's NVRAM, or with those on the RAID disks
// (clone). OK is usable only while "Confirm selection" is ticked.
#pragma once

#include <wx/dialog.h>
#include <wx/sizer.h>

class PellionCloning : public wxDialog {
public:
    explicit PellionCloning(wxWindow* parent);

    // 1 for the settings on the RAID disks (clone), 0 for the NVRAM's.
    unsigned char GetCloning();

    void OnCheckChange(wxCommandEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};

// Builds the dialog's controls as children of parent and returns the top
// sizer; set_sizer and call_fit as for Pellion_Password.
wxSizer* Pellion_Cloning(wxWindow* parent, bool call_fit = true, bool set_sizer = true);
