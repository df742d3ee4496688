// SPDX-License-Identifier: MIT
#include "PellionContrast.h"

#include <algorithm>
#include <cmath>

namespace pellion {

namespace {

double Linear(uint8_t channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t Byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// Scaling every channel by one factor, or moving every channel the same
// part of its way to 255, keeps the ratios of their differences: the hue.
Rgb Darkened(Rgb c, double keep) { return {Byte(c.r * keep), Byte(c.g * keep), Byte(c.b * keep)}; }

Rgb Lightened(Rgb c, double towardsWhite) {
    auto up = [&](uint8_t v) { return Byte(v + (255 - v) * towardsWhite); };
    return {up(c.r), up(c.g), up(c.b)};
}

}  // namespace

double RelativeLuminance(Rgb colour) {
    return 0.2126 * Linear(colour.r) + 0.7152 * Linear(colour.g) + 0.0722 * Linear(colour.b);
}

double ContrastRatio(Rgb a, Rgb b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb Legible(Rgb text, Rgb background, double minimum) {
    if (ContrastRatio(text, background) >= minimum) return text;
    const bool darken = ContrastRatio({0, 0, 0}, background) >= ContrastRatio({255, 255, 255}, background);
    // amount 0 is the text as it is, 1 black or white; the ratio grows with
    // it, so halving finds the least change that passes, checked on the
    // colour as it will be drawn, rounded to whole channel values.
    auto at = [&](double amount) { return darken ? Darkened(text, 1.0 - amount) : Lightened(text, amount); };
    double low = 0.0, high = 1.0;
    if (ContrastRatio(at(high), background) < minimum) return at(high);
    for (int step = 0; step < 24; ++step) {
        const double middle = (low + high) / 2;
        (ContrastRatio(at(middle), background) >= minimum ? high : low) = middle;
    }
    return at(high);
}

}  // namespace pellion
