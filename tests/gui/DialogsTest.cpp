// SPDX-License-Identifier: MIT
// The password and cloning dialogs: their control trees, the OK button that
// follows the password field or the confirmation box, and what the caller of
// ShowModal gets back after real clicks and keystrokes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "GuiTestSupport.h"
#include "Pellion_Cloning.h"
#include "Pellion_Password.h"
#include "Pellion_wdr.h"

namespace {

const char* const kPasswordIntro = "You must provide a username and password\nto configure this RAID system.";
const char* const kCloningIntro =
    "The System ID of the controller does not match the System ID of the previous\n"
    "controller used with these disks. You must select one of the below options before\n"
    "access is permitted to the GUI.\n"
    "\n"
    "You will not be presented with these options again, so be sure of your selection!";
const char* const kNvramChoice = "Use settings currently stored in the controller NVRAM";
const char* const kCloneChoice = "Use the settings currently stored on the RAID disks ('clone')";

// Looks a window up by id among the dialog and its descendants, and casts it to the wanted class.
// The result is nullptr when the id is absent or the window is of another class, which is why
// callers assert non-null before using it.
template <typename T>
T* Find(wxWindow* dialog, int id) {
    return dynamic_cast<T*>(wxWindow::FindWindowById(id, dialog));
}

// Both buttons are found by the stock ids wxID_OK and wxID_CANCEL, the same ids the layout tables
// and the modal results use.
wxButton* OkButton(wxWindow* dialog) { return Find<wxButton>(dialog, wxID_OK); }
wxButton* CancelButton(wxWindow* dialog) { return Find<wxButton>(dialog, wxID_CANCEL); }

// The default button is the one Enter presses; only an enabled OK may be it.
void ExpectOkOffered(wxDialog* dialog, bool offered) {
    // ASSERT in a void helper returns only from this helper, so the calling test goes on, but the
    // null buttons are never dereferenced below.
    ASSERT_NE(nullptr, OkButton(dialog));
    ASSERT_NE(nullptr, CancelButton(dialog));
    EXPECT_EQ(offered, OkButton(dialog)->IsEnabled());
    EXPECT_TRUE(CancelButton(dialog)->IsEnabled());
    // When OK is not offered, Cancel must be the default, so Enter on an empty password cancels.
    // The "Enter pressed with nothing typed" modal case expects wxID_CANCEL for that reason.
    EXPECT_EQ(offered ? OkButton(dialog) : CancelButton(dialog), dialog->GetDefaultItem())
        << "default button is " << (offered ? "not OK" : "not Cancel");
}

// Fixed size, centred on the screen, and the window name callers can find it by.
void ExpectStandardDialog(wxDialog* dialog, const char* title) {
    EXPECT_EQ(title, dialog->GetTitle().ToStdString());
    EXPECT_EQ("dialog", dialog->GetName().ToStdString());
    const long style = dialog->GetWindowStyleFlag();
    // All three of caption, system menu and close box must be set. The next line forbids resizing,
    // maximising, minimising and staying on top.
    EXPECT_EQ(long(wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX), style & (wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX));
    EXPECT_EQ(0, style & (wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX | wxSTAY_ON_TOP));
    // A dialog that can't be resized and whose size equals its minimum was fitted to its sizer and
    // not given a size by hand.
    EXPECT_EQ(dialog->GetSize(), dialog->GetMinSize()) << "fitted to its layout";

    // Centring is judged on display 0's client area, with one pixel of slack for integer halving.
    // For example, a 1920-wide area and a 401-wide dialog give x = 759, and the toolkit may place
    // it at 759 or 760.
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxRect rect = dialog->GetRect();
    EXPECT_NEAR(area.x + (area.width - rect.width) / 2, rect.x, 1);
    EXPECT_NEAR(area.y + (area.height - rect.height) / 2, rect.y, 1);
}

// ---------------------------------------------------------------------------
// Layout tables: every item of a sizer tree with its proportion, flags and
// border, in order; windows also by class, id and text.

struct Item {
    // Which of the three wxSizerItem kinds this entry must be. ExpectItems asserts the kind before
    // reading the window, spacer or sizer.
    enum Kind { Window, Sizer, Spacer } kind;
    std::string type;  // window class, or sizer description
    int id;
    std::string text;
    // Compared exactly with the sizer item's values, so a flag the table omits fails just as an
    // extra one does.
    int proportion, flags, border;
    // Children in order; only Sizer entries use them.
    std::vector<Item> items;
};

// A window entry has no children, and its text is the label, or the value for a text control.
Item Control(const char* type, int id, const char* text, int proportion, int flags, int border) {
    return {Item::Window, type, id, text, proportion, flags, border, {}};
}

// Id and text are unused for sizers. With the text empty, trace paths show the type instead.
Item Box(const char* type, int proportion, int flags, int border, std::vector<Item> items) {
    return {Item::Sizer, type, 0, "", proportion, flags, border, std::move(items)};
}

// Every spacer in these dialogs is checked to be 20x20, so the type string only labels the trace.
Item Gap(int proportion, int flags, int border) {
    return {Item::Spacer, "20x20", 0, "", proportion, flags, border, {}};
}

// Gives the strings the tables use as sizer types. A flex grid of 2 columns with no gaps becomes
// "flex grid, 2 columns, gaps 0x0", and any other sizer class falls back to its class name.
std::string Describe(wxSizer* sizer) {
    if (wxFlexGridSizer* grid = dynamic_cast<wxFlexGridSizer*>(sizer))
        return "flex grid, " + std::to_string(grid->GetCols()) + " columns, gaps " + std::to_string(grid->GetHGap()) +
               "x" + std::to_string(grid->GetVGap());
    if (wxBoxSizer* box = dynamic_cast<wxBoxSizer*>(sizer))
        return box->GetOrientation() == wxVERTICAL ? "vertical box" : "horizontal box";
    return wxString(sizer->GetClassInfo()->GetClassName()).ToStdString();
}

std::string TextOf(wxWindow* window) {
    // Text controls are compared by value, so the username field reads "ADMIN". Every other window
    // is compared by its label.
    if (wxTextCtrl* field = dynamic_cast<wxTextCtrl*>(window)) return field->GetValue().ToStdString();
    return window->GetLabel().ToStdString();
}

// Collects the windows met, depth first, for the creation-order check.
void ExpectItems(wxSizer* sizer, const std::vector<Item>& expected, const std::string& path,
                 std::vector<wxWindow*>* windows) {
    // On a wrong count this level stops before indexing past the sizer's items. Its caller's loop
    // carries on with the next sibling.
    ASSERT_EQ(expected.size(), sizer->GetItemCount()) << path;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Item& want = expected[i];
        // Builds the trace path. The username field, for example, is reported as "top/2 flex grid,
        // 2 columns, gaps 0x0/1 ADMIN".
        const std::string where = path + "/" + std::to_string(i) + " " + (want.text.empty() ? want.type : want.text);
        SCOPED_TRACE(where);
        wxSizerItem* item = sizer->GetItem(i);
        EXPECT_EQ(want.proportion, item->GetProportion());
        EXPECT_EQ(want.flags, item->GetFlag());
        EXPECT_EQ(want.border, item->GetBorder());
        switch (want.kind) {
        case Item::Window: {
            // A kind mismatch ends this level here, rather than calling GetWindow on a sizer or
            // spacer item.
            ASSERT_TRUE(item->IsWindow());
            wxWindow* window = item->GetWindow();
            EXPECT_EQ(want.type, wxString(window->GetClassInfo()->GetClassName()).ToStdString());
            EXPECT_EQ(want.id, window->GetId());
            EXPECT_EQ(want.text, TextOf(window));
            // Windows are pushed in depth-first order, the order ExpectLayout compares against the
            // dialog's children.
            windows->push_back(window);
            break;
        }
        case Item::Spacer:
            ASSERT_TRUE(item->IsSpacer());
            EXPECT_EQ(wxSize(20, 20), item->GetSpacer());
            break;
        case Item::Sizer:
            ASSERT_TRUE(item->IsSizer());
            EXPECT_EQ(want.type, Describe(item->GetSizer()));
            // The nested call gets this item's path, so traces read from the top sizer down.
            ExpectItems(item->GetSizer(), want.items, where, windows);
            break;
        }
    }
}

