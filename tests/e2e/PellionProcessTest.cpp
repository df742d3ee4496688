// SPDX-License-Identifier: MIT
// The real Pellion program, as a user meets it: started inside the desktop
// namespace under the test display, it starts its own KIVHelper, scans the
// emulated systems with its progress dialog showing, asks about the system on
// factory addresses, rescans on F5, logs in to a secured system from the
// keyboard and ends with its helper on Alt-X. The test sees it only from
// outside, as a release build shows itself: window titles, keys and clicks,
// screenshots and the emulator's log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "E2eLab.h"
#include "E2eSystems.h"
#include "PellionContrast.h"
#include "PellionProgram.h"
#include "XDesktop.h"

namespace {

const char kPasswordTitle[] = "Enter Password";
// The secured system and its password, as E2eSystems.cpp configures them.
const char kVault[] = "Vault";
const char kVaultPassword[] = "secret";
// Room for all eight rows without scrolling.
const int kShotWidth = 600;
const int kShotHeight = 720;
// Right of the status lamps: inside the list's rows, and where the details
// draw their coloured texts.
const int kRowX = 40;
// The red and the green of the texts as the light test theme shows them.
const uint8_t kRed[3] = {200, 0, 0};
const uint8_t kGreen[3] = {0, 128, 0};
using pellion::kMinimumTextContrast;

// Pixels of a red or a green text, its anti-aliased edges among them.
bool Reddish(const uint8_t* p) { return p[0] >= 120 && p[0] - p[1] > 80 && p[0] - p[2] > 80; }
bool Greenish(const uint8_t* p) { return p[1] >= 80 && p[1] - p[0] > 50 && p[1] - p[2] > 50; }

class PellionProcessTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string skip = E2eLab::SkipReason();
        if (!skip.empty()) GTEST_SKIP() << skip;
        // The program inherits this: the test display has no accessibility
        // bus, and GTK's bridge to one would only keep a connection open.
        setenv("NO_AT_BRIDGE", "1", 1);
        std::string error;
        ASSERT_TRUE(lab_.Start(error)) << error;
    }

    void TearDown() override {
        pellion_.Kill();
        if (HasFailure()) {
            printf("---- Pellion standard error ----\n%s\n", pellion_.Errors().c_str());
            printf("%s", lab_.SimLog().c_str());
        }
    }

    // Screenshots are taken until every lamp is there, so the window is
    // usable again when this returns.
    void ExpectLampsInScreenshot(const std::string& window, const std::string& png) {
        std::vector<int> lamps;
        PollUntil(
            [&] {
                xdesk::Image image;
                lamps = xdesk::Screenshot(window, png) && xdesk::LoadImage(png, image) ? xdesk::LampLevels(image)
                                                                                       : std::vector<int>{};
                return lamps == ExpectedLevels();
            },
            10000);
        EXPECT_EQ(Text(ExpectedLevels()), Text(lamps)) << "status lamps, top to bottom, in " << png;
    }

    // Waits until a password dialog shows and its screenshot satisfies
    // `drawn`, so that it is ready for keys; its window, or "".
    std::string WaitForDrawnDialog(pid_t pid, const std::function<bool(const xdesk::Image&)>& drawn) {
        std::string dialog;
        const std::string png = dir_.File("dialog.png");
        const bool ready = PollUntil(
            [&] {
                dialog = xdesk::FindWindow(pid, kPasswordTitle);
                xdesk::Image shot;
                return !dialog.empty() && xdesk::Screenshot(dialog, png) && xdesk::LoadImage(png, shot) &&
                       DarkPixels(shot) > 0 && drawn(shot);
            },
            10000);
        return ready ? dialog : "";
    }

    // Pixels as dark as the theme's text: none before a window is drawn.
    static int DarkPixels(const xdesk::Image& image) {
        int dark = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = image.At(x, y);
                if (p[0] + p[1] + p[2] < 300) ++dark;
            }
        return dark;
    }

    // Most of the row beside the lamp drawn in a selection colour: blue.
    static bool RowHighlighted(const xdesk::Image& image, const xdesk::Lamp& lamp) {
        int blue = 0, all = 0;
        for (int y = lamp.top; y <= lamp.bottom; ++y)
            for (int x = kRowX; x < image.width / 2; ++x, ++all) {
                const uint8_t* p = image.At(x, y);
                if (p[2] >= 150 && p[2] > p[0] + 80) ++blue;
            }
        return all > 0 && blue * 2 > all;
    }

    static size_t RowOf(const std::string& name) {
        const auto& rows = ExpectedRows();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row].name == name) return row;
        return rows.size();
    }

    static std::vector<int> ExpectedLevels() {
        std::vector<int> levels;
        for (const auto& row : ExpectedRows()) levels.push_back(row.level);
        return levels;
    }

    static std::string Text(const std::vector<int>& v) {
        std::string s;
        for (int x : v) s += std::to_string(x) + " ";
        return s;
    }

    E2eLab lab_;
    netlab::TempDir dir_;
    PellionProgram pellion_{lab_, dir_};
};

