// The real main window, driven through its event table: construction, scans
// through the worker thread (with the stand-in client), the system list and
// the new-system question.
#include <chrono>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "FakeHelperClient.h"
#include "GuiTestSupport.h"
#include "Pellion_Worker.h"
#include "Pellion_wdr.h"
#include "qxHyperlink.h"

namespace {

using Probe = PellionMainFrameProbe;

// The question's exact title and text; ExpectMessageBox compares both, so any change to the
// wording fails the two new-system tests below.
const char* const kNewSystemTitle = "New RAID system detected";
const char* const kNewSystemText =
    "A new Quilex RAID system has been detected on the local network. Do you wish to configure it now?";

// A fresh window for each test. fakeclient answers scans with no systems, sends no progress and
// accepts commands with KIV_RESULT_OK. The helpers read the list as a wxListCtrl whose item data
// is a record's index in the window's array.
class MainFrameTest : public testing::Test {
protected:
    void SetUp() override {
        fakeclient::SetScanResult({});
        fakeclient::SetProgressSteps({});
        fakeclient::SetCommandAnswer(true, KIV_RESULT_OK);
        // Read before the window exists because construction itself starts the first scan. Waiting
        // for the count to pass this value and for Probe::Idle tells a finished scan from one that
        // has not yet begun.
        const int scans = fakeclient::ScanCount();
        frame_ = new PellionMainFrame(wxT("Quilex Pellion"));
        // Read straight after construction, before any event runs, so it records the window's
        // state during the first scan. BuildsMenusColumnsAndAnEmptyDisabledStart checks it.
        disabledAtStart_ = !frame_->IsEnabled();
        ASSERT_TRUE(WaitFor("the first scan to finish",
                            [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); }));
    }

    void TearDown() override {
        // The window is deleted only once it is idle, so no scan or command from the test is still
        // running in the worker. Flush then handles what the deletion leaves pending.
        WaitFor("the window to be idle", [&] { return Probe::Idle(frame_); });
        delete frame_;
        Flush();
    }

    // A rescan from the menu, answered by the stand-in client with systems.
    void Scan(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
        fakeclient::SetScanResult(systems);
        RescanAndWait();
    }

    void RescanAndWait() {
        const int scans = fakeclient::ScanCount();
        wxCommandEvent rescan(wxEVT_MENU, ID_MENU_RESCAN);
        // Sent through the window's own handler, as the File menu item or F5 would send it.
        frame_->GetEventHandler()->ProcessEvent(rescan);
        // The result is not asserted here. A test that needs the rescan checks the list or the
        // probe afterwards.
        WaitFor("the rescan to finish", [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); });
    }

    // Null if the control at ID_SYSTEM_LIST is not a wxListCtrl. The helpers below use it without
    // checking.
    wxListCtrl* List() const { return dynamic_cast<wxListCtrl*>(wxWindow::FindWindowById(ID_SYSTEM_LIST, frame_)); }

    std::string Label(int id) const {
        return wxWindow::FindWindowById(id, frame_)->GetLabel().ToStdString();
    }

    // Texts of one column, rows in display order.
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (long row = 0; row < List()->GetItemCount(); ++row)
            texts.push_back(List()->GetItemText(row, column).ToStdString());
        return texts;
    }

    // Finds the row whose item data equals the record index, or -1 if there is none. Rows are in
    // sort order, so row and index often differ.
    long RowOf(unsigned long index) const { return List()->FindItem(-1, wxUIntPtr(index)); }

    // Only the image is requested, through the mask. The tests expect 0 for not detected, 1 for
    // OK, 2 for a warning, and 3 for an alarm or a replacement.
    int RowImage(long row) const {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        List()->GetItem(item);
        return item.GetImage();
    }

    // The tests read Probe::Selected right after this, so they rely on the window reacting to the
    // state change as it would to a click.
    void SelectRow(long row) { List()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }

    // A header click reaches the list's handler with only the column set. The window answers by
    // changing its sort key.
    void ClickHeader(int column) {
        wxListEvent click(wxEVT_LIST_COL_CLICK, ID_SYSTEM_LIST);
        click.SetEventObject(List());
        click.SetColumn(column);
        List()->GetEventHandler()->ProcessEvent(click);
    }

    // -1 when no row is selected.
    long SelectedRow() const { return List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

    PellionMainFrame* frame_ = nullptr;
    bool disabledAtStart_ = false;
    // Filled by handlers that tests bind to the window; they outlive the test body.
    std::vector<int> progressSeen_;
    bool scanCompleted_ = false;
    std::vector<std::pair<int, void*>> commandsDone_;
    KIV_COMMAND_BLOCK block_{};
    bool closeRequested_ = false;
    bool closeForced_ = false;
};