// The tree below the dialog's sizer, and the dialog's children: exactly the
// windows of the tree, created in the order they are met. So no control is
// missing or doubled, no id strays, and tab order runs top to bottom.
void ExpectLayout(wxWindow* dialog, const Item& top) {
    // Without a sizer there is no tree to walk, so the test stops here.
    ASSERT_NE(nullptr, dialog->GetSizer());
    EXPECT_EQ(top.type, Describe(dialog->GetSizer()));
    std::vector<wxWindow*> windows;
    ExpectItems(dialog->GetSizer(), top.items, "top", &windows);

    // GetChildren lists children in creation order. One equality against the depth-first list then
    // checks their count, their identity and their order together.
    std::vector<wxWindow*> children(dialog->GetChildren().begin(), dialog->GetChildren().end());
    EXPECT_EQ(windows, children);
}

// wxALIGN_CENTER_VERTICAL is missing where the toolkit rejects it: in a
// vertical box sizer, and beside wxEXPAND there.
Item PasswordLayout() {
    // The intro and both field labels share ID_DIALOG_TEXT, and the fields sit in a 2-column grid,
    // labels left and fields right. Cancel comes before OK, with a spacer between them.
    return Box(
        "vertical box", 0, 0, 0,
        {
            Control("wxStaticText", ID_DIALOG_TEXT, kPasswordIntro, 0, wxEXPAND | wxALL, 10),
            Control("wxStaticText", ID_PASSWORD_MESSAGE, "", 0, wxALIGN_CENTER | wxALL, 5),
            Box("flex grid, 2 columns, gaps 0x0", 1, wxALIGN_CENTER | wxALL, 5,
                {
                    Control("wxStaticText", ID_DIALOG_TEXT, "Username:", 0, wxALIGN_CENTER_VERTICAL | wxALL, 5),
                    Control("wxTextCtrl", ID_PASSWORD_USERNAME, "ADMIN", 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL,
                            5),
                    Control("wxStaticText", ID_DIALOG_TEXT, "Password:", 0, wxALIGN_CENTER_VERTICAL | wxALL, 5),
                    Control("wxTextCtrl", ID_PASSWORD_TEXT, "", 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5),
                }),
            Box("horizontal box", 0, wxALIGN_CENTER | wxALL, 10,
                {
                    Control("wxButton", wxID_CANCEL, "Cancel", 0, wxALIGN_CENTER | wxALL, 5),
                    Gap(0, wxALIGN_CENTER | wxALL, 5),
                    Control("wxButton", wxID_OK, "OK", 0, wxALIGN_CENTER | wxALL, 5),
                }),
        });
}

