// SPDX-License-Identifier: MIT
// Scans and menu commands of the main window: progress while a scan runs,
// a second scan refused meanwhile, the accelerators, the about box, and the
// worker handing back commands.
#include <chrono>
#include <utility>
#include <vector>

#include <wx/uiaction.h>

#include "MainFrameFixture.h"
#include "PellionVersion.h"
#include "Pellion_Worker.h"
#include "Pellion_wdr.h"

namespace {

// The frame gets a stray progress report while no scan runs, and must stay idle. Two handlers are
// then bound to record each progress value and whether the result has arrived. Each scan's
// recorded values are then compared with the steps fakeclient was told to report.
TEST_F(MainFrameTest, ProgressReachesTheDialogBeforeTheScanEnds) {
    // A stray progress report without a scan is ignored.
    wxCommandEvent stray(wxEVT_MENU, ID_WORKER_PROGRESS);
    // The value sent here does not matter: a report that arrives outside a scan must leave the
    // frame idle, whatever it carries.
    stray.SetInt(40);
    frame_->GetEventHandler()->ProcessEvent(stray);
    EXPECT_TRUE(Probe::Idle(frame_));

    frame_->Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) {
            // Every progress report must arrive before the result. The reported value is streamed
            // so that a failure shows which step came too late.
            EXPECT_FALSE(scanCompleted_) << event.GetInt();
            EXPECT_TRUE(Probe::HasProgress(frame_));
            // Values are kept in arrival order so that the whole sequence can be compared,
            // duplicates included.
            progressSeen_.push_back(event.GetInt());
            // Skip lets the event go on to the frame's own handling, so this lambda only watches
            // and does not replace the dialog update.
            event.Skip();
        },
        ID_WORKER_PROGRESS);
    frame_->Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) {
            // Set here so that the progress lambda can tell whether any report arrived after the
            // result.
            scanCompleted_ = true;
            // Skip is needed so that the frame still handles the result and returns to idle.
            event.Skip();
        },
        ID_WORKER_UPDATE_COMPLETE);

    // A full gauge is no reason to end the scan: the dialog stays non-modal
    // until the result arrives.
    for (const std::vector<int>& steps : {std::vector<int>{0, 25, 50, 75}, std::vector<int>{0, 50, 100, 100}}) {
        // Both are reset for each run so that the second sequence is not judged with values left
        // over from the first.
        scanCompleted_ = false;
        progressSeen_.clear();
        // The second sequence reaches 100 twice before the result, so a scan that ended on a full
        // gauge would fail the checks below.
        fakeclient::SetProgressSteps(steps);
        Scan({GoodSystem(1, "Alpha", 1)});
        // The steps are cleared again so that later scans in the fixture report no progress.
        fakeclient::SetProgressSteps({});
        EXPECT_TRUE(scanCompleted_);
        // Order and count must match exactly: {0, 50, 100, 100} must come back as four values,
        // including the repeated 100.
        EXPECT_EQ(steps, progressSeen_);
        EXPECT_TRUE(Probe::Idle(frame_));
    }
}

TEST_F(MainFrameTest, WhileAScanRunsRequestsAreRefusedAndTheProgressStaysOnTop) {
    // The request is made before the worker's answer is handled.
    fakeclient::SetScanResult({GoodSystem(1, "Alpha", 1)});
    const int scans = fakeclient::ScanCount();
    // ASSERT, because every check below depends on a scan really being under way.
    ASSERT_TRUE(frame_->BeginUpdate());
    EXPECT_TRUE(Probe::Busy(frame_));
    // A false return is the refusal. ScanCount later confirms that only one scan reached
    // fakeclient (scans + 1).
    EXPECT_FALSE(frame_->BeginUpdate());
    // Activating the window meanwhile raises the progress dialog instead.
    wxActivateEvent activate(wxEVT_ACTIVATE, true, frame_->GetId());
    // True here means the frame handled the activation itself rather than passing it on.
    EXPECT_TRUE(frame_->GetEventHandler()->ProcessEvent(activate));

    // Both conditions are needed: the counter moves when fakeclient is asked, while Idle only
    // turns true once the frame has handled the answer.
    WaitFor("the scan to finish", [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); });
    EXPECT_EQ(scans + 1, fakeclient::ScanCount());
    // One record, from the single system in the scan result.
    EXPECT_EQ(1u, Probe::Count(frame_));
    wxActivateEvent later(wxEVT_ACTIVATE, true, frame_->GetId());
    // With no scan running, the same event must go unhandled.
    EXPECT_FALSE(frame_->GetEventHandler()->ProcessEvent(later)) << "passed on when no scan runs";
}

// Focus is set on the list, and the test waits for it, because wxUIActionSimulator delivers keys
// to whichever window holds the focus.
TEST_F(MainFrameTest, AcceleratorsReachTheirCommands) {
    frame_->Raise();
    List()->SetFocus();
    WaitFor("the window to have the focus", [&] { return wxWindow::FindFocus() == List(); });

    fakeclient::SetScanResult({GoodSystem(1, "Alpha", 1)});
    const int scans = fakeclient::ScanCount();
    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_F5);
    // ASSERT, because the about box and close steps assume that the rescan has finished and the
    // window is idle again.
    ASSERT_TRUE(WaitFor("F5 to rescan", [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); }));
    EXPECT_EQ(1u, Probe::Count(frame_));

    // Focus is set again before each key, since the previous step may have moved it.
    List()->SetFocus();
    // ExpectMessageBox sets this flag when the box appears, which ends the WaitFor inside the
    // dialog block.
    bool shown = false;
    wxTEST_DIALOG(
        {
            keyboard.Char(WXK_F1);
            WaitFor("F1 to show the about box", [&] { return shown; });
        },
        ExpectMessageBox("About Quilex Pellion", "Quilex Pellion for Linux\nVersion " PELLION_VERSION,
                         wxOK | wxICON_INFORMATION, wxID_OK, &shown));

    // Alt-X asks the window to close, without a way to refuse; the request is
    // caught here so that the fixture still owns the window.
    frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        closeRequested_ = true;
        // CanVeto being false is how the test tells a forced close from one that could be refused.
        closeForced_ = !event.CanVeto();
    });
    List()->SetFocus();
    keyboard.Char('x', wxMOD_ALT);
    ASSERT_TRUE(WaitFor("Alt-X to close the window", [&] { return closeRequested_; }));
    EXPECT_TRUE(closeForced_);
}