TEST_F(MainFrameTest, BuildsMenusColumnsAndAnEmptyDisabledStart) {
    // The frame is disabled while the first scan runs. By the time SetUp's wait ends it must be
    // enabled again, which the next line checks.
    EXPECT_TRUE(disabledAtStart_) << "the window must not be usable before the first scan ends";
    EXPECT_TRUE(frame_->IsEnabled());
    EXPECT_EQ("Quilex Pellion", frame_->GetTitle().ToStdString());
    ASSERT_EQ(1u, frame_->GetIcons().GetIconCount());
    EXPECT_EQ(48, frame_->GetIcons().GetIconByIndex(0).GetWidth());

    const struct {
        const char* heading;
        int width;
    } columns[] = {{"Status", 22}, {"System Name", 165}, {"System ID", 85}, {"Firmware", 80}, {"IP Address", 200}};
    ASSERT_EQ(5, List()->GetColumnCount());
    for (int c = 0; c < 5; ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        ASSERT_TRUE(List()->GetColumn(c, column));
        EXPECT_EQ(columns[c].heading, column.GetText().ToStdString()) << "column " << c;
        EXPECT_EQ(columns[c].width, List()->GetColumnWidth(c)) << "column " << c;
    }
    // Four small images, one for each lamp index that RowImage returns.
    wxImageList* images = List()->GetImageList(wxIMAGE_LIST_SMALL);
    ASSERT_NE(nullptr, images);
    EXPECT_EQ(4, images->GetImageCount());
    EXPECT_EQ(wxSize(16, 16), images->GetSize());
    EXPECT_TRUE(List()->HasFlag(wxLC_REPORT) && List()->HasFlag(wxLC_SINGLE_SEL));

    // Labels carry the mnemonic after & and the accelerator after a tab. The "\tF5" in the rescan
    // label is what binds the key that AcceleratorsReachTheirCommands presses.
    const struct {
        int id;
        const char* label;
        const char* help;
    } items[] = {
        {ID_MENU_RESCAN, "&Rescan Network\tF5", "Rescan the network for RAID storage"},
        {wxID_EXIT, "E&xit\tAlt-X", "Quit this program"},
        {ID_MENU_HELP_CONTENTS, "&Contents", "Show online help"},
        {wxID_ABOUT, "&About...\tF1", "Show about dialog"},
    };
    wxMenuBar* menus = frame_->GetMenuBar();
    ASSERT_NE(nullptr, menus);
    ASSERT_EQ(2u, menus->GetMenuCount());
    EXPECT_EQ("&File", menus->GetMenuLabel(0).ToStdString());
    EXPECT_EQ("&Help", menus->GetMenuLabel(1).ToStdString());
    for (const auto& expected : items) {
        wxMenuItem* item = menus->FindItem(expected.id);
        ASSERT_NE(nullptr, item) << expected.label;
        EXPECT_EQ(expected.label, item->GetItemLabel().ToStdString());
        EXPECT_EQ(expected.help, item->GetHelp().ToStdString());
    }

    for (int id : {ID_LABEL_SYSTEM, ID_TEXT_SYSTEM, ID_TEXT_STATUS})
        EXPECT_EQ(wxFONTWEIGHT_BOLD, wxWindow::FindWindowById(id, frame_)->GetFont().GetWeight()) << id;
    for (int id : {ID_TEXT_SYSTEM, ID_TEXT_STATUS, ID_TEXT_SYSTEMID, ID_TEXT_SECURITY}) EXPECT_EQ("", Label(id)) << id;
    // PELLION_SYSTEM_STATICTEXT is a list of ids ended by 0. Each of these controls starts
    // disabled because no system is selected yet.
    for (const int* id = PELLION_SYSTEM_STATICTEXT; *id; ++id)
        EXPECT_FALSE(wxWindow::FindWindowById(*id, frame_)->IsThisEnabled()) << *id;
    EXPECT_EQ("Log In", Label(ID_BUTTON_LOGIN));
    EXPECT_FALSE(wxWindow::FindWindowById(ID_BUTTON_LOGIN, frame_)->IsThisEnabled());
    EXPECT_FALSE(wxWindow::FindWindowById(ID_BUTTON_BEACON, frame_)->IsThisEnabled());
    // The first scan answered with no systems, so the list is empty.
    EXPECT_EQ(0, List()->GetItemCount());
}

TEST_F(MainFrameTest, EveryControlExistsAtItsId) {
    // Each id from 10000 to 10040, 41 in all, must name a window inside the frame. A gap fails
    // with that id.
    for (int id = 10000; id <= 10040; ++id) EXPECT_NE(nullptr, wxWindow::FindWindowById(id, frame_)) << id;
    EXPECT_NE(nullptr, dynamic_cast<qxHyperlink*>(wxWindow::FindWindowById(ID_HYPERLINK_URL, frame_)));
    EXPECT_EQ("Copy Host Settings", Label(ID_BUTTON_COPYHOST));
    EXPECT_EQ("Apply Changes", Label(ID_BUTTON_APPLY));
    EXPECT_EQ("Use Static IP", Label(PELLION_RADIO_STATICIP[1]));
    EXPECT_EQ("Secondary DNS", Label(PELLION_LABEL_SECONDARYDNS[0]));

    // The window starts at the size the layout asks for.
    EXPECT_EQ(frame_->GetSizer()->GetMinSize(), frame_->GetClientSize());
}

// One row of the layout: where the item sits (a window id, or the path of
// item indices from the window's own sizer), its proportion, flags and border.
struct LayoutRow {
    int id;
    // Used only when id is 0. {1, 0, 1} means item 1 of the window's sizer, then item 0 of its
    // sizer, then item 1 of that one.
    std::vector<size_t> path;
    int proportion;
    int flags;
    int border;
    int width = -1;  // initial width of a control, -1 when not fixed
};

// With a nonzero id, GetItem searches the whole sizer tree for the control's item. Otherwise it
// walks the path one index at a time. A step that lands on a control or past the end yields
// nullptr, which the caller reports with the path.
wxSizerItem* LayoutItem(wxWindow* frame, const LayoutRow& row) {
    if (row.id != 0) return frame->GetSizer()->GetItem(wxWindow::FindWindowById(row.id, frame), true);
    wxSizer* sizer = frame->GetSizer();
    wxSizerItem* item = nullptr;
    for (size_t index : row.path) {
        // The sizer is null once an earlier step found a control or nothing, so a path deeper than
        // the tree stops here.
        if (!sizer) return nullptr;
        item = sizer->GetItem(index);
        sizer = item ? item->GetSizer() : nullptr;
    }
    return item;
}

