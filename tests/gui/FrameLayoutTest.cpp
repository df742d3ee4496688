// SPDX-License-Identifier: MIT
// The main window as built: title, icon, menus, list columns, every control
// at its id, the sizer tree, the radio groups of the two controllers, and the
// status lamps.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>

#include "MainFrameFixture.h"
#include "PellionGtk.h"
#include "Pellion_wdr.h"
#include "qxHyperlink.h"

namespace {

// disabledAtStart_ is recorded by the fixture before the first scan ends, while the frame must be
// enabled again by the time the test body runs.
TEST_F(MainFrameTest, BuildsMenusColumnsAndAnEmptyDisabledStart) {
    EXPECT_TRUE(disabledAtStart_) << "the window must not be usable before the first scan ends";
    EXPECT_TRUE(frame_->IsEnabled());
    EXPECT_EQ("Quilex Pellion", frame_->GetTitle().ToStdString());
    // Exactly one icon, 48 pixels wide.
    ASSERT_EQ(1u, frame_->GetIcons().GetIconCount());
    EXPECT_EQ(48, frame_->GetIcons().GetIconByIndex(0).GetWidth());

    // Each column's heading and the smallest width it may have.
    const struct {
        const char* heading;
        int width;
    } columns[] = {{"Status", 22}, {"System Name", 165}, {"System ID", 85}, {"Firmware", 80}, {"IP Address", 200}};
    ASSERT_EQ(5u, List()->GetColumnCount());
    for (unsigned c = 0; c < 5; ++c) {
        const wxDataViewColumn* column = List()->GetColumn(c);
        EXPECT_EQ(columns[c].heading, column->GetTitle().ToStdString()) << "column " << c;
        // The width it is given, or what its title needs in the font of the
        // day (LargeFontTest); GTK hands the last column what is left of the
        // list's width besides.
        if (c == 0) {
            // Only the lamp column's width must match exactly; the other columns may only be
            // wider.
            EXPECT_EQ(columns[c].width, column->GetWidth()) << "the lamp's column";
        }
        EXPECT_GE(column->GetWidth(), columns[c].width) << "column " << c;
        // The view position and the model column coincide for every column.
        EXPECT_EQ(c, column->GetModelColumn()) << "column " << c;
        EXPECT_TRUE(column->IsSortable()) << "column " << c;
    }
    // The order the list starts in, shown on its header.
    EXPECT_EQ(List()->GetColumn(0), List()->GetSortingColumn());
    // The list starts sorted on the lamp column, ascending.
    EXPECT_TRUE(List()->GetColumn(0)->IsSortOrderAscending());
    EXPECT_FALSE(List()->HasFlag(wxDV_MULTIPLE)) << "one system at a time";
    EXPECT_EQ("RAID Systems", Pellion_GetAccessibleName(List()).ToStdString());

    // Each label includes its accelerator after the tab; FindItem searches both menus, so an item
    // is found whichever menu holds it.
    const struct {
        int id;
        const char* label;
        const char* help;
    } items[] = {
        {ID_MENU_RESCAN, "&Rescan Network\tF5", "Rescan the network for RAID storage"},
        {ID_MENU_EXPORT, "&Export List...\tCtrl-E", "Save the list of systems as CSV or JSON"},
        {wxID_EXIT, "E&xit\tAlt-X", "Quit this program"},
        {ID_MENU_HELP_CONTENTS, "&Contents", "Show online help"},
        {wxID_ABOUT, "&About...\tF1", "Show about dialog"},
    };
    wxMenuBar* menus = frame_->GetMenuBar();
    ASSERT_NE(nullptr, menus);
    // Exactly two menus, File and then Help.
    ASSERT_EQ(2u, menus->GetMenuCount());
    EXPECT_EQ("&File", menus->GetMenuLabel(0).ToStdString());
    EXPECT_EQ("&Help", menus->GetMenuLabel(1).ToStdString());
    for (const auto& expected : items) {
        wxMenuItem* item = menus->FindItem(expected.id);
        ASSERT_NE(nullptr, item) << expected.label;
        EXPECT_EQ(expected.label, item->GetItemLabel().ToStdString());
        EXPECT_EQ(expected.help, item->GetHelp().ToStdString());
    }

    // The system label, name and status are bold.
    for (int id : {ID_LABEL_SYSTEM, ID_TEXT_SYSTEM, ID_TEXT_STATUS})
        EXPECT_EQ(wxFONTWEIGHT_BOLD, wxWindow::FindWindowById(id, frame_)->GetFont().GetWeight()) << id;
    for (int id : {ID_TEXT_SYSTEM, ID_TEXT_STATUS, ID_TEXT_SYSTEMID, ID_TEXT_SECURITY}) EXPECT_EQ("", Label(id)) << id;
    // PELLION_SYSTEM_STATICTEXT is a zero-terminated id list, so the loop stops at the 0.
    // IsThisEnabled reads each control's own state, not one inherited from a disabled parent.
    for (const int* id = PELLION_SYSTEM_STATICTEXT; *id; ++id)
        EXPECT_FALSE(wxWindow::FindWindowById(*id, frame_)->IsThisEnabled()) << *id;
    EXPECT_EQ("Log In", Label(ID_BUTTON_LOGIN));
    EXPECT_FALSE(wxWindow::FindWindowById(ID_BUTTON_LOGIN, frame_)->IsThisEnabled());
    EXPECT_FALSE(wxWindow::FindWindowById(ID_BUTTON_BEACON, frame_)->IsThisEnabled());
    // No rows before any scan.
    EXPECT_EQ(0, ItemCount());
}

TEST_F(MainFrameTest, EveryControlExistsAtItsId) {
    // All 41 ids from 10000 to 10040 inclusive must resolve to a window inside the frame.
    for (int id = 10000; id <= 10040; ++id) EXPECT_NE(nullptr, wxWindow::FindWindowById(id, frame_)) << id;
    // The URL control must be a qxHyperlink, not a plain wx link.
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
    // When nonzero, the item is found by this window id and path is ignored.
    int id;
    std::vector<size_t> path;
    int proportion;
    int flags;
    int border;
    int width = -1;  // initial width of a control, -1 when not fixed
};

// With an id, the window's item is searched for through every nested sizer. Otherwise the path is
// walked: each index picks an item of the current sizer, and the next index descends into that
// item's sizer. Path {1, 0, 1} picks item 1 of the top sizer, item 0 of that, then item 1 of that.
// The walk yields null when an index is out of range or leads to a window or spacer before the
// path ends; an empty path with id 0 also yields null.
wxSizerItem* LayoutItem(wxWindow* frame, const LayoutRow& row) {
    if (row.id != 0) return frame->GetSizer()->GetItem(wxWindow::FindWindowById(row.id, frame), true);
    wxSizer* sizer = frame->GetSizer();
    wxSizerItem* item = nullptr;
    for (size_t index : row.path) {
        if (!sizer) return nullptr;
        item = sizer->GetItem(index);
        sizer = item ? item->GetSizer() : nullptr;
    }
    return item;
}

TEST_F(MainFrameTest, LayoutPlacesEveryItemAsDesigned) {
    // Flag sets shared by many rows: kBottom for labels and fields, kButtons for the three buttons
    // under the controllers.
    const int kBottom = wxALIGN_CENTER_VERTICAL | wxBOTTOM;
    const int kButtons = wxALIGN_CENTER | wxLEFT | wxRIGHT | wxTOP;
    // The top sizer holds two items, the systems box at {0} and the details box at {1}. Inside
    // {1}, {1, 0} holds the details grid and lamp, {1, 1} the two controller boxes, and {1, 2} the
    // button row.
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
    // The same rows for controller 0 and 1, with {1, 1, c, 0, 1} the sizer holding the mode
    // radios. Only the IP address label differs: its border is 0 for controller 0 and 5 for
    // controller 1.
    for (size_t c = 0; c < 2; ++c) {
        rows.push_back({PELLION_LABEL_MODE[c], {}, 0, kBottom, 5});
        rows.push_back({0, {1, 1, c, 0, 1}, 0, kBottom, 5});
        rows.push_back({PELLION_RADIO_DHCP[c], {}, 0, wxBOTTOM, 5});
        rows.push_back({PELLION_RADIO_STATICIP[c], {}, 0, 0, 5});
        rows.push_back({PELLION_LABEL_IPADDRESS[c], {}, 0, kBottom, c == 0 ? 0 : 5});
        for (int label : {PELLION_LABEL_SUBNETMASK[c], PELLION_LABEL_GATEWAY[c], PELLION_LABEL_PRIMARYDNS[c],
                          PELLION_LABEL_SECONDARYDNS[c]})
            rows.push_back({label, {}, 0, kBottom, 5});
        // Fields stretch on top of kBottom and ask for at least 80 pixels.
        for (int field : {PELLION_TEXT_IPADDRESS[c], PELLION_TEXT_SUBNETMASK[c], PELLION_TEXT_GATEWAY[c],
                          PELLION_TEXT_PRIMARYDNS[c], PELLION_TEXT_SECONDARYDNS[c]})
            rows.push_back({field, {}, 0, wxEXPAND | kBottom, 5, 80});
    }
    // where names the failing row in messages, as the id or as "sizer at 1 1 0".
    for (const LayoutRow& row : rows) {
        std::string where = row.id ? std::to_string(row.id) : "sizer at";
        for (size_t index : row.path) where += " " + std::to_string(index);
        wxSizerItem* item = LayoutItem(frame_, row);
        ASSERT_NE(nullptr, item) << where;
        EXPECT_EQ(row.proportion, item->GetProportion()) << where;
        EXPECT_EQ(row.flags, item->GetFlag()) << where;
        EXPECT_EQ(row.border, item->GetBorder()) << where;
        // Only rows that set a width are checked, and against the window's minimum size, since a
        // larger font may widen it.
        if (row.width > 0) {
            // The width given, or more where the text needs it (LargeFontTest).
            EXPECT_GE(item->GetWindow()->GetMinSize().GetWidth(), row.width) << where;
        }
    }

    // The four static boxes, found by path, and their labels; each must be a vertical
    // wxStaticBoxSizer.
    const struct {
        std::vector<size_t> path;
        const char* label;
    } boxes[] = {{{0}, "RAID Systems:"},
                 {{1}, "RAID System"},
                 {{1, 1, 0}, "Controller 0 Net 0"},
                 {{1, 1, 1}, "Controller 1 Net 0"}};
    for (const auto& box : boxes) {
        // The row is built with id 0 so LayoutItem follows the path; an item holding a window has
        // no sizer, so the cast gives null and the assertion stops the test.
        auto* sizer = dynamic_cast<wxStaticBoxSizer*>(LayoutItem(frame_, {0, box.path, 0, 0, 0})->GetSizer());
        ASSERT_NE(nullptr, sizer) << box.label;
        EXPECT_EQ(box.label, sizer->GetStaticBox()->GetLabel().ToStdString());
        EXPECT_EQ(wxVERTICAL, sizer->GetOrientation()) << box.label;
    }
    // The details grid has two columns, 10 pixels between columns and none between rows.
    auto* details = dynamic_cast<wxFlexGridSizer*>(LayoutItem(frame_, {0, {1, 0, 0}, 0, 0, 0})->GetSizer());
    ASSERT_NE(nullptr, details);
    EXPECT_EQ(2, details->GetCols());
    EXPECT_EQ(0, details->GetVGap());
    EXPECT_EQ(10, details->GetHGap());
}

// Each controller's DHCP and static radios form their own group. Choosing static on 0 and then on
// 1 must leave 0 on static, and choosing DHCP on 0 must leave 1 on static, which fails if all four
// share one group.
TEST_F(MainFrameTest, EachControllerHasItsOwnModeChoiceAndTheListTakesTheExtraHeight) {
    auto radio = [&](int id) { return dynamic_cast<wxRadioButton*>(wxWindow::FindWindowById(id, frame_)); };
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
    // The window grows by 100 by 200 pixels; the list is the only item that stretches vertically,
    // so it must take all 200 extra pixels while Apply keeps its distance from the bottom.
    frame_->SetClientSize(frame_->GetClientSize() + wxSize(100, 200));
    frame_->Layout();
    EXPECT_EQ(listHeight + 200, List()->GetSize().GetHeight());
    EXPECT_EQ(applyFromBottom, frame_->GetClientSize().GetHeight() - apply->GetPosition().y);
}

// The fixture's inputs must arrive where a user's would, or the tests that
// use them would pass over handlers that the window never reaches.
TEST_F(MainFrameTest, FixtureInputsReachTheWindowFromTheirControls) {
    using Arrival = std::tuple<wxEventType, int, bool>;  // type, id, sent by the control itself
    // Owned by the handlers, which stay bound as long as the window lives.
    auto arrivals = std::make_shared<std::vector<Arrival>>();
    // Command events travel up to the frame, so one handler per type there sees every input.
    // fromControl holds when the event object is the window registered under the event's id, so an
    // event sent in the frame's name would show as false. Skip lets the window's own handlers
    // still run.
    for (const auto& type : {wxEVT_RADIOBUTTON, wxEVT_TEXT, wxEVT_BUTTON}) {
        frame_->Bind(type, [arrivals, frame = frame_](wxCommandEvent& event) {
            const bool fromControl = event.GetEventObject() == wxWindow::FindWindowById(event.GetId(), frame);
            arrivals->emplace_back(event.GetEventType(), event.GetId(), fromControl);
            event.Skip();
        });
    }

    // A radio choice, a typed text and a click, each through the fixture helpers.
    ChooseRadio(PELLION_RADIO_STATICIP[1]);
    EXPECT_TRUE(Control<wxRadioButton>(PELLION_RADIO_STATICIP[1])->GetValue());
    EXPECT_FALSE(Control<wxRadioButton>(PELLION_RADIO_DHCP[1])->GetValue());
    Type(PELLION_TEXT_GATEWAY[0], "10.0.0.254");
    EXPECT_EQ("10.0.0.254", FieldText(PELLION_TEXT_GATEWAY[0]));
    Click(ID_BUTTON_RESET);
    Flush();

    const std::vector<Arrival> expected = {
        Arrival{wxEVT_RADIOBUTTON, PELLION_RADIO_STATICIP[1], true},
        Arrival{wxEVT_TEXT, PELLION_TEXT_GATEWAY[0], true},
        Arrival{wxEVT_BUTTON, ID_BUTTON_RESET, true},
    };
    // Comparing whole vectors also catches a second event for one input and events out of order.
    EXPECT_EQ(expected, *arrivals) << "each input once, in order";
}

// Each lamp is reachable both by index 0 to 3 and by id 10048 to 10051, 10048 plus the index, and
// is a 16 by 16 bitmap with a mask.
TEST(StatusIcons, FourLampsByIndexOrIdAndNothingElse) {
    for (unsigned int index = 0; index < 4; ++index) {
        for (unsigned int key : {index, 10048 + index}) {
            wxBitmap lamp = Pellion_StatusIcons(key);
            ASSERT_TRUE(lamp.IsOk()) << key;
            EXPECT_EQ(wxSize(16, 16), lamp.GetSize()) << key;
            EXPECT_NE(nullptr, lamp.GetMask()) << key;
        }
    }
    // The corner of each lamp is background, transparent through the mask.
    wxImage image = Pellion_StatusIcons(1).ConvertToImage();
    // Corner pixel (0, 0) is masked out, while centre pixel (8, 8) of the 16 by 16 lamp is drawn.
    EXPECT_TRUE(image.IsTransparent(0, 0));
    EXPECT_FALSE(image.IsTransparent(8, 8));
    // Keys just outside both ranges, 4, 10047 and 10052, and the largest unsigned value give an
    // invalid bitmap.
    for (unsigned int key : {4u, 10047u, 10052u, 0xFFFFFFFFu}) EXPECT_FALSE(Pellion_StatusIcons(key).IsOk()) << key;
}

}  // namespace
