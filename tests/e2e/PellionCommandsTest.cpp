// SPDX-License-Identifier: MIT
// Every command of the main window, end to end: the user's inputs reach the
// real window, its worker and KIVHelper send the requests, and the emulated
// controllers log what arrived. The log is the witness: which requests went
// to which controller, in which order, byte for byte, and nothing where
// nothing may be sent. What the window shows afterwards is read from it, and
// a rescan shows what the controllers made of the request.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "FrameFixture.h"
#include "Pellion_Cloning.h"
#include "Pellion_Password.h"

namespace {

// The systems used here, as E2eSystems.cpp configures them.
const char kRackA[] = "Rack A";  // one static controller, 10.1.0.10/24
const char kRackC0[] = "02:e2:00:00:01:00";
const char kArchive[] = "Archive";  // two static controllers, 10.1.0.20 and .21/24
const char kVault[] = "Vault";      // two controllers, security on, password "secret"
const char kVaultC0[] = "02:e2:00:00:07:00";
const char kVaultC1[] = "02:e2:00:00:07:01";
const char kReplacement[] = "(Replacement Model 42)";  // 0x00E2E006 without its identity yet
const char kReplacementC0[] = "02:e2:00:00:06:00";

// The password digests of Vault (0x00E2E007): MD5 of the identifier's bytes,
// least significant first (07 E0 E2 00), followed by the password's characters.
const char kRightPassword[] = "secret";
const char kRightDigest[] = "eec10294a8478fe7f99edf105afe3030";
const char kWrongPassword[] = "wrong";
const char kWrongDigest[] = "5307da9695f345a085bbd52038114680";

const char kInvalidPassword[] = "Invalid password!";

// ------------------------------------------------------------ wire bytes --

// "02:e2:00:00:01:00" as the log writes frames: "02e200000100".
std::string MacHex(const std::string& mac) {
    std::string hex;
    for (char c : mac)
        if (c != ':') hex += c;
    return hex;
}

// A dotted address as its four bytes in hex; the empty text is 0.0.0.0.
std::string AddressHex(const std::string& dotted) {
    unsigned b[4] = {};
    if (!dotted.empty() && sscanf(dotted.c_str(), "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) != 4)
        ADD_FAILURE() << "bad address in the test: " << dotted;
    char hex[9];
    snprintf(hex, sizeof hex, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
    return hex;
}

// Option 2: the 21-byte settings block (five addresses, the DHCP byte).
std::string SettingsOption(const std::string& ip, const std::string& mask, const std::string& gateway,
                           const std::string& dns1, const std::string& dns2, bool dhcp) {
    return "0215" + AddressHex(ip) + AddressHex(mask) + AddressHex(gateway) + AddressHex(dns1) + AddressHex(dns2) +
           (dhcp ? "01" : "00");
}

// Option 7: the password digest.
std::string DigestOption(const std::string& digest) { return "0710" + digest; }

// A request frame as it must leave the desktop: the link header from the
// desktop's adapter to one controller, the message head (SystemID and Flags
// always 0), then the options as given.
std::string RequestFrame(const std::string& src, const std::string& dst, const char* command, const char* parameter,
                         const std::string& options) {
    return MacHex(dst) + MacHex(src) +
           "88b7"      // OUI Extended EtherType
           "000402"    // OUI
           "0001"      // protocol identifier
           "15ab0301"  // magic
           + std::string(command) + parameter +
           "00000000"  // SystemID
           "00000000"  // Flags
           + options;
}

// Length of the message after the 19-byte link header.
size_t MessageLength(const std::string& frameHex) { return frameHex.size() / 2 - 19; }

// ------------------------------------------------------- dialog answers --

std::string ColourText(const wxColour& colour) { return colour.GetAsString(wxC2S_CSS_SYNTAX).ToStdString(); }

const std::string kRed = "rgb(200, 0, 0)";
const std::string kGreen = "rgb(0, 128, 0)";

// Answers the password dialog as a user would: checks the message line it
// opened with, then types the password and presses OK, or presses Cancel
// (password null).
class AnswerPassword : public wxExpectModalBase<PellionPassword, AnswerPassword> {
public:
    AnswerPassword(const char* password, const char* message) : m_password(password), m_message(message) {}

protected:
    int OnInvoked(PellionPassword* dialog) const override {
        EXPECT_EQ("Enter Password", dialog->GetTitle().ToStdString());
        wxWindow* line = dialog->FindWindow(ID_PASSWORD_MESSAGE);
        if (line) {
            EXPECT_EQ(m_message, line->GetLabel().ToStdString()) << "message line of the password dialog";
            if (!m_message.empty()) {
                EXPECT_EQ(kRed, ColourText(line->GetForegroundColour()));
            }
        } else {
            ADD_FAILURE() << "the password dialog has no message line";
        }
        if (!m_password) return wxID_CANCEL;
        wxTextCtrl* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(ID_PASSWORD_TEXT));
        if (!field) {
            ADD_FAILURE() << "the password dialog has no password field";
            return wxID_CANCEL;
        }
        field->SetValue(wxString::FromUTF8(m_password));
        wxWindow* ok = dialog->FindWindow(wxID_OK);
        EXPECT_TRUE(ok && ok->IsEnabled()) << "OK cannot be pressed with a password typed";
        return wxID_OK;
    }

private:
    const char* m_password;
    std::string m_message;
};

enum class Cloning { Cancel, Nvram, Clone };

// Answers the cloning dialog: picks a choice, ticks "Confirm selection" and
// presses OK; or presses Cancel.
class AnswerCloning : public wxExpectModalBase<PellionCloning, AnswerCloning> {
public:
    explicit AnswerCloning(Cloning answer) : m_answer(answer) {}

protected:
    int OnInvoked(PellionCloning* dialog) const override {
        EXPECT_EQ("Controller Replacement", dialog->GetTitle().ToStdString());
        if (m_answer == Cloning::Cancel) return wxID_CANCEL;
        const int choice = m_answer == Cloning::Clone ? ID_CLONING_CLONE : ID_CLONING_NVRAM;
        wxRadioButton* radio = dynamic_cast<wxRadioButton*>(dialog->FindWindow(choice));
        wxCheckBox* confirm = dynamic_cast<wxCheckBox*>(dialog->FindWindow(ID_CLONING_CONFIRM));
        if (!radio || !confirm) {
            ADD_FAILURE() << "the cloning dialog lacks its choice or its confirmation box";
            return wxID_CANCEL;
        }
        radio->SetValue(true);
        confirm->SetValue(true);
        wxCommandEvent tick(wxEVT_CHECKBOX, ID_CLONING_CONFIRM);
        tick.SetEventObject(confirm);
        tick.SetInt(1);
        confirm->GetEventHandler()->ProcessEvent(tick);
        wxWindow* ok = dialog->FindWindow(wxID_OK);
        EXPECT_TRUE(ok && ok->IsEnabled()) << "OK cannot be pressed with the selection confirmed";
        return wxID_OK;
    }

private:
    Cloning m_answer;
};

// ---------------------------------------------------------------- fixture --

class PellionCommandsTest : public E2eFrameFixture {
protected:
    // Opens the window and waits for its first scan. The question about the
    // system on factory addresses is answered No, so nothing is selected.
    void OpenAndScan() {
        wxTEST_DIALOG(
            {
                OpenWindow();
                WaitForScan(1);
            },
            ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_NO));
        ASSERT_EQ(long(ExpectedRows().size()), ItemCount());
        const auto probes = lab_.sim().WaitFor(
            [](const netlab::SimLine& l) { return l.kind == "RX" && l.Field("cmd") == "0x8000"; }, 1, 3000);
        ASSERT_FALSE(probes.empty()) << "the scan sent no probe";
        desktopMac_ = probes[0].Field("src");
    }

    void Rescan() {
        const int done = scans_;
        wxTEST_DIALOG(
            {
                wxCommandEvent rescan(wxEVT_MENU, ID_MENU_RESCAN);
                frame_->GetEventHandler()->ProcessEvent(rescan);
                WaitForScan(done + 1);
            },
            ExpectMessageBox(kNewSystemTitle, kNewSystemText, wxYES_NO | wxICON_QUESTION, wxID_NO));
    }

    std::string Field(int id) const { return Control<wxTextCtrl>(id)->GetValue().ToStdString(); }
    bool Usable(int id) const { return Control<wxWindow>(id)->IsEnabled(); }
    bool RadioOn(int id) const { return Control<wxRadioButton>(id)->GetValue(); }
    std::string ColourOf(int id) const { return ColourText(Control<wxWindow>(id)->GetForegroundColour()); }

    // The five address fields of a controller, in their order on screen.
    std::vector<std::string> Fields(int c) const {
        return {Field(PELLION_TEXT_IPADDRESS[c]), Field(PELLION_TEXT_SUBNETMASK[c]), Field(PELLION_TEXT_GATEWAY[c]),
                Field(PELLION_TEXT_PRIMARYDNS[c]), Field(PELLION_TEXT_SECONDARYDNS[c])};
    }

    // Chooses a radio button through its own handler, as a click would.
    void Choose(int id) {
        wxRadioButton* radio = Control<wxRadioButton>(id);
        ASSERT_TRUE(radio->IsEnabled()) << "radio button " << id << " cannot be chosen";
        radio->SetValue(true);
        wxCommandEvent click(wxEVT_RADIOBUTTON, id);
        click.SetEventObject(radio);
        click.SetInt(1);
        radio->GetEventHandler()->ProcessEvent(click);
    }

    // Presses a button that starts a command and waits until its result has
    // been handled (inside wxTEST_DIALOG also the dialogs that brings up).
    void RunCommand(int id) {
        Press(id);
        ASSERT_TRUE(Probe::Busy(frame_)) << "pressing " << Label(id) << " started no command";
        EXPECT_FALSE(frame_->IsEnabled()) << "the window stays usable while a command runs";
        WaitFor("the command to come back", [&] { return Probe::Idle(frame_); });
    }

    // What the desktop sent after its probes, in order of arrival, waiting
    // for at least `count` frames: every frame, also one the emulator could
    // not read as a request.
    std::vector<std::string> SentFrames(size_t count) const {
        std::vector<std::string> frames;
        for (const auto& l : lab_.sim().WaitFor(
                 [&](const netlab::SimLine& l) {
                     return l.kind == "RX" && l.Field("src") == desktopMac_ && l.Field("cmd") != "0x8000";
                 },
                 count, 3000))
            frames.push_back(l.Field("frame"));
        return frames;
    }

    // What the controllers did with the requests, as the emulator logs it.
    std::vector<std::string> Actions(size_t count) const {
        std::vector<std::string> actions;
        for (const auto& l : lab_.sim().WaitFor(
                 [](const netlab::SimLine& l) {
                     return l.kind == "PASSWORD" || l.kind == "SETIP" || l.kind == "BEACON" || l.kind == "CLONE" ||
                            l.kind == "REFUSED" || l.kind == "NAME" || l.kind == "UNKNOWN";
                 },
                 count, 3000))
            actions.push_back(l.text);
        return actions;
    }

    std::string PasswordCheck(const std::string& controller, const std::string& digest) const {
        // 36 bytes: the digest, the end byte and one more zero byte.
        return RequestFrame(desktopMac_, controller, "0003", "0000", DigestOption(digest) + "00" + "00");
    }

    std::string Beacon(const std::string& controller) const {
        return RequestFrame(desktopMac_, controller, "0004", "0000", "00");
    }

    // Logs in to the selected Vault with the right password at the first try.
    void LogIn() {
        wxTEST_DIALOG(RunCommand(ID_BUTTON_LOGIN), AnswerPassword(kRightPassword, ""));
        ASSERT_EQ(kGreen, ColourOf(ID_TEXT_SECURITY)) << "not logged in";
    }

    std::string desktopMac_;
};

// ---------------------------------------------------------------- tests --

TEST_F(PellionCommandsTest, StaticSettingsReachTheControllerAndAreShownAsCurrent) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kRackA));
    ASSERT_TRUE(RadioOn(PELLION_RADIO_STATICIP[0]));
    Type(PELLION_TEXT_IPADDRESS[0], "10.1.0.12");
    Type(PELLION_TEXT_SUBNETMASK[0], "255.255.255.128");
    Type(PELLION_TEXT_GATEWAY[0], "10.1.0.254");
    RunCommand(ID_BUTTON_APPLY);

    // No security: the settings alone, 40 bytes, to the one controller.
    const std::string setIp =
        RequestFrame(desktopMac_, kRackC0, "0001", "0000",
                     SettingsOption("10.1.0.12", "255.255.255.128", "10.1.0.254", "", "", false) + "00");
    EXPECT_EQ(40u, MessageLength(setIp));
    EXPECT_EQ(std::vector<std::string>{setIp}, SentFrames(1));
    EXPECT_EQ(std::vector<std::string>{"SETIP mac=02:e2:00:00:01:00 dhcp=0 ip=10.1.0.12 mask=255.255.255.128 "
                                       "gw=10.1.0.254 dns=0.0.0.0,0.0.0.0"},
              Actions(1));

    // The sent values are now the current ones: nothing left to reset or
    // apply. The mask no longer matches the desktop's adapter.
    const std::vector<std::string> sent = {"10.1.0.12", "255.255.255.128", "10.1.0.254", "", ""};
    EXPECT_EQ(sent, Fields(0));
    EXPECT_TRUE(RadioOn(PELLION_RADIO_STATICIP[0]));
    EXPECT_FALSE(Usable(ID_BUTTON_RESET));
    EXPECT_FALSE(Usable(ID_BUTTON_APPLY));
    EXPECT_EQ("10.1.0.12", RowText(kRackA, 4));
    EXPECT_EQ("Check IP settings", RowText(kRackA, 0));
    EXPECT_EQ("Check IP settings", Label(ID_TEXT_STATUS));

    // The controller reports what it was sent, and the window agrees with
    // what it had worked out by itself.
    Rescan();
    EXPECT_EQ(kRackA, Label(ID_TEXT_SYSTEM)) << "the selection did not survive the rescan";
    EXPECT_EQ(sent, Fields(0));
    EXPECT_EQ("10.1.0.12", RowText(kRackA, 4));
    EXPECT_EQ("Check IP settings", RowText(kRackA, 0));
    EXPECT_FALSE(Usable(ID_BUTTON_APPLY));
    EXPECT_EQ(1u, SentFrames(1).size()) << "a rescan sends no command";
}

