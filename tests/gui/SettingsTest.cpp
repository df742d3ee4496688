// SPDX-License-Identifier: MIT
// The details area's controller settings on the real window: what each kind
// of system shows, switching between DHCP and static addressing, and how
// every edit colours the labels and decides the three buttons below.
#include <string>
#include <vector>

#include <wx/settings.h>

#include "ControllerRecords.h"
#include "MainFrameFixture.h"
#include "PellionGtk.h"

namespace {

// Colours the labels are expected to take. An unmarked label uses Normal(), which comes from the
// system colours, so it follows the theme.
const wxColour kRed(200, 0, 0);
const wxColour kGreen(0, 128, 0);
const wxColour kOlive(107, 107, 0);

// The five fields and their labels of one controller, in field order.
struct ControllerIds {
    // The ids of the DHCP radio button, the static radio button and the mode label.
    int radioDhcp, radioStatic, modeLabel;
    int fields[5];
    int labels[5];
};

// Reads the per-controller id arrays at index c, which is 0 or 1. Fields and labels follow the
// order IP, mask, gateway, primary DNS, secondary DNS, the same index EditCase.field uses.
ControllerIds Ids(int c) {
    return {PELLION_RADIO_DHCP[c],
            PELLION_RADIO_STATICIP[c],
            PELLION_LABEL_MODE[c],
            {PELLION_TEXT_IPADDRESS[c], PELLION_TEXT_SUBNETMASK[c], PELLION_TEXT_GATEWAY[c], PELLION_TEXT_PRIMARYDNS[c],
             PELLION_TEXT_SECONDARYDNS[c]},
            {PELLION_LABEL_IPADDRESS[c], PELLION_LABEL_SUBNETMASK[c], PELLION_LABEL_GATEWAY[c],
             PELLION_LABEL_PRIMARYDNS[c], PELLION_LABEL_SECONDARYDNS[c]}};
}

class SettingsTest : public MainFrameTest {
protected:
    // Texts come back in field order, so a check reads as Texts{ip, mask, gateway, dns1, dns2}.
    std::vector<std::string> Fields(int c) const {
        std::vector<std::string> texts;
        for (int id : Ids(c).fields) texts.push_back(FieldText(id));
        return texts;
    }

    bool Radio(int id) const { return Control<wxRadioButton>(id)->GetValue(); }

    // Whether the controller's settings can be edited at all.
    bool Editable(int c) const {
        // True if any of the two radio buttons or five fields is enabled. A locked or silent
        // controller has every one of them disabled.
        const ControllerIds ids = Ids(c);
        bool any = Enabled(ids.radioDhcp) || Enabled(ids.radioStatic);
        for (int id : ids.fields) any = any || Enabled(id);
        return any;
    }

    // Copy Host Settings, Reset, Apply Changes.
    std::vector<bool> Buttons() const {
        // Kept in this order so that Flags literals read {Copy Host, Reset, Apply}.
        return {Enabled(ID_BUTTON_COPYHOST), Enabled(ID_BUTTON_RESET), Enabled(ID_BUTTON_APPLY)};
    }

    wxColour Normal() const { return wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT); }
};

using Texts = std::vector<std::string>;
using Flags = std::vector<bool>;

TEST_F(SettingsTest, AHealthySystemShowsBothControllersEditableAndNothingToApply) {
    // DualSystem gives the two controllers static addresses ending in .10 and .11, with the same
    // mask, gateway and primary DNS, and no secondary DNS.
    Show({DualSystem(0x10, "Pair")});
    EXPECT_EQ((Texts{"10.0.0.10", "255.255.255.0", "10.0.0.254", "10.0.0.253", ""}), Fields(0));
    EXPECT_EQ((Texts{"10.0.0.11", "255.255.255.0", "10.0.0.254", "10.0.0.253", ""}), Fields(1));
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const ControllerIds ids = Ids(c);
        EXPECT_TRUE(Radio(ids.radioStatic));
        EXPECT_FALSE(Radio(ids.radioDhcp));
        EXPECT_TRUE(Enabled(ids.radioDhcp) && Enabled(ids.radioStatic) && Enabled(ids.modeLabel));
        for (int f = 0; f < 5; ++f) {
            EXPECT_TRUE(Enabled(ids.fields[f])) << f;
            EXPECT_TRUE(Enabled(ids.labels[f])) << f;
        }
        // The host adapter has no gateway and no DNS server: different, but not marked.
        for (int f = 0; f < 5; ++f) EXPECT_EQ(Normal(), Colour(ids.labels[f])) << f;
    }
    // The gateway differs from the host's (none): Copy Host is offered.
    EXPECT_EQ((Flags{true, false, false}), Buttons());
}

