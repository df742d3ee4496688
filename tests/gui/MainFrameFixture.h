// SPDX-License-Identifier: MIT
// The fixture of the main window's tests: the real window under the virtual
// display, with the stand-in helper client answering its scans and commands,
// and the inputs a user would give it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/dataview.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "FakeHelperClient.h"
#include "GuiTestSupport.h"
#include "KIVHostLinks.h"
#include "Pellion_wdr.h"
#include "SystemListAccess.h"

// Outside any unnamed namespace: the tests of every file share this one type.
class MainFrameTest : public testing::Test {
protected:
    using Probe = PellionMainFrameProbe;

    void SetUp() override {
        fakeclient::SetScanResult({});
        fakeclient::SetProgressSteps({});
        fakeclient::SetCommandAnswer(true, KIV_RESULT_OK);
        fakeclient::SetCommandResults({});
        fakeclient::ClearSentBlocks();
        HostLinks() = {AddressedLink("eth0")};
        hostLinksReadable_ = true;
        Pellion_ListHostLinks = ReadHostLinks;
        const int scans = fakeclient::ScanCount();
        // Every test meets the window as on a first run.
        wxConfigBase::Get()->DeleteGroup(wxT("/Persistent_Options"));
        frame_ = new PellionMainFrame(wxT("Quilex Pellion"));
        disabledAtStart_ = !frame_->IsEnabled();
        ASSERT_TRUE(WaitFor("the first scan to finish",
                            [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); }));
    }

    void TearDown() override {
        WaitFor("the window to be idle", [&] { return Probe::Idle(frame_); });
        delete frame_;
        Flush();
        Pellion_ListHostLinks = KIV_ListHostLinks;
    }

    // The host's links as the window reads them after a scan; every test
    // starts with one addressed link, eth0 (10.1.0.1/24), that is searched.
    static std::vector<KIVHostLink>& HostLinks() {
        static std::vector<KIVHostLink> links;
        return links;
    }
    static bool ReadHostLinks(std::vector<KIVHostLink>* links) {
        *links = hostLinksReadable_ ? HostLinks() : std::vector<KIVHostLink>{};
        return hostLinksReadable_;
    }

    // An Ethernet link that is up, has a carrier and holds 10.1.0.1/24.
    static KIVHostLink AddressedLink(const char* name) {
        KIVHostLink link;
        link.name = name;
        link.mac[0] = 0x02;
        link.mac[5] = 0x01;
        link.hasMac = true;
        link.up = link.running = true;
        link.addresses.push_back({{10, 1, 0, 1}, {255, 255, 255, 0}});
        return link;
    }

    // A rescan from the menu, answered by the stand-in client with systems.
    void Scan(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
        fakeclient::SetScanResult(systems);
        RescanAndWait();
    }

    void RescanAndWait() {
        const int scans = fakeclient::ScanCount();
        wxCommandEvent rescan(wxEVT_MENU, ID_MENU_RESCAN);
        frame_->GetEventHandler()->ProcessEvent(rescan);
        WaitFor("the rescan to finish", [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); });
    }

    wxDataViewCtrl* List() const {
        return dynamic_cast<wxDataViewCtrl*>(wxWindow::FindWindowById(ID_SYSTEM_LIST, frame_));
    }
    long ItemCount() const { return listaccess::Count(List()); }
    std::string ItemText(long row, int column) const { return listaccess::Text(List(), row, column); }

    std::string Label(int id) const { return wxWindow::FindWindowById(id, frame_)->GetLabel().ToStdString(); }

    // Texts of one column, rows in display order.
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (long row = 0; row < ItemCount(); ++row) texts.push_back(ItemText(row, column));
        return texts;
    }

    long RowOf(unsigned long index) const { return listaccess::RowOf(List(), index); }

    int RowImage(long row) const { return listaccess::Lamp(List(), row); }

    void SelectRow(long row) { listaccess::Select(List(), row); }

    // Selects the row of a record as a click would; a record without a row
    // fails instead.
    void SelectRecord(unsigned long index) {
        const long row = RowOf(index);
        if (row < 0) {
            ADD_FAILURE() << "record " << index << " has no row";
            return;
        }
        SelectRow(row);
    }

    // A rescan with these systems, the first of them then selected.
    void Show(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
        Scan(systems);
        SelectRecord(0);
        ASSERT_EQ(0u, Probe::Selected(frame_));
    }

    void ClickHeader(int column) { listaccess::ClickHeader(List(), column); }

    long SelectedRow() const { return listaccess::SelectedRow(List()); }

    // The control at an id, of the type a test expects; a missing one, or
    // one of another type, fails the test before it is used.
    template <class T>
    T* Control(int id) const {
        return ControlOf<T>(frame_, id);
    }

    std::string FieldText(int id) const { return Control<wxTextCtrl>(id)->GetValue().ToStdString(); }

    // The control's own state: a disabled window leaves its children enabled.
    bool Enabled(int id) const { return Control<wxWindow>(id)->IsThisEnabled(); }

    wxColour Colour(int id) const { return Control<wxWindow>(id)->GetForegroundColour(); }

    // The inputs below reach the window as a user's would, through the
    // control's own handler and up to the window's event table. Like any
    // handler call they do not ask whether the control is enabled: a test
    // that means a person's click checks that first.

    // Turns a radio button on; the rest of its group goes off.
    void ChooseRadio(int id) {
        wxRadioButton* radio = Control<wxRadioButton>(id);
        radio->SetValue(true);
        wxCommandEvent click(wxEVT_RADIOBUTTON, id);
        click.SetEventObject(radio);
        click.SetInt(1);
        radio->GetEventHandler()->ProcessEvent(click);
    }

    // Replaces a field's text, which raises one text event.
    void Type(int id, const std::string& text) { Control<wxTextCtrl>(id)->SetValue(text); }

    void Click(int id) {
        wxButton* button = Control<wxButton>(id);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    // Waits until the stand-in client has been sent `total` commands since
    // the program started (fakeclient::CommandCount) and the window is idle,
    // its last command handled; a command answered with a password request
    // and sent again counts twice.
    bool WaitForCommands(int total, const char* what = "the command to come back") {
        return WaitFor(what, [&] { return fakeclient::CommandCount() >= total && Probe::Idle(frame_); });
    }

    // Does what should send commands (a click, most often) and waits until
    // they have come back. Inside wxTEST_DIALOG it also answers the dialogs
    // that their results bring up.
    bool RunCommands(const std::function<void()>& action, int commands = 1) {
        const int total = fakeclient::CommandCount() + commands;
        action();
        return WaitForCommands(total);
    }

    PellionMainFrame* frame_ = nullptr;
    bool disabledAtStart_ = false;
    // Filled by handlers that tests bind to the window; they outlive the test body.
    std::vector<int> progressSeen_;
    bool scanCompleted_ = false;
    std::vector<std::pair<int, void*>> commandsDone_;
    KIV_COMMAND_BLOCK block_{};
    bool closeRequested_ = false;
    bool closeForced_ = false;
    static inline bool hostLinksReadable_ = true;
};
