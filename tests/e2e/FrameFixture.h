// SPDX-License-Identifier: MIT
// The fixture of the in-process end-to-end tests: the real main window in
// this process, with the real helper client, worker thread and KIVHelper.
// The helper is started from inside the desktop namespace, so its scans and
// commands reach the emulated systems and nothing else.
#pragma once

#include <unistd.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "E2eLab.h"
#include "E2eSystems.h"
#include "GuiTestSupport.h"
#include "KIVClient.h"
#include "Pellion_MainFrame.h"
#include "Pellion_Worker.h"
#include "Pellion_wdr.h"
#include "SystemListAccess.h"

// Outside any unnamed namespace: the tests of every file share this one type.
class E2eFrameFixture : public testing::Test {
protected:
    using Probe = PellionMainFrameProbe;

    static constexpr int kScanDeadlineMs = 20000;

    void SetUp() override {
        const std::string skip = E2eLab::SkipReason();
        if (!skip.empty()) GTEST_SKIP() << skip;
        std::string error;
        ASSERT_TRUE(lab_.Start(error, systemsJson_)) << error;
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
        // Ended and reaped: not even a zombie of it is left.
        EXPECT_EQ(std::vector<pid_t>{}, HelperProcesses(getpid(), true)) << "a KIVHelper is left behind";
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
                scanCounts_.push_back(event.GetInt());
                event.Skip();
            },
            ID_WORKER_UPDATE_COMPLETE);
        frame_->Bind(
            wxEVT_MENU,
            [this](wxCommandEvent& event) {
                answered_.push_back(event.GetInt());
                event.Skip();
            },
            ID_WORKER_COMMAND_COMPLETE);
    }

    void WaitForScan(int count) {
        WaitFor(
            "the scan to finish", [&] { return scans_ >= count && Probe::Idle(frame_); }, kScanDeadlineMs);
    }

    wxDataViewCtrl* List() const {
        return dynamic_cast<wxDataViewCtrl*>(wxWindow::FindWindowById(ID_SYSTEM_LIST, frame_));
    }
    long ItemCount() const { return listaccess::Count(List()); }
    std::string ItemText(long row, int column) const { return listaccess::Text(List(), row, column); }
    std::string Label(int id) const { return wxWindow::FindWindowById(id, frame_)->GetLabel().ToStdString(); }
    long SelectedRow() const { return listaccess::SelectedRow(List()); }

    long RowNamed(const std::string& name) const {
        for (long row = 0; row < ItemCount(); ++row)
            if (ItemText(row, 1) == name) return row;
        return -1;
    }

    std::string RowText(const std::string& name, int column) const {
        const long row = RowNamed(name);
        return row < 0 ? "(no row " + name + ")" : ItemText(row, column);
    }

    // Selects a system's row as a click would, and checks that the details
    // show it.
    void Select(const std::string& name) {
        const long row = RowNamed(name);
        ASSERT_GE(row, 0) << "no row for " << name;
        listaccess::Select(List(), row);
        ASSERT_EQ(name, Label(ID_TEXT_SYSTEM));
    }

    template <class T>
    T* Control(int id) const {
        return ControlOf<T>(frame_, id);
    }

    // A user's inputs: typing replaces a field's text (one text event);
    // pressing a button goes through the control's own handler up to the
    // window. Each first checks that a person could reach the control at all.
    void Type(int id, const std::string& text) {
        wxTextCtrl* field = Control<wxTextCtrl>(id);
        ASSERT_TRUE(field->IsEnabled()) << "field " << id << " cannot be typed into";
        field->SetValue(wxString::FromUTF8(text));
    }

    void Press(int id) {
        wxButton* button = Control<wxButton>(id);
        ASSERT_TRUE(button->IsEnabled()) << "\"" << button->GetLabel().ToStdString() << "\" cannot be pressed";
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    // Every row, its five texts and its image, against the expected table.
    void ExpectRows() const {
        const auto& rows = ExpectedRows();
        ASSERT_EQ(long(rows.size()), ItemCount());
        ASSERT_EQ(rows.size(), Probe::Count(frame_));
        for (long row = 0; row < long(rows.size()); ++row) {
            const ExpectedRow& want = rows[size_t(row)];
            const std::string texts[5] = {want.status, want.name, want.id, want.firmware, want.address};
            for (int column = 0; column < 5; ++column)
                EXPECT_EQ(texts[column], ItemText(row, column)) << "row " << row << ", column " << column;
            EXPECT_EQ(want.level, listaccess::Lamp(List(), row))
                << "status image of row " << row << " (" << want.name << ")";
        }
    }

    // The emulated systems: those of E2eSystems.h unless a test sets others.
    const char* systemsJson_ = nullptr;
    E2eLab lab_;
    std::vector<pid_t> helpers_;
    PellionMainFrame* frame_ = nullptr;
    std::vector<int> progress_;
    int scans_ = 0;
    // Per finished scan, the number of records it delivered.
    std::vector<int> scanCounts_;
    // Per finished command, 1 when the helper's answer arrived whole, else 0.
    std::vector<int> answered_;
};
