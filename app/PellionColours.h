// SPDX-License-Identifier: MIT
// Every colour the program draws text in, in one place.
#pragma once

#include <wx/colour.h>

#include "PellionRules.h"

// Red "RGB(255,0,0)" (fault, locked, refused password), green "RGB(0,128,0)"
// (healthy, logged in), olive "RGB(128,128,0)" (warning; a value that does not
// fit the host adapter), and Normal: the theme's caption-text colour.
wxColour PellionColour(pellion::Colour colour);

// The hyperlink's colours: link blue, and paler while the opener starts.
const wxColour& PellionLinkColour();
const wxColour& PellionClickedLinkColour();