TEST_F(SettingsTest, ASecuredSystemIsLockedUntilItsPasswordIsGiven) {
    KIV_SYSTEM_INFORMATION vault = DualSystem(0x20, "Vault", KIV_STATUS_SECURITY);
    Show({vault});
    // The security text must carry the same reason in three places: the label, its tooltip and its
    // accessible description.
    EXPECT_EQ("Security is enabled", Label(ID_TEXT_SECURITY));
    EXPECT_EQ(kRed, Colour(ID_TEXT_SECURITY));
    EXPECT_EQ("Password needed", Control<wxWindow>(ID_TEXT_SECURITY)->GetToolTipText().ToStdString());
    EXPECT_EQ("Password needed", Pellion_GetAccessibleDescription(Control<wxWindow>(ID_TEXT_SECURITY)).ToStdString());
    EXPECT_EQ("Log In", Label(ID_BUTTON_LOGIN));
    EXPECT_TRUE(Enabled(ID_BUTTON_LOGIN));
    EXPECT_TRUE(Enabled(ID_BUTTON_BEACON));
    // Looked at, not edited: the values show, the controls do not respond.
    EXPECT_EQ("10.0.0.10", FieldText(PELLION_TEXT_IPADDRESS[0]));
    EXPECT_FALSE(Editable(0));
    EXPECT_FALSE(Editable(1));
    EXPECT_EQ((Flags{false, false, false}), Buttons());
    // An edit that slips through is not validated.
    Type(PELLION_TEXT_IPADDRESS[0], "");
    EXPECT_EQ((Flags{false, false, false}), Buttons());

    // Logged in, as a record stands once its password was accepted (another
    // id: a rescan hands a known system its previous password state).
    KIV_SYSTEM_INFORMATION open = DualSystem(0x21, "Vault", KIV_STATUS_SECURITY);
    // A valid password unlocks both controllers and turns the security text green.
    open.PasswordValid = 1;
    Show({open});
    EXPECT_EQ(kGreen, Colour(ID_TEXT_SECURITY));
    EXPECT_FALSE(Enabled(ID_BUTTON_LOGIN));
    EXPECT_TRUE(Editable(0));
    EXPECT_TRUE(Editable(1));
    Type(PELLION_TEXT_IPADDRESS[0], "10.0.0.50");
    // All three buttons come on: the address changed, which gives Reset and Apply, and the
    // gateways still differ from the host's, which gives Copy Host.
    EXPECT_EQ((Flags{true, true, true}), Buttons());
}