TEST_F(MainFrameTest, LayoutPlacesEveryItemAsDesigned) {
    const int kBottom = wxALIGN_CENTER_VERTICAL | wxBOTTOM;
    const int kButtons = wxALIGN_CENTER | wxLEFT | wxRIGHT | wxTOP;
    // The expected proportion, flags and border of every item. Only the first top-level box,
    // holding the list, has proportion 1. That is what sends extra height to the list in the next
    // test.
    std::vector<LayoutRow> rows = {
        {0, {0}, 1, wxEXPAND | wxALL, 5},
        {0, {1}, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5},
        {ID_SYSTEM_LIST, {}, 1, wxEXPAND, 5, 580},
        {0, {1, 0}, 0, wxEXPAND | wxALL, 5},
        {0, {1, 1}, 0, wxEXPAND | wxTOP, 5},
        {0, {1, 2}, 0, wxALIGN_CENTER, 5},
        {0, {1, 0, 0}, 1, wxEXPAND, 0},
        {0, {1, 0, 1}, 0, wxALIGN_CENTER, 5},
        {ID_LABEL_SYSTEM, {}, 0, kBottom, 5},
        {ID_TEXT_SYSTEM, {}, 0, kBottom, 5},
        {ID_LABEL_STATUS, {}, 0, kBottom, 5},
        {ID_TEXT_STATUS, {}, 0, kBottom, 5},
        {ID_LABEL_SYSTEMID, {}, 0, kBottom, 5},
        {ID_TEXT_SYSTEMID, {}, 0, kBottom, 5},
        {ID_LABEL_URL, {}, 0, wxALIGN_CENTER_VERTICAL, 5},
        {ID_HYPERLINK_URL, {}, 0, wxALIGN_CENTER_VERTICAL, 5},
        {ID_TEXT_SECURITY, {}, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, 5},
        {ID_BUTTON_LOGIN, {}, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5, 120},
        {ID_BUTTON_BEACON, {}, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5, 120},
        {0, {1, 1, 0}, 1, wxALIGN_CENTER | wxRIGHT | wxBOTTOM, 5},
        {0, {1, 1, 1}, 1, wxALIGN_CENTER | wxLEFT | wxBOTTOM, 5},
        {0, {1, 1, 0, 0}, 0, wxEXPAND, 5},
        {0, {1, 1, 1, 0}, 0, wxEXPAND | wxALL, 0},
        {ID_BUTTON_COPYHOST, {}, 0, kButtons, 5, 150},
        {ID_BUTTON_RESET, {}, 0, kButtons, 5},
        {ID_BUTTON_APPLY, {}, 0, kButtons, 5, 150},
    };
    // Both controllers' columns follow one pattern, built for each c. The path {1, 1, c, 0, 1} is
    // item 1 in the first inner sizer of controller c's box. The IP address label's border is
    // recorded as 0 for controller 0 and 5 for controller 1.
    for (size_t c = 0; c < 2; ++c) {
        rows.push_back({PELLION_LABEL_MODE[c], {}, 0, kBottom, 5});
        rows.push_back({0, {1, 1, c, 0, 1}, 0, kBottom, 5});
        rows.push_back({PELLION_RADIO_DHCP[c], {}, 0, wxBOTTOM, 5});
        rows.push_back({PELLION_RADIO_STATICIP[c], {}, 0, 0, 5});
        rows.push_back({PELLION_LABEL_IPADDRESS[c], {}, 0, kBottom, c == 0 ? 0 : 5});
        for (int label : {PELLION_LABEL_SUBNETMASK[c], PELLION_LABEL_GATEWAY[c], PELLION_LABEL_PRIMARYDNS[c],
                          PELLION_LABEL_SECONDARYDNS[c]})
            rows.push_back({label, {}, 0, kBottom, 5});
        for (int field : {PELLION_TEXT_IPADDRESS[c], PELLION_TEXT_SUBNETMASK[c], PELLION_TEXT_GATEWAY[c],
                          PELLION_TEXT_PRIMARYDNS[c], PELLION_TEXT_SECONDARYDNS[c]})
            rows.push_back({field, {}, 0, wxEXPAND | kBottom, 5, 80});
    }
    for (const LayoutRow& row : rows) {
        std::string where = row.id ? std::to_string(row.id) : "sizer at";
        for (size_t index : row.path) where += " " + std::to_string(index);
        wxSizerItem* item = LayoutItem(frame_, row);
        ASSERT_NE(nullptr, item) << where;
        EXPECT_EQ(row.proportion, item->GetProportion()) << where;
        EXPECT_EQ(row.flags, item->GetFlag()) << where;
        EXPECT_EQ(row.border, item->GetBorder()) << where;
        if (row.width > 0) {
            // A fixed width shows up as the control's minimum width, not its current width. For
            // example, 580 is the list's minimum width.
            EXPECT_EQ(row.width, item->GetWindow()->GetMinSize().GetWidth()) << where;
        }
    }

    const struct {
        std::vector<size_t> path;
        const char* label;
    } boxes[] = {{{0}, "RAID Systems:"}, {{1}, "RAID System"}, {{1, 1, 0}, "Controller 0 Net 0"},
                 {{1, 1, 1}, "Controller 1 Net 0"}};
    for (const auto& box : boxes) {
        // Each box is reached by its path and must be a vertical wxStaticBoxSizer with that label.
        auto* sizer = dynamic_cast<wxStaticBoxSizer*>(LayoutItem(frame_, {0, box.path, 0, 0, 0})->GetSizer());
        ASSERT_NE(nullptr, sizer) << box.label;
        EXPECT_EQ(box.label, sizer->GetStaticBox()->GetLabel().ToStdString());
        EXPECT_EQ(wxVERTICAL, sizer->GetOrientation()) << box.label;
    }
    // The details grid in the lower box has two columns, label and value. It has 10 pixels between
    // columns and none between rows.
    auto* details = dynamic_cast<wxFlexGridSizer*>(LayoutItem(frame_, {0, {1, 0, 0}, 0, 0, 0})->GetSizer());
    ASSERT_NE(nullptr, details);
    EXPECT_EQ(2, details->GetCols());
    EXPECT_EQ(0, details->GetVGap());
    EXPECT_EQ(10, details->GetHGap());
}