// The two radio buttons sit in their own vertical box, and the confirmation box lies between them
// and the buttons. The buttons row matches the password dialog's.
Item CloningLayout() {
    return Box("vertical box", 0, 0, 0,
               {
                   Control("wxStaticText", ID_DIALOG_TEXT, kCloningIntro, 0, wxEXPAND | wxALL, 10),
                   Box("vertical box", 0, wxALIGN_CENTER | wxALL, 10,
                       {
                           Control("wxRadioButton", ID_CLONING_NVRAM, kNvramChoice, 0, wxALL, 5),
                           Control("wxRadioButton", ID_CLONING_CLONE, kCloneChoice, 0, wxALL, 5),
                       }),
                   Control("wxCheckBox", ID_CLONING_CONFIRM, "Confirm selection", 0, wxALIGN_CENTER | wxALL, 5),
                   Box("horizontal box", 0, wxALIGN_CENTER | wxALL, 10,
                       {
                           Control("wxButton", wxID_CANCEL, "Cancel", 0, wxALIGN_CENTER | wxALL, 5),
                           Gap(0, wxALIGN_CENTER | wxALL, 5),
                           Control("wxButton", wxID_OK, "OK", 0, wxALIGN_CENTER | wxALL, 5),
                       }),
               });
}

// ---------------------------------------------------------------------------
// Real input through the X server's test extension.

wxPoint CentreOf(wxWindow* window) {
    // Screen coordinates are used because the simulator moves the real pointer. A window at (100,
    // 50) of size 80x30 gives (140, 65).
    const wxRect rect = window->GetScreenRect();
    return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
}

// The pointer is moved onto the window before the click, so the click lands on that window rather
// than wherever the pointer last was.
void Click(wxWindow* window) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(CentreOf(window));
    Flush();
    mouse.MouseClick();
    Flush();
}

// A click gives the field the keyboard as a user's would.
void Type(wxWindow* field, const char* text) {
    Click(field);
    // If the focus never arrives, nothing is typed, so keys can't land in another window. The
    // caller's own wait for the text then fails.
    if (!WaitFor("the field to take the focus", [&] { return wxWindow::FindFocus() == field; })) return;
    wxUIActionSimulator keyboard;
    keyboard.Text(text);
}

