// SPDX-License-Identifier: MIT
// The real main window in this process, with the real helper client, worker
// thread and KIVHelper: the helper is started from inside the desktop
// namespace, so its scans reach the emulated systems and nothing else. The
// rows, the question about a new system and the selection across a rescan
// are read from the window itself.
#include "FrameFixture.h"
#include "qxHyperlink.h"

namespace {

class PellionFrameTest : public E2eFrameFixture {};

TEST_F(PellionFrameTest, ListsEveryEmulatedSystemAndFollowsTheSelectionAcrossARescan) {
    wxTEST_DIALOG(
        {
            OpenWindow();
            EXPECT_FALSE(frame_->IsEnabled()) << "the window must not be usable before the first scan ends";
            WaitForScan(1);
        },
        ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_YES));
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75}), progress_) << "one adapter: four probes";
    EXPECT_EQ(4u, lab_.ProbesSeen(4, 3000));
    ExpectRows();

    // Yes: the system on factory addresses is selected and shown.
    EXPECT_EQ(RowNamed(kFactorySystemName), SelectedRow());
    EXPECT_EQ(kFactorySystemName, Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("IP NOT SET", Label(ID_TEXT_STATUS));
    EXPECT_EQ("00E2E004 (Model 42)", Label(ID_TEXT_SYSTEMID));
    auto* link = dynamic_cast<qxHyperlink*>(wxWindow::FindWindowById(ID_HYPERLINK_URL, frame_));
    ASSERT_NE(nullptr, link);
    EXPECT_EQ("http://10.11.12.13", link->GetURL().ToStdString());

    // Another system chosen, then a rescan from the menu answered No: the
    // same rows again, and the choice survives.
    const long rack = RowNamed(kHealthySystemName);
    ASSERT_GE(rack, 0);
    listaccess::Select(List(), rack);
    ASSERT_EQ(kHealthySystemName, Label(ID_TEXT_SYSTEM));
    progress_.clear();
    wxTEST_DIALOG(
        {
            wxCommandEvent rescan(wxEVT_MENU, ID_MENU_RESCAN);
            frame_->GetEventHandler()->ProcessEvent(rescan);
            EXPECT_TRUE(Probe::HasProgress(frame_)) << "no progress dialog for the rescan";
            WaitForScan(2);
        },
        ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_NO));
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75}), progress_);
    EXPECT_EQ(8u, lab_.ProbesSeen(8, 3000));
    ExpectRows();
    EXPECT_EQ(RowNamed(kHealthySystemName), SelectedRow());
    EXPECT_EQ(kHealthySystemName, Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("OK", Label(ID_TEXT_STATUS));
    EXPECT_EQ("00E2E001 (Model 42)", Label(ID_TEXT_SYSTEMID));
    EXPECT_EQ("http://10.1.0.10", link->GetURL().ToStdString());
    EXPECT_EQ(helpers_, HelperProcesses(getpid())) << "one helper serves every scan";
}

}  // namespace
