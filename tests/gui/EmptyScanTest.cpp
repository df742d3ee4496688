// SPDX-License-Identifier: MIT
// The explanation of a scan that found nothing: what it says for the host's
// links as they are once the scan is over, where it sits and how it reads,
// when it goes again, and its link to the help book's page, from the
// keyboard.
#include <functional>
#include <string>
#include <vector>

#include <wx/html/helpctrl.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>

#include "KIVLinkReport.h"
#include "MainFrameFixture.h"

namespace {

class EmptyScanTest : public MainFrameTest {
protected:
    static KIVHostLink Unaddressed(const char* name) {
        KIVHostLink link = AddressedLink(name);
        link.addresses.clear();
        return link;
    }

    static KIVHostLink Down(const char* name) {
        KIVHostLink link = Unaddressed(name);
        link.up = link.running = false;
        return link;
    }

    static KIVHostLink Loopback() {
        KIVHostLink link;
        link.name = "lo";
        link.loopback = link.up = link.running = true;
        link.addresses.push_back({{127, 0, 0, 1}, {255, 0, 0, 0}});
        return link;
    }

    wxStaticText* Explanation() const { return Control<wxStaticText>(ID_TEXT_NOTHING_FOUND); }
    wxHyperlinkCtrl* HelpLink() const { return Control<wxHyperlinkCtrl>(ID_LINK_NOTHING_FOUND); }

    // The explanation as a screen reader gets it, the breaks of its
    // wrapping read as the spaces they replaced.
    std::string Spoken() const { return OnOneLine(Explanation()->GetLabelText().utf8_string()); }

    // The lines of a text, as a screen reader speaks them: one after the other.
    static std::string OnOneLine(std::string text) {
        for (char& c : text)
            if (c == '\n') c = ' ';
        return text;
    }

    bool Explained() const { return Explanation()->IsShown() && HelpLink()->IsShown(); }
    bool Unexplained() const { return !Explanation()->IsShown() && !HelpLink()->IsShown(); }