TEST_F(PellionCommandsTest, DhcpChosenForAStaticControllerTakesALeaseShownAfterTheRescan) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kRackA));
    Choose(PELLION_RADIO_DHCP[0]);
    const std::vector<std::string> empty(5);
    EXPECT_EQ(empty, Fields(0));
    RunCommand(ID_BUTTON_APPLY);

    // DHCP wanted: the DHCP byte set, the addresses as the record stored
    // them (this controller reports no stored settings: all zero).
    const std::string setIp =
        RequestFrame(desktopMac_, kRackC0, "0001", "0000", SettingsOption("", "", "", "", "", true) + "00");
    EXPECT_EQ(std::vector<std::string>{setIp}, SentFrames(1));
    EXPECT_EQ(std::vector<std::string>{"SETIP mac=02:e2:00:00:01:00 dhcp=1 ip=10.1.0.200 mask=255.255.255.0 "
                                       "gw=10.1.0.254 dns=10.1.0.253,0.0.0.0"},
              Actions(1));

    // Until the next scan the leased address is unknown: empty fields,
    // "Use DHCP", and a row without an address.
    EXPECT_TRUE(RadioOn(PELLION_RADIO_DHCP[0]));
    EXPECT_EQ(empty, Fields(0));
    EXPECT_FALSE(Usable(PELLION_TEXT_IPADDRESS[0]));
    EXPECT_FALSE(Usable(ID_BUTTON_RESET));
    EXPECT_FALSE(Usable(ID_BUTTON_APPLY));
    EXPECT_EQ("", RowText(kRackA, 4));
    EXPECT_EQ("IP NOT SET", RowText(kRackA, 0));

    Rescan();
    EXPECT_EQ(kRackA, Label(ID_TEXT_SYSTEM));
    EXPECT_TRUE(RadioOn(PELLION_RADIO_DHCP[0]));
    EXPECT_EQ((std::vector<std::string>{"10.1.0.200", "255.255.255.0", "10.1.0.254", "10.1.0.253", ""}), Fields(0));
    EXPECT_FALSE(Usable(PELLION_TEXT_IPADDRESS[0])) << "leased settings cannot be edited";
    EXPECT_EQ("10.1.0.200", RowText(kRackA, 4));
    EXPECT_EQ("OK", RowText(kRackA, 0));
}

