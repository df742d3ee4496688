// SPDX-License-Identifier: MIT
// The system list of the main window: rows and their status images after a
// scan, systems that stop answering, passwords kept across rescans, the
// selection and its details, sorting by column, the question about a new
// system, and the merging of a scan into what was known.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/uiaction.h>

#include "MainFrameFixture.h"
#include "Pellion_wdr.h"
#include "qxHyperlink.h"

namespace {

// The title and text the new-system message box must show; ExpectMessageBox compares them exactly,
// so any change to the frame's wording has to be repeated here.
const char* const kNewSystemTitle = "New RAID system detected";
const char* const kNewSystemText =
    "A new Quilex RAID system has been detected on the local network. Do you wish to configure it now?";

// One record of each kind: OK, a warning, an alarm and a replacement. Each record is found through
// RowOf, because the list sorts its rows and row numbers differ from array positions.
TEST_F(MainFrameTest, RowsShowTextsAndStatusImagesOfAScan) {
    SystemSpec replacement;
    // An id at or above KIV_TEMPORARY_ID_BASE together with the replacement flag is expected to
    // give an empty id column and a name built from the product, "(Replacement Model 42)".
    replacement.id = KIV_TEMPORARY_ID_BASE + 1;
    replacement.flags = KIV_STATUS_REPLACEMENT;
    replacement.product = "Model 42";
    replacement.address0 = {10, 0, 0, 10};

    Scan({GoodSystem(0x1001, "Good", 5, "G 1"), WarnedSystem(), AlarmedSystem(), MakeSystem(replacement)});

    // Expected texts per record, in the order of the scanned array and not of the rows. Images 1,
    // 2 and 3 stand for good, warning and fault; an alarm and a replacement share image 3.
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
    ASSERT_EQ(4, ItemCount());
    // RowOf yields a negative row when a record is not shown, and the assertion stops there before
    // that value is used as a row index.
    for (unsigned long i = 0; i < 4; ++i) {
        long row = RowOf(i);
        ASSERT_GE(row, 0) << "record " << i;
        EXPECT_EQ(rows[i].status, ItemText(row, 0)) << "record " << i;
        EXPECT_EQ(rows[i].image, RowImage(row)) << "record " << i;
        EXPECT_EQ(rows[i].name, ItemText(row, 1)) << "record " << i;
        EXPECT_EQ(rows[i].id, ItemText(row, 2)) << "record " << i;
        EXPECT_EQ(rows[i].firmware, ItemText(row, 3)) << "record " << i;
        EXPECT_EQ(rows[i].address, ItemText(row, 4)) << "record " << i;
    }
    // Status order: faults first, then warnings, then healthy systems.
    EXPECT_EQ((std::vector<std::string>{"(Replacement Model 42)", "Alarmed", "Warn", "Good"}), Column(1));
}

// A record that stops answering becomes a placeholder after the answering records. A replacement
// that stops answering is removed instead.
TEST_F(MainFrameTest, SystemsThatStopAnsweringStayAsPlaceholders) {
    SystemSpec known;
    known.id = 0xA;
    known.name = "Rack A";
    known.product = "Model 42";
    known.firmware = "R 7";
    known.address0 = {10, 0, 0, 20};
    SystemSpec replaced;
    replaced.id = KIV_TEMPORARY_ID_BASE + 2;
    replaced.flags = KIV_STATUS_REPLACEMENT;
    replaced.address0 = {10, 0, 0, 21};
    Scan({MakeSystem(known), GoodSystem(0xB, "Rack B", 22), MakeSystem(replaced)});
    ASSERT_EQ(3u, Probe::Count(frame_));

    // Only B answers here, so A becomes the placeholder at index 1, behind B at index 0, and the
    // replacement is gone.
    Scan({GoodSystem(0xB, "Rack B", 22)});
    ASSERT_EQ(2u, Probe::Count(frame_)) << "the replacement that vanished is dropped";
    const KIV_SYSTEM_INFORMATION& placeholder = Probe::Systems(frame_)[1];
    EXPECT_EQ(0xAu, placeholder.SystemID);
    // The flags are replaced as a whole by KIV_STATUS_NOT_DETECTED, while the name, product and
    // firmware are kept.
    EXPECT_EQ(u32(KIV_STATUS_NOT_DETECTED), placeholder.Flags);
    EXPECT_STREQ("Rack A", placeholder.SystemName);
    EXPECT_STREQ("Model 42", placeholder.ProductName);
    EXPECT_STREQ("R 7", placeholder.Firmware);
    EXPECT_STREQ("", placeholder.URL);
    const KIV_CONTROLLER_INFORMATION empty{};
    // placeholder.Controller decays to its first element and sizeof(empty) covers one controller,
    // so only the first controller is checked to be all zero.
    EXPECT_EQ(0, memcmp(&empty, placeholder.Controller, sizeof(empty)));

    long row = RowOf(1);
    ASSERT_GE(row, 0);
    // Image 0 and an empty address column mark a placeholder.
    EXPECT_EQ(0, RowImage(row));
    EXPECT_EQ("NOT DETECTED", ItemText(row, 0));
    EXPECT_EQ("Rack A", ItemText(row, 1));
    EXPECT_EQ("0000000A", ItemText(row, 2));
    EXPECT_EQ("", ItemText(row, 4));

    // A helper that fails leaves only what was known, and a usable window.
    fakeclient::SetScanFails();
    // With the fake helper failing, the scan yields no records. The expectations below require the
    // window to be enabled again and both known systems to turn into placeholders in their
    // previous order, B at 0 and A at 1.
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
    // The record in the frame is written directly, as a login would leave it.
    alpha.PasswordValid = 1;
    for (int i = 0; i < 16; ++i) alpha.PasswordDigest[i] = u8(0xA0 + i);
    u8 digest[16];
    // The digest is copied because after the next scan index 0 holds Bravo, not Alpha.
    memcpy(digest, alpha.PasswordDigest, 16);

    // With the order reversed, the password must follow the system id to index 1, and Bravo at
    // index 0 must not get it.
    Scan({GoodSystem(2, "Bravo", 2), GoodSystem(1, "Alpha", 1)});
    ASSERT_EQ(2u, Probe::Count(frame_));
    EXPECT_EQ(1, Probe::Systems(frame_)[1].PasswordValid);
    EXPECT_EQ(0, memcmp(digest, Probe::Systems(frame_)[1].PasswordDigest, 16));
    EXPECT_EQ(0, Probe::Systems(frame_)[0].PasswordValid);

    // Alpha is absent, so it is appended as a placeholder at index 1, still carrying the password.
    Scan({GoodSystem(2, "Bravo", 2)});
    ASSERT_EQ(2u, Probe::Count(frame_));
    EXPECT_EQ(1, Probe::Systems(frame_)[1].PasswordValid) << "kept by the placeholder too";
    EXPECT_EQ(0, memcmp(digest, Probe::Systems(frame_)[1].PasswordDigest, 16));

    // Alpha answers again at index 0, and the password moves from its placeholder back onto the
    // scanned record.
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

    // SelectRow takes a list row, while Probe::Selected reports an index into the system array.
    // Charlie's record is index 2.
    SelectRow(RowOf(2));
    ASSERT_EQ(2u, Probe::Selected(frame_));
    EXPECT_EQ("Charlie", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("OK", Label(ID_TEXT_STATUS));
    // OK is drawn in dark green (0, 128, 0).
    EXPECT_EQ(wxColour(0, 128, 0), wxWindow::FindWindowById(ID_TEXT_STATUS, frame_)->GetForegroundColour());
    // Eight hex digits of the id, then the product in parentheses.
    EXPECT_EQ("00000003 (Model 42)", Label(ID_TEXT_SYSTEMID));
    qxHyperlink* link = dynamic_cast<qxHyperlink*>(wxWindow::FindWindowById(ID_HYPERLINK_URL, frame_));
    EXPECT_EQ("http://10.0.0.3", link->GetLabel().ToStdString());
    EXPECT_EQ("http://10.0.0.3", link->GetURL().ToStdString());
    EXPECT_TRUE(wxWindow::FindWindowById(ID_BUTTON_BEACON, frame_)->IsThisEnabled());

    // Charlie now raises an alarm (sorted first) and sits elsewhere in the array.
    SystemSpec alarmed = charlie;
    alarmed.flags = KIV_STATUS_ALARM;
    // Charlie now sits at array index 1, and the alarm sorts it to row 0. The selection must
    // follow the system id, not keep index 2.
    Scan({GoodSystem(2, "Bravo", 2), MakeSystem(alarmed), GoodSystem(1, "Alpha", 1)});
    ASSERT_EQ(1u, Probe::Selected(frame_));
    EXPECT_EQ(0, SelectedRow());
    EXPECT_EQ(RowOf(1), SelectedRow());
    EXPECT_EQ("Charlie", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("ALARM", Label(ID_TEXT_STATUS));
    EXPECT_EQ(wxColour(200, 0, 0), wxWindow::FindWindowById(ID_TEXT_STATUS, frame_)->GetForegroundColour());

    // Not answering any more: still selected, as a placeholder.
    Scan({GoodSystem(1, "Alpha", 1)});
    ASSERT_EQ(2u, Probe::Selected(frame_));
    EXPECT_EQ("NOT DETECTED", Label(ID_TEXT_STATUS));
    // The beacon button is disabled for a system that does not answer.
    EXPECT_FALSE(wxWindow::FindWindowById(ID_BUTTON_BEACON, frame_)->IsThisEnabled());
}

TEST_F(MainFrameTest, SelectionEndsWithTheSystemItShowed) {
    SystemSpec replaced;
    replaced.id = KIV_TEMPORARY_ID_BASE + 3;
    replaced.flags = KIV_STATUS_REPLACEMENT;
    replaced.product = "Model 42";
    replaced.address0 = {10, 0, 0, 30};
    // The replacement is at index 1. Its details show no id and require the "Resolve" action.
    Scan({GoodSystem(1, "Alpha", 1), MakeSystem(replaced)});
    SelectRow(RowOf(1));
    ASSERT_EQ(1u, Probe::Selected(frame_));
    EXPECT_EQ("(Replacement Model 42)", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("", Label(ID_TEXT_SYSTEMID));
    EXPECT_EQ("Action required", Label(ID_TEXT_SECURITY));
    EXPECT_EQ("Resolve", Label(ID_BUTTON_LOGIN));

    // The replacement does not answer again and is dropped; the record now at
    // its index is a different system, which must not become selected.
    Scan({GoodSystem(1, "Alpha", 1), GoodSystem(5, "Echo", 5)});
    // A selection index equal to the record count means that nothing is selected.
    EXPECT_EQ(Probe::Count(frame_), Probe::Selected(frame_));
    EXPECT_EQ(-1, SelectedRow());
    EXPECT_EQ("", Label(ID_TEXT_SYSTEM));
    // A second identical scan must not bring back a selection.
    Scan({GoodSystem(1, "Alpha", 1), GoodSystem(5, "Echo", 5)});
    EXPECT_EQ(-1, SelectedRow());
}

TEST_F(MainFrameTest, HeaderClicksSortAscendingDescendingAscending) {
    // The firmware strings are chosen so that a plain text order ("A 12" < "A 3") differs from a
    // numeric one. The firmware sort below puts A 3, A 7, A 12 in that order.
    Scan({GoodSystem(1, "bravo", 1, "A 12"), GoodSystem(2, "Alpha", 2, "A 3"), GoodSystem(3, "charlie", 3, "A 7")});
    EXPECT_EQ((std::vector<std::string>{"Alpha", "bravo", "charlie"}), Column(1)) << "status ties break by name";

    // The sort key holds the column number, with 0x80000000 set for descending order. A click on
    // the current column turns the order round; a click on another column starts ascending.
    const struct {
        int column;
        u32 key;
        std::vector<std::string> names;
    } clicks[] = {
        {1, 1, {"Alpha", "bravo", "charlie"}},           {1, 0x80000001u, {"charlie", "bravo", "Alpha"}},
        {1, 1, {"Alpha", "bravo", "charlie"}},           {3, 3, {"Alpha", "charlie", "bravo"}},
        {3, 0x80000003u, {"bravo", "charlie", "Alpha"}}, {2, 2, {"bravo", "Alpha", "charlie"}},
        {0, 0, {"Alpha", "bravo", "charlie"}},
    };
    for (const auto& click : clicks) {
        ClickHeader(click.column);
        EXPECT_EQ(click.key, Probe::SortKey(frame_)) << "column " << click.column;
        EXPECT_EQ(click.names, Column(1)) << "column " << click.column;
    }

    // The key lasts: a rescan sorts by it too, placeholders keeping their firmware.
    ClickHeader(3);
    // Alpha and charlie become placeholders but keep A 3 and A 7, so the firmware order is delta A
    // 1, Alpha A 3, charlie A 7, bravo A 12. Status does not take part in this order.
    Scan({GoodSystem(4, "delta", 4, "A 1"), GoodSystem(1, "bravo", 1, "A 12")});
    EXPECT_EQ((std::vector<std::string>{"delta", "Alpha", "charlie", "bravo"}), Column(1));
}

// A keyboard user never has to reach for the mouse: a scan leaves the focus
// in the list on the system chosen before, the arrows move the selection
// and the details with it, and the headers sort from the keyboard.
TEST_F(MainFrameTest, TheKeyboardWorksTheListAfterEveryScan) {
    const std::vector<KIV_SYSTEM_INFORMATION> systems = {
        GoodSystem(1, "Alpha", 1, "F 3"), GoodSystem(2, "bravo", 2, "F 1"), GoodSystem(3, "charlie", 3, "F 2")};
    Scan(systems);
    // Focus arrives through events, so it is polled rather than checked at once.
    ASSERT_TRUE(WaitFor("the list to have the focus", [&] { return wxWindow::FindFocus() == List(); }));
    EXPECT_EQ(-1, SelectedRow()) << "the focus chooses no system by itself";
    EXPECT_EQ("", Label(ID_TEXT_SYSTEM));

    SelectRecord(1);
    // Focus is moved away, so the scan has to bring it back to the list by itself.
    frame_->SetFocus();  // elsewhere, as after a click on a field
    Scan(systems);
    ASSERT_TRUE(WaitFor("the list to have the focus", [&] { return wxWindow::FindFocus() == List(); }));
    EXPECT_EQ(RowOf(1), SelectedRow());
    EXPECT_EQ("bravo", Label(ID_TEXT_SYSTEM));

    wxUIActionSimulator keyboard;
    // Rows are sorted Alpha, bravo, charlie, so Down from bravo reaches charlie, array index 2.
    keyboard.Char(WXK_DOWN);
    EXPECT_TRUE(WaitFor("Down to select charlie", [&] { return Label(ID_TEXT_SYSTEM) == "charlie"; }));
    EXPECT_EQ(2u, Probe::Selected(frame_));
    keyboard.Char(WXK_UP);
    EXPECT_TRUE(WaitFor("Up to select bravo again", [&] { return Label(ID_TEXT_SYSTEM) == "bravo"; }));

    // Shift+Tab leaves the rows for the headers, the arrows go along them,
    // and Space sorts by the one that has the focus.
    keyboard.Char(WXK_TAB, wxMOD_SHIFT);
    keyboard.Char(WXK_RIGHT);
    keyboard.Char(WXK_RIGHT);
    keyboard.Char(WXK_RIGHT);
    keyboard.Char(WXK_SPACE);
    EXPECT_TRUE(WaitFor("Space to sort by firmware", [&] { return Probe::SortKey(frame_) == KIV_SORT_FIRMWARE; }));
    EXPECT_EQ((std::vector<std::string>{"bravo", "charlie", "Alpha"}), Column(1));
    keyboard.Char(WXK_SPACE);
    EXPECT_TRUE(WaitFor("Space again to turn the order round",
                        [&] { return Probe::SortKey(frame_) == (KIV_SORT_FIRMWARE | KIV_SORT_DESCENDING); }));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "charlie", "bravo"}), Column(1));
    // The selection went with its system.
    EXPECT_EQ(RowOf(1), SelectedRow());
    EXPECT_EQ("bravo", Label(ID_TEXT_SYSTEM));
}

TEST_F(MainFrameTest, NewSystemQuestionAnsweredNoKeepsTheSelection) {
    Scan({GoodSystem(1, "Alpha", 1)});
    SelectRow(0);
    ASSERT_EQ(0u, Probe::Selected(frame_));

    SystemSpec fresh;
    fresh.id = 0x77;
    fresh.product = "Model 42";
    // IP_NOT_SET together with IP_MISMATCH marks a system on its factory address, which prompts
    // the question. wxTEST_DIALOG fails unless exactly this message box appears, and it answers it
    // with the given id.
    fresh.flags = KIV_STATUS_IP_NOT_SET | KIV_STATUS_IP_MISMATCH;
    fresh.address0 = {10, 11, 12, 13};
    wxTEST_DIALOG(Scan({MakeSystem(fresh), GoodSystem(1, "Alpha", 1)}),
                  ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_NO));
    // The new system takes index 0, so Alpha, still selected, moves to index 1.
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
    // Here the new system is at index 1. The Yes answer must select it.
    wxTEST_DIALOG(Scan({GoodSystem(1, "Alpha", 1), MakeSystem(fresh)}),
                  ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_YES));
    EXPECT_EQ(1u, Probe::Selected(frame_));
    EXPECT_EQ(RowOf(1), SelectedRow());
    // With no name, the list shows a fixed prefix, the product and address0.
    EXPECT_EQ("Quilex Model 42 10.11.12.13", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("IP NOT SET", Label(ID_TEXT_STATUS));
    // IP NOT SET is drawn in olive (107, 107, 0).
    EXPECT_EQ(wxColour(107, 107, 0), wxWindow::FindWindowById(ID_TEXT_STATUS, frame_)->GetForegroundColour());
}