TEST_F(SettingsTest, AReplacementShowsActionRequiredAndNoSettings) {
    // A record with a temporary id and an empty name. The system label then shows a model text
    // instead of a name.
    KIV_SYSTEM_INFORMATION replaced = DualSystem(KIV_TEMPORARY_ID_BASE + 1, "", KIV_STATUS_REPLACEMENT);
    Show({replaced});
    EXPECT_EQ("(Replacement Model 84)", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("", Label(ID_TEXT_SYSTEMID));
    EXPECT_EQ("", Control<wxWindow>(ID_HYPERLINK_URL)->GetLabel().ToStdString());
    EXPECT_EQ("Action required", Label(ID_TEXT_SECURITY));
    EXPECT_EQ(kRed, Colour(ID_TEXT_SECURITY));
    EXPECT_EQ("Resolve", Label(ID_BUTTON_LOGIN));
    EXPECT_TRUE(Enabled(ID_BUTTON_LOGIN));
    for (int c = 0; c < 2; ++c) {
        // Five empty strings: no field of a replacement shows a value.
        EXPECT_EQ(Texts(5, ""), Fields(c)) << c;
        EXPECT_FALSE(Editable(c)) << c;
        EXPECT_FALSE(Enabled(Ids(c).modeLabel)) << c;
    }
    EXPECT_EQ((Flags{false, false, false}), Buttons());
}

TEST_F(SettingsTest, ANotDetectedSystemShowsItsNameAndNothingToDo) {
    // The first system is missing from the second scan, so it stays in the list as not detected.
    Scan({DualSystem(0x30, "Gone")});
    Scan({GoodSystem(0x31, "Other", 31)});
    // The record is found by its SystemID, since the test does not rely on the order in which the
    // two scans left it.
    const u32 index = Probe::Systems(frame_)[0].SystemID == 0x30 ? 0 : 1;
    SelectRecord(index);
    EXPECT_EQ("Gone", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("NOT DETECTED", Label(ID_TEXT_STATUS));
    EXPECT_EQ(kRed, Colour(ID_TEXT_STATUS));
    EXPECT_EQ("", Label(ID_TEXT_SECURITY));
    EXPECT_FALSE(Enabled(ID_BUTTON_LOGIN));
    EXPECT_FALSE(Enabled(ID_BUTTON_BEACON));
    EXPECT_EQ(Texts(5, ""), Fields(0));
    EXPECT_FALSE(Editable(0));
    EXPECT_FALSE(Editable(1));
    EXPECT_EQ((Flags{false, false, false}), Buttons());
}

TEST_F(SettingsTest, AControllerThatDidNotAnswerStaysEmptyAndIgnoresInput) {
    KIV_SYSTEM_INFORMATION half = DualSystem(0x40, "Half", KIV_STATUS_PARTNER_MISSING);
    // A zero ControllerFlags marks controller 1 as one that did not answer.
    half.Controller[1].ControllerFlags = 0;
    Show({half});
    EXPECT_EQ(Texts(5, ""), Fields(1));
    EXPECT_FALSE(Editable(1));
    EXPECT_TRUE(Editable(0));
    // A click that reaches the silent controller's buttons changes nothing.
    ChooseRadio(PELLION_RADIO_STATICIP[1]);
    EXPECT_EQ(Texts(5, ""), Fields(1));
    EXPECT_FALSE(Editable(1));
    // Copy Host is offered only because controller 0's gateway differs from the host's.
    EXPECT_EQ((Flags{true, false, false}), Buttons());
}

TEST_F(SettingsTest, SwitchingADhcpControllerToStaticAndBack) {
    KIV_SYSTEM_INFORMATION media = DualSystem(0x50, "Media");
    // The stored settings are marked DHCP but hold the static values ending in .50. These are what
    // the fields show after switching to static.
    IpSpec stored = StaticAt(50);  // what the controller keeps for a static address
    stored.dhcp = true;
    SetController(media, 0, DhcpAt(150), stored);
    Show({media});
    const ControllerIds ids = Ids(0);
    EXPECT_TRUE(Radio(ids.radioDhcp));
    EXPECT_EQ((Texts{"10.0.0.150", "255.255.255.0", "10.0.0.254", "10.0.0.253", ""}), Fields(0));
    for (int f = 0; f < 5; ++f) {
        EXPECT_FALSE(Enabled(ids.fields[f])) << f;
        EXPECT_FALSE(Enabled(ids.labels[f])) << f;
    }
    // Controller 0 is on DHCP, so Copy Host is offered because of controller 1.
    EXPECT_EQ((Flags{true, false, false}), Buttons()) << "controller 1's gateway differs from the host's";

    ChooseRadio(ids.radioStatic);
    // The fields now show the stored .50 values, not the .150 lease.
    EXPECT_EQ((Texts{"10.0.0.50", "255.255.255.0", "10.0.0.254", "10.0.0.253", ""}), Fields(0));
    for (int id : ids.fields) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_EQ((Flags{true, true, true}), Buttons()) << "the mode is being changed";

    ChooseRadio(ids.radioDhcp);
    // Back on DHCP, the lease values return and there is nothing to reset or apply.
    EXPECT_EQ((Texts{"10.0.0.150", "255.255.255.0", "10.0.0.254", "10.0.0.253", ""}), Fields(0));
    for (int id : ids.fields) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(ID_BUTTON_RESET));
    EXPECT_FALSE(Enabled(ID_BUTTON_APPLY));
}

TEST_F(SettingsTest, SwitchingAStaticControllerToDhcpEmptiesItsFields) {
    Show({DualSystem(0x60, "Pair")});
    const ControllerIds ids = Ids(1);
    // Switching a static controller to DHCP empties its fields and leaves every label unmarked.
    ChooseRadio(ids.radioDhcp);
    EXPECT_EQ(Texts(5, ""), Fields(1));
    for (int f = 0; f < 5; ++f) {
        EXPECT_FALSE(Enabled(ids.fields[f])) << f;
        EXPECT_FALSE(Enabled(ids.labels[f])) << f;
        EXPECT_EQ(Normal(), Colour(ids.labels[f])) << f;
    }
    EXPECT_TRUE(Radio(Ids(0).radioStatic)) << "the other controller keeps its own choice";
    EXPECT_TRUE(Enabled(ID_BUTTON_RESET));
    EXPECT_TRUE(Enabled(ID_BUTTON_APPLY));

    // Back to static: its settings return, nothing is left to apply.
    ChooseRadio(ids.radioStatic);
    // The record's static values come back in full, and Apply turns off again.
    EXPECT_EQ((Texts{"10.0.0.11", "255.255.255.0", "10.0.0.254", "10.0.0.253", ""}), Fields(1));
    EXPECT_FALSE(Enabled(ID_BUTTON_APPLY));
}

// One edit of controller 0's fields and what it must give.
struct EditCase {
    const char* name;
    // Indexes the five field and label ids returned by Ids.
    int field;  // 0 IP address .. 4 secondary DNS
    const char* text;
    const char* colour;  // of that field's label: "normal", "red", "olive"
    Flags buttons;       // Copy Host, Reset, Apply
};

TEST_F(SettingsTest, EachEditColoursItsLabelAndDecidesTheButtons) {
    KIV_SYSTEM_INFORMATION plain = DualSystem(0x70, "Plain");
    // Gateways and DNS as the host's (none), so that Copy Host is not offered
    // until an edit makes a difference.
    for (auto& controller : plain.Controller) {
        // Zeroing both controllers matters. A gateway left on controller 1 would still differ from
        // the host's and keep Copy Host on.
        memset(controller.CurrentIP.Gateway, 0, 4);
        memset(controller.CurrentIP.PrimaryDNS, 0, 4);
    }
    // A very long run of digits, to check that an oversized entry is just rejected as invalid.
    const std::string kLong(10000, '1');
    const EditCase cases[] = {
        {"the same address typed again", 0, "10.0.0.10", "normal", {false, false, false}},
        {"a new address in the host's subnet", 0, "10.0.0.99", "normal", {false, true, true}},
        {"an address outside the host's subnet", 0, "192.168.1.5", "olive", {false, true, true}},
        {"an empty address", 0, "", "red", {false, true, false}},
        {"letters", 0, "abc", "red", {false, true, false}},
        {"a lone 300", 0, "300", "red", {false, true, false}},
        {"a part above 255", 0, "10.0.0.300", "red", {false, true, false}},
        {"three parts", 0, "10.0.0", "red", {false, true, false}},
        {"a sentence", 0, "please use 10.0.0.12 for this one", "red", {false, true, false}},
        {"ten thousand digits", 0, kLong.c_str(), "red", {false, true, false}},
        {"a mask unlike the host's", 1, "255.255.0.0", "olive", {true, true, true}},
        {"an unreadable mask", 1, "255.255.255.", "olive", {true, true, false}},
        {"a gateway where the host has none", 2, "10.0.0.254", "normal", {true, true, true}},
        {"a primary DNS where the host has none", 3, "10.0.0.253", "normal", {true, true, true}},
        // Unreadable text counts as no address, which is what it had.
        {"an unreadable secondary DNS", 4, "dns", "normal", {false, false, false}},
        {"an empty secondary DNS, as it was", 4, "", "normal", {false, false, false}},
    };
    Show({plain});
    const ControllerIds ids = Ids(0);
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting before every case keeps one case's edit from carrying into the next.
        Click(ID_BUTTON_RESET);  // disabled when nothing changed: the handler still runs
        Type(ids.fields[c.field], c.text);
        EXPECT_EQ(c.buttons, Buttons());
        const std::string colour = std::string(c.colour);
        // Unknown colour names fall back to Normal().
        const wxColour expected = colour == "red" ? kRed : colour == "olive" ? kOlive : Normal();
        EXPECT_EQ(expected, Colour(ids.labels[c.field]));
        // And the colour says it in words, to the eye and to a screen reader.
        const char* const olive[] = {"Not in the subnet of adapter eth0 (10.0.0.1/24)",
                                     "Not the subnet mask of adapter eth0 (255.255.255.0)"};
        // Only cases for field 0 or 1 expect olive, so olive[c.field] always stays inside the
        // two-entry array.
        const std::string reason = colour == "red" ? "Not a valid address" : colour == "olive" ? olive[c.field] : "";
        wxWindow* label = Control<wxWindow>(ids.labels[c.field]);
        EXPECT_EQ(reason, label->GetToolTipText().ToStdString());
        EXPECT_EQ(reason, Pellion_GetAccessibleDescription(label).ToStdString());
        // The field must carry the same accessible description as its label.
        EXPECT_EQ(reason, Pellion_GetAccessibleDescription(Control<wxWindow>(ids.fields[c.field])).ToStdString());
        // The other labels stay as they were.
        for (int f = 0; f < 5; ++f)
            if (f != c.field) {
                EXPECT_EQ(Normal(), Colour(ids.labels[f])) << "label " << f;
            }
    }

    // Typing back the current values leaves nothing to reset or apply.
    Type(ids.fields[0], "10.0.0.77");
    // Two edits at once turn all three buttons on.
    Type(ids.fields[1], "255.0.0.0");
    EXPECT_EQ((Flags{true, true, true}), Buttons());
    // Typing the original values back turns every button off. The comparison is made against the
    // record, not the history of edits.
    Type(ids.fields[0], "10.0.0.10");
    Type(ids.fields[1], "255.255.255.0");
    EXPECT_EQ((Flags{false, false, false}), Buttons());
}