TEST_F(PellionCommandsTest, WrongPasswordIsAskedForAgainAndTheRightOneLogsIn) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kVault));
    EXPECT_EQ("Security is enabled", Label(ID_TEXT_SECURITY));
    EXPECT_EQ(kRed, ColourOf(ID_TEXT_SECURITY));
    EXPECT_FALSE(Usable(PELLION_TEXT_IPADDRESS[0]));

    // One press of "Log In": the refusal brings the dialog back by itself.
    wxTEST_DIALOG(RunCommand(ID_BUTTON_LOGIN), AnswerPassword(kWrongPassword, ""),
                  AnswerPassword(kRightPassword, kInvalidPassword));

    const std::vector<std::string> checks = {
        PasswordCheck(kVaultC0, kWrongDigest), PasswordCheck(kVaultC1, kWrongDigest),
        PasswordCheck(kVaultC0, kRightDigest), PasswordCheck(kVaultC1, kRightDigest)};
    EXPECT_EQ(36u, MessageLength(checks[0]));
    EXPECT_EQ(checks, SentFrames(4));
    EXPECT_EQ((std::vector<std::string>{"PASSWORD mac=02:e2:00:00:07:00 ok=0", "PASSWORD mac=02:e2:00:00:07:01 ok=0",
                                        "PASSWORD mac=02:e2:00:00:07:00 ok=1", "PASSWORD mac=02:e2:00:00:07:01 ok=1"}),
              Actions(4));

    EXPECT_EQ("Security is enabled", Label(ID_TEXT_SECURITY));
    EXPECT_EQ(kGreen, ColourOf(ID_TEXT_SECURITY));
    EXPECT_FALSE(Usable(ID_BUTTON_LOGIN));
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("controller " + std::to_string(c));
        EXPECT_TRUE(Usable(PELLION_RADIO_STATICIP[c]));
        EXPECT_TRUE(Usable(PELLION_TEXT_IPADDRESS[c]));
    }
    EXPECT_FALSE(Usable(ID_BUTTON_APPLY)) << "nothing was changed yet";
}