TEST_F(PellionProcessTest, ScansListsRescansAndExitsWithItsHelper) {
    pellion_.Start(PELLION_PATH);
    const pid_t pid = pellion_.pid();

    const std::string main = xdesk::WaitForWindow(pid, kMainTitle, 20000);
    ASSERT_FALSE(main.empty()) << "the window \"" << kMainTitle << "\" did not appear";
    EXPECT_FALSE(xdesk::WaitForWindow(pid, kProgressTitle, 10000).empty())
        << "no \"" << kProgressTitle << "\" dialog during the first scan";
    const std::vector<pid_t> helpers = HelperProcesses(pid);
    ASSERT_EQ(1u, helpers.size()) << "Pellion must run exactly one KIVHelper of its own";

    pellion_.WaitForScans(1);
    EXPECT_EQ(4u, lab_.ProbesSeen(4, 3000)) << "one adapter is probed four times per scan";
    pellion_.AnswerNewSystemQuestion();

    // The list shows every system with the lamp of its level, in status
    // order; the window is made tall enough for all of them.
    ASSERT_TRUE(xdesk::ResizeWindow(main, kShotWidth, kShotHeight));
    mkdir(E2E_ARTIFACT_DIR, 0755);
    const std::string shot = std::string(E2E_ARTIFACT_DIR) + "/pellion-e2e.png";
    ExpectLampsInScreenshot(main, shot);
    printf("Screenshot of the populated window: %s\n", shot.c_str());

    // F5 scans again, with a new progress dialog and four more probes; a
    // second F5 meanwhile meets a disabled window and starts nothing.
    ASSERT_TRUE(xdesk::TypeKeys(main, "F5"));
    EXPECT_FALSE(xdesk::WaitForWindow(pid, kProgressTitle, 10000).empty())
        << "no \"" << kProgressTitle << "\" dialog after F5";
    EXPECT_TRUE(xdesk::TypeKeys(main, "F5"));
    pellion_.WaitForScans(2);
    EXPECT_EQ(8u, lab_.ProbesSeen(8, 3000));
    pellion_.AnswerNewSystemQuestion();
    ExpectLampsInScreenshot(main, dir_.File("rescan.png"));
    EXPECT_EQ(helpers, HelperProcesses(pid)) << "a rescan uses the same helper";

    // Alt-X ends the program with status 0, and its helper before it.
    ASSERT_TRUE(xdesk::TypeKeys(main, "alt+x"));
    int status = -1;
    ASSERT_TRUE(pellion_.Wait(15000, &status)) << "Pellion did not end on Alt-X";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(ProcessEnded(helpers[0])) << "KIVHelper " << helpers[0] << " outlived Pellion";
    EXPECT_EQ(8u, lab_.ProbesSeen()) << "F5 during a scan must not start another";
}

