// SPDX-License-Identifier: MIT
// The link control: colours, the two-second guard against repeated clicks
// and keys, the URL reaching the opener as one unchanged argument, and the
// keyboard: Tab stops at a link with a URL, which shows that it has the
// focus and opens with Return, keypad Enter or Space.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include "GuiTestSupport.h"
#include "MainFrameFixture.h"
#include "qxHyperlink.h"

namespace {

// The colour of a link that will open on a click or key; tests compare the foreground colour
// exactly against it.
const wxColour kLinkBlue(0, 0, 255);
// The colour the link shows from a click or key until its guard ends; tests allow up to 5000 ms
// for it to return to kLinkBlue.
const wxColour kPaleBlue(85, 85, 255);

// What a control draws, as GTK draws it on screen: ARGB pixels, row by row.
struct Drawing {
    // Sizes in pixels of the widget's allocation; pixels holds width * height values, row after
    // row.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    // Something is drawn in the row: the edges of a label are blank but for
    // a focus outline.
    bool InkInRow(int row) const {
        // Reads the alpha byte, the top 8 bits of each ARGB32 value, so any pixel with some
        // opacity counts as ink; row must lie below height.
        for (int x = 0; x < width; ++x)
            if (pixels[size_t(row) * width + x] >> 24) return true;
        return false;
    }
};

// Renders the widget into an offscreen image of its allocated size rather than reading the screen,
// then copies the pixels out so the cairo objects can be freed at once.
Drawing DrawnBy(wxWindow* control) {
    Flush();  // a change of focus is laid out again before it is drawn
    GtkWidget* widget = control->GetHandle();
    Drawing drawing;
    drawing.width = gtk_widget_get_allocated_width(widget);
    drawing.height = gtk_widget_get_allocated_height(widget);
    // A new cairo image surface starts fully transparent, so a pixel the widget does not draw
    // keeps alpha 0.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, drawing.width, drawing.height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    // Cairo's drawing must reach the memory buffer before it is read below.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < drawing.height; ++y) {
        // Rows are found by the surface's stride, not by width * 4, and only width pixels of each
        // row are copied.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface));
        drawing.pixels.insert(drawing.pixels.end(), row, row + drawing.width);
    }
    cairo_surface_destroy(surface);
    return drawing;
}

// A private PATH holding stand-in openers that append their own name and
// arguments, one invocation per line, to a file. The link sits between two
// buttons, in that order for Tab too.
class HyperlinkTest : public testing::Test {
protected:
    // Each test gets its own directory for openers and their log, and the PATH it replaces is kept
    // for TearDown.
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/qxhyperlink-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        log_ = dir_ + "/opened";
        const char* oldPath = getenv("PATH");
        // An unset PATH is kept as an empty string, so TearDown leaves PATH set but empty.
        oldPath_ = oldPath ? oldPath : "";

        frame_ = new wxFrame(nullptr, wxID_ANY, wxT("link"));
        before_ = new wxButton(frame_, wxID_ANY, wxT("Before"));
        // The link starts without a URL; tests give it one through SetURL.
        link_ = new qxHyperlink(frame_, wxID_ANY, wxT("URL"), wxEmptyString);
        after_ = new wxButton(frame_, wxID_ANY, wxT("After"));
        wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
        for (wxWindow* control : std::initializer_list<wxWindow*>{before_, link_, after_})
            column->Add(control, 0, wxALL, 5);
        frame_->SetSizerAndFit(column);
        // Press waits on this count; Skip lets the link's own key handling go on.
        link_->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
            ++keysReleased_;
            event.Skip();
        });
        frame_->Show();
    }

    void TearDown() override {
        // PATH comes back before the window goes, and Flush lets the deletion's queued events run
        // before the next test.
        setenv("PATH", oldPath_.c_str(), 1);
        delete frame_;
        Flush();
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(0, system(command.c_str()));
    }

    void InstallOpener(const char* name) {
        std::string path = dir_ + "/" + name;
        std::ofstream script(path);
        // "$1" is quoted and printed with %s, so the argument is logged as received; "$#" shows
        // whether the URL came as one argument or was split.
        script << "#!/bin/sh\nprintf '%s|%s|%s\\n' " << name << " \"$#\" \"$1\" >> '" << log_ << "'\n";
        script.close();
        chmod(path.c_str(), 0755);
        setenv("PATH", dir_.c_str(), 1);
    }

    // Sends only a left-button release, handled at once by the link's own handler, without the
    // display or a button press.
    void Click() {
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetEventObject(link_);
        link_->GetEventHandler()->ProcessEvent(up);
    }

    // Raising the frame first lets the focus request reach it; false, with a test failure, after
    // the 10 s default wait.
    bool FocusOn(wxWindow* control) {
        frame_->Raise();
        control->SetFocus();
        return WaitFor("the control to have the focus", [&] { return wxWindow::FindFocus() == control; });
    }

    // A key pressed and released on the link, its press handled before.
    void Press(int key, int modifiers) {
        // The link counts a key when it is released, which follows the press, so a higher count
        // means the press was handled; a timeout adds a failure but the test goes on.
        const int released = keysReleased_;
        keyboard_.Char(key, modifiers);
        WaitFor("the key to reach the link", [&] { return keysReleased_ > released; });
    }

    bool Blue() const { return link_->GetForegroundColour() == kLinkBlue; }
    bool Pale() const { return link_->GetForegroundColour() == kPaleBlue; }

    // Before any opener has run the log does not exist, and this returns an empty string.
    std::string Opened() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_, log_, oldPath_;
    wxFrame* frame_ = nullptr;
    wxButton* before_ = nullptr;
    qxHyperlink* link_ = nullptr;
    wxButton* after_ = nullptr;
    wxUIActionSimulator keyboard_;
    int keysReleased_ = 0;
};