TEST_F(MainFrameTest, EachControllerHasItsOwnModeChoiceAndTheListTakesTheExtraHeight) {
    auto radio = [&](int id) { return dynamic_cast<wxRadioButton*>(wxWindow::FindWindowById(id, frame_)); };
    // Turning on controller 1's buttons must leave controller 0's choice alone, and the reverse.
    // Each controller's DHCP and Static IP buttons form a group of their own.
    radio(PELLION_RADIO_STATICIP[0])->SetValue(true);
    radio(PELLION_RADIO_DHCP[1])->SetValue(true);
    radio(PELLION_RADIO_STATICIP[1])->SetValue(true);
    EXPECT_TRUE(radio(PELLION_RADIO_STATICIP[0])->GetValue());
    EXPECT_FALSE(radio(PELLION_RADIO_DHCP[0])->GetValue());
    radio(PELLION_RADIO_DHCP[0])->SetValue(true);
    EXPECT_TRUE(radio(PELLION_RADIO_STATICIP[1])->GetValue());

    wxWindow* apply = wxWindow::FindWindowById(ID_BUTTON_APPLY, frame_);
    const int listHeight = List()->GetSize().GetHeight();
    const int applyFromBottom = frame_->GetClientSize().GetHeight() - apply->GetPosition().y;
    // The client area grows by 200 in height, and all of it is expected to go to the list. Apply
    // keeps its distance from the bottom edge. The extra 100 of width is not checked.
    frame_->SetClientSize(frame_->GetClientSize() + wxSize(100, 200));
    frame_->Layout();
    EXPECT_EQ(listHeight + 200, List()->GetSize().GetHeight());
    EXPECT_EQ(applyFromBottom, frame_->GetClientSize().GetHeight() - apply->GetPosition().y);
}

TEST_F(MainFrameTest, RowsShowTextsAndStatusImagesOfAScan) {
    SystemSpec warning;
    warning.id = 0x2002;
    warning.name = "Warn";
    warning.flags = KIV_STATUS_IP_MISMATCH;
    warning.firmware = "W 2";
    warning.address0 = {10, 0, 0, 7};
    warning.address1 = {10, 0, 0, 8};
    SystemSpec alarm;
    alarm.id = 0x3003;
    alarm.name = "Alarmed";
    alarm.flags = KIV_STATUS_ALARM;
    alarm.address0 = {10, 0, 0, 9};
    SystemSpec replacement;
    // A replacement with no name. Its row is named from the product, and its ID, firmware and
    // address cells stay empty.
    replacement.id = 0xFFF00001;
    replacement.flags = KIV_STATUS_REPLACEMENT;
    replacement.product = "Model 42";
    replacement.address0 = {10, 0, 0, 10};

    Scan({GoodSystem(0x1001, "Good", 5, "G 1"), MakeSystem(warning), MakeSystem(alarm), MakeSystem(replacement)});

    // Rows are given by record index. IDs show as eight hex digits (0x1001 gives "00001001"), and
    // two controller addresses are joined with ", ".
    const struct {
        const char* status;
        int image;
        const char* name;
        const char* id;
        const char* firmware;
        const char* address;
    } rows[] = {
        {"OK", 1, "Good", "00001001", "G 1", "10.0.0.5"},
        {"Check IP settings", 2, "Warn", "00002002", "W 2", "10.0.0.7, 10.0.0.8"},
        {"ALARM", 3, "Alarmed", "00003003", "", "10.0.0.9"},
        {"REPLACEMENT", 3, "(Replacement Model 42)", "", "", ""},
    };
    ASSERT_EQ(4, List()->GetItemCount());
    // Each record is found through RowOf because the rows are sorted by status, as the final check
    // shows.
    for (unsigned long i = 0; i < 4; ++i) {
        long row = RowOf(i);
        ASSERT_GE(row, 0) << "record " << i;
        EXPECT_EQ(rows[i].status, List()->GetItemText(row, 0).ToStdString()) << "record " << i;
        EXPECT_EQ(rows[i].image, RowImage(row)) << "record " << i;
        EXPECT_EQ(rows[i].name, List()->GetItemText(row, 1).ToStdString()) << "record " << i;
        EXPECT_EQ(rows[i].id, List()->GetItemText(row, 2).ToStdString()) << "record " << i;
        EXPECT_EQ(rows[i].firmware, List()->GetItemText(row, 3).ToStdString()) << "record " << i;
        EXPECT_EQ(rows[i].address, List()->GetItemText(row, 4).ToStdString()) << "record " << i;
    }
    // Status order: faults first, then warnings, then healthy systems.
    EXPECT_EQ((std::vector<std::string>{"(Replacement Model 42)", "Alarmed", "Warn", "Good"}), Column(1));
}

TEST_F(MainFrameTest, SystemsThatStopAnsweringStayAsPlaceholders) {
    SystemSpec known;
    known.id = 0xA;
    known.name = "Rack A";
    known.product = "Model 42";
    known.firmware = "R 7";
    known.address0 = {10, 0, 0, 20};
    SystemSpec replaced;
    replaced.id = 0xFFF00002;
    replaced.flags = KIV_STATUS_REPLACEMENT;
    replaced.address0 = {10, 0, 0, 21};
    Scan({MakeSystem(known), GoodSystem(0xB, "Rack B", 22), MakeSystem(replaced)});
    ASSERT_EQ(3u, Probe::Count(frame_));

    // Only Rack B answers. Rack A becomes a placeholder appended after it at index 1. The silent
    // replacement is dropped, which leaves 2 records.
    Scan({GoodSystem(0xB, "Rack B", 22)});
    ASSERT_EQ(2u, Probe::Count(frame_)) << "the replacement that vanished is dropped";
    const KIV_SYSTEM_INFORMATION& placeholder = Probe::Systems(frame_)[1];
    EXPECT_EQ(0xAu, placeholder.SystemID);
    EXPECT_EQ(u32(KIV_STATUS_NOT_DETECTED), placeholder.Flags);
    EXPECT_STREQ("Rack A", placeholder.SystemName);
    EXPECT_STREQ("Model 42", placeholder.ProductName);
    EXPECT_STREQ("R 7", placeholder.Firmware);
    EXPECT_STREQ("", placeholder.URL);
    // A placeholder keeps its ID, name, product and firmware, but its URL is empty and its
    // controller information is zeroed.
    const KIV_CONTROLLER_INFORMATION empty{};
    EXPECT_EQ(0, memcmp(&empty, placeholder.Controller, sizeof(empty)));

    long row = RowOf(1);
    ASSERT_GE(row, 0);
    EXPECT_EQ(0, RowImage(row));
    EXPECT_EQ("NOT DETECTED", List()->GetItemText(row, 0).ToStdString());
    EXPECT_EQ("Rack A", List()->GetItemText(row, 1).ToStdString());
    EXPECT_EQ("0000000A", List()->GetItemText(row, 2).ToStdString());
    EXPECT_EQ("", List()->GetItemText(row, 4).ToStdString());

    // A helper that fails leaves only what was known, and a usable window.
    fakeclient::SetScanFails();
    RescanAndWait();
    EXPECT_TRUE(frame_->IsEnabled());
    ASSERT_EQ(2u, Probe::Count(frame_));
    EXPECT_EQ((std::vector<std::string>{"NOT DETECTED", "NOT DETECTED"}), Column(0));
    EXPECT_EQ(0xBu, Probe::Systems(frame_)[0].SystemID);
    EXPECT_EQ(0xAu, Probe::Systems(frame_)[1].SystemID);
}