TEST_F(PellionCommandsTest, SettingsOfASecuredSystemGoAfterAPasswordCheckToEachController) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kVault));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_EQ(2u, SentFrames(2).size());
    Type(PELLION_TEXT_IPADDRESS[0], "10.1.0.72");
    Type(PELLION_TEXT_IPADDRESS[1], "10.1.0.73");
    RunCommand(ID_BUTTON_APPLY);  // no dialog: the digest is attached

    // Per controller the check, then the settings with the digest again.
    const std::string digest = DigestOption(kRightDigest);
    const std::string setIp0 =
        RequestFrame(desktopMac_, kVaultC0, "0001", "0000",
                     SettingsOption("10.1.0.72", "255.255.255.0", "", "", "", false) + digest + "00");
    const std::string setIp1 =
        RequestFrame(desktopMac_, kVaultC1, "0001", "0000",
                     SettingsOption("10.1.0.73", "255.255.255.0", "", "", "", false) + digest + "00");
    EXPECT_EQ(58u, MessageLength(setIp0));
    EXPECT_EQ((std::vector<std::string>{PasswordCheck(kVaultC0, kRightDigest), PasswordCheck(kVaultC1, kRightDigest),
                                        PasswordCheck(kVaultC0, kRightDigest), setIp0,
                                        PasswordCheck(kVaultC1, kRightDigest), setIp1}),
              SentFrames(6));
    EXPECT_EQ((std::vector<std::string>{
                  "PASSWORD mac=02:e2:00:00:07:00 ok=1", "PASSWORD mac=02:e2:00:00:07:01 ok=1",
                  "PASSWORD mac=02:e2:00:00:07:00 ok=1",
                  "SETIP mac=02:e2:00:00:07:00 dhcp=0 ip=10.1.0.72 mask=255.255.255.0 gw=0.0.0.0 dns=0.0.0.0,0.0.0.0",
                  "PASSWORD mac=02:e2:00:00:07:01 ok=1",
                  "SETIP mac=02:e2:00:00:07:01 dhcp=0 ip=10.1.0.73 mask=255.255.255.0 gw=0.0.0.0 dns=0.0.0.0,0.0.0.0"}),
              Actions(6));

    EXPECT_EQ("10.1.0.72", Field(PELLION_TEXT_IPADDRESS[0]));
    EXPECT_EQ("10.1.0.73", Field(PELLION_TEXT_IPADDRESS[1]));
    EXPECT_EQ("10.1.0.72, 10.1.0.73", RowText(kVault, 4));
    EXPECT_EQ(kGreen, ColourOf(ID_TEXT_SECURITY)) << "the password is still attached";
    EXPECT_FALSE(Usable(ID_BUTTON_APPLY));
}