TEST_F(SettingsTest, ResetThrowsEveryEditAway) {
    Show({DualSystem(0x80, "Pair")});
    // Counted before any edit, so that anything a reset sent would show as a difference.
    const int commands = fakeclient::CommandCount();
    Type(PELLION_TEXT_IPADDRESS[0], "10.0.0.99");
    ChooseRadio(PELLION_RADIO_DHCP[1]);
    ASSERT_TRUE(Enabled(ID_BUTTON_RESET));
    Click(ID_BUTTON_RESET);
    EXPECT_EQ("10.0.0.10", FieldText(PELLION_TEXT_IPADDRESS[0]));
    EXPECT_TRUE(Radio(PELLION_RADIO_STATICIP[1]));
    EXPECT_EQ("10.0.0.11", FieldText(PELLION_TEXT_IPADDRESS[1]));
    EXPECT_FALSE(Enabled(ID_BUTTON_RESET));
    EXPECT_FALSE(Enabled(ID_BUTTON_APPLY));
    // Pending events are processed first, so a command queued by the reset would be counted.
    Flush();
    EXPECT_EQ(commands, fakeclient::CommandCount()) << "a reset sends nothing";
}

TEST_F(SettingsTest, CopyHostFillsOnlyTheNetworkFieldsOfStaticControllers) {
    KIV_SYSTEM_INFORMATION pair = DualSystem(0x90, "Pair");
    IpSpec adapter = HostAdapter();
    // The adapter's mask and DNS differ from the controllers' values, so the copy changes visible
    // fields.
    adapter.mask = {255, 255, 0, 0};
    adapter.dns1 = {10, 0, 9, 9};
    SetController(pair, 0, StaticAt(10), StaticAt(10), adapter);
    SetController(pair, 1, DhcpAt(11), DhcpAt(11));
    Show({pair});
    // An address edit that Copy Host must keep, as the check below shows with 10.0.0.42.
    Type(PELLION_TEXT_IPADDRESS[0], "10.0.0.42");
    ASSERT_TRUE(Enabled(ID_BUTTON_COPYHOST));
    const std::vector<std::string> dhcpFields = Fields(1);

    Click(ID_BUTTON_COPYHOST);
    // The address stays as typed, the mask and primary DNS are copied from the adapter, and the
    // gateway and secondary DNS are left empty.
    EXPECT_EQ((Texts{"10.0.0.42", "255.255.0.0", "", "10.0.9.9", ""}), Fields(0));
    EXPECT_EQ(dhcpFields, Fields(1)) << "a controller on DHCP is left alone";
    EXPECT_FALSE(Enabled(ID_BUTTON_COPYHOST)) << "nothing differs from the host any more";
    EXPECT_TRUE(Enabled(ID_BUTTON_APPLY));
    // After the copy, no label is marked as unlike the host.
    for (int f = 0; f < 5; ++f) EXPECT_EQ(Normal(), Colour(Ids(0).labels[f])) << f;
}

TEST_F(SettingsTest, ChoosingAnotherSystemShowsItsOwnSettings) {
    KIV_SYSTEM_INFORMATION locked = DualSystem(0xA1, "Locked", KIV_STATUS_SECURITY);
    Show({DualSystem(0xA0, "Open"), locked});
    // An invalid edit on the first system marks its IP label red before switching.
    Type(PELLION_TEXT_IPADDRESS[0], "");
    ASSERT_EQ(kRed, Colour(PELLION_LABEL_IPADDRESS[0]));

    SelectRecord(1);
    EXPECT_EQ("Locked", Label(ID_TEXT_SYSTEM));
    EXPECT_EQ("10.0.0.10", FieldText(PELLION_TEXT_IPADDRESS[0]));
    // Choosing another system clears the red left by the edit on the first one.
    EXPECT_EQ(Normal(), Colour(PELLION_LABEL_IPADDRESS[0]));
    EXPECT_FALSE(Editable(0));
}

}  // namespace