TEST_F(MainFrameTest, PasswordSurvivesRescans) {
    Scan({GoodSystem(1, "Alpha", 1), GoodSystem(2, "Bravo", 2)});
    // What a login leaves in the record.
    KIV_SYSTEM_INFORMATION& alpha = Probe::Systems(frame_)[0];
    alpha.PasswordValid = 1;
    for (int i = 0; i < 16; ++i) alpha.PasswordDigest[i] = u8(0xA0 + i);
    u8 digest[16];
    memcpy(digest, alpha.PasswordDigest, 16);

    // In the reordered scan Alpha is index 1. It must get the password back by SystemID, while
    // Bravo at index 0 gets none.
    Scan({GoodSystem(2, "Bravo", 2), GoodSystem(1, "Alpha", 1)});
    ASSERT_EQ(2u, Probe::Count(frame_));
    EXPECT_EQ(1, Probe::Systems(frame_)[1].PasswordValid);
    EXPECT_EQ(0, memcmp(digest, Probe::Systems(frame_)[1].PasswordDigest, 16));
    EXPECT_EQ(0, Probe::Systems(frame_)[0].PasswordValid);

    // Alpha is silent, so its placeholder, appended at index 1, must keep both PasswordValid and
    // the digest.
    Scan({GoodSystem(2, "Bravo", 2)});
    ASSERT_EQ(2u, Probe::Count(frame_));
    EXPECT_EQ(1, Probe::Systems(frame_)[1].PasswordValid) << "kept by the placeholder too";
    EXPECT_EQ(0, memcmp(digest, Probe::Systems(frame_)[1].PasswordDigest, 16));

    // Alpha answers alone and is index 0 again. Bravo becomes the placeholder at index 1.
    Scan({GoodSystem(1, "Alpha", 1)});
    EXPECT_EQ(1, Probe::Systems(frame_)[0].PasswordValid) << "and handed back when the system answers again";
}

