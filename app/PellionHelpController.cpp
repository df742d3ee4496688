// SPDX-License-Identifier: MIT
// The help window's keys for closing it.
#include "PellionHelpController.h"

#include <wx/html/helpfrm.h>

namespace {

bool ClosesTheWindow(const wxKeyEvent& event) {
    const int modifiers = event.GetModifiers();
    return (event.GetKeyCode() == WXK_ESCAPE && modifiers == wxMOD_NONE) ||
           (event.GetKeyCode() == 'W' && modifiers == wxMOD_CONTROL);
}

}  // namespace

wxHtmlHelpFrame* PellionHelpController::CreateHelpFrame(wxHtmlHelpData* data) {
    wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
    // The frame hears a key before the field with the focus does, the search
    // field's Escape included. Close() goes the title bar's way, through the
    // frame's close handler that hands its place and size to the controller.
    frame->Bind(wxEVT_CHAR_HOOK, [frame](wxKeyEvent& event) {
        if (ClosesTheWindow(event))
            frame->Close();
        else
            event.Skip();
    });
    return frame;
}
