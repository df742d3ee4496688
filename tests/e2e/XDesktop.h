// SPDX-License-Identifier: MIT
// The X display seen from outside a program, as a user sees it: windows
// found by title, keys typed into them, screenshots, and the status lamps
// read back from a screenshot.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xdesk {

// The first visible window of process `pid` whose title is exactly `title`,
// or "" when there is none.
std::string FindWindow(pid_t pid, const std::string& title);
// Waits until such a window shows; "" when none did within timeoutMs.
std::string WaitForWindow(pid_t pid, const std::string& title, int timeoutMs);
// Waits until window `id` is no longer shown.
bool WaitForWindowGone(pid_t pid, const std::string& title, const std::string& id, int timeoutMs);

// Gives the window the keyboard focus and types `keys` ("Return", "F5",
// "alt+x") through the X test extension, as a keyboard would.
bool TypeKeys(const std::string& id, const std::string& keys);
// Types a text into the window's focused control, character by character.
bool TypeText(const std::string& id, const std::string& text);
// Clicks the left mouse button at (x, y) inside the window.
bool Click(const std::string& id, int x, int y);
bool ResizeWindow(const std::string& id, int width, int height);
bool Screenshot(const std::string& id, const std::string& pngPath);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};
bool LoadImage(const std::string& pngPath, Image& image);

// The coloured status lamps (1 green, 2 amber, 3 red) in the system list's
// status column, top to bottom, with the rows of the image they cover. Grey
// lamps (not detected) are too close to the window's own greys to be told
// apart and are left out. A lamp is known by the colour of most of its
// pixels: the symbol on it, white or dark, counts for no level.
struct Lamp {
    int level = 0;
    int top = 0;
    int bottom = 0;  // the last row
};
std::vector<Lamp> Lamps(const Image& image);
std::vector<int> LampLevels(const Image& image);

// Pixels of exactly this colour right of column `fromX`: the cores of texts
// drawn in it.
int CountColour(const Image& image, uint8_t r, uint8_t g, uint8_t b, int fromX = 0);

// How well the texts whose pixels `isText` picks right of column `fromX`
// stand out, as the web's accessibility guidelines measure it (1 to 21):
// the text pixel farthest in luminance from the background against the
// background, the colour most common in the box around those pixels. 0 when
// no pixel is picked.
double TextContrast(const Image& image, const std::function<bool(const uint8_t* rgb)>& isText, int fromX = 0);

}  // namespace xdesk