// Besides colour and underline, the class must be registered by name with the toolkit's type
// information so that it can be created from that name.
TEST_F(HyperlinkTest, LooksLikeALink) {
    EXPECT_EQ(kLinkBlue, link_->GetForegroundColour());
    EXPECT_TRUE(link_->GetFont().GetUnderlined());
    EXPECT_EQ("qxHyperlink", wxString(link_->GetClassInfo()->GetClassName()).ToStdString());
    wxObject* made = wxCreateDynamicObject("qxHyperlink");
    // The cast proves that the object built from the name really is a qxHyperlink.
    EXPECT_NE(nullptr, dynamic_cast<qxHyperlink*>(made));
    delete made;
}

TEST_F(HyperlinkTest, ClickOpensTheUrlOnceAsOneArgumentUntilTheLinkTurnsBlueAgain) {
    InstallOpener("xdg-open");
    // Spaces, a semicolon, $( ) and both quote kinds would be split or run by a shell; a log line
    // with count 1 and this exact text shows the URL passed through untouched.
    const std::string first = "http://10.0.0.5/a b;$(touch x)'\"";
    link_->SetURL(wxString(first.c_str(), wxConvISO8859_1));
    Click();
    // The colour changes as the click is handled, before the opener has run.
    EXPECT_EQ(kPaleBlue, link_->GetForegroundColour());
    EXPECT_TRUE(link_->GetFont().GetUnderlined());
    ASSERT_TRUE(WaitFor("the opener to run", [&] { return !Opened().empty(); }));
    EXPECT_EQ("xdg-open|1|" + first + "\n", Opened());

    // Pale: the click is ignored; a new URL changes the next click's target only.
    link_->SetURL(wxT("http://10.0.0.6/ignored"));
    Click();
    EXPECT_EQ(kPaleBlue, link_->GetForegroundColour());

    ASSERT_TRUE(WaitFor(
        "the link to turn blue again", [&] { return link_->GetForegroundColour() == kLinkBlue; }, 5000));
    link_->SetURL(wxT("http://10.0.0.7/"));
    Click();
    ASSERT_TRUE(
        WaitFor("the second opener to run", [&] { return Opened().find("http://10.0.0.7/") != std::string::npos; }));
    // Exactly two lines: the URL set during the guard was never opened.
    EXPECT_EQ("xdg-open|1|" + first + "\nxdg-open|1|http://10.0.0.7/\n", Opened());
}

