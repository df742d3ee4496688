// SPDX-License-Identifier: MIT
// How well a text stands out from what it is drawn on, in the terms of the
// web's accessibility guidelines: the ratio of two relative luminances, from
// 1 (the same) to 21 (black on white). Plain numbers, no toolkit, so that a
// table of colours tests it.
#pragma once

#include <cstdint>

namespace pellion {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// What a text needs against its background to be read by people with
// moderately low vision.
constexpr double kMinimumTextContrast = 4.5;

// 0 for black to 1 for white, the sRGB channels made linear and weighed as
// the eye weighs them.
double RelativeLuminance(Rgb colour);

// (lighter + 0.05) / (darker + 0.05), whichever of the two is lighter.
double ContrastRatio(Rgb a, Rgb b);

// `text` itself when it reaches `minimum` against `background`; otherwise
// the colour of the same hue nearest to it that does: darker on a
// background where black stands out more than white, lighter (towards
// white) on one where white does. When no colour reaches `minimum`, black
// or white.
Rgb Legible(Rgb text, Rgb background, double minimum = kMinimumTextContrast);

}  // namespace pellion
