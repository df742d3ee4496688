// SPDX-License-Identifier: MIT
#include "XDesktop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "E2eLab.h"
#include "PellionContrast.h"
#include "NetLab.h"

namespace xdesk {

namespace {

// Every tool gets a time limit: a display that stops answering must fail the
// test, not hang it.
int RunX(std::vector<std::string> argv, std::string* output = nullptr) {
    argv.insert(argv.begin(), {"timeout", "10"});
    return netlab::Run(argv, output);
}

// 1 green, 2 amber, 3 red, 0 for anything else.
int LampClass(const uint8_t* p) {
    const int r = p[0], g = p[1], b = p[2];
    if (r >= 150 && g < 90 && b < 90) return 3;
    if (r >= 170 && g >= 100 && g < 200 && b < 100 && r - g > 40) return 2;
    if (g >= 110 && r < 130 && b < 130 && g - r > 40) return 1;
    return 0;
}

pellion::Rgb RgbAt(const uint8_t* p) { return {p[0], p[1], p[2]}; }

}  // namespace

std::string FindWindow(pid_t pid, const std::string& title) {
    std::string out;
    if (RunX({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^" + title + "$"},
             &out) != 0)
        return "";
    std::istringstream lines(out);
    std::string id;
    // Only a window number counts; xdotool may also print warnings.
    while (std::getline(lines, id))
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) return id;
    return "";
}

std::string WaitForWindow(pid_t pid, const std::string& title, int timeoutMs) {
    std::string id;
    PollUntil([&] { return !(id = FindWindow(pid, title)).empty(); }, timeoutMs);
    return id;
}

bool WaitForWindowGone(pid_t pid, const std::string& title, const std::string& id, int timeoutMs) {
    return PollUntil([&] { return FindWindow(pid, title) != id; }, timeoutMs);
}

bool TypeKeys(const std::string& id, const std::string& keys) {
    // Without a window manager nobody else moves the focus.
    return RunX({"xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", keys}) == 0;
}

bool TypeText(const std::string& id, const std::string& text) {
    return RunX({"xdotool", "windowfocus", "--sync", id, "type", "--clearmodifiers", "--delay", "20", text}) == 0;
}

bool Click(const std::string& id, int x, int y) {
    // Not --sync: it waits for the pointer to move, forever when it is there
    // already, as after a click on the same spot. The server takes the move
    // before the click, both coming from one connection.
    return RunX({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

bool ResizeWindow(const std::string& id, int width, int height) {
    return RunX({"xdotool", "windowsize", "--sync", id, std::to_string(width), std::to_string(height)}) == 0;
}

bool Screenshot(const std::string& id, const std::string& pngPath) {
    return RunX({"import", "-window", id, pngPath}) == 0;
}

bool LoadImage(const std::string& pngPath, Image& image) {
    netlab::TempDir dir;
    const std::string ppm = dir.File("image.ppm");
    if (RunX({"convert", pngPath, "-depth", "8", ppm}) != 0) return false;
    const std::string data = netlab::ReadFile(ppm);
    int width = 0, height = 0, maxval = 0, used = 0;
    if (sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 255 || width <= 0 ||
        height <= 0)
        return false;
    const size_t size = size_t(width) * size_t(height) * 3;
    const size_t start = size_t(used) + 1;  // one blank after the header
    if (data.size() < start + size) return false;
    image.width = width;
    image.height = height;
    image.rgb.assign(data.begin() + long(start), data.begin() + long(start + size));
    return true;
}

std::vector<Lamp> Lamps(const Image& image) {
    // The status column is the list's first, a lamp's width from the
    // window's left edge; the details below it draw coloured texts further
    // right only.
    const int strip = image.width < 40 ? image.width : 40;
    std::vector<Lamp> lamps;
    int votes[4] = {};
    int runTop = -1;
    auto endRun = [&](int bottom) {
        int best = 1;
        for (int c = 2; c <= 3; ++c)
            if (votes[c] > votes[best]) best = c;
        if (bottom - runTop + 1 >= 6) lamps.push_back({best, runTop, bottom});
        memset(votes, 0, sizeof votes);
        runTop = -1;
    };
    for (int y = 0; y < image.height; ++y) {
        int rowVotes[4] = {};
        for (int x = 0; x < strip; ++x) ++rowVotes[LampClass(image.At(x, y))];
        if (rowVotes[1] + rowVotes[2] + rowVotes[3] < 2) {
            if (runTop >= 0) endRun(y - 1);
            continue;
        }
        for (int c = 1; c <= 3; ++c) votes[c] += rowVotes[c];
        if (runTop < 0) runTop = y;
    }
    if (runTop >= 0) endRun(image.height - 1);
    return lamps;
}

std::vector<int> LampLevels(const Image& image) {
    std::vector<int> levels;
    for (const Lamp& lamp : Lamps(image)) levels.push_back(lamp.level);
    return levels;
}

int CountColour(const Image& image, uint8_t r, uint8_t g, uint8_t b, int fromX) {
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = fromX; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] == r && p[1] == g && p[2] == b) ++count;
        }
    return count;
}

double TextContrast(const Image& image, const std::function<bool(const uint8_t* rgb)>& isText, int fromX) {
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = std::max(fromX, 0); x < image.width; ++x)
            if (isText(image.At(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return 0;
    // A line of text leaves most of its box, and a margin round it, to the
    // background.
    const int margin = 3;
    left = std::max(left - margin, 0);
    top = std::max(top - margin, 0);
    right = std::min(right + margin, image.width - 1);
    bottom = std::min(bottom + margin, image.height - 1);
    std::map<uint32_t, int> counts;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const uint8_t* p = image.At(x, y);
            ++counts[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]];
        }
    const uint32_t most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first;
    const pellion::Rgb background{uint8_t(most >> 16), uint8_t(most >> 8), uint8_t(most)};
    const double back = pellion::RelativeLuminance(background);
    // The edges of anti-aliased glyphs blend into the background; their
    // cores are the text's own colour, the farthest from it.
    pellion::Rgb text = background;
    for (int y = top; y <= bottom; ++y)
        for (int x = std::max(left, fromX); x <= right; ++x) {
            const pellion::Rgb pixel = RgbAt(image.At(x, y));
            if (isText(image.At(x, y)) && std::fabs(pellion::RelativeLuminance(pixel) - back) >
                                              std::fabs(pellion::RelativeLuminance(text) - back))
                text = pixel;
        }
    return pellion::ContrastRatio(text, background);
}

}  // namespace xdesk