// Like Type but for one key code, such as WXK_RETURN or WXK_ESCAPE, sent to the window the click
// focused.
void Press(wxWindow* focus, int key) {
    Click(focus);
    if (!WaitFor("the focus", [&] { return wxWindow::FindFocus() == focus; })) return;
    wxUIActionSimulator keyboard;
    keyboard.Char(key);
}

// Waits until the dialog is shown and its OK button has a positive screen x, so that later clicks
// at CentreOf hit placed controls.
void WaitUntilOnScreen(wxDialog* dialog) {
    WaitFor("the dialog to be on screen", [&] {
        wxWindow* ok = OkButton(dialog);
        return dialog->IsShownOnScreen() && ok && ok->GetScreenRect().x > 0;
    });
    Flush();
}

// The first button that reached the dialog: the one that ended it.
struct EndingButton {
    // wxID_NONE means no button event has reached the dialog yet.
    int id = wxID_NONE;
    void OnButton(wxCommandEvent& event) {
        // Only the first event is kept. A click on a disabled OK sends none, so in "disabled OK
        // clicked, then Cancel" the recorded id is wxID_CANCEL.
        if (id == wxID_NONE) id = event.GetId();
        // Skip lets the dialog's own handler run too. That handler hides the dialog, which the
        // wait in OnInvoked needs.
        event.Skip();
    }
};

// Takes the place of the modal loop: shows the dialog, lets the user act on
// it, and answers ShowModal with the id of the button that ended it. The
// dialog's own handling of that button hides it, as it would end the loop.
template <class Dialog>
class AnswerAsUser : public wxExpectModalBase<Dialog, AnswerAsUser<Dialog>> {
public:
    explicit AnswerAsUser(std::function<void(Dialog*)> act) : m_act(std::move(act)) {}

protected:
    // Binding comes before Show, so no button event is missed. Unbinding comes before returning,
    // because `ending` lives on this stack frame while the dialog outlives the call.
    int OnInvoked(Dialog* dialog) const override {
        EndingButton ending;
        dialog->Bind(wxEVT_BUTTON, &EndingButton::OnButton, &ending);
        dialog->Show();
        WaitUntilOnScreen(dialog);
        m_act(dialog);
        // The wait's outcome isn't checked. If the dialog stays shown, the id recorded so far, or
        // wxID_ABORT, is still returned.
        WaitFor("the dialog to be answered", [&] { return !dialog->IsShown(); });
        dialog->Unbind(wxEVT_BUTTON, &EndingButton::OnButton, &ending);
        // wxID_NONE would pass the dialog on to the next hook as if unexpected.
        return ending.id == wxID_NONE ? wxID_ABORT : ending.id;
    }

private:
    // Called once per invocation, after the dialog is on screen.
    std::function<void(Dialog*)> m_act;
};

// ---------------------------------------------------------------------------
// Password dialog

class PasswordDialogTest : public testing::Test {
protected:
    // Only a dialog the test opened is destroyed. Destroy on a top-level window defers the
    // deletion.
    void TearDown() override {
        if (dialog_) dialog_->Destroy();
        Flush();
    }

    // `invalid` opens the dialog in its "refused before" state. TearDown destroys only the latest
    // dialog, so a test opening several must destroy the earlier ones itself, as the loop below
    // does.
    PellionPassword* Open(bool invalid) {
        dialog_ = new PellionPassword(nullptr, invalid);
        return dialog_;
    }

    wxTextCtrl* Field() const { return Find<wxTextCtrl>(dialog_, ID_PASSWORD_TEXT); }

    // Stays nullptr for tests that never open a dialog, so TearDown does nothing for them.
    PellionPassword* dialog_ = nullptr;
};

TEST_F(PasswordDialogTest, ControlTree) {
    Open(false);
    ExpectLayout(dialog_, PasswordLayout());
}

