// SPDX-License-Identifier: MIT
#include "PellionColours.h"

#include <wx/settings.h>

#include "PellionContrast.h"
#include "PellionGtk.h"

namespace {

pellion::Rgb RgbOf(const wxColour& colour) { return {colour.Red(), colour.Green(), colour.Blue()}; }

// The colour itself, or the nearest of its hue that stands out enough from
// the background. Asked each time: the theme may change while the program
// runs.
wxColour Legible(unsigned char r, unsigned char g, unsigned char b) {
    const pellion::Rgb shown = pellion::Legible({r, g, b}, RgbOf(PellionTextBackground()));
    return wxColour(shown.r, shown.g, shown.b);
}

}  // namespace

wxColour PellionTextBackground() { return Pellion_WindowBackground(); }

wxColour PellionColour(pellion::Colour colour) {
    switch (colour) {
    case pellion::Colour::Red: return Legible(200, 0, 0);
    case pellion::Colour::Green: return Legible(0, 128, 0);
    case pellion::Colour::Olive: return Legible(107, 107, 0);
    case pellion::Colour::Normal: break;
    }
    return wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT);
}

wxColour PellionLinkColour() { return Legible(0, 0, 255); }

wxColour PellionClickedLinkColour() {
    const wxColour link = PellionLinkColour();
    const wxColour clicked = Legible(85, 85, 255);
    if (clicked != link) return clicked;
    // On a dark theme both blues are lightened to the same one; the clicked
    // link goes a third of the rest of the way, so that the click shows.
    const pellion::Rgb background = RgbOf(PellionTextBackground());
    const bool dark =
        pellion::ContrastRatio({255, 255, 255}, background) > pellion::ContrastRatio({0, 0, 0}, background);
    auto further = [&](unsigned char v) { return static_cast<unsigned char>(dark ? v + (255 - v) / 3 : v * 2 / 3); };
    return wxColour(further(link.Red()), further(link.Green()), further(link.Blue()));
}
