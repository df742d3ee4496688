// SPDX-License-Identifier: MIT
// The real main window, helper client, worker and KIVHelper when the helper
// fails under them: killed in the middle of a scan or of a command, or stopped
// for three seconds and continued. The window must end the job it was doing,
// keep its event loop running throughout, and leave no helper process behind;
// once the connection is gone, every later scan hands out nothing and every
// later command fails, with nothing reaching the wire.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "FrameFixture.h"

namespace {

// Two systems on the desktop's link. Slow's controllers answer every request
// half a second late (in the third of the helper's three 200 ms tries), so a
// command on both of them keeps the helper busy for about a second: a wide
// moment to strike in. A scan takes four 200 ms passes anyway.
const char kFaultSystemsJson[] = R"({
 "systems": [
  {"id": "0x00E2F001", "name": "Steady", "product": "Model 42", "firmware": "5.1c",
   "controllers": [{"mac": "02:e2:00:01:01:00",
     "current_ip": {"ip": "10.1.0.10", "mask": "255.255.255.0"}}]},
  {"id": "0x00E2F002", "name": "Slow", "product": "Model 84", "firmware": "5.20", "dual": true,
   "controllers": [
     {"mac": "02:e2:00:01:02:00", "slot": 0, "late_command_ms": 500,
      "current_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0"}},
     {"mac": "02:e2:00:01:02:01", "slot": 1, "late_command_ms": 500,
      "current_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0"}}]}
]})";

// Both rows, in list order, as "status | name | id | firmware | address".
const std::vector<std::string> kAnswered = {
    "OK | Slow | 00E2F002 | 5.20 | 10.1.0.20, 10.1.0.21",
    "OK | Steady | 00E2F001 | 5.1c | 10.1.0.10",
};
// After a scan that delivered nothing: what was known, kept as not detected.
const std::vector<std::string> kNotDetected = {
    "NOT DETECTED | Slow | 00E2F002 | 5.20 | ",
    "NOT DETECTED | Steady | 00E2F001 | 5.1c | ",
};

class PellionFaultTest : public E2eFrameFixture {
protected:
    PellionFaultTest() { systemsJson_ = kFaultSystemsJson; }

    void TearDown() override {
        // A helper left stopped by a failed test would hold the shutdown.
        if (!helpers_.empty()) kill(helpers_[0], SIGCONT);
        E2eFrameFixture::TearDown();
    }

    void OpenAndScan() {
        OpenWindow();
        WaitForScan(1);
        ASSERT_EQ(kAnswered, Rows());
    }

    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (long row = 0; row < ItemCount(); ++row) {
            std::string text;
            for (int column = 0; column < 5; ++column) text += (column ? " | " : "") + ItemText(row, column);
            rows.push_back(text);
        }
        return rows;
    }

    // The menu's rescan, and nothing more: the test decides what happens
    // while it runs.
    void StartRescan() {
        wxCommandEvent rescan(wxEVT_MENU, ID_MENU_RESCAN);
        frame_->GetEventHandler()->ProcessEvent(rescan);
        ASSERT_TRUE(Probe::HasProgress(frame_)) << "the rescan did not start";
    }

    // New static addresses for both of Slow's controllers, sent with "Apply
    // Changes"; returns once the first request has reached its controller.
    void StartApplyOnSlow() {
        ASSERT_NO_FATAL_FAILURE(Select("Slow"));
        Type(PELLION_TEXT_IPADDRESS[0], "10.1.0.22");
        Type(PELLION_TEXT_IPADDRESS[1], "10.1.0.23");
        Press(ID_BUTTON_APPLY);
        ASSERT_TRUE(Probe::Busy(frame_)) << "\"Apply Changes\" started no command";
        ASSERT_TRUE(WaitFor("the first request to reach Slow", [&] { return Requests() >= 1; }));
    }

    // Probes and requests the emulator has received from the desktop.
    size_t Probes() const { return lab_.ProbesSeen(); }
    size_t Requests() const {
        size_t n = 0;
        for (const auto& l : lab_.sim().Lines())
            if (l.kind == "RX" && l.Field("cmd") != "0x8000") ++n;
        return n;
    }

    // Keeps the helper stopped for three seconds, serving the window's event
    // loop meanwhile, and continues it. A timer must keep firing all along,
    // and a command offered meanwhile must be refused at once instead of
    // waiting for the busy worker. Returns the timer's ticks.
    int StopHelperForThreeSeconds() {
        EXPECT_EQ(0, kill(helpers_[0], SIGSTOP));
        int ticks = 0;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
        timer.Start(50);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        bool offered = false;
        WaitFor("three seconds to pass", [&] {
            if (!offered && ticks >= 5) {
                // The window is disabled, so only the handler's own guard
                // stands between this and a hand-over that would block.
                wxCommandEvent beacon(wxEVT_BUTTON, ID_BUTTON_BEACON);
                frame_->GetEventHandler()->ProcessEvent(beacon);
                offered = true;
            }
            return std::chrono::steady_clock::now() >= until;
        });
        timer.Stop();
        EXPECT_TRUE(offered);
        EXPECT_TRUE(Probe::Busy(frame_)) << "the job ended while its helper was stopped";
        EXPECT_FALSE(frame_->IsEnabled());
        EXPECT_EQ(0, kill(helpers_[0], SIGCONT));
        return ticks;
    }

    // After the helper has gone, a command fails: it ends its job with no
    // answer, and nothing reaches the systems.
    void ExpectLaterCommandFails() {
        const size_t requests = Requests();
        const size_t commands = answered_.size();
        ASSERT_NO_FATAL_FAILURE(Press(ID_BUTTON_BEACON));
        WaitFor("the beacon to come back", [&] { return answered_.size() > commands && Probe::Idle(frame_); });
        ASSERT_EQ(commands + 1, answered_.size());
        EXPECT_EQ(0, answered_.back()) << "a command over the ended connection must fail";
        EXPECT_EQ(requests, Requests());
    }

    // After the helper has gone, a scan hands out nothing: the list keeps
    // what was known, not detected, and no probe goes out.
    void ExpectLaterScanFindsNothing() {
        const size_t probes = Probes();
        const int scans = scans_;
        ASSERT_NO_FATAL_FAILURE(StartRescan());
        WaitForScan(scans + 1);
        EXPECT_EQ(0, scanCounts_.back()) << "a scan over the ended connection must hand out nothing";
        EXPECT_EQ(kNotDetected, Rows());
        EXPECT_EQ(probes, Probes());
    }

    // Distinct "controller address" pairs the emulated controllers took on.
    std::set<std::string> SettingsTaken(size_t atLeast) const {
        std::set<std::string> taken;
        for (const auto& l :
             lab_.sim().WaitFor([](const netlab::SimLine& l) { return l.kind == "SETIP"; }, atLeast, 3000))
            taken.insert(l.Field("mac") + " " + l.Field("ip"));
        return taken;
    }
};