// With both installed xdg-open wins; once it is removed htmlview runs; once neither exists a click
// still turns pale and back and logs nothing.
TEST_F(HyperlinkTest, PrefersXdgOpenFallsBackToHtmlviewAndSurvivesWithoutAnyOpener) {
    InstallOpener("htmlview");
    InstallOpener("xdg-open");
    link_->SetURL(wxT("http://10.0.0.8/"));
    Click();
    ASSERT_TRUE(WaitFor("xdg-open to run", [&] { return !Opened().empty(); }));
    EXPECT_EQ("xdg-open|1|http://10.0.0.8/\n", Opened());

    ASSERT_TRUE(WaitFor(
        "the link to turn blue again", [&] { return link_->GetForegroundColour() == kLinkBlue; }, 5000));
    // PATH still holds only the test directory, so this leaves htmlview as the one opener.
    unlink((dir_ + "/xdg-open").c_str());
    Click();
    ASSERT_TRUE(WaitFor("htmlview to run", [&] { return Opened().find("htmlview") != std::string::npos; }));
    EXPECT_EQ("xdg-open|1|http://10.0.0.8/\nhtmlview|1|http://10.0.0.8/\n", Opened());

    ASSERT_TRUE(WaitFor(
        "the link to turn blue again", [&] { return link_->GetForegroundColour() == kLinkBlue; }, 5000));
    unlink((dir_ + "/htmlview").c_str());
    Click();
    EXPECT_EQ(kPaleBlue, link_->GetForegroundColour());
    ASSERT_TRUE(WaitFor(
        "the link to turn blue again", [&] { return link_->GetForegroundColour() == kLinkBlue; }, 5000));
    EXPECT_EQ("xdg-open|1|http://10.0.0.8/\nhtmlview|1|http://10.0.0.8/\n", Opened());
}

// No opener line appears, so the file is never written and the log reads empty.
TEST_F(HyperlinkTest, EmptyUrlOnlyChangesTheColour) {
    InstallOpener("xdg-open");
    Click();
    EXPECT_EQ(kPaleBlue, link_->GetForegroundColour());
    ASSERT_TRUE(WaitFor(
        "the link to turn blue again", [&] { return link_->GetForegroundColour() == kLinkBlue; }, 5000));
    EXPECT_EQ("", Opened());
}

TEST_F(HyperlinkTest, ScreenReadersHearALinkThatTakesTheFocusOnlyWithAUrl) {
    AtkObject* accessible = gtk_widget_get_accessible(link_->GetHandle());
    ASSERT_NE(nullptr, accessible);
    EXPECT_EQ(ATK_ROLE_LINK, atk_object_get_role(accessible));
    // Setting a URL and then clearing it checks that the focusable state is both gained and lost.
    for (const char* url : {"http://10.0.0.5/", ""}) {
        link_->SetURL(url);
        AtkStateSet* states = atk_object_ref_state_set(accessible);
        EXPECT_EQ(*url != '\0', bool(atk_state_set_contains_state(states, ATK_STATE_FOCUSABLE))) << url;
        // atk_object_ref_state_set hands back a new reference, released here.
        g_object_unref(states);
    }
}

TEST_F(HyperlinkTest, TabStopsAtTheLinkOnlyWhileItHasAUrl) {
    const struct {
        const char* url;
        bool stops;
    } cases[] = {{"", false}, {"http://10.0.0.5/", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("URL \"") + c.url + "\"");
        link_->SetURL(c.url);
        ASSERT_TRUE(FocusOn(before_));
        keyboard_.Char(WXK_TAB);
        // The cast gives both branches of the conditional one type.
        wxWindow* next = c.stops ? static_cast<wxWindow*>(link_) : after_;
        EXPECT_TRUE(WaitFor("Tab to move the focus on", [&] { return wxWindow::FindFocus() == next; }));
        if (c.stops) {
            keyboard_.Char(WXK_TAB);
            EXPECT_TRUE(WaitFor("Tab to leave the link", [&] { return wxWindow::FindFocus() == after_; }));
        }
    }
}

TEST_F(HyperlinkTest, TheFocusedLinkIsOutlinedAndStaysABlueUnderlinedLink) {
    link_->SetURL(wxT("http://10.0.0.5/"));
    ASSERT_TRUE(FocusOn(before_));
    keyboard_.Char(WXK_TAB);
    ASSERT_TRUE(WaitFor("Tab to reach the link", [&] { return wxWindow::FindFocus() == link_; }));
    const Drawing focused = DrawnBy(link_);
    EXPECT_TRUE(Blue());
    EXPECT_TRUE(link_->GetFont().GetUnderlined());

    keyboard_.Char(WXK_TAB);
    ASSERT_TRUE(WaitFor("Tab to leave the link", [&] { return wxWindow::FindFocus() == after_; }));
    const Drawing plain = DrawnBy(link_);

    // At least three rows keep the top and bottom rows apart from each other, as edge rows of the
    // drawing.
    ASSERT_GT(focused.height, 2);
    for (int row : {0, focused.height - 1}) {
        EXPECT_TRUE(focused.InkInRow(row)) << "row " << row;
        EXPECT_FALSE(plain.InkInRow(row)) << "row " << row;
    }
}

