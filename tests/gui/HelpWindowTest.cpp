// SPDX-License-Identifier: MIT
// The help window closes with Escape or Ctrl+W, from its page or from its
// search field, the way its title bar closes it; other keys leave it open.
#include <gtk/gtk.h>

#include <wx/eventfilter.h>
#include <wx/fs_arc.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/memconf.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include "GuiTestSupport.h"
#include "PellionHelpController.h"

namespace {

enum class Field { Page, Search };

// Counts the keys released anywhere in the program: once a key is
// released, what its press did has been done.
class KeyReleases : public wxEventFilter {
public:
    KeyReleases() { wxEvtHandler::AddFilter(this); }
    ~KeyReleases() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_KEY_UP) ++count;
        return Event_Skip;
    }
    int count = 0;
};

class HelpWindowTest : public testing::Test {
protected:
    // The program registers the readers of the packed book and of its
    // pictures with its main window; these tests open the book without one.
    static void SetUpTestSuite() {
        wxInitAllImageHandlers();
        if (!wxFileSystem::HasHandlerForPath(wxT("book.htb#zip:page.html")))
            wxFileSystem::AddHandler(new wxArchiveFSHandler);
    }

    void SetUp() override {
        help_ = new PellionHelpController(wxHF_DEFAULT_STYLE, nullptr);
        ASSERT_TRUE(help_->Initialize(PELLION_HELP_BOOK)) << PELLION_HELP_BOOK;
        help_->UseConfig(&config_, wxT("/help"));
    }

    void TearDown() override {
        delete help_;
        Flush();
    }

    // The window on its contents, raised, with the focus in the field.
    wxFrame* Open(Field field) {
        help_->DisplayContents();
        wxFrame* frame = help_->GetFrame();
        if (!frame) {
            ADD_FAILURE() << "no help window";
            return nullptr;
        }
        wxWindow* target = help_->GetHelpWindow()->GetHtmlWindow();
        if (field == Field::Search) {
            target = ControlOf<wxWindow>(frame, wxID_HTML_SEARCHTEXT);
            wxNotebook* pages = ControlOf<wxNotebook>(frame, wxID_HTML_NOTEBOOK);
            if (!target || !pages) return nullptr;
            pages->SetSelection(pages->FindPage(target->GetParent()));
        }
        // Without a window manager the display hands the focus only to a
        // request newer than its last change of focus; the toolkit asks with
        // the time of the last key, older than the close of the window before.
        if (!WaitFor("the window to be active", [&] {
                if (frame->IsActive()) return true;
                gdk_window_focus(gtk_widget_get_window(frame->GetHandle()), GDK_CURRENT_TIME);
                return false;
            }))
            return nullptr;
        target->SetFocus();
        if (!WaitFor("the field to have the focus", [&] { return wxWindow::FindFocus() == target; })) return nullptr;
        return frame;
    }

    bool Closed(wxFrame* frame) const { return !help_->GetFrame() && !wxTopLevelWindows.Find(frame); }

    wxMemoryConfig config_;
    PellionHelpController* help_ = nullptr;
};

TEST_F(HelpWindowTest, EscapeAndCtrlWCloseTheWindowFromAnyFieldOtherKeysLeaveItOpen) {
    const struct {
        const char* name;
        int key;
        int modifiers;
        Field field;
        bool closes;
    } cases[] = {
        {"Escape on the page", WXK_ESCAPE, wxMOD_NONE, Field::Page, true},
        {"Escape in the search field", WXK_ESCAPE, wxMOD_NONE, Field::Search, true},
        {"Ctrl+W on the page", 'W', wxMOD_CONTROL, Field::Page, true},
        {"Ctrl+W in the search field", 'W', wxMOD_CONTROL, Field::Search, true},
        {"W in the search field", 'W', wxMOD_NONE, Field::Search, false},
        {"Ctrl+Q on the page", 'Q', wxMOD_CONTROL, Field::Page, false},
    };
    wxUIActionSimulator keyboard;
    KeyReleases released;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wxFrame* frame = Open(c.field);
        ASSERT_NE(nullptr, frame);
        const int before = released.count;
        keyboard.Char(c.key, c.modifiers);
        if (c.closes) {
            EXPECT_TRUE(WaitFor("the window to close", [&] { return Closed(frame); }));
            continue;
        }
        ASSERT_TRUE(WaitFor("the key to be handled", [&] { return released.count > before; }));
        Flush();
        EXPECT_EQ(frame, help_->GetFrame());
        EXPECT_TRUE(frame->IsShown());
        help_->Quit();
        WaitFor("the window to go", [&] { return Closed(frame); });
    }
}

// As after the title bar's close, the window opens again as large as it was.
TEST_F(HelpWindowTest, TheWindowClosedByItsKeyKeepsItsSizeForNextTime) {
    wxFrame* frame = Open(Field::Page);
    ASSERT_NE(nullptr, frame);
    const wxSize size(610, 430);
    frame->SetSize(size);
    wxUIActionSimulator().Char(WXK_ESCAPE);
    ASSERT_TRUE(WaitFor("the window to close", [&] { return Closed(frame); }));

    help_->DisplayContents();
    ASSERT_NE(nullptr, help_->GetFrame());
    EXPECT_EQ(size, help_->GetFrame()->GetSize());
}

}  // namespace
