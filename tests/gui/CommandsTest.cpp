// SPDX-License-Identifier: MIT
// The commands of the real window, with the stand-in helper client playing
// the helper's answers: the blocks each button sends, the password and
// cloning questions, and what the window shows after every kind of result.
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/checkbox.h>

#include "ControllerRecords.h"
#include "MainFrameFixture.h"
#include "PellionGtk.h"
#include "Pellion_Cloning.h"
#include "Pellion_Password.h"
#include "Pellion_Worker.h"

namespace {

// Colours that the tests compare against the status and security texts.
const wxColour kRed(200, 0, 0);
const wxColour kGreen(0, 128, 0);

// Answers the password dialog after checking whether it reports a refused
// password: types the password and presses OK, or cancels when there is none.
class AnswerPassword : public wxExpectModalBase<PellionPassword, AnswerPassword> {
public:
    // A null password makes the dialog cancel. refusedShown says whether the dialog must show the
    // refusal message when it opens.
    AnswerPassword(const char* password, bool refusedShown) : m_password(password), m_refused(refusedShown) {}

protected:
    // The message is checked before answering. A missing message control yields "?", which fails
    // against either expected text.
    int OnInvoked(PellionPassword* dialog) const override {
        wxWindow* message = wxWindow::FindWindowById(ID_PASSWORD_MESSAGE, dialog);
        EXPECT_EQ(m_refused ? "Invalid password!" : "", message ? message->GetLabel().ToStdString() : "?");
        if (!m_password) return wxID_CANCEL;
        // A control of another kind under this id casts to null and is reported as a failure.
        auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowById(ID_PASSWORD_TEXT, dialog));
        if (!field) {
            ADD_FAILURE() << "no password field";
            return wxID_CANCEL;
        }
        field->SetValue(m_password);
        return wxID_OK;
    }

private:
    const char* m_password;
    bool m_refused;
};

// Answers the cloning dialog with a choice (1 clone, 0 NVRAM), or cancels (-1).
class AnswerCloning : public wxExpectModalBase<PellionCloning, AnswerCloning> {
public:
    explicit AnswerCloning(int choice) : m_choice(choice) {}

protected:
    // The chosen radio button and the confirmation box are both set before OK; a negative choice
    // cancels without touching the dialog.
    int OnInvoked(PellionCloning* dialog) const override {
        if (m_choice < 0) return wxID_CANCEL;
        auto* radio = dynamic_cast<wxRadioButton*>(
            wxWindow::FindWindowById(m_choice ? ID_CLONING_CLONE : ID_CLONING_NVRAM, dialog));
        auto* confirm = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowById(ID_CLONING_CONFIRM, dialog));
        if (!radio || !confirm) {
            ADD_FAILURE() << "cloning dialog without its controls";
            return wxID_CANCEL;
        }
        radio->SetValue(true);
        confirm->SetValue(true);
        return wxID_OK;
    }

private:
    int m_choice;
};

// Builds the expected 16-byte digest with the same function the window uses, from the system ID
// and the password.
std::vector<u8> Digest(u32 id, const char* password) {
    std::vector<u8> digest(16);
    KIV_MD5Password(digest.data(), id, password);
    return digest;
}

std::vector<u8> DigestOf(const KIV_SYSTEM_INFORMATION& system) {
    return std::vector<u8>(system.PasswordDigest, system.PasswordDigest + 16);
}

