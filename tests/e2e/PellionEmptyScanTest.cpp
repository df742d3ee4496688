// SPDX-License-Identifier: MIT
// The real main window, helper client, worker and KIVHelper when the helper
// has no link it may search: the desktop's link to the emulator has lost its
// address and a second link is down. The window's explanation must name both
// with their reasons, agree with what the helper did (no probe sent), and
// its advice, once followed, must find the new system behind the link.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <wx/hyperlink.h>
#include <wx/stattext.h>

#include "FrameFixture.h"
#include "KIVHostLinks.h"
#include "XDesktop.h"

namespace {

// One new system, on its factory addresses, at the far end of the
// desktop's link.
const char kNewSystemJson[] = R"({"systems": [
  {"id": "0x00E2E104", "product": "Model 42", "firmware": "5.1c", "dual": true,
   "controllers": [
     {"mac": "02:e2:00:01:04:00", "slot": 0, "current_ip": {"ip": "10.11.12.13", "mask": "255.0.0.0"}},
     {"mac": "02:e2:00:01:04:01", "slot": 1, "current_ip": {"ip": "10.11.12.14", "mask": "255.0.0.0"}}]}
]})";

const char kDownLink[] = "eth1";

// A real Pellion shares its namespace with its helper. This window lives in
// the test's namespace, so it reads the links where the helper runs, with
// the program's own function.
const netlab::Namespace* helperNamespace = nullptr;

bool ReadHelperLinks(std::vector<KIVHostLink>* links) {
    netlab::NamespaceScope inside(*helperNamespace);
    return inside.ok() && KIV_ListHostLinks(links);
}

class PellionEmptyScanTest : public E2eFrameFixture {
protected:
    PellionEmptyScanTest() { systemsJson_ = kNewSystemJson; }

    void SetUp() override {
        E2eFrameFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The cable to the emulator stays; the address goes. The second
        // link leads into the systems' namespace and is left down, as a
        // new link starts.
        ASSERT_TRUE(lab_.desktop().Ip({"addr", "flush", "dev", kDesktopInterface}));
        ASSERT_TRUE(lab_.desktop().Ip(
            {"link", "add", kDownLink, "type", "veth", "peer", "name", "off0", "netns", lab_.systems().name()}));
        helperNamespace = &lab_.desktop();
        Pellion_ListHostLinks = ReadHelperLinks;
    }

    void TearDown() override {
        Pellion_ListHostLinks = KIV_ListHostLinks;
        helperNamespace = nullptr;
        E2eFrameFixture::TearDown();
    }

    // The explanation as a screen reader gets it, the breaks of its
    // wrapping read as the spaces they replaced.
    std::string Explanation() const {
        wxString text = Control<wxStaticText>(ID_TEXT_NOTHING_FOUND)->GetLabelText();
        text.Replace(wxT("\n"), wxT(" "));
        return text.utf8_string();
    }

    bool Explained() const {
        return Control<wxStaticText>(ID_TEXT_NOTHING_FOUND)->IsShown() &&
               Control<wxHyperlinkCtrl>(ID_LINK_NOTHING_FOUND)->IsShown();
    }

    // Taken once the window has been drawn: a window whose pixels are not
    // there yet comes out black.
    void Screenshot(const std::string& name) {
        frame_->Raise();
        const std::string window = xdesk::WaitForWindow(getpid(), "Quilex Pellion", 5000);
        ASSERT_FALSE(window.empty()) << "the window is not on the display";
        mkdir(E2E_ARTIFACT_DIR, 0755);
        const std::string path = std::string(E2E_ARTIFACT_DIR) + "/" + name;
        EXPECT_TRUE(WaitFor("the window to be drawn", [&] {
            xdesk::Image image;
            return xdesk::Screenshot(window, path) && xdesk::LoadImage(path, image) &&
                   xdesk::CountColour(image, 0, 0, 0) * 2 < image.width * image.height;
        }));
        printf("Screenshot of the window explaining an empty scan: %s\n", path.c_str());
    }
};

TEST_F(PellionEmptyScanTest, TheWindowSaysWhyNoLinkWasSearchedAndItsAdviceFindsTheSystem) {
    OpenWindow();
    WaitForScan(1);
    ASSERT_EQ(std::vector<int>{0}, scanCounts_);
    EXPECT_EQ(0u, lab_.ProbesSeen()) << "the helper searched a link the window calls unsearched";
    ASSERT_TRUE(Explained());
    const std::string said = Explanation();
    for (const char* part :
         {"No Quilex RAID system was found: this computer has no network link that could be searched.",
          "eth0 was not searched because it has no IPv4 address.", "sudo ip addr add 10.11.12.1/24 dev eth0",
          "eth1 was not searched because it is switched off (down).", "sudo ip link set eth1 up",
          "Then press F5 to search again."})
        EXPECT_NE(std::string::npos, said.find(part)) << part << "\nin: " << said;
    EXPECT_EQ(std::string::npos, said.find("lo ")) << "loopback mentioned in: " << said;
    Screenshot("pellion-e2e-nothing-found.png");

    // The advice, followed: eth0 gets the address the explanation names.
    ASSERT_TRUE(lab_.desktop().Ip({"addr", "add", "10.11.12.1/24", "dev", kDesktopInterface}));
    wxTEST_DIALOG(
        {
            wxCommandEvent rescan(wxEVT_MENU, ID_MENU_RESCAN);
            frame_->GetEventHandler()->ProcessEvent(rescan);
            WaitForScan(2);
        },
        ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_YES));
    EXPECT_EQ((std::vector<int>{0, 1}), scanCounts_);
    EXPECT_FALSE(Control<wxStaticText>(ID_TEXT_NOTHING_FOUND)->IsShown());
    EXPECT_FALSE(Control<wxHyperlinkCtrl>(ID_LINK_NOTHING_FOUND)->IsShown());
    EXPECT_EQ(kFactorySystemName, Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("IP NOT SET", Label(ID_TEXT_STATUS));
}

}  // namespace
