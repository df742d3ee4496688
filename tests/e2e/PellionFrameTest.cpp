// The real main window in this process, with the real helper client, worker
// thread and KIVHelper: the helper is started from inside the desktop
// namespace, so its scans reach the emulated systems and nothing else. The
// rows, the question about a new system and the selection across a rescan
// are read from the window itself.
#include <unistd.h>
#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "E2eLab.h"
#include "E2eSystems.h"
#include "GuiTestSupport.h"
#include "KIVClient.h"
#include "Pellion_MainFrame.h"
#include "Pellion_Worker.h"
#include "Pellion_wdr.h"
#include "qxHyperlink.h"

namespace {

using Probe = PellionMainFrameProbe;

const int kScanDeadlineMs = 20000;

class PellionFrameTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string skip = E2eLab::SkipReason();
        if (!skip.empty()) GTEST_SKIP() << skip;
        std::string error;
        ASSERT_TRUE(lab_.Start(error)) << error;
        {
            // The helper is born in the namespace of the thread that starts
            // it, and the loopback port it connects to lives there too.
            netlab::NamespaceScope inside(lab_.desktop());
            ASSERT_TRUE(inside.ok());
            ASSERT_TRUE(KIV_Init());
            ASSERT_TRUE(KIV_AuthorizeAdminPrivileges()) << "KIVHelper did not connect (is it beside this test?)";
        }
        helpers_ = HelperProcesses(getpid());
        ASSERT_EQ(1u, helpers_.size());
    }

    void TearDown() override {
        if (frame_) {
            // A window whose worker is still busy would get its answer after
            // the delete: it stays, hidden, until the process ends.
            if (WaitFor("the window to be idle", [&] { return Probe::Idle(frame_); }))
                delete frame_;
            else
                frame_->Hide();
            Flush();
        }
        // Also after a failed launch, whose pipe may be open.
        KIV_Cleanup();
        if (!helpers_.empty()) {
            EXPECT_TRUE(ProcessEnded(helpers_[0])) << "KIVHelper did not end with its channel";
        }
        if (HasFailure()) printf("%s", lab_.SimLog().c_str());
    }

    // Builds the window, which starts the first scan by itself, and records
    // the progress its scans report.
    void OpenWindow() {
        frame_ = new PellionMainFrame(wxT("Quilex Pellion"));
        frame_->Bind(
            wxEVT_MENU,
            [this](wxCommandEvent& event) {
                EXPECT_TRUE(Probe::HasProgress(frame_)) << "progress " << event.GetInt() << " without its dialog";
                progress_.push_back(event.GetInt());
                event.Skip();
            },
            ID_WORKER_PROGRESS);
        frame_->Bind(
            wxEVT_MENU,
            [this](wxCommandEvent& event) {
                ++scans_;
                event.Skip();
            },
            ID_WORKER_UPDATE_COMPLETE);
    }

    void WaitForScan(int count) {
        WaitFor(
            "the scan to finish", [&] { return scans_ >= count && Probe::Idle(frame_); }, kScanDeadlineMs);
    }

    wxListCtrl* List() const { return dynamic_cast<wxListCtrl*>(wxWindow::FindWindowById(ID_SYSTEM_LIST, frame_)); }
    std::string Label(int id) const { return wxWindow::FindWindowById(id, frame_)->GetLabel().ToStdString(); }
    long SelectedRow() const { return List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

    long RowNamed(const std::string& name) const {
        for (long row = 0; row < List()->GetItemCount(); ++row)
            if (List()->GetItemText(row, 1).ToStdString() == name) return row;
        return -1;
    }

    // Every row, its five texts and its image, against the expected table.
    void ExpectRows() const {
        const auto& rows = ExpectedRows();
        ASSERT_EQ(long(rows.size()), List()->GetItemCount());
        ASSERT_EQ(rows.size(), Probe::Count(frame_));
        for (long row = 0; row < long(rows.size()); ++row) {
            const ExpectedRow& want = rows[size_t(row)];
            const std::string texts[5] = {want.status, want.name, want.id, want.firmware, want.address};
            for (int column = 0; column < 5; ++column)
                EXPECT_EQ(texts[column], List()->GetItemText(row, column).ToStdString())
                    << "row " << row << ", column " << column;
            wxListItem item;
            item.SetId(row);
            item.SetMask(wxLIST_MASK_IMAGE);
            ASSERT_TRUE(List()->GetItem(item));
            EXPECT_EQ(want.level, item.GetImage()) << "status image of row " << row << " (" << want.name << ")";
        }
    }

    E2eLab lab_;
    std::vector<pid_t> helpers_;
    PellionMainFrame* frame_ = nullptr;
    std::vector<int> progress_;
    int scans_ = 0;
};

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
    List()->SetItemState(rack, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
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