TEST_F(PasswordDialogTest, OpensWithOkDisabledAndSaysWhenTheLastPasswordWasRefused) {
    const struct {
        bool invalid;
        const char* message;
    } cases[] = {
        {false, ""},
        {true, "Invalid password!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invalid ? "refused before" : "first time");
        Open(c.invalid);
        ExpectStandardDialog(dialog_, "Enter Password");
        ExpectOkOffered(dialog_, false);

        wxStaticText* message = Find<wxStaticText>(dialog_, ID_PASSWORD_MESSAGE);
        ASSERT_NE(nullptr, message);
        EXPECT_EQ(c.message, message->GetLabel().ToStdString());
        if (c.invalid) {
            // The refusal message is drawn in red only when `invalid` is set; the first-time case
            // has no text to colour.
            EXPECT_EQ(wxColour(200, 0, 0), message->GetForegroundColour());
        }

        wxTextCtrl* username = Find<wxTextCtrl>(dialog_, ID_PASSWORD_USERNAME);
        ASSERT_NE(nullptr, username);
        EXPECT_EQ("ADMIN", username->GetValue().ToStdString());
        // The username is fixed at ADMIN: neither editable nor enabled.
        EXPECT_FALSE(username->IsEditable());
        EXPECT_FALSE(username->IsEnabled());

        ASSERT_NE(nullptr, Field());
        // wxTE_PASSWORD hides the typed characters, and the field starts empty.
        EXPECT_TRUE(Field()->HasFlag(wxTE_PASSWORD));
        EXPECT_EQ("", dialog_->GetPassword().ToStdString());

        // Shown, the message line holds its whole text, centred.
        dialog_->Show();
        WaitUntilOnScreen(dialog_);
        // At least its best width means the refusal text is not clipped. The next line checks it
        // is centred within one pixel.
        EXPECT_GE(message->GetSize().x, message->GetBestSize().x);
        EXPECT_NEAR((dialog_->GetClientSize().x - message->GetSize().x) / 2, message->GetPosition().x, 1);

        // Destroyed and reset here so the next case starts afresh and TearDown can't destroy it a
        // second time.
        dialog_->Destroy();
        dialog_ = nullptr;
        Flush();
    }
}

// The steps act on one field in turn, each from the state the previous one left. The text goes
// "s", "s3", "s" (Remove(1, 2) drops the "3"), then "" (Remove(0, 1)), and so on. Spaces alone
// still count as a password.
TEST_F(PasswordDialogTest, OkIsOfferedExactlyWhileThePasswordIsNotEmpty) {
    Open(false);
    const struct {
        const char* what;
        std::function<void(wxTextCtrl*)> edit;
        bool offered;
    } steps[] = {
        {"first character", [](wxTextCtrl* f) { f->AppendText("s"); }, true},
        {"second character", [](wxTextCtrl* f) { f->AppendText("3"); }, true},
        {"second character deleted", [](wxTextCtrl* f) { f->Remove(1, 2); }, true},
        {"last character deleted", [](wxTextCtrl* f) { f->Remove(0, 1); }, false},
        {"a whole text set at once", [](wxTextCtrl* f) { f->SetValue("pass word"); }, true},
        {"everything cleared", [](wxTextCtrl* f) { f->Clear(); }, false},
        {"a text inserted at once", [](wxTextCtrl* f) { f->WriteText("ab cd"); }, true},
        {"replaced by spaces only", [](wxTextCtrl* f) { f->SetValue("   "); }, true},
        {"set empty", [](wxTextCtrl* f) { f->SetValue(""); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit(Field());
        ExpectOkOffered(dialog_, step.offered);
    }
}

TEST_F(PasswordDialogTest, PasswordComesBackExactlyAsEntered) {
    Open(false);
    // GetPassword is not trimmed: leading, trailing, inner and all-space texts come back
    // unchanged.
    for (const char* password : {"secret", " leading", "trailing ", "two  inner spaces", "   ", "Mixed Case 123"}) {
        SCOPED_TRACE(std::string("\"") + password + "\"");
        Field()->SetValue(password);
        EXPECT_EQ(password, dialog_->GetPassword().ToStdString());
        ExpectOkOffered(dialog_, true);
    }
}

TEST_F(PasswordDialogTest, PasteFromTheClipboardOffersOkInOneStep) {
    Open(false);
    dialog_->Show();
    WaitUntilOnScreen(dialog_);
    // The clipboard must open for the test to mean anything. It is closed straight after setting
    // the data, so that Paste can read it.
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject("pasted secret"));
    wxTheClipboard->Close();

    Field()->SetFocus();
    Field()->Paste();
    // The paste may arrive only after events are handled, so the test waits instead of reading at
    // once.
    ASSERT_TRUE(WaitFor("the paste to arrive", [&] { return !dialog_->GetPassword().empty(); }));
    EXPECT_EQ("pasted secret", dialog_->GetPassword().ToStdString());
    ExpectOkOffered(dialog_, true);
}

TEST_F(PasswordDialogTest, KeystrokesOfferOkAndBackspacesTakeItAway) {
    Open(false);
    dialog_->Show();
    WaitUntilOnScreen(dialog_);

    // Three characters typed, so the three backspaces below empty the field exactly.
    Type(Field(), "a b");
    ASSERT_TRUE(WaitFor("the keystrokes to arrive", [&] { return dialog_->GetPassword() == "a b"; }));
    ExpectOkOffered(dialog_, true);

    wxUIActionSimulator keyboard;
    // The keys go to the focused window, still the password field after Type.
    for (int i = 0; i < 3; ++i) keyboard.Char(WXK_BACK);
    ASSERT_TRUE(WaitFor("the field to be emptied", [&] { return dialog_->GetPassword().empty(); }));
    ExpectOkOffered(dialog_, false);

    // A click on the user name leaves the keyboard with the password field.
    wxTextCtrl* username = Find<wxTextCtrl>(dialog_, ID_PASSWORD_USERNAME);
    // The disabled username can't take the focus, so it stays with the password field, and the "x"
    // typed next lands there.
    Click(username);
    EXPECT_EQ(Field(), wxWindow::FindFocus());
    keyboard.Text("x");
    ASSERT_TRUE(WaitFor("the key to arrive", [&] { return dialog_->GetPassword() == "x"; }));
    EXPECT_EQ("ADMIN", username->GetValue().ToStdString());
    ExpectOkOffered(dialog_, true);
}

using AnswerPassword = AnswerAsUser<PellionPassword>;

// Each case uses a fresh dialog on the stack. wxTEST_DIALOG runs ShowModal with AnswerAsUser in
// place of the modal loop.
TEST(PasswordDialogModalTest, ShowModalGivesTheButtonThatEndedTheDialog) {
    const struct {
        const char* name;
        std::function<void(PellionPassword*)> act;
        int result;
        const char* password;
    } cases[] = {
        {"typed, OK clicked",
         [](PellionPassword* d) {
             Type(Find<wxWindow>(d, ID_PASSWORD_TEXT), "pass word");
             // Typing changes the field through events, so OK may be enabled only after they are
             // handled.
             WaitFor("OK to be offered", [&] { return OkButton(d)->IsEnabled(); });
             Click(OkButton(d));
         },
         wxID_OK, "pass word"},
        {"typed, Enter pressed",
         [](PellionPassword* d) {
             Type(Find<wxWindow>(d, ID_PASSWORD_TEXT), " x ");
             WaitFor("OK to be offered", [&] { return OkButton(d)->IsEnabled(); });
             // Enter presses the default button, which is OK while the field is not empty.
             wxUIActionSimulator().Char(WXK_RETURN);
         },
         wxID_OK, " x "},
        {"typed, Cancel clicked",
         [](PellionPassword* d) {
             Type(Find<wxWindow>(d, ID_PASSWORD_TEXT), "abc");
             WaitFor("OK to be offered", [&] { return OkButton(d)->IsEnabled(); });
             Click(CancelButton(d));
         },
         wxID_CANCEL, "abc"},
        {"disabled OK clicked, then Cancel",
         [](PellionPassword* d) {
             // The click on the disabled OK produces no button event, so Cancel is the first and
             // only one recorded.
             Click(OkButton(d));
             Click(CancelButton(d));
         },
         wxID_CANCEL, ""},
        {"Enter pressed with nothing typed",
         [](PellionPassword* d) { Press(Find<wxWindow>(d, ID_PASSWORD_TEXT), WXK_RETURN); }, wxID_CANCEL, ""},
        {"Escape pressed after typing",
         [](PellionPassword* d) {
             Type(Find<wxWindow>(d, ID_PASSWORD_TEXT), "abc");
             WaitFor("OK to be offered", [&] { return OkButton(d)->IsEnabled(); });
             wxUIActionSimulator().Char(WXK_ESCAPE);
         },
         wxID_CANCEL, "abc"},
        {"closed", [](PellionPassword* d) { d->Close(); }, wxID_CANCEL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PellionPassword dialog(nullptr, false);
        int result = wxID_NONE;
        // Describe names the expectation, so a failure says which case left the dialog unanswered.
        wxTEST_DIALOG(result = dialog.ShowModal(), AnswerPassword(c.act).Describe(c.name));
        EXPECT_EQ(c.result, result);
        // The password is kept after Cancel, Escape and Close too; only a case that typed nothing
        // reads it back empty.
        EXPECT_EQ(c.password, dialog.GetPassword().ToStdString());
    }
}

// ---------------------------------------------------------------------------
// Cloning dialog

class CloningDialogTest : public testing::Test {
protected:
    // A fresh dialog for every test, so no test sees another's ticks or choices.
    void SetUp() override { dialog_ = new PellionCloning(nullptr); }

    void TearDown() override {
        dialog_->Destroy();
        Flush();
    }

    wxRadioButton* Nvram() const { return Find<wxRadioButton>(dialog_, ID_CLONING_NVRAM); }
    wxRadioButton* Clone() const { return Find<wxRadioButton>(dialog_, ID_CLONING_CLONE); }
    wxCheckBox* Confirm() const { return Find<wxCheckBox>(dialog_, ID_CLONING_CONFIRM); }

    PellionCloning* dialog_ = nullptr;
};

// What a click on each control sends, without the pointer.
void Tick(wxCheckBox* box, bool ticked) {
    // SetValue alone sends no wxEVT_CHECKBOX, so the event a click would bring is built and
    // handled here. A command event then goes on up to the dialog.
    box->SetValue(ticked);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(ticked);
    box->HandleWindowEvent(event);
}

void Choose(wxRadioButton* radio) {
    // Selecting one radio button of the group clears the other, and the event carries 1 as a
    // click's would.
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->HandleWindowEvent(event);
}

TEST_F(CloningDialogTest, ControlTree) { ExpectLayout(dialog_, CloningLayout()); }

TEST_F(CloningDialogTest, OpensOnTheCloneChoiceUnconfirmedWithOkDisabled) {
    ExpectStandardDialog(dialog_, "Controller Replacement");
    ExpectOkOffered(dialog_, false);
    ASSERT_NE(nullptr, Nvram());
    ASSERT_NE(nullptr, Clone());
    ASSERT_NE(nullptr, Confirm());
    // The dialog opens on the clone choice, which GetCloning reports as 1.
    EXPECT_TRUE(Clone()->GetValue());
    EXPECT_FALSE(Nvram()->GetValue());
    // wxRB_GROUP on the first button makes the two buttons one group, so selecting one clears the
    // other.
    EXPECT_TRUE(Nvram()->HasFlag(wxRB_GROUP));
    EXPECT_FALSE(Confirm()->GetValue());
    EXPECT_EQ(1, dialog_->GetCloning());
}

// Only the tick enables OK, whatever the choice. GetCloning follows the last radio chosen, 0 for
// NVRAM and 1 for clone, in either order with the tick.
TEST_F(CloningDialogTest, OkFollowsTheConfirmationAloneAndTheChoiceIsTheLastOne) {
    const struct {
        const char* what;
        std::function<void()> act;
        bool offered;
        int cloning;
    } steps[] = {
        {"ticked", [this] { Tick(Confirm(), true); }, true, 1},
        {"NVRAM chosen after ticking", [this] { Choose(Nvram()); }, true, 0},
        {"unticked", [this] { Tick(Confirm(), false); }, false, 0},
        {"clone chosen while unticked", [this] { Choose(Clone()); }, false, 1},
        {"ticked again", [this] { Tick(Confirm(), true); }, true, 1},
        {"NVRAM chosen again", [this] { Choose(Nvram()); }, true, 0},
        {"clone chosen again", [this] { Choose(Clone()); }, true, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ExpectOkOffered(dialog_, step.offered);
        EXPECT_EQ(step.cloning, dialog_->GetCloning());
        // After every step exactly one of the two is selected.
        EXPECT_NE(Nvram()->GetValue(), Clone()->GetValue()) << "exactly one choice selected";
    }
}

using AnswerCloning = AnswerAsUser<PellionCloning>;

TEST(CloningDialogModalTest, ShowModalGivesTheButtonThatEndedTheDialogAndTheLastChoice) {
    // Clicks the confirmation box and waits until OK is enabled, so that a later click on OK is
    // not wasted on a disabled button.
    const auto tick = [](PellionCloning* d) {
        Click(Find<wxWindow>(d, ID_CLONING_CONFIRM));
        WaitFor("OK to be offered", [&] { return OkButton(d)->IsEnabled(); });
    };
    // Waits for the radio to report itself selected before the next action.
    const auto choose = [](PellionCloning* d, int id) {
        wxRadioButton* radio = Find<wxRadioButton>(d, id);
        Click(radio);
        WaitFor("the choice to be made", [&] { return radio->GetValue(); });
    };
    const struct {
        const char* name;
        std::function<void(PellionCloning*)> act;
        int result;
        int cloning;
    } cases[] = {
        {"confirmed untouched",
         [&](PellionCloning* d) {
             // Without a choice the clone default stands, so the result is OK with cloning 1.
             tick(d);
             Click(OkButton(d));
         },
         wxID_OK, 1},
        {"NVRAM chosen, confirmed",
         [&](PellionCloning* d) {
             choose(d, ID_CLONING_NVRAM);
             tick(d);
             Click(OkButton(d));
         },
         wxID_OK, 0},
        {"confirmed, then NVRAM chosen",
         [&](PellionCloning* d) {
             tick(d);
             choose(d, ID_CLONING_NVRAM);
             Click(OkButton(d));
         },
         wxID_OK, 0},
        {"disabled OK clicked, then Cancel",
         [&](PellionCloning* d) {
             // Unconfirmed, so OK stays disabled and only Cancel ends the dialog. The NVRAM
             // choice, 0, is still kept.
             choose(d, ID_CLONING_NVRAM);
             Click(OkButton(d));
             Click(CancelButton(d));
         },
         wxID_CANCEL, 0},
        {"confirmed, Cancel clicked",
         [&](PellionCloning* d) {
             tick(d);
             Click(CancelButton(d));
         },
         wxID_CANCEL, 1},
        {"Escape pressed", [](PellionCloning* d) { Press(Find<wxWindow>(d, ID_CLONING_CONFIRM), WXK_ESCAPE); },
         wxID_CANCEL, 1},
        {"closed", [](PellionCloning* d) { d->Close(); }, wxID_CANCEL, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PellionCloning dialog(nullptr);
        int result = wxID_NONE;
        wxTEST_DIALOG(result = dialog.ShowModal(), AnswerCloning(c.act).Describe(c.name));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.cloning, dialog.GetCloning());
    }
}

// ---------------------------------------------------------------------------
// The layout functions alone: the sizer becomes the parent's only when asked,
// and fitting needs both flags.

TEST(PasswordCloningLayoutTest, SetSizerHandsTheSizerOverAndCallFitThenSizesTheParent) {
    // Each layout function takes the parent, then call_fit, then set_sizer, and returns the top
    // sizer.
    const struct {
        const char* name;
        wxSizer* (*layout)(wxWindow*, bool, bool);
    } layouts[] = {
        {"password", Pellion_Password},
        {"cloning", Pellion_Cloning},
    };
    // All four combinations of the two flags.
    const struct { bool callFit, setSizer; } flags[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // A size that fitting would replace, so an unchanged size shows no fit took place.
    const wxSize initial(123, 45);
    for (const auto& layout : layouts) {
        for (const auto& f : flags) {
            SCOPED_TRACE(std::string(layout.name) + (f.callFit ? " call_fit" : "") + (f.setSizer ? " set_sizer" : ""));
            wxDialog* parent = new wxDialog(nullptr, wxID_ANY, "host", wxDefaultPosition, initial);
            wxSizer* sizer = layout.layout(parent, f.callFit, f.setSizer);
            ASSERT_NE(nullptr, sizer);
            // The parent holds the sizer only when set_sizer is given.
            EXPECT_EQ(f.setSizer ? sizer : nullptr, parent->GetSizer());
            EXPECT_NE(nullptr, OkButton(parent));
            // Even while the layout stands alone, OK is made the default on creation. The dialogs
            // above then move the default to Cancel while OK is not offered.
            EXPECT_EQ(OkButton(parent), parent->GetDefaultItem()) << "OK is the default when created";
            if (f.callFit && f.setSizer) {
                // Fitting sizes the client area to the sizer's minimum and sets the window's
                // minimum to its size.
                EXPECT_EQ(sizer->GetMinSize(), parent->GetClientSize());
                EXPECT_EQ(parent->GetSize(), parent->GetMinSize());
            } else {
                EXPECT_EQ(initial, parent->GetSize());
                EXPECT_EQ(wxDefaultSize, parent->GetMinSize());
            }
            // A sizer set on the parent is deleted with it. Otherwise the test owns the sizer and
            // must delete it.
            if (!f.setSizer) delete sizer;
            parent->Destroy();
            Flush();
        }
    }
}

}  // namespace
