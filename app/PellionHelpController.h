// SPDX-License-Identifier: MIT
// The help book's controller. Its window closes with Escape or Ctrl+W,
// whichever of its fields has the focus, just as by its title bar: the
// controller keeps the window's place and size through its configuration.
#pragma once

#include <wx/html/helpctrl.h>

class PellionHelpController : public wxHtmlHelpController {
public:
    explicit PellionHelpController(int style = wxHF_DEFAULT_STYLE, wxWindow* parentWindow = nullptr)
        : wxHtmlHelpController(style, parentWindow) {}

protected:
    wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override;
};