TEST_F(MainFrameTest, AboutBoxShowsNameAndVersion) {
    // The menu command is sent directly, so this test does not depend on keyboard focus.
    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    wxTEST_DIALOG(frame_->GetEventHandler()->ProcessEvent(about),
                  ExpectMessageBox("About Quilex Pellion", "Quilex Pellion for Linux\nVersion " PELLION_VERSION,
                                   wxOK | wxICON_INFORMATION, wxID_OK));
}

// Case 1: an answered command comes back with int 1, and the answer is written into the block.
// Case 2: an unanswered command comes back with int 0, and the block keeps KIV_RESULT_NOT_SENT.
// Either way it must take at least about half a second.
TEST_F(MainFrameTest, WorkerHandsBackEveryCommandAfterHalfASecond) {
    std::vector<std::pair<int, void*>>& done = commandsDone_;
    frame_->Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) { commandsDone_.emplace_back(event.GetInt(), event.GetClientData()); },
        ID_WORKER_COMMAND_COMPLETE);
    KIV_COMMAND_BLOCK& block = block_;
    block.Command = KIV_CMD_BEACON;
    block.Result = KIV_RESULT_NOT_SENT;

    const struct {
        bool answered;
        int expectedInt;
        i32 expectedResult;
    } cases[] = {{true, 1, KIV_RESULT_PASSWORD}, {false, 0, KIV_RESULT_NOT_SENT}};
    for (const auto& c : cases) {
        done.clear();
        // Reset because the first case leaves KIV_RESULT_PASSWORD in the same block.
        block.Result = KIV_RESULT_NOT_SENT;
        fakeclient::SetCommandAnswer(c.answered, KIV_RESULT_PASSWORD);
        const auto start = std::chrono::steady_clock::now();
        Probe::Worker(frame_)->ExecuteCommand(&block);
        ASSERT_TRUE(WaitFor("the command to come back", [&] { return !done.empty(); }));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // 490 ms rather than 500 leaves a small margin for timer rounding.
        EXPECT_GE(elapsed, std::chrono::milliseconds(490));
        EXPECT_EQ(c.expectedInt, done[0].first);
        // The client data must carry the very block handed to ExecuteCommand.
        EXPECT_EQ(&block, done[0].second);
        EXPECT_EQ(c.expectedResult, block.Result);
        Flush();
        // Pending events are flushed first, so a second completion event for the same command
        // would show up as a size of 2.
        EXPECT_EQ(1u, done.size());
    }
}

// Tests of commands rely on the stand-in answering in the order it was told
// and keeping each block as the window handed it over.
TEST_F(MainFrameTest, StandInClientAnswersInTurnAndKeepsWhatItWasSent) {
    std::vector<std::pair<int, void*>>& done = commandsDone_;
    frame_->Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) { commandsDone_.emplace_back(event.GetInt(), event.GetClientData()); },
        ID_WORKER_COMMAND_COMPLETE);
    // The standing answer is the one used once the list below is used up.
    fakeclient::SetCommandAnswer(true, KIV_RESULT_UNSUPPORTED);
    // One entry is consumed per command, in order. The third command therefore gets the standing
    // answer.
    fakeclient::SetCommandResults({{true, KIV_RESULT_PASSWORD}, {false, KIV_RESULT_OK}});

    const struct {
        const char* name;
        u16 command;
        u16 parameter;
        int expectedInt;
        i32 expectedResult;
    } cases[] = {
        {"first answer of the list", KIV_CMD_LOGIN, 0, 1, KIV_RESULT_PASSWORD},
        {"second answer of the list: none", KIV_CMD_CLONING, 1, 0, KIV_RESULT_NOT_SENT},
        {"list used up: the standing answer", KIV_CMD_BEACON, 0, 1, KIV_RESULT_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        done.clear();
        block_.Command = c.command;
        block_.Parameter = c.parameter;
        block_.Result = KIV_RESULT_NOT_SENT;
        Probe::Worker(frame_)->ExecuteCommand(&block_);
        ASSERT_TRUE(WaitFor("the command to come back", [&] { return !done.empty(); }));
        EXPECT_EQ(c.expectedInt, done[0].first);
        EXPECT_EQ(c.expectedResult, block_.Result);
    }

    // The blocks are copied at handover, which is why each copy still holds KIV_RESULT_NOT_SENT
    // although block_ was later given an answer.
    const std::vector<KIV_COMMAND_BLOCK> sent = fakeclient::SentBlocks();
    ASSERT_EQ(3u, sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].command, sent[i].Command);
        EXPECT_EQ(cases[i].parameter, sent[i].Parameter);
        EXPECT_EQ(KIV_RESULT_NOT_SENT, sent[i].Result) << "kept as handed over, before its answer";
    }
    // Cleared so that later tests start with an empty record of sent blocks.
    fakeclient::ClearSentBlocks();
    EXPECT_TRUE(fakeclient::SentBlocks().empty());
}

}  // namespace