TEST_F(PellionProcessTest, LogsInWithTheKeyboardAfterAWrongPassword) {
    pellion_.Start(PELLION_PATH);
    const pid_t pid = pellion_.pid();
    const std::string main = xdesk::WaitForWindow(pid, kMainTitle, 20000);
    ASSERT_FALSE(main.empty()) << "the window \"" << kMainTitle << "\" did not appear";
    pellion_.WaitForScans(1);
    pellion_.AnswerNewSystemQuestion();
    ASSERT_TRUE(xdesk::ResizeWindow(main, kShotWidth, kShotHeight));
    const std::string listed = dir_.File("listed.png");
    ExpectLampsInScreenshot(main, listed);
    xdesk::Image image;
    ASSERT_TRUE(xdesk::LoadImage(listed, image));
    const std::vector<xdesk::Lamp> lamps = xdesk::Lamps(image);
    ASSERT_EQ(ExpectedRows().size(), lamps.size());
    const size_t vault = RowOf(kVault);
    ASSERT_LT(vault, lamps.size());

    // The list is rebuilt hidden behind the question, so the keyboard focus
    // is not reliably in it afterwards: a click on the first row puts it
    // there, as a user would. Then the arrow keys walk down to Vault, Tab
    // goes on over Vault's web address to "Log In", and the space bar
    // presses it.
    ASSERT_TRUE(xdesk::Click(main, kShotWidth / 4, (lamps[0].top + lamps[0].bottom) / 2));
    ASSERT_TRUE(xdesk::TypeKeys(main, "Home"));
    for (size_t row = 0; row < vault; ++row) ASSERT_TRUE(xdesk::TypeKeys(main, "Down"));
    const std::string locked = dir_.File("locked.png");
    EXPECT_TRUE(PollUntil(
        [&] {
            return xdesk::Screenshot(main, locked) && xdesk::LoadImage(locked, image) &&
                   RowHighlighted(image, lamps[vault]) &&
                   xdesk::CountColour(image, kRed[0], kRed[1], kRed[2], kRowX) > 0;
        },
        10000))
        << "Vault's row was not selected from the keyboard, or no red \"Security is enabled\" shows: " << locked;
    // Read from the pixels drawn: the text against the theme's background.
    EXPECT_GE(xdesk::TextContrast(image, Reddish, kRowX), kMinimumTextContrast)
        << "the red \"Security is enabled\" does not stand out: " << locked;
    const int lockedGreen = xdesk::CountColour(image, kGreen[0], kGreen[1], kGreen[2], kRowX);
    ASSERT_TRUE(xdesk::TypeKeys(main, "Tab"));
    ASSERT_TRUE(xdesk::TypeKeys(main, "Tab"));
    ASSERT_TRUE(xdesk::TypeKeys(main, "space"));

    // A wrong password, then Return: the helper's check fails and the
    // question comes again by itself, now saying so in red.
    const std::string first = WaitForDrawnDialog(pid, [](const xdesk::Image&) { return true; });
    ASSERT_FALSE(first.empty()) << "no \"" << kPasswordTitle << "\" dialog after Tab and space on Vault";
    ASSERT_TRUE(xdesk::TypeText(first, "wrong"));
    ASSERT_TRUE(xdesk::TypeKeys(first, "Return"));
    ASSERT_TRUE(xdesk::WaitForWindowGone(pid, kPasswordTitle, first, 10000)) << "Return did not take the password";
    const std::string again = WaitForDrawnDialog(
        pid, [](const xdesk::Image& shot) { return xdesk::CountColour(shot, kRed[0], kRed[1], kRed[2]) > 0; });
    ASSERT_FALSE(again.empty()) << "no \"" << kPasswordTitle << "\" dialog with a red message after the wrong password";
    mkdir(E2E_ARTIFACT_DIR, 0755);
    const std::string invalidShot = std::string(E2E_ARTIFACT_DIR) + "/pellion-e2e-invalid-password.png";
    EXPECT_TRUE(xdesk::Screenshot(again, invalidShot));
    printf("Screenshot of the password question after a refusal: %s\n", invalidShot.c_str());

    ASSERT_TRUE(xdesk::TypeText(again, kVaultPassword));
    ASSERT_TRUE(xdesk::TypeKeys(again, "Return"));
    ASSERT_TRUE(xdesk::WaitForWindowGone(pid, kPasswordTitle, again, 10000));

    // Each controller refused the first password and took the second.
    std::vector<std::string> checks;
    for (const auto& l : lab_.sim().WaitFor([](const netlab::SimLine& l) { return l.kind == "PASSWORD"; }, 4, 10000))
        checks.push_back(l.text);
    EXPECT_EQ((std::vector<std::string>{"PASSWORD mac=02:e2:00:00:07:00 ok=0", "PASSWORD mac=02:e2:00:00:07:01 ok=0",
                                        "PASSWORD mac=02:e2:00:00:07:00 ok=1", "PASSWORD mac=02:e2:00:00:07:01 ok=1"}),
              checks);
    std::vector<std::string> requests;
    for (const auto& l : lab_.sim().Lines())
        if (l.kind == "RX" && l.Field("cmd") != "0x8000") requests.push_back(l.Field("cmd") + " " + l.Field("dst"));
    EXPECT_EQ((std::vector<std::string>{"0x0003 02:e2:00:00:07:00", "0x0003 02:e2:00:00:07:01",
                                        "0x0003 02:e2:00:00:07:00", "0x0003 02:e2:00:00:07:01"}),
              requests)
        << "a log-in sends password checks and nothing else";

    // Logged in: the security text turns from red to green.
    const std::string loggedIn = std::string(E2E_ARTIFACT_DIR) + "/pellion-e2e-logged-in.png";
    EXPECT_TRUE(PollUntil(
        [&] {
            return xdesk::Screenshot(main, loggedIn) && xdesk::LoadImage(loggedIn, image) &&
                   xdesk::CountColour(image, kRed[0], kRed[1], kRed[2], kRowX) == 0 &&
                   xdesk::CountColour(image, kGreen[0], kGreen[1], kGreen[2], kRowX) > lockedGreen;
        },
        10000))
        << "the security text did not turn green: " << loggedIn;
    EXPECT_GE(xdesk::TextContrast(image, Greenish, kRowX), kMinimumTextContrast)
        << "the green texts do not stand out: " << loggedIn;
    printf("Screenshot of the window logged in to Vault: %s\n", loggedIn.c_str());

    ASSERT_TRUE(xdesk::TypeKeys(main, "alt+x"));
    int status = -1;
    ASSERT_TRUE(pellion_.Wait(15000, &status)) << "Pellion did not end on Alt-X";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