TEST_F(MainFrameTest, SelectionShowsDetailsAndFollowsTheSystemAcrossRescans) {
    SystemSpec charlie;
    charlie.id = 3;
    charlie.name = "Charlie";
    charlie.product = "Model 42";
    charlie.address0 = {10, 0, 0, 3};
    Scan({GoodSystem(1, "Alpha", 1), GoodSystem(2, "Bravo", 2), MakeSystem(charlie)});

    // Probe::Selected reports the record index, which differs from the row once sorting moves
    // rows.
    SelectRow(RowOf(2));
    ASSERT_EQ(2u, Probe::Selected(frame_));
    EXPECT_EQ("Charlie", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("OK", Label(ID_TEXT_STATUS));
    // Green for OK. The ID label joins eight hex digits with the product in parentheses, and the
    // link is built from controller 0's address.
    EXPECT_EQ(wxColour(0, 128, 0), wxWindow::FindWindowById(ID_TEXT_STATUS, frame_)->GetForegroundColour());
    EXPECT_EQ("00000003 (Model 42)", Label(ID_TEXT_SYSTEMID));
    qxHyperlink* link = dynamic_cast<qxHyperlink*>(wxWindow::FindWindowById(ID_HYPERLINK_URL, frame_));
    EXPECT_EQ("http://10.0.0.3", link->GetLabel().ToStdString());
    EXPECT_EQ("http://10.0.0.3", link->GetURL().ToStdString());
    EXPECT_TRUE(wxWindow::FindWindowById(ID_BUTTON_BEACON, frame_)->IsThisEnabled());

    // Charlie now raises an alarm (sorted first) and sits elsewhere in the array.
    SystemSpec alarmed = charlie;
    alarmed.flags = KIV_STATUS_ALARM;
    // The array is now Bravo, Charlie, Alpha, so Charlie is index 1. Its alarm sorts it to row 0.
    // The selection must follow the SystemID, not the old index 2 or the old row.
    Scan({GoodSystem(2, "Bravo", 2), MakeSystem(alarmed), GoodSystem(1, "Alpha", 1)});
    ASSERT_EQ(1u, Probe::Selected(frame_));
    EXPECT_EQ(0, SelectedRow());
    EXPECT_EQ(RowOf(1), SelectedRow());
    EXPECT_EQ("Charlie", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("ALARM", Label(ID_TEXT_STATUS));
    EXPECT_EQ(wxColour(255, 0, 0), wxWindow::FindWindowById(ID_TEXT_STATUS, frame_)->GetForegroundColour());

    // Not answering any more: still selected, as a placeholder.
    Scan({GoodSystem(1, "Alpha", 1)});
    ASSERT_EQ(2u, Probe::Selected(frame_));
    EXPECT_EQ("NOT DETECTED", Label(ID_TEXT_STATUS));
    EXPECT_FALSE(wxWindow::FindWindowById(ID_BUTTON_BEACON, frame_)->IsThisEnabled());
}

TEST_F(MainFrameTest, SelectionEndsWithTheSystemItShowed) {
    SystemSpec replaced;
    replaced.id = 0xFFF00003;
    replaced.flags = KIV_STATUS_REPLACEMENT;
    replaced.product = "Model 42";
    replaced.address0 = {10, 0, 0, 30};
    Scan({GoodSystem(1, "Alpha", 1), MakeSystem(replaced)});
    SelectRow(RowOf(1));
    ASSERT_EQ(1u, Probe::Selected(frame_));
    EXPECT_EQ("(Replacement Model 42)", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("", Label(ID_TEXT_SYSTEMID));
    // A replacement shows "Action required" and turns Log In into Resolve.
    EXPECT_EQ("Action required", Label(ID_TEXT_SECURITY));
    EXPECT_EQ("Resolve", Label(ID_BUTTON_LOGIN));

    // The replacement does not answer again and is dropped; the record now at
    // its index is a different system, which must not become selected.
    Scan({GoodSystem(1, "Alpha", 1), GoodSystem(5, "Echo", 5)});
    EXPECT_EQ(Probe::Count(frame_), Probe::Selected(frame_));
    EXPECT_EQ(-1, SelectedRow());
    EXPECT_EQ("", Label(ID_TEXT_SYSTEM));
    Scan({GoodSystem(1, "Alpha", 1), GoodSystem(5, "Echo", 5)});
    EXPECT_EQ(-1, SelectedRow());
}

TEST_F(MainFrameTest, HeaderClicksSortAscendingDescendingAscending) {
    // Firmware texts where character order and number order differ: "A 12", "A 3" and "A 7".
    Scan({GoodSystem(1, "bravo", 1, "A 12"), GoodSystem(2, "Alpha", 2, "A 3"), GoodSystem(3, "charlie", 3, "A 7")});
    EXPECT_EQ((std::vector<std::string>{"Alpha", "bravo", "charlie"}), Column(1)) << "status ties break by name";

    // The key is the column number when sorting ascending. A second click on the same column sets
    // the top bit and reverses the order, and a third clears it. Firmware sorts by the number in
    // the text: A 3, A 7, A 12. A click on column 7, past the five columns, resets the key to 0,
    // the status order.
    const struct {
        int column;
        u32 key;
        std::vector<std::string> names;
    } clicks[] = {
        {1, 1, {"Alpha", "bravo", "charlie"}},
        {1, 0x80000001u, {"charlie", "bravo", "Alpha"}},
        {1, 1, {"Alpha", "bravo", "charlie"}},
        {3, 3, {"Alpha", "charlie", "bravo"}},
        {3, 0x80000003u, {"bravo", "charlie", "Alpha"}},
        {2, 2, {"bravo", "Alpha", "charlie"}},
        {7, 0, {"Alpha", "bravo", "charlie"}},
    };
    for (const auto& click : clicks) {
        ClickHeader(click.column);
        EXPECT_EQ(click.key, Probe::SortKey(frame_)) << "column " << click.column;
        EXPECT_EQ(click.names, Column(1)) << "column " << click.column;
    }

    // The key lasts: a rescan sorts by it too, placeholders keeping their firmware.
    ClickHeader(3);
    Scan({GoodSystem(4, "delta", 4, "A 1"), GoodSystem(1, "bravo", 1, "A 12")});
    EXPECT_EQ((std::vector<std::string>{"delta", "Alpha", "charlie", "bravo"}), Column(1));
}

TEST_F(MainFrameTest, NewSystemQuestionAnsweredNoKeepsTheSelection) {
    Scan({GoodSystem(1, "Alpha", 1)});
    SelectRow(0);
    ASSERT_EQ(0u, Probe::Selected(frame_));

    SystemSpec fresh;
    fresh.id = 0x77;
    fresh.product = "Model 42";
    fresh.flags = KIV_STATUS_IP_NOT_SET | KIV_STATUS_IP_MISMATCH;
    fresh.address0 = {10, 11, 12, 13};
    // wxTEST_DIALOG runs the scan and answers No to the message box. The test fails unless the box
    // has exactly this title, text and style. The new system comes first, so Alpha moves from
    // index 0 to index 1, and the selection follows it.
    wxTEST_DIALOG(Scan({MakeSystem(fresh), GoodSystem(1, "Alpha", 1)}),
                  ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_NO));
    EXPECT_EQ(1u, Probe::Selected(frame_));
    EXPECT_EQ("Alpha", Label(ID_TEXT_SYSTEM));

    // Asked again after every scan while the system keeps its factory address.
    wxTEST_DIALOG(Scan({MakeSystem(fresh), GoodSystem(1, "Alpha", 1)}),
                  ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_NO));
    EXPECT_EQ("Alpha", Label(ID_TEXT_SYSTEM));
}

TEST_F(MainFrameTest, NewSystemQuestionAnsweredYesSelectsTheNewSystem) {
    Scan({GoodSystem(1, "Alpha", 1)});
    SelectRow(0);

    SystemSpec fresh;
    fresh.id = 0x77;
    fresh.product = "Model 42";
    fresh.flags = KIV_STATUS_IP_NOT_SET | KIV_STATUS_IP_MISMATCH;
    fresh.address0 = {10, 11, 12, 13};
    // Yes selects the new system at index 1, and its row with it.
    wxTEST_DIALOG(Scan({GoodSystem(1, "Alpha", 1), MakeSystem(fresh)}),
                  ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_YES));
    EXPECT_EQ(1u, Probe::Selected(frame_));
    EXPECT_EQ(RowOf(1), SelectedRow());
    // A system without a name is labelled with its product and controller 0's address. IP NOT SET
    // is shown in olive, 128, 128, 0.
    EXPECT_EQ("Quilex Model 42 10.11.12.13", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("IP NOT SET", Label(ID_TEXT_STATUS));
    EXPECT_EQ(wxColour(128, 128, 0), wxWindow::FindWindowById(ID_TEXT_STATUS, frame_)->GetForegroundColour());
}

TEST_F(MainFrameTest, ProgressReachesTheDialogBeforeTheScanEnds) {
    // A stray progress report without a scan is ignored.
    wxCommandEvent stray(wxEVT_MENU, ID_WORKER_PROGRESS);
    stray.SetInt(40);
    frame_->GetEventHandler()->ProcessEvent(stray);
    EXPECT_TRUE(Probe::Idle(frame_));

    // Handlers bound with Bind run before the frame's event table. Skip lets the window's own
    // handling go on, so these handlers only watch.
    frame_->Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        EXPECT_FALSE(scanCompleted_) << event.GetInt();
        EXPECT_TRUE(Probe::HasProgress(frame_));
        progressSeen_.push_back(event.GetInt());
        event.Skip();
    }, ID_WORKER_PROGRESS);
    frame_->Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        scanCompleted_ = true;
        event.Skip();
    }, ID_WORKER_UPDATE_COMPLETE);

    // A full gauge is no reason to end the scan: the dialog stays non-modal
    // until the result arrives.
    for (const std::vector<int>& steps : {std::vector<int>{0, 25, 50, 75}, std::vector<int>{0, 50, 100, 100}}) {
        scanCompleted_ = false;
        progressSeen_.clear();
        fakeclient::SetProgressSteps(steps);
        Scan({GoodSystem(1, "Alpha", 1)});
        fakeclient::SetProgressSteps({});
        EXPECT_TRUE(scanCompleted_);
        EXPECT_EQ(steps, progressSeen_);
        EXPECT_TRUE(Probe::Idle(frame_));
    }
}

