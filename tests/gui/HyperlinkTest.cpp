// SPDX-License-Identifier: MIT
// The link control: colours, the two-second guard against repeated clicks,
// and the URL reaching the opener as one unchanged argument.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <wx/filename.h>
#include <wx/frame.h>

#include "GuiTestSupport.h"
#include "qxHyperlink.h"

namespace {

const wxColour kLinkBlue(0, 0, 255);
const wxColour kPaleBlue(128, 128, 255);

// A private PATH holding stand-in openers that append their own name and
// arguments, one invocation per line, to a file.
class HyperlinkTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qxhyperlink-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        log_ = dir_ + "/opened";
        const char* oldPath = getenv("PATH");
        oldPath_ = oldPath ? oldPath : "";

        frame_ = new wxFrame(nullptr, wxID_ANY, wxT("link"));
        link_ = new qxHyperlink(frame_, wxID_ANY, wxT("URL"), wxEmptyString);
        frame_->Show();
    }

    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        delete frame_;
        Flush();
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(0, system(command.c_str()));
    }

    void InstallOpener(const char* name) {
        std::string path = dir_ + "/" + name;
        std::ofstream script(path);
        script << "#!/bin/sh\nprintf '%s|%s|%s\\n' " << name << " \"$#\" \"$1\" >> '" << log_ << "'\n";
        script.close();
        chmod(path.c_str(), 0755);
        setenv("PATH", dir_.c_str(), 1);
    }

    void Click() {
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetEventObject(link_);
        link_->GetEventHandler()->ProcessEvent(up);
    }

    std::string Opened() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_, log_, oldPath_;
    wxFrame* frame_ = nullptr;
    qxHyperlink* link_ = nullptr;
};

TEST_F(HyperlinkTest, LooksLikeALink) {
    EXPECT_EQ(kLinkBlue, link_->GetForegroundColour());
    EXPECT_TRUE(link_->GetFont().GetUnderlined());
    EXPECT_EQ("qxHyperlink", wxString(link_->GetClassInfo()->GetClassName()).ToStdString());
    wxObject* made = wxCreateDynamicObject("qxHyperlink");
    EXPECT_NE(nullptr, dynamic_cast<qxHyperlink*>(made));
    delete made;
}

TEST_F(HyperlinkTest, ClickOpensTheUrlOnceAsOneArgumentUntilTheLinkTurnsBlueAgain) {
    InstallOpener("xdg-open");
    const std::string first = "http://10.0.0.5/a b;$(touch x)'\"";
    link_->SetURL(wxString(first.c_str(), wxConvISO8859_1));
    Click();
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
    EXPECT_EQ("xdg-open|1|" + first + "\nxdg-open|1|http://10.0.0.7/\n", Opened());
}

TEST_F(HyperlinkTest, PrefersXdgOpenFallsBackToHtmlviewAndSurvivesWithoutAnyOpener) {
    InstallOpener("htmlview");
    InstallOpener("xdg-open");
    link_->SetURL(wxT("http://10.0.0.8/"));
    Click();
    ASSERT_TRUE(WaitFor("xdg-open to run", [&] { return !Opened().empty(); }));
    EXPECT_EQ("xdg-open|1|http://10.0.0.8/\n", Opened());

    ASSERT_TRUE(WaitFor(
        "the link to turn blue again", [&] { return link_->GetForegroundColour() == kLinkBlue; }, 5000));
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

TEST_F(HyperlinkTest, EmptyUrlOnlyChangesTheColour) {
    InstallOpener("xdg-open");
    Click();
    EXPECT_EQ(kPaleBlue, link_->GetForegroundColour());
    ASSERT_TRUE(WaitFor(
        "the link to turn blue again", [&] { return link_->GetForegroundColour() == kLinkBlue; }, 5000));
    EXPECT_EQ("", Opened());
}

}  // namespace