TEST_F(PellionFaultTest, HelperKilledInTheMiddleOfARescan) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select("Slow"));
    ASSERT_NO_FATAL_FAILURE(StartRescan());
    ASSERT_TRUE(WaitFor("the rescan's second probe", [&] { return Probes() >= 6; }));
    ASSERT_TRUE(Probe::HasProgress(frame_)) << "the rescan ended before the helper was killed";
    ASSERT_EQ(0, kill(helpers_[0], SIGKILL));

    // The scan ends as one that found nothing; the known systems stay, not
    // detected, and the selection with them.
    WaitForScan(2);
    EXPECT_EQ((std::vector<int>{2, 0}), scanCounts_);
    EXPECT_EQ(kNotDetected, Rows());
    EXPECT_EQ(RowNamed("Slow"), SelectedRow());
    EXPECT_EQ("Slow", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("NOT DETECTED", Label(ID_TEXT_STATUS));
    EXPECT_TRUE(frame_->IsEnabled());

    // Slow is not detected now, so it offers no command to fail.
    ExpectLaterScanFindsNothing();
}

TEST_F(PellionFaultTest, HelperKilledInTheMiddleOfACommand) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(StartApplyOnSlow());
    ASSERT_TRUE(Probe::Busy(frame_)) << "the command ended before the helper was killed";
    ASSERT_EQ(0, kill(helpers_[0], SIGKILL));

    // The command fails: the window is usable again and shows the settings
    // as they were, since no answer said otherwise.
    WaitFor("the command to come back", [&] { return Probe::Idle(frame_); });
    EXPECT_EQ(std::vector<int>{0}, answered_);
    EXPECT_EQ(kAnswered, Rows());
    const KIV_SYSTEM_INFORMATION& slow = Probe::Systems(frame_)[Probe::Selected(frame_)];
    EXPECT_EQ(20, slow.Controller[0].CurrentIP.IPAddress[3]);
    EXPECT_EQ(21, slow.Controller[1].CurrentIP.IPAddress[3]);

    ExpectLaterCommandFails();
    ExpectLaterScanFindsNothing();
}

TEST_F(PellionFaultTest, HelperStoppedForThreeSecondsInAScanAndInACommandFinishesBoth) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());

    // A stopped helper is only slow: the scan waits for it and then
    // completes with everything it found.
    progress_.clear();
    ASSERT_NO_FATAL_FAILURE(StartRescan());
    ASSERT_TRUE(WaitFor("the rescan's second probe", [&] { return Probes() >= 6; }));
    EXPECT_GE(StopHelperForThreeSeconds(), 10) << "the event loop stalled while the helper was stopped";
    WaitForScan(2);
    EXPECT_EQ((std::vector<int>{2, 2}), scanCounts_);
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75}), progress_);
    EXPECT_EQ(kAnswered, Rows());

    // So does the command: both controllers get their settings, and the
    // window shows them as current.
    ASSERT_NO_FATAL_FAILURE(StartApplyOnSlow());
    EXPECT_GE(StopHelperForThreeSeconds(), 10) << "the event loop stalled while the helper was stopped";
    WaitFor("the command to come back", [&] { return Probe::Idle(frame_); });
    EXPECT_EQ(std::vector<int>{1}, answered_);
    EXPECT_EQ("10.1.0.22, 10.1.0.23", RowText("Slow", 4));
    EXPECT_EQ((std::set<std::string>{"02:e2:00:01:02:00 10.1.0.22", "02:e2:00:01:02:01 10.1.0.23"}), SettingsTaken(2));
    EXPECT_EQ(helpers_, HelperProcesses(getpid())) << "the same helper goes on serving";
}

}  // namespace