    void ExpectWindowAtItsDefaultSize() const { EXPECT_EQ(frame_->GetSizer()->GetMinSize(), frame_->GetClientSize()); }
};

TEST_F(EmptyScanTest, AnEmptyScanSaysUnderTheListWhyEachLinkWasLeftOut) {
    HostLinks() = {Loopback(), AddressedLink("eth0"), Unaddressed("eth1"), Down("eth2")};
    Scan({});
    ASSERT_TRUE(Explained());
    EXPECT_EQ(OnOneLine(KIV_ExplainEmptyScan(HostLinks())), Spoken());
    for (const char* said :
         {"No Quilex RAID system answered on eth0.", "eth1 was not searched because it has no IPv4 address",
          "sudo ip addr add 10.11.12.1/24 dev eth1", "eth2 was not searched because it is switched off",
          "sudo ip link set eth2 up", "Then press F5 to search again."})
        EXPECT_NE(std::string::npos, Spoken().find(said)) << said;

    // Wrapped to the list's width, whole, between the list and the details.
    const wxArrayString lines = wxStringTokenize(Explanation()->GetLabel(), wxT("\n"));
    EXPECT_GT(lines.size(), 2u);
    for (const wxString& line : lines)
        EXPECT_LE(Explanation()->GetTextExtent(line).GetWidth(), List()->GetSize().GetWidth()) << line;
    const wxRect text = Explanation()->GetRect(), link = HelpLink()->GetRect();
    EXPECT_EQ(Explanation()->GetBestSize(), text.GetSize()) << "squeezed";
    EXPECT_GT(text.GetTop(), List()->GetRect().GetBottom());
    EXPECT_GT(link.GetTop(), text.GetBottom());
    EXPECT_LT(link.GetBottom(), Control<wxWindow>(ID_LABEL_SYSTEM)->GetRect().GetTop());
    ExpectWindowAtItsDefaultSize();

    EXPECT_EQ("Help: Nothing is found", HelpLink()->GetLabel().ToStdString());
    EXPECT_EQ("nothing.html", HelpLink()->GetURL().ToStdString());
    EXPECT_TRUE(HelpLink()->IsEnabled());
    EXPECT_TRUE(HelpLink()->CanAcceptFocusFromKeyboard());

    // The links are read again after each scan: eth1 has an address now.
    HostLinks()[2] = AddressedLink("eth1");
    Scan({});
    ASSERT_TRUE(Explained());
    EXPECT_EQ(OnOneLine(KIV_ExplainEmptyScan(HostLinks())), Spoken());
    EXPECT_NE(std::string::npos, Spoken().find("answered on eth0 and eth1."));
    EXPECT_EQ(std::string::npos, Spoken().find("eth1 was not searched"));
    ExpectWindowAtItsDefaultSize();
}

TEST_F(EmptyScanTest, TheExplanationGoesAndTheWindowGivesBackItsHeight) {
    // The window as it is without the explanation.
    Scan({GoodSystem(1, "Alpha", 1)});
    ASSERT_TRUE(Unexplained());
    ExpectWindowAtItsDefaultSize();
    const wxSize plain = frame_->GetClientSize();

    const struct {
        const char* name;
        std::function<void()> scan;
    } cases[] = {
        {"a system answered", [this] { Scan({GoodSystem(1, "Alpha", 1)}); }},
        // No word about links the helper may never have searched.
        {"the scan broke off",
         [this] {
             fakeclient::SetScanFails();
             RescanAndWait();
         }},
        // Without the links the explanation would say there are none.
        {"the host's links cannot be read",
         [this] {
             hostLinksReadable_ = false;
             Scan({});
             hostLinksReadable_ = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scan({});
        ASSERT_TRUE(Explained());
        EXPECT_GT(frame_->GetClientSize().GetHeight(), plain.GetHeight());
        c.scan();
        EXPECT_TRUE(Unexplained());
        EXPECT_EQ(plain, frame_->GetClientSize());
        ExpectWindowAtItsDefaultSize();
    }

    // A window the user has sized keeps that size.
    Scan({});
    const wxSize sized = frame_->GetClientSize() + wxSize(40, 60);
    frame_->SetClientSize(sized);
    Scan({GoodSystem(1, "Alpha", 1)});
    EXPECT_TRUE(Unexplained());
    EXPECT_EQ(sized, frame_->GetClientSize());
}

// Alpha, seen before and selected, is missing from an empty scan: its
// details stay beside the explanation, as they were, and the system comes
// back as before once it answers again.
TEST_F(EmptyScanTest, TheDetailsOfASelectedSystemStayAsTheyWere) {
    Show({GoodSystem(1, "Alpha", 1)});
    const int ids[] = {ID_LABEL_SYSTEM,           ID_TEXT_SYSTEM, ID_BUTTON_LOGIN, ID_BUTTON_BEACON,
                       PELLION_TEXT_IPADDRESS[0], ID_BUTTON_APPLY};
    std::vector<wxSize> sizes;
    for (int id : ids) sizes.push_back(Control<wxWindow>(id)->GetSize());
    const int applyFromBottom =
        frame_->GetClientSize().GetHeight() - Control<wxWindow>(ID_BUTTON_APPLY)->GetPosition().y;

    Scan({});
    ASSERT_TRUE(Explained());
    EXPECT_EQ(0u, Probe::Selected(frame_));
    EXPECT_EQ("Alpha", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("NOT DETECTED", Label(ID_TEXT_STATUS));
    EXPECT_FALSE(Enabled(ID_BUTTON_BEACON));
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], Control<wxWindow>(ids[i])->GetSize()) << ids[i];
    EXPECT_EQ(applyFromBottom,
              frame_->GetClientSize().GetHeight() - Control<wxWindow>(ID_BUTTON_APPLY)->GetPosition().y);

    Scan({GoodSystem(1, "Alpha", 1)});
    EXPECT_TRUE(Unexplained());
    EXPECT_EQ("Alpha", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("OK", Label(ID_TEXT_STATUS));
    EXPECT_TRUE(Enabled(ID_BUTTON_BEACON));
    EXPECT_EQ("10.0.0.1", FieldText(PELLION_TEXT_IPADDRESS[0]));
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], Control<wxWindow>(ids[i])->GetSize()) << ids[i];
}

TEST_F(EmptyScanTest, TheKeyboardReachesTheHelpLinkWhichOpensItsPage) {
    wxHtmlHelpController* help = Probe::Help(frame_);
    ASSERT_TRUE(help->Initialize(PELLION_HELP_BOOK)) << PELLION_HELP_BOOK;
    ASSERT_TRUE(Explained());
    wxUIActionSimulator keyboard;

    // Tab leads from the list to the link below it.
    frame_->Raise();
    List()->SetFocus();
    ASSERT_TRUE(WaitFor("the list to have the focus", [&] { return wxWindow::FindFocus() == List(); }));
    keyboard.Char(WXK_TAB);
    EXPECT_TRUE(WaitFor("Tab to reach the help link", [&] { return wxWindow::FindFocus() == HelpLink(); }));

    for (int key : {WXK_RETURN, WXK_SPACE}) {
        SCOPED_TRACE(key == WXK_RETURN ? "Return" : "Space");
        frame_->Raise();
        HelpLink()->SetFocus();
        ASSERT_TRUE(WaitFor("the help link to have the focus", [&] { return wxWindow::FindFocus() == HelpLink(); }));
        keyboard.Char(key);
        EXPECT_TRUE(WaitFor("the help book on its page", [&] {
            wxHtmlHelpWindow* window = help->GetHelpWindow();
            return window && window->GetHtmlWindow() &&
                   window->GetHtmlWindow()->GetOpenedPageTitle() == wxT("Nothing is found");
        }));
        help->Quit();
        Flush();
    }
}

}  // namespace