// Compares byte by byte, padding included, so both sides must come from the same copies or start
// zeroed.
bool SameSettings(const KIV_IP_SETTINGS& a, const KIV_IP_SETTINGS& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

class CommandsTest : public MainFrameTest {
protected:
    // A reference into the window's own list, so it shows what commands changed there.
    KIV_SYSTEM_INFORMATION& Record(u32 index) { return Probe::Systems(frame_)[index]; }

    std::vector<KIV_COMMAND_BLOCK> Sent() const { return fakeclient::SentBlocks(); }
};

TEST_F(CommandsTest, ApplySendsTheFieldsAndShowsThemAsCurrent) {
    const KIV_SYSTEM_INFORMATION pair = DualSystem(0x100, "Pair");
    Show({pair});
    // Controller 0 gets a static address and mask, and controller 1 is switched to DHCP.
    Type(PELLION_TEXT_IPADDRESS[0], "10.0.0.20");
    Type(PELLION_TEXT_SUBNETMASK[0], "255.255.0.0");
    ChooseRadio(PELLION_RADIO_DHCP[1]);
    ASSERT_TRUE(Enabled(ID_BUTTON_APPLY));

    ASSERT_TRUE(RunCommands([&] {
        Click(ID_BUTTON_APPLY);
        EXPECT_TRUE(Probe::Busy(frame_));
        EXPECT_FALSE(frame_->IsEnabled()) << "the window waits for the result";
        // Meanwhile nothing else can be started.
        Click(ID_BUTTON_APPLY);
        Click(ID_BUTTON_BEACON);
    }));
    Flush();
    const std::vector<KIV_COMMAND_BLOCK> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    const KIV_COMMAND_BLOCK& block = sent[0];
    EXPECT_EQ(KIV_CMD_SET_IP, block.Command);
    EXPECT_EQ(0, block.Parameter);
    // The expected settings are whatever StaticAt(20) gives, with its mask replaced by the one
    // typed.
    IpSpec wanted = StaticAt(20);
    wanted.mask = {255, 255, 0, 0};
    EXPECT_TRUE(SameSettings(ToSettings(wanted), block.System.Controller[0].ConfiguredIP));
    KIV_IP_SETTINGS dhcp = pair.Controller[1].ConfiguredIP;
    dhcp.UseDHCP = 1;
    EXPECT_TRUE(SameSettings(dhcp, block.System.Controller[1].ConfiguredIP)) << "DHCP keeps the stored addresses";
    // Apart from the wanted settings the block is the record.
    KIV_SYSTEM_INFORMATION copy = block.System;
    copy.Controller[0].ConfiguredIP = pair.Controller[0].ConfiguredIP;
    copy.Controller[1].ConfiguredIP = pair.Controller[1].ConfiguredIP;
    EXPECT_EQ(0, memcmp(&copy, &pair, sizeof(pair)));

    // The sent settings are the current ones now.
    EXPECT_EQ("10.0.0.20", FieldText(PELLION_TEXT_IPADDRESS[0]));
    EXPECT_EQ("255.255.0.0", FieldText(PELLION_TEXT_SUBNETMASK[0]));
    EXPECT_TRUE(Control<wxRadioButton>(PELLION_RADIO_DHCP[1])->GetValue());
    // A DHCP controller shows an empty address field.
    EXPECT_EQ("", FieldText(PELLION_TEXT_IPADDRESS[1]));
    // With the fields equal to the current settings there is nothing to reset or apply.
    EXPECT_FALSE(Enabled(ID_BUTTON_RESET));
    EXPECT_FALSE(Enabled(ID_BUTTON_APPLY));
    const KIV_SYSTEM_INFORMATION& record = Record(0);
    EXPECT_TRUE(SameSettings(ToSettings(wanted), record.Controller[0].CurrentIP));
    // Until a lease is seen, the DHCP controller's CurrentIP is zero apart from UseDHCP.
    KIV_IP_SETTINGS leased{};
    leased.UseDHCP = 1;
    EXPECT_TRUE(SameSettings(leased, record.Controller[1].CurrentIP)) << "the lease shows after the next scan";
    // The new mask does not fit the host: the address warning follows at once.
    EXPECT_EQ("Check IP settings", Label(ID_TEXT_STATUS));
    const long row = RowOf(0);
    EXPECT_EQ("Check IP settings", ItemText(row, 0));
    // Column 4 of the row shows the new address.
    EXPECT_EQ("10.0.0.20", ItemText(row, 4));
}

TEST_F(CommandsTest, LogInAfterARefusedPasswordWithoutPressingAgain) {
    Show({DualSystem(0x200, "Vault", KIV_STATUS_SECURITY)});
    // Queued results are used in order: the first login is refused and the second succeeds.
    // RunCommands is told to expect two commands.
    fakeclient::SetCommandResults({{true, KIV_RESULT_PASSWORD}, {true, KIV_RESULT_OK}});
    wxTEST_DIALOG(RunCommands([&] { Click(ID_BUTTON_LOGIN); }, 2), AnswerPassword("wrong", false),
                  AnswerPassword("secret", true));

    const std::vector<KIV_COMMAND_BLOCK> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    for (const KIV_COMMAND_BLOCK& block : sent) {
        EXPECT_EQ(KIV_CMD_LOGIN, block.Command);
        // Each attempt is sent with PasswordValid set, carrying the digest of the password typed
        // for it.
        EXPECT_EQ(1, block.System.PasswordValid);
    }
    EXPECT_EQ(Digest(0x200, "wrong"), DigestOf(sent[0].System));
    EXPECT_EQ(Digest(0x200, "secret"), DigestOf(sent[1].System));
    // The record keeps only the digest of the accepted password.
    EXPECT_EQ(Digest(0x200, "secret"), DigestOf(Record(0)));
    EXPECT_EQ(1, Record(0).PasswordValid);

    // Logged in shows as green text, a tooltip and the accessible description.
    EXPECT_EQ(kGreen, Colour(ID_TEXT_SECURITY));
    EXPECT_EQ("Logged in", Control<wxWindow>(ID_TEXT_SECURITY)->GetToolTipText().ToStdString());
    EXPECT_EQ("Logged in", Pellion_GetAccessibleDescription(Control<wxWindow>(ID_TEXT_SECURITY)).ToStdString());
    EXPECT_FALSE(Enabled(ID_BUTTON_LOGIN));
    // After login the address fields can be edited.
    EXPECT_TRUE(Enabled(PELLION_TEXT_IPADDRESS[0]));
    EXPECT_TRUE(Probe::Idle(frame_));
}

TEST_F(CommandsTest, CancelledPasswordsSendNothingMoreAndLeaveTheSystemLocked) {
    Show({DualSystem(0x300, "Vault", KIV_STATUS_SECURITY)});

    // Cancelled at once: nothing is sent.
    const int before = fakeclient::CommandCount();
    // A plain Click is used because no command runs; Flush then handles what is left in the event
    // queue.
    wxTEST_DIALOG(Click(ID_BUTTON_LOGIN), AnswerPassword(nullptr, false));
    Flush();
    EXPECT_EQ(before, fakeclient::CommandCount());
    EXPECT_EQ(0, Record(0).PasswordValid);
    EXPECT_TRUE(Probe::Idle(frame_));

    // Refused, then cancelled: no second try, the window usable again.
    fakeclient::SetCommandResults({{true, KIV_RESULT_PASSWORD}});
    wxTEST_DIALOG(RunCommands([&] { Click(ID_BUTTON_LOGIN); }), AnswerPassword("wrong", false),
                  AnswerPassword(nullptr, true));
    Flush();
    EXPECT_EQ(before + 1, fakeclient::CommandCount());
    EXPECT_EQ(0, Record(0).PasswordValid);
    EXPECT_TRUE(Probe::Idle(frame_));
    EXPECT_EQ(kRed, Colour(ID_TEXT_SECURITY));
    EXPECT_TRUE(Enabled(ID_BUTTON_LOGIN));
    // While the system is locked the address fields stay disabled.
    EXPECT_FALSE(Enabled(PELLION_TEXT_IPADDRESS[0]));
}

TEST_F(CommandsTest, ApplyWhoseKnownPasswordWasRefusedAsksAndSendsAgain) {
    KIV_SYSTEM_INFORMATION vault = DualSystem(0x400, "Vault", KIV_STATUS_SECURITY);
    vault.PasswordValid = 1;
    // The record already holds a valid digest, so the first Apply goes out without asking. Only
    // the refusal opens the dialog, which shows the refusal message at once.
    KIV_MD5Password(vault.PasswordDigest, vault.SystemID, "old");
    Show({vault});
    Type(PELLION_TEXT_GATEWAY[1], "10.0.0.1");
    fakeclient::SetCommandResults({{true, KIV_RESULT_PASSWORD}, {true, KIV_RESULT_OK}});
    wxTEST_DIALOG(RunCommands([&] { Click(ID_BUTTON_APPLY); }, 2), AnswerPassword("new", true));

    const std::vector<KIV_COMMAND_BLOCK> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(Digest(0x400, "old"), DigestOf(sent[0].System));
    EXPECT_EQ(Digest(0x400, "new"), DigestOf(sent[1].System));
    EXPECT_EQ(KIV_CMD_SET_IP, sent[1].Command);
    // The retry carries the same controller settings; only the digest changes.
    EXPECT_EQ(0, memcmp(&sent[0].System.Controller, &sent[1].System.Controller, sizeof(sent[0].System.Controller)))
        << "the same settings are sent again";
    // After the accepted retry the typed gateway stays in its field, and Apply is disabled.
    EXPECT_EQ("10.0.0.1", FieldText(PELLION_TEXT_GATEWAY[1]));
    EXPECT_FALSE(Enabled(ID_BUTTON_APPLY));
}

TEST_F(CommandsTest, BeaconAsksForNoPassword) {
    Show({DualSystem(0x500, "Vault", KIV_STATUS_SECURITY)});
    ASSERT_TRUE(Enabled(ID_BUTTON_BEACON));
    // The harness refuses any dialog that no test expects.
    ASSERT_TRUE(RunCommands([&] { Click(ID_BUTTON_BEACON); }));
    const std::vector<KIV_COMMAND_BLOCK> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(KIV_CMD_BEACON, sent[0].Command);
    EXPECT_EQ(0, sent[0].Parameter);
    // The beacon block carries no password, and the security text stays red.
    EXPECT_EQ(0, sent[0].System.PasswordValid);
    EXPECT_EQ(kRed, Colour(ID_TEXT_SECURITY));
}

TEST_F(CommandsTest, ResolveSendsTheCloningChoiceAndShowsTheSystemBooting) {
    const struct {
        const char* name;
        int choice;
    } cases[] = {{"clone", 1}, {"NVRAM", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakeclient::ClearSentBlocks();
        // A temporary ID from KIV_TEMPORARY_ID_BASE and an empty name: base + 2 for the clone
        // case, base + 1 for NVRAM.
        const u32 id = KIV_TEMPORARY_ID_BASE + 1 + u32(c.choice);
        Show({DualSystem(id, "", KIV_STATUS_REPLACEMENT)});
        // On a replacement system the login button reads "Resolve".
        ASSERT_EQ("Resolve", Label(ID_BUTTON_LOGIN));
        wxTEST_DIALOG(RunCommands([&] { Click(ID_BUTTON_LOGIN); }), AnswerCloning(c.choice));

        const std::vector<KIV_COMMAND_BLOCK> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(KIV_CMD_CLONING, sent[0].Command);
        // The Parameter carries the choice: 1 to clone, 0 for NVRAM.
        EXPECT_EQ(c.choice, sent[0].Parameter);
        EXPECT_EQ(0, sent[0].System.PasswordValid) << "no password is asked for";
        // The record becomes not detected while keeping its replacement flag. The status shows
        // BOOTING in red and the beacon is disabled.
        EXPECT_EQ(u32(KIV_STATUS_NOT_DETECTED | KIV_STATUS_REPLACEMENT), Record(0).Flags);
        EXPECT_EQ("BOOTING", Label(ID_TEXT_STATUS));
        EXPECT_EQ(kRed, Colour(ID_TEXT_STATUS));
        EXPECT_FALSE(Enabled(ID_BUTTON_BEACON));
        EXPECT_EQ("REPLACEMENT", ItemText(RowOf(0), 0)) << "the row waits for the next scan";
    }

    // Cancelled: nothing is sent.
    fakeclient::ClearSentBlocks();
    // A temporary ID that neither case above used.
    Show({DualSystem(KIV_TEMPORARY_ID_BASE + 9, "", KIV_STATUS_REPLACEMENT)});
    wxTEST_DIALOG(Click(ID_BUTTON_LOGIN), AnswerCloning(-1));
    Flush();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ("REPLACEMENT", Label(ID_TEXT_STATUS));
    EXPECT_TRUE(Probe::Idle(frame_));
}

TEST_F(CommandsTest, OtherResultsAndFailedExchangesChangeNothing) {
    const struct {
        const char* name;
        fakeclient::Answer answer;
    } cases[] = {
        {"nothing sent (-1)", {true, KIV_RESULT_NOT_SENT}},
        {"unsupported (1)", {true, KIV_RESULT_UNSUPPORTED}},
        {"no memory (3)", {true, KIV_RESULT_NO_MEMORY}},
        {"an unknown code", {true, 77}},
        // The block comes back as it was sent, Result 0 included: not an answer.
        {"the exchange failed", {false, KIV_RESULT_OK}},
    };
    const KIV_SYSTEM_INFORMATION pair = DualSystem(0x600, "Pair");
    Show({pair});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Typed again for each case, so each case starts from the same edit.
        Type(PELLION_TEXT_IPADDRESS[0], "10.0.0.30");
        fakeclient::SetCommandResults({c.answer});
        ASSERT_TRUE(RunCommands([&] { Click(ID_BUTTON_APPLY); }));
        // Whatever the result or failure, CurrentIP, the flags, the edited field, the enabled
        // Apply button and the row's address column all stay as they were.
        EXPECT_TRUE(SameSettings(pair.Controller[0].CurrentIP, Record(0).Controller[0].CurrentIP));
        EXPECT_EQ(pair.Flags, Record(0).Flags);
        EXPECT_EQ("10.0.0.30", FieldText(PELLION_TEXT_IPADDRESS[0])) << "the edit is still there to try again";
        EXPECT_TRUE(Enabled(ID_BUTTON_APPLY));
        // The addresses that DualSystem gave the record, joined with ", ".
        EXPECT_EQ("10.0.0.10, 10.0.0.11", ItemText(RowOf(0), 4));
    }
}

TEST_F(CommandsTest, AResultForASystemNoLongerListedIsDropped) {
    Show({DualSystem(0x700, "Pair")});
    // As if the list had changed while the command was out.
    KIV_SYSTEM_INFORMATION other = DualSystem(0x701, "Elsewhere");
    // Handed to the window as client data; its handler releases it, so the test does not.
    KIV_COMMAND_BLOCK* block = static_cast<KIV_COMMAND_BLOCK*>(malloc(sizeof(KIV_COMMAND_BLOCK)));
    memset(block, 0, sizeof(*block));
    block->System = other;
    block->Command = KIV_CMD_SET_IP;
    block->Result = KIV_RESULT_OK;
    wxCommandEvent done(wxEVT_MENU, ID_WORKER_COMMAND_COMPLETE);
    done.SetInt(1);
    done.SetClientData(block);
    frame_->GetEventHandler()->ProcessEvent(done);  // releases the block
    // The result for an unlisted system is ignored: the window is idle, the shown system is
    // unchanged, and the list still holds one system.
    EXPECT_TRUE(Probe::Idle(frame_));
    EXPECT_EQ("Pair", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ(1u, Probe::Count(frame_));
}

}  // namespace
