// SPDX-License-Identifier: MIT
#include "PellionColours.h"

#include <wx/settings.h>

wxColour PellionColour(pellion::Colour colour) {
    static const wxColour red(wxT("RGB(255,0,0)"));
    static const wxColour green(wxT("RGB(0,128,0)"));
    static const wxColour olive(wxT("RGB(128,128,0)"));
    switch (colour) {
    case pellion::Colour::Red: return red;
    case pellion::Colour::Green: return green;
    case pellion::Colour::Olive: return olive;
    case pellion::Colour::Normal: break;
    }
    // Asked each time: the theme may change while the program runs.
    return wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT);
}

const wxColour& PellionLinkColour() {
    static const wxColour colour(wxT("RGB(0,0,255)"));
    return colour;
}

const wxColour& PellionClickedLinkColour() {
    static const wxColour colour(wxT("RGB(128,128,255)"));
    return colour;
}
