// SPDX-License-Identifier: MIT
// Every task of the window done with the keyboard alone, through the real
// dialogs: after each step the focus is on a control that takes the next
// key, never nowhere.
#include <string>
#include <vector>

#include <wx/checkbox.h>

#include "ControllerRecords.h"
#include "KeyboardScript.h"
#include "MainFrameFixture.h"

namespace {

const char kCloningTitle[] = "Controller Replacement";
const char kPasswordTitle[] = "Enter Password";
const char kNewSystemTitle[] = "New RAID system detected";

bool FocusIsId(int id) {
    const wxWindow* focus = wxWindow::FindFocus();
    return focus && focus->GetId() == id;
}

class KeyboardTest : public MainFrameTest {
protected:
    // A scan from the keyboard (F5) with these systems, which leaves the
    // focus in the list.
    void ScanFromKeyboard(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
        fakeclient::SetScanResult(systems);
        const int scans = fakeclient::ScanCount();
        KeyboardScript keys;
        keys.WaitForWindow(frame_->GetTitle())
            .Press("F5")
            .WaitUntil([&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); }, "the scan to end");
        ASSERT_TRUE(keys.Run());
        ExpectFocusOn(List(), "after the scan");
    }

    // Space on the list's cursor row selects it.
    void SelectFirstRowFromKeyboard() {
        KeyboardScript keys;
        keys.Press("space").WaitUntil([&] { return SelectedRow() == 0; }, "Space to select the first row");
        ASSERT_TRUE(keys.Run());
    }

    // Tab until the control has the focus, then Space.
    KeyboardScript& PressButton(KeyboardScript& keys, int id, const std::string& name) {
        return keys
            .PressUntil(
                "Tab", [id] { return FocusIsId(id); }, "Tab to reach " + name)
            .Press("space");
    }

    void ExpectFocusOn(wxWindow* control, const std::string& when) {
        EXPECT_TRUE(WaitFor(("the focus " + when).c_str(), [&] { return KeyboardScript::FocusIn(control); }))
            << "the focus is on " << Described(wxWindow::FindFocus());
    }

    // After a command the pressed button keeps the focus, unless it can no
    // longer be pressed; then the selected row has it.
    void ExpectFocusBackFrom(int id, const std::string& when) {
        wxWindow* button = Control<wxWindow>(id);
        ExpectFocusOn(button->IsEnabled() ? button : static_cast<wxWindow*>(List()), when);
        if (SelectedRow() < 0) ADD_FAILURE() << "no row is selected " << when;
    }

    // The next key works: Tab moves the focus on to another control.
    void ExpectTabMovesOn() {
        const wxWindow* before = wxWindow::FindFocus();
        KeyboardScript keys;
        keys.WaitForWindow(frame_->GetTitle())
            .Press("Tab")
            .WaitUntil([&] { return wxWindow::FindFocus() && wxWindow::FindFocus() != before; },
                       "Tab to move the focus on");
        EXPECT_TRUE(keys.Run());
    }

    static std::string Described(const wxWindow* window) {
        if (!window) return "nothing";
        return wxString(window->GetClassInfo()->GetClassName()).ToStdString() + " " + std::to_string(window->GetId()) +
               " \"" + window->GetLabel().ToStdString() + "\"";
    }
};

TEST_F(KeyboardTest, ResolvingAReplacementLeavesTheKeyboardWorking) {
    ScanFromKeyboard({GoodSystem(1, "Alpha", 1), DualSystem(KIV_TEMPORARY_ID_BASE + 3, "", KIV_STATUS_REPLACEMENT)});
    SelectFirstRowFromKeyboard();
    KeyboardScript select;
    const long rows = ItemCount();
    select.PressUntil(
        "Down", [&] { return Label(ID_BUTTON_LOGIN) == "Resolve"; }, "Down to the replacement", int(rows));
    ASSERT_TRUE(select.Run());

    const int commands = fakeclient::CommandCount();
    KeyboardScript keys;
    PressButton(keys, ID_BUTTON_LOGIN, "Resolve")
        .WaitForWindow(kCloningTitle)
        .PressUntil(
            "Tab", [] { return FocusIsId(ID_CLONING_CONFIRM); }, "Tab to reach \"Confirm selection\"")
        .Press("space")
        .WaitUntil(
            [] {
                auto* confirm = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowById(ID_CLONING_CONFIRM));
                return confirm && confirm->GetValue();
            },
            "Space to tick \"Confirm selection\"")
        .Press("Return");
    ASSERT_TRUE(keys.Run());
    ASSERT_TRUE(WaitForCommands(commands + 1, "the cloning command"));
    EXPECT_EQ(KIV_CMD_CLONING, fakeclient::SentBlocks().back().Command);

    // Until the next scan the replacement offers nothing else, so the row
    // has the focus, and the arrows go on to the other system.
    ExpectFocusBackFrom(ID_BUTTON_LOGIN, "after Resolve");
    const char* toAlpha = RowOf(0) > SelectedRow() ? "Down" : "Up";
    KeyboardScript arrows;
    arrows.WaitForWindow(frame_->GetTitle())
        .PressUntil(
            toAlpha, [&] { return Label(ID_TEXT_SYSTEM) == "Alpha"; }, "the arrows to select Alpha", int(rows));
    EXPECT_TRUE(arrows.Run());
}