TEST_F(PellionCommandsTest, BeaconOnASecuredSystemNeedsNoPassword) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kVault));
    // Any dialog here would fail the test: none is expected.
    RunCommand(ID_BUTTON_BEACON);

    const std::string beacon0 = Beacon(kVaultC0);
    EXPECT_EQ(17u, MessageLength(beacon0));
    EXPECT_EQ((std::vector<std::string>{beacon0, Beacon(kVaultC1)}), SentFrames(2));
    EXPECT_EQ((std::vector<std::string>{"BEACON mac=02:e2:00:00:07:00", "BEACON mac=02:e2:00:00:07:01"}), Actions(2));
    EXPECT_EQ(kRed, ColourOf(ID_TEXT_SECURITY)) << "a beacon does not log in";
    EXPECT_TRUE(Usable(ID_BUTTON_LOGIN));
}

struct ResolveCase {
    const char* name;
    Cloning answer;
    const char* parameter;  // on the wire
    const char* choice;     // in the emulator's log
};

// Names the case in test listings, which otherwise show its bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class PellionResolveTest : public PellionCommandsTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(PellionResolveTest, SendsTheCloningChoiceAndShowsTheSystemBooting) {
    const ResolveCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kReplacement));
    EXPECT_EQ("Resolve", Label(ID_BUTTON_LOGIN));
    EXPECT_EQ("Action required", Label(ID_TEXT_SECURITY));

    wxTEST_DIALOG(RunCommand(ID_BUTTON_LOGIN), AnswerCloning(c.answer));

    // 17 bytes, the choice in Parameter, and no password check.
    const std::string clone = RequestFrame(desktopMac_, kReplacementC0, "0002", c.parameter, "00");
    EXPECT_EQ(17u, MessageLength(clone));
    EXPECT_EQ(std::vector<std::string>{clone}, SentFrames(1));
    EXPECT_EQ(std::vector<std::string>{std::string("CLONE mac=02:e2:00:00:06:00 choice=") + c.choice}, Actions(1));

    EXPECT_EQ("BOOTING", Label(ID_TEXT_STATUS));
    EXPECT_EQ(kRed, ColourOf(ID_TEXT_STATUS));
    EXPECT_FALSE(Usable(ID_BUTTON_LOGIN));
    EXPECT_FALSE(Usable(ID_BUTTON_BEACON));
    EXPECT_EQ("REPLACEMENT", RowText(kReplacement, 0)) << "the row keeps its texts until the next scan";

    // The controller now reports its system's identity: the next scan shows
    // the system itself, and the replacement's row is gone.
    Rescan();
    EXPECT_EQ(long(ExpectedRows().size()), ItemCount());
    EXPECT_LT(RowNamed(kReplacement), 0);
    EXPECT_EQ("00E2E006", RowText("Quilex Model 42 10.1.0.60", 2));
    EXPECT_EQ("OK", RowText("Quilex Model 42 10.1.0.60", 0));
}