// Return, keypad Enter and Space do what a click does, through the same
// guard; other keys leave the link alone.
TEST_F(HyperlinkTest, KeysOpenTheFocusedLinkOnceAsOneArgumentLikeAClick) {
    InstallOpener("xdg-open");
    const struct {
        const char* name;
        int key;
        int modifiers;
        bool opens;
    } cases[] = {
        {"Return", WXK_RETURN, wxMOD_NONE, true},
        {"keypad Enter", WXK_NUMPAD_ENTER, wxMOD_NONE, true},
        {"Space", WXK_SPACE, wxMOD_NONE, true},
        {"a letter", 'O', wxMOD_NONE, false},
        {"Ctrl+Return", WXK_RETURN, wxMOD_CONTROL, false},
    };
    // Collects the log lines the opening keys should produce, in order; keys that do not open add
    // nothing.
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = std::string("http://10.0.0.5/") + c.name + ";$(touch x)";
        link_->SetURL(wxString(url.c_str(), wxConvISO8859_1));
        ASSERT_TRUE(FocusOn(link_));
        Press(c.key, c.modifiers);
        if (!c.opens) {
            EXPECT_TRUE(Blue());
            continue;
        }
        EXPECT_TRUE(Pale());
        expected += "xdg-open|1|" + url + "\n";
        // Comparing the whole log proves that each opening key added exactly one line.
        EXPECT_TRUE(WaitFor("the opener to run", [&] { return Opened() == expected; }));

        // Pale: neither the key again nor a click opens anything.
        link_->SetURL(wxT("http://10.0.0.6/ignored"));
        // Both the key and a click during the guard must leave the log unchanged, which the
        // comparison at the end checks.
        Press(c.key, c.modifiers);
        Click();
        EXPECT_TRUE(Pale());
        // Each case waits out the guard so that the next one starts with a blue link.
        ASSERT_TRUE(WaitFor(
            "the link to turn blue again", [&] { return Blue(); }, 5000));
    }
    EXPECT_EQ(expected, Opened());
}

// In the main window the link of the selected system comes after its
// identifier, before Log In; a replacement system's blank link is passed by.
TEST_F(MainFrameTest, TabGoesFromTheListOverTheSystemsLinkToLogIn) {
    // A secured system is expected to give the link a Tab stop; the replacement copies it and
    // changes only the flags, so the flags alone decide whether Tab passes the link by.
    SystemSpec secured;
    secured.id = 0x100;
    secured.name = "Vault";
    secured.flags = KIV_STATUS_SECURITY;
    secured.address0 = {10, 0, 0, 5};
    SystemSpec replacement = secured;
    replacement.flags = KIV_STATUS_REPLACEMENT;
    const struct {
        const char* name;
        SystemSpec system;
        bool stops;
    } cases[] = {{"secured system", secured, true}, {"replacement system", replacement, false}};
    // The link and Log In are looked up once and stay the same controls in both cases.
    wxWindow* link = wxWindow::FindWindowById(ID_HYPERLINK_URL, frame_);
    wxWindow* login = wxWindow::FindWindowById(ID_BUTTON_LOGIN, frame_);
    wxUIActionSimulator keyboard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show({MakeSystem(c.system)});
        // Log In has to be enabled to take the focus at all, or the Tab checks below would fail
        // for another reason.
        ASSERT_TRUE(login->IsEnabled());
        frame_->Raise();
        List()->SetFocus();
        ASSERT_TRUE(WaitFor("the list to have the focus", [&] { return wxWindow::FindFocus() == List(); }));
        // For the secured system the first Tab lands on the link; for the replacement the single
        // Tab below must go straight to Log In.
        if (c.stops) {
            keyboard.Char(WXK_TAB);
            EXPECT_TRUE(WaitFor("Tab to reach the link", [&] { return wxWindow::FindFocus() == link; }));
        }
        keyboard.Char(WXK_TAB);
        EXPECT_TRUE(WaitFor("Tab to reach Log In", [&] { return wxWindow::FindFocus() == login; }));
    }
}

}  // namespace