// One merge case: input lists, the expected merged list and the expected PasswordValid per merged
// record.
struct MergeCase {
    const char* name;
    std::vector<std::pair<u32, u32>> scanned;   // id, flags
    std::vector<std::pair<u32, u32>> previous;  // id, flags; each with PasswordValid set to its position + 1
    std::vector<std::pair<u32, u32>> merged;    // id, flags
    std::vector<u8> passwords;                  // PasswordValid of each merged record (and so its digest)
};

// Only the id and flags differ between records; the name and address are fixed.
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

// The digest that goes with a PasswordValid in these cases: sixteen bytes of
// 0xA0 + the position of the previous record it came from; none without.
std::vector<u8> DigestFor(u8 passwordValid) {
    // For example, PasswordValid 2 gives sixteen bytes of 0xA1, and 0 gives sixteen zero bytes.
    return std::vector<u8>(16, passwordValid == 0 ? 0 : u8(0xA0 + passwordValid - 1));
}

TEST(MergeSystemLists, KeepsPasswordsAndAppendsPlaceholdersInPreviousOrder) {
    const u32 kNot = KIV_STATUS_NOT_DETECTED, kRep = KIV_STATUS_REPLACEMENT, kAlarm = KIV_STATUS_ALARM;
    // In "vanished replacement is dropped", both the replacement 9 and 3 (a placeholder that is
    // also a replacement) vanish. Record 1 keeps PasswordValid 2, its previous position 1 plus
    // one.
    const MergeCase cases[] = {
        {"nothing known", {{1, 0}}, {}, {{1, 0}}, {0}},
        {"all answer again", {{2, kAlarm}, {1, 0}}, {{1, 0}, {2, 0}}, {{2, kAlarm}, {1, 0}}, {2, 1}},
        {"empty scan keeps all", {}, {{1, 0}, {2, kNot}}, {{1, kNot}, {2, kNot}}, {1, 2}},
        {"vanished replacement is dropped", {{1, 0}}, {{9, kRep}, {1, 0}, {3, kNot | kRep}}, {{1, 0}}, {2}},
        {"answering replacement stays", {{9, kRep}}, {{9, kRep}}, {{9, kRep}}, {1}},
        {"one placeholder per id, the later password wins", {}, {{5, 0}, {5, 0}}, {{5, kNot}}, {2}},
        {"first of two scanned records takes the password",
         {{4, 0}, {4, kAlarm}},
         {{4, 0}},
         {{4, 0}, {4, kAlarm}},
         {1, 0}},
    };
    for (const MergeCase& c : cases) {
        // The previous records get PasswordValid 1, 2, … by position, so each expected value names
        // the previous record it came from.
        std::vector<KIV_SYSTEM_INFORMATION> scanned = Records(c.scanned);
        std::vector<KIV_SYSTEM_INFORMATION> previous = Records(c.previous);
        for (size_t i = 0; i < previous.size(); ++i) {
            previous[i].PasswordValid = u8(i + 1);
            memcpy(previous[i].PasswordDigest, DigestFor(previous[i].PasswordValid).data(), 16);
        }

        unsigned long count = scanned.size();
        // An empty scan is passed as a null list with count 0, as in "empty scan keeps all".
        KIV_SYSTEM_INFORMATION* list = nullptr;
        if (count) {
            // The list is a malloc block because MergeSystemLists receives its address and count
            // and can grow it with placeholders; the result is released with free.
            list = static_cast<KIV_SYSTEM_INFORMATION*>(malloc(count * sizeof(KIV_SYSTEM_INFORMATION)));
            memcpy(list, scanned.data(), count * sizeof(KIV_SYSTEM_INFORMATION));
        }
        PellionMainFrame::MergeSystemLists(&list, &count, previous.data(), previous.size());

        ASSERT_EQ(c.merged.size(), count) << c.name;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(c.merged[i].first, list[i].SystemID) << c.name << ", record " << i;
            EXPECT_EQ(c.merged[i].second, list[i].Flags) << c.name << ", record " << i;
            EXPECT_EQ(c.passwords[i], list[i].PasswordValid) << c.name << ", record " << i;
            EXPECT_EQ(DigestFor(c.passwords[i]), std::vector<u8>(list[i].PasswordDigest, list[i].PasswordDigest + 16))
                << c.name << ", record " << i;
        }
        free(list);
    }
}

}  // namespace