INSTANTIATE_TEST_SUITE_P(Choices, PellionResolveTest,
                         testing::Values(ResolveCase{"clone", Cloning::Clone, "0001", "1"},
                                         ResolveCase{"NVRAM", Cloning::Nvram, "0000", "0"}),
                         [](const testing::TestParamInfo<ResolveCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(PellionCommandsTest, CopyHostSettingsFillsOnlyTheNetworkOfStaticControllers) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kArchive));
    EXPECT_FALSE(Usable(ID_BUTTON_COPYHOST)) << "both controllers match the adapter";
    Type(PELLION_TEXT_IPADDRESS[0], "10.1.0.22");
    Type(PELLION_TEXT_SUBNETMASK[0], "255.255.0.0");
    Type(PELLION_TEXT_GATEWAY[0], "10.1.0.254");
    Type(PELLION_TEXT_PRIMARYDNS[0], "10.1.0.53");
    Type(PELLION_TEXT_SECONDARYDNS[0], "10.1.0.54");
    Choose(PELLION_RADIO_DHCP[1]);
    ASSERT_TRUE(Usable(ID_BUTTON_COPYHOST));

    Press(ID_BUTTON_COPYHOST);
    EXPECT_FALSE(Probe::Busy(frame_)) << "a local action started a command";

    // The adapter has 255.255.255.0 and no gateway or DNS; the address stays
    // the user's, and the DHCP controller's fields stay empty.
    EXPECT_EQ((std::vector<std::string>{"10.1.0.22", "255.255.255.0", "", "", ""}), Fields(0));
    EXPECT_TRUE(RadioOn(PELLION_RADIO_DHCP[1]));
    EXPECT_EQ(std::vector<std::string>(5), Fields(1));
    EXPECT_FALSE(Usable(ID_BUTTON_COPYHOST)) << "nothing differs from the adapter any more";
    EXPECT_TRUE(Usable(ID_BUTTON_APPLY)) << "the edits are still there to apply";
    EXPECT_TRUE(SentFrames(0).empty());
    EXPECT_TRUE(Actions(0).empty());
}