TEST_F(KeyboardTest, LoggingInGivesTheFocusToTheSelectedRow) {
    ScanFromKeyboard({DualSystem(0x200, "Vault", KIV_STATUS_SECURITY)});
    SelectFirstRowFromKeyboard();

    const int commands = fakeclient::CommandCount();
    KeyboardScript keys;
    PressButton(keys, ID_BUTTON_LOGIN, "Log In")
        .WaitForWindow(kPasswordTitle)
        .WaitUntil([] { return FocusIsId(ID_PASSWORD_TEXT); }, "the password question to open on its field")
        .Type("secret")
        .Press("Return");
    ASSERT_TRUE(keys.Run());
    ASSERT_TRUE(WaitForCommands(commands + 1, "the login"));
    ASSERT_FALSE(Enabled(ID_BUTTON_LOGIN)) << "logged in";

    ExpectFocusBackFrom(ID_BUTTON_LOGIN, "after Log In");
    ExpectTabMovesOn();
}

TEST_F(KeyboardTest, BeaconKeepsTheFocus) {
    ScanFromKeyboard({DualSystem(0x300, "Pair")});
    SelectFirstRowFromKeyboard();

    const int commands = fakeclient::CommandCount();
    KeyboardScript keys;
    PressButton(keys, ID_BUTTON_BEACON, "Beacon");
    ASSERT_TRUE(keys.Run());
    ASSERT_TRUE(WaitForCommands(commands + 1, "the beacon"));

    ExpectFocusOn(Control<wxWindow>(ID_BUTTON_BEACON), "after Beacon");
    ExpectTabMovesOn();
}

// The three buttons under the controllers, each after an edit that offers
// it; each is disabled by what it does, so the focus goes to the row.
TEST_F(KeyboardTest, TheSettingsButtonsGiveTheFocusBack) {
    const struct {
        int button;
        const char* name;
        bool sendsCommand;
    } tasks[] = {
        {ID_BUTTON_APPLY, "Apply Changes", true},
        {ID_BUTTON_RESET, "Reset", false},
        {ID_BUTTON_COPYHOST, "Copy Host Settings", false},
    };
    for (const auto& task : tasks) {
        SCOPED_TRACE(task.name);
        ScanFromKeyboard({DualSystem(0x400, "Pair")});
        SelectFirstRowFromKeyboard();

        // A new address and mask for controller 0: every button is offered.
        KeyboardScript edit;
        edit.PressUntil(
                "Tab", [] { return FocusIsId(PELLION_TEXT_SUBNETMASK[0]); }, "Tab to the subnet mask")
            .Press("ctrl+a")
            .Type("255.255.0.0")
            .WaitUntil([&] { return Enabled(task.button); }, std::string("\"") + task.name + "\" to be offered");
        ASSERT_TRUE(edit.Run());

        const int commands = fakeclient::CommandCount();
        KeyboardScript keys;
        PressButton(keys, task.button, task.name);
        ASSERT_TRUE(keys.Run());
        if (task.sendsCommand) {
            ASSERT_TRUE(WaitForCommands(commands + 1, "the new settings"));
        }
        ASSERT_FALSE(Enabled(task.button)) << "done, so no longer offered";

        ExpectFocusBackFrom(task.button, std::string("after ") + task.name);
        ExpectTabMovesOn();
    }
}

// Asked after the first scan, while the window is still waiting for it, and
// after a rescan.
TEST_F(KeyboardTest, TheNewSystemQuestionLeavesTheFocusInTheList) {
    SystemSpec fresh;
    fresh.id = 0x77;
    fresh.product = "Model 42";
    fresh.flags = KIV_STATUS_IP_NOT_SET | KIV_STATUS_IP_MISMATCH;
    fresh.address0 = {10, 11, 12, 13};
    fakeclient::SetScanResult({GoodSystem(1, "Alpha", 1), MakeSystem(fresh)});

    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at start" : "after F5");
        const int scans = fakeclient::ScanCount();
        KeyboardScript keys;
        if (atStart) {
            delete frame_;
            Flush();
            AllowRealDialogs(true);
            frame_ = new PellionMainFrame(wxT("Quilex Pellion"));
        } else {
            keys.WaitForWindow(frame_->GetTitle()).Press("F5");
        }
        keys.WaitForWindow(kNewSystemTitle).Press("Return");  // Yes: configure it now
        ASSERT_TRUE(keys.Run());
        ASSERT_TRUE(WaitFor("the scan to end", [&] { return fakeclient::ScanCount() > scans && Probe::Idle(frame_); }));

        ExpectFocusOn(List(), "after the question");
        EXPECT_EQ(RowOf(1), SelectedRow()) << "Yes selects the new system";
        KeyboardScript arrows;
        const char* toAlpha = RowOf(0) > SelectedRow() ? "Down" : "Up";
        arrows.WaitForWindow(frame_->GetTitle())
            .PressUntil(
                toAlpha, [&] { return Label(ID_TEXT_SYSTEM) == "Alpha"; }, "the arrows to select Alpha", 2);
        EXPECT_TRUE(arrows.Run());
    }
}

}  // namespace