TEST_F(MainFrameTest, WhileAScanRunsRequestsAreRefusedAndTheProgressStaysOnTop) {
    // The request is made before the worker's answer is handled.
    fakeclient::SetScanResult({GoodSystem(1, "Alpha", 1)});
    const int scans = fakeclient::ScanCount();
    // BeginUpdate starts a scan directly. A second call while busy returns false and starts
    // nothing, which the exact count of one more scan confirms.
    ASSERT_TRUE(frame_->BeginUpdate());
    EXPECT_TRUE(Probe::Busy(frame_));
    EXPECT_FALSE(frame_->BeginUpdate());
    // Activating the window meanwhile raises the progress dialog instead.
    wxActivateEvent activate(wxEVT_ACTIVATE, true, frame_->GetId());
    EXPECT_TRUE(frame_->GetEventHandler()->ProcessEvent(activate));

    WaitFor("the scan to finish", [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); });
    EXPECT_EQ(scans + 1, fakeclient::ScanCount());
    EXPECT_EQ(1u, Probe::Count(frame_));
    wxActivateEvent later(wxEVT_ACTIVATE, true, frame_->GetId());
    EXPECT_FALSE(frame_->GetEventHandler()->ProcessEvent(later)) << "passed on when no scan runs";
}

TEST_F(MainFrameTest, AcceleratorsReachTheirCommands) {
    // Simulated keys go to the focused window, so the list gets the focus before each key.
    frame_->Raise();
    List()->SetFocus();
    WaitFor("the window to have the focus", [&] { return wxWindow::FindFocus() == List(); });

    fakeclient::SetScanResult({GoodSystem(1, "Alpha", 1)});
    const int scans = fakeclient::ScanCount();
    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_F5);
    ASSERT_TRUE(WaitFor("F5 to rescan", [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); }));
    EXPECT_EQ(1u, Probe::Count(frame_));

    List()->SetFocus();
    // ExpectMessageBox sets shown when the about box appears, which ends the wait inside the
    // block.
    bool shown = false;
    wxTEST_DIALOG(
        {
            keyboard.Char(WXK_F1);
            WaitFor("F1 to show the about box", [&] { return shown; });
        },
        ExpectMessageBox("About Quilex Pellion", "Quilex Pellion for Linux\nVersion 1.3.5", wxOK | wxICON_INFORMATION,
                         wxID_OK, &shown));

    // Alt-X asks the window to close, without a way to refuse; the request is
    // caught here so that the fixture still owns the window.
    frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        closeRequested_ = true;
        closeForced_ = !event.CanVeto();
    });
    List()->SetFocus();
    keyboard.Char('x', wxMOD_ALT);
    ASSERT_TRUE(WaitFor("Alt-X to close the window", [&] { return closeRequested_; }));
    EXPECT_TRUE(closeForced_);
}

TEST_F(MainFrameTest, AboutBoxShowsNameAndVersion) {
    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    wxTEST_DIALOG(frame_->GetEventHandler()->ProcessEvent(about),
                  ExpectMessageBox("About Quilex Pellion", "Quilex Pellion for Linux\nVersion 1.3.5",
                                   wxOK | wxICON_INFORMATION, wxID_OK));
}

TEST_F(MainFrameTest, WorkerHandsBackEveryCommandAfterHalfASecond) {
    // References to fixture members, because the handler bound on the frame captures this and
    // outlives the test body.
    std::vector<std::pair<int, void*>>& done = commandsDone_;
    frame_->Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        commandsDone_.emplace_back(event.GetInt(), event.GetClientData());
    }, ID_WORKER_COMMAND_COMPLETE);
    KIV_COMMAND_BLOCK& block = block_;
    block.Command = KIV_CMD_BEACON;
    block.Result = KIV_RESULT_NOT_SENT;

    // When the command is answered, fakeclient returns KIV_RESULT_PASSWORD and the event's int is
    // 1. When it is not, the int is 0 and the block keeps KIV_RESULT_NOT_SENT.
    const struct {
        bool answered;
        int expectedInt;
        i32 expectedResult;
    } cases[] = {{true, 1, KIV_RESULT_PASSWORD}, {false, 0, KIV_RESULT_NOT_SENT}};
    for (const auto& c : cases) {
        done.clear();
        block.Result = KIV_RESULT_NOT_SENT;
        fakeclient::SetCommandAnswer(c.answered, KIV_RESULT_PASSWORD);
        const auto start = std::chrono::steady_clock::now();
        // The worker is called directly. The block's address must come back as the event's client
        // data.
        Probe::Worker(frame_)->ExecuteCommand(&block);
        ASSERT_TRUE(WaitFor("the command to come back", [&] { return !done.empty(); }));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // 490 ms rather than 500 leaves slack for clock rounding.
        EXPECT_GE(elapsed, std::chrono::milliseconds(490));
        EXPECT_EQ(c.expectedInt, done[0].first);
        EXPECT_EQ(&block, done[0].second);
        EXPECT_EQ(c.expectedResult, block.Result);
        // Flush handles any remaining events, so a second completion for the same command would
        // show up as a second entry.
        Flush();
        EXPECT_EQ(1u, done.size());
    }
}

}  // namespace

