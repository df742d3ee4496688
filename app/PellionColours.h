// SPDX-License-Identifier: MIT
// Every colour the program draws text in, in one place.
#pragma once

#include <wx/colour.h>

#include "PellionRules.h"

// Red "RGB(200,0,0)" (fault, locked, refused password), green "RGB(0,128,0)"
// (healthy, logged in), olive "RGB(107,107,0)" (warning; a value that does
// not fit the host adapter), and Normal: the theme's caption-text colour.
// Each coloured text stands out at least 4.5:1 from the theme's window
// background (PellionTextBackground): where these do not, as on a dark
// theme, the same hue is lightened (or darkened) until it does.
wxColour PellionColour(pellion::Colour colour);

// The hyperlink's colours, held to the same contrast: link blue
// "RGB(0,0,255)", and paler "RGB(85,85,255)" while the opener starts.
wxColour PellionLinkColour();
wxColour PellionClickedLinkColour();

// What the coloured texts are drawn on: the background the theme gives
// windows and dialogs (#F6F5F4 under Adwaita).
wxColour PellionTextBackground();