TEST_F(PellionCommandsTest, CancelledPasswordSendsNothingAndLeavesTheWindowUsable) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kVault));

    wxTEST_DIALOG(Press(ID_BUTTON_LOGIN), AnswerPassword(nullptr, ""));
    EXPECT_TRUE(Probe::Idle(frame_));
    EXPECT_EQ(kRed, ColourOf(ID_TEXT_SECURITY));
    EXPECT_TRUE(Usable(ID_BUTTON_LOGIN));

    // A refused password, then Cancel: the refused check is not sent again,
    // and the system is left without a password.
    wxTEST_DIALOG(RunCommand(ID_BUTTON_LOGIN), AnswerPassword(kWrongPassword, ""),
                  AnswerPassword(nullptr, kInvalidPassword));
    EXPECT_EQ(0, Probe::Systems(frame_)[Probe::Selected(frame_)].PasswordValid);
    EXPECT_TRUE(Usable(ID_BUTTON_LOGIN));
    EXPECT_FALSE(Usable(PELLION_TEXT_IPADDRESS[0]));

    // The window takes the next command; before it went only the two
    // refused checks.
    RunCommand(ID_BUTTON_BEACON);
    EXPECT_EQ((std::vector<std::string>{PasswordCheck(kVaultC0, kWrongDigest), PasswordCheck(kVaultC1, kWrongDigest),
                                        Beacon(kVaultC0), Beacon(kVaultC1)}),
              SentFrames(4));
}

TEST_F(PellionCommandsTest, CancelledCloningChoiceSendsNothingAndLeavesTheWindowUsable) {
    ASSERT_NO_FATAL_FAILURE(OpenAndScan());
    ASSERT_NO_FATAL_FAILURE(Select(kReplacement));

    wxTEST_DIALOG(Press(ID_BUTTON_LOGIN), AnswerCloning(Cloning::Cancel));
    EXPECT_TRUE(Probe::Idle(frame_));
    EXPECT_EQ("REPLACEMENT", Label(ID_TEXT_STATUS));
    EXPECT_TRUE(Usable(ID_BUTTON_LOGIN));

    // The next command is the first thing sent.
    RunCommand(ID_BUTTON_BEACON);
    EXPECT_EQ(std::vector<std::string>{Beacon(kReplacementC0)}, SentFrames(1));
    EXPECT_EQ(std::vector<std::string>{"BEACON mac=02:e2:00:00:06:00"}, Actions(1));
}

}  // namespace