namespace {

struct MergeCase {
    const char* name;
    std::vector<std::pair<u32, u32>> scanned;   // id, flags
    std::vector<std::pair<u32, u32>> previous;  // id, flags; each with PasswordValid set to its position + 1
    std::vector<std::pair<u32, u32>> merged;    // id, flags
    std::vector<u8> passwords;                  // PasswordValid of each merged record
};

// Only ids and flags vary. Every record gets the same name and address.
std::vector<KIV_SYSTEM_INFORMATION> Records(const std::vector<std::pair<u32, u32>>& entries) {
    std::vector<KIV_SYSTEM_INFORMATION> records;
    for (const auto& entry : entries) {
        SystemSpec spec;
        spec.id = entry.first;
        spec.flags = entry.second;
        spec.name = "n";
        spec.address0 = {10, 0, 0, 1};
        records.push_back(MakeSystem(spec));
    }
    return records;
}

TEST(MergeSystemLists, KeepsPasswordsAndAppendsPlaceholdersInPreviousOrder) {
    const u32 kNot = KIV_STATUS_NOT_DETECTED, kRep = KIV_STATUS_REPLACEMENT, kAlarm = KIV_STATUS_ALARM;
    // For example, with "vanished replacement is dropped", previous holds 9, 1 and 3 with
    // PasswordValid 1, 2 and 3. Only 1 answers, and both silent records carry the replacement
    // flag, so 1 alone remains, with PasswordValid 2.
    const MergeCase cases[] = {
        {"nothing known", {{1, 0}}, {}, {{1, 0}}, {0}},
        {"all answer again", {{2, kAlarm}, {1, 0}}, {{1, 0}, {2, 0}}, {{2, kAlarm}, {1, 0}}, {2, 1}},
        {"empty scan keeps all", {}, {{1, 0}, {2, kNot}}, {{1, kNot}, {2, kNot}}, {1, 2}},
        {"vanished replacement is dropped", {{1, 0}}, {{9, kRep}, {1, 0}, {3, kNot | kRep}}, {{1, 0}}, {2}},
        {"answering replacement stays", {{9, kRep}}, {{9, kRep}}, {{9, kRep}}, {1}},
        {"one placeholder per id, the later password wins", {}, {{5, 0}, {5, 0}}, {{5, kNot}}, {2}},
        {"first of two scanned records takes the password", {{4, 0}, {4, kAlarm}}, {{4, 0}}, {{4, 0}, {4, kAlarm}},
         {1, 0}},
    };
    for (const MergeCase& c : cases) {
        std::vector<KIV_SYSTEM_INFORMATION> scanned = Records(c.scanned);
        std::vector<KIV_SYSTEM_INFORMATION> previous = Records(c.previous);
        // PasswordValid is set to position plus 1, so each merged value shows which previous
        // record it came from, and 0 shows none.
        for (size_t i = 0; i < previous.size(); ++i) previous[i].PasswordValid = u8(i + 1);

        unsigned long count = scanned.size();
        KIV_SYSTEM_INFORMATION* list = nullptr;
        // An empty scan passes a null list with a count of 0.
        if (count) {
            list = static_cast<KIV_SYSTEM_INFORMATION*>(malloc(count * sizeof(KIV_SYSTEM_INFORMATION)));
            memcpy(list, scanned.data(), count * sizeof(KIV_SYSTEM_INFORMATION));
        }
        // The merged list and count come back through the same pointers. The list is then released
        // with free.
        PellionMainFrame::MergeSystemLists(&list, &count, previous.data(), previous.size());

        ASSERT_EQ(c.merged.size(), count) << c.name;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(c.merged[i].first, list[i].SystemID) << c.name << ", record " << i;
            EXPECT_EQ(c.merged[i].second, list[i].Flags) << c.name << ", record " << i;
            EXPECT_EQ(c.passwords[i], list[i].PasswordValid) << c.name << ", record " << i;
        }
        free(list);
    }
}

}  // namespace

namespace {

TEST(StatusIcons, FourLampsByIndexOrIdAndNothingElse) {
    for (unsigned int index = 0; index < 4; ++index) {
        // A lamp is keyed either by its index 0 to 3 or by 10048 plus that index.
        for (unsigned int key : {index, 10048 + index}) {
            wxBitmap lamp = Pellion_StatusIcons(key);
            ASSERT_TRUE(lamp.IsOk()) << key;
            EXPECT_EQ(wxSize(16, 16), lamp.GetSize()) << key;
            EXPECT_NE(nullptr, lamp.GetMask()) << key;
        }
    }
    // The corner of each lamp is background, transparent through the mask.
    wxImage image = Pellion_StatusIcons(1).ConvertToImage();
    EXPECT_TRUE(image.IsTransparent(0, 0));
    EXPECT_FALSE(image.IsTransparent(8, 8));
    // 4 and 10052 are just past each range, and 10047 is just before the second one.
    for (unsigned int key : {4u, 10047u, 10052u, 0xFFFFFFFFu}) EXPECT_FALSE(Pellion_StatusIcons(key).IsOk()) << key;
}

}  // namespace
