// SPDX-License-Identifier: MIT
// What the details area shows and allows, and what a command carries and
// changes, checked on hand-built records and field texts without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PellionRules.h"
#include "RuleRecords.h"

namespace pellion {

// Names instead of numbers in failure messages.
void PrintTo(Colour colour, std::ostream* os) {
    // Indexes by the enumerator's integer value, so the names must stay in the enum's declaration
    // order starting at zero. Because PrintTo sits in the enum's own namespace, gtest finds it and
    // prints "Red" rather than a number when an EXPECT_EQ on colours fails.
    static const char* const names[] = {"Normal", "Red", "Green", "Olive"};
    *os << names[int(colour)];
}

// Same scheme for the security column: the position in the names table is the enumerator's integer
// value.
void PrintTo(Security security, std::ostream* os) {
    static const char* const names[] = {"None", "ActionRequired", "Locked", "LoggedIn"};
    *os << names[int(security)];
}

// Printer for command outcomes, found the same way as the two above.
void PrintTo(Outcome outcome, std::ostream* os) {
    static const char* const names[] = {"Done", "PasswordNeeded", "Unrecognised"};
    *os << names[int(outcome)];
}

}  // namespace pellion

namespace {

using namespace pellion;
using rulestest::Address;
using rulestest::Answer;
using rulestest::Same;
using rulestest::SetMac;
using rulestest::SetText;
using rulestest::Settings;
using rulestest::Zeroed;

// Indexed by field number, in the order AddressField uses and Settings takes its addresses. Used
// only to label failures and traces.
const char* const kFieldNames[kAddressFieldCount] = {"IP address", "subnet mask", "gateway", "primary DNS",
                                                     "secondary DNS"};

// The address that AddressText shows as an empty text and that ReadAddressText produces from an
// empty text.
const Address kNone{0, 0, 0, 0};
const Address kAdapterIP{192, 168, 1, 5};
const Address kMask24{255, 255, 255, 0};
const Address kHostGateway{192, 168, 1, 1};
const Address kHostDns1{192, 168, 1, 2};
const Address kHostDns2{192, 168, 1, 3};

// ---------------------------------------------------------------- states --

struct StateCase {
    // Shown by SCOPED_TRACE so a failure names its case.
    const char* name;
    std::function<void(KIV_SYSTEM_INFORMATION&)> setup;  // on a system whose slot 0 answered
    // Expected from IsLocked.
    bool locked;
    // Expected from IsSecurityLocked. It can differ from locked, for example with a pending
    // replacement.
    bool securityLocked;
    // Expected HasAnswered per slot. It depends on the scan bit in that controller's
    // ControllerFlags.
    bool answered[2];
    // Expected IsActive per slot. A slot can have answered and still be inactive while the system
    // is locked by a replacement.
    bool active[2];
};

// Checks all four predicates together on one record per case. This shows that a security lock
// keeps slots active while a replacement deactivates them.
TEST(States, LockedSecurityLockedAnsweredActive) {
    // Adapter settings with address and mask only, as the scan records them.
    const auto scanLike = Settings(kAdapterIP, kMask24, kNone, kNone, kNone, false);
    // Current settings for a second controller, when a case adds one in slot 1.
    const auto current = Settings({192, 168, 1, 20}, kMask24, kNone, kNone, kNone, false);
    const StateCase cases[] = {
        {"plain system", [](auto&) {}, false, false, {true, false}, {true, false}},
        {"security without password",
         [](auto& s) { s.Flags = KIV_STATUS_SECURITY; },
         true,
         true,
         {true, false},
         {true, false}},
        {"security with password given",
         [](auto& s) {
             // Security plus a valid password unlocks: neither lock predicate holds.
             s.Flags = KIV_STATUS_SECURITY;
             // PasswordValid is the field that lifts the security lock.
             s.PasswordValid = 1;
         },
         false,
         false,
         {true, false},
         {true, false}},
        {"password given without security",
         [](auto& s) { s.PasswordValid = 1; },
         false,
         false,
         {true, false},
         {true, false}},
        {"replacement pending",
         [](auto& s) { s.Flags = KIV_STATUS_REPLACEMENT; },
         true,
         false,
         {true, false},
         {false, false}},
        {"replacement with security and password",
         [](auto& s) {
             // A replacement still locks even with the password given, and it is not counted as a
             // security lock.
             s.Flags = KIV_STATUS_REPLACEMENT | KIV_STATUS_SECURITY;
             s.PasswordValid = 1;
         },
         true,
         false,
         {true, false},
         {false, false}},
        {"booting after cloning (0x101)", [](auto& s) { s.Flags = 0x101; }, true, false, {true, false}, {false, false}},
        {"not detected alone",
         [](auto& s) { s.Flags = KIV_STATUS_NOT_DETECTED; },
         false,
         false,
         {true, false},
         {true, false}},
        {"warning and error bits", [](auto& s) { s.Flags = 0x6BE; }, false, false, {true, false}, {true, false}},
        {"both slots answered",
         [&](auto& s) { Answer(s, 1, s.SystemID, current, scanLike); },
         false,
         false,
         {true, true},
         {true, true}},
        {"only slot 1 answered",
         [&](auto& s) {
             // Wiping slot 0 clears its ControllerFlags, so it no longer counts as answered. The
             // system-level SourceFlags set by Answer still carries the scan bit.
             memset(&s.Controller[0], 0, sizeof s.Controller[0]);
             // s.SystemID survives the memset because only the controller entry was cleared, so
             // slot 1 gets the same identifier as before.
             Answer(s, 1, s.SystemID, current, scanLike);
         },
         false,
         false,
         {false, true},
         {false, true}},
        {"slot 0 seen by another source only",
         [](auto& s) { s.Controller[0].ControllerFlags = KIV_SOURCE_OTHER; },
         false,
         false,
         {false, false},
         {false, false}},
        {"system seen by the scan, controller bit missing",
         [](auto& s) {
             // Only the controller's own flags decide HasAnswered. The system-level scan bit set
             // next is not enough.
             s.Controller[0].ControllerFlags = 0;
             s.SourceFlags = KIV_SOURCE_VLDP;
         },
         false,
         false,
         {false, false},
         {false, false}},
        {"scan bit among other sources",
         [](auto& s) { s.Controller[0].ControllerFlags = KIV_SOURCE_VLDP | KIV_SOURCE_OTHER | KIV_SOURCE_UNSLOTTED; },
         false,
         false,
         {true, false},
         {true, false}},
    };
    // Every case starts from a fresh zeroed record with slot 0 answered. Each setup therefore
    // states only its difference from that plain system.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Zeroed();
        // Slot 0 answers with static current settings behind the scan-like adapter.
        Answer(s, 0, 0x00123456, current, scanLike);
        // Setup runs after Answer so it can overwrite what Answer wrote.
        c.setup(s);
        EXPECT_EQ(IsLocked(&s), c.locked);
        EXPECT_EQ(IsSecurityLocked(&s), c.securityLocked);
        for (int slot = 0; slot < 2; ++slot) {
            // The slot number is streamed so a failure tells which of the two slots disagreed.
            EXPECT_EQ(HasAnswered(&s, slot), c.answered[slot]) << "slot " << slot;
            EXPECT_EQ(IsActive(&s, slot), c.active[slot]) << "slot " << slot;
        }
    }
}

// A missing record counts as locked but has no controller that answered or is active.
TEST(States, NoRecordIsLockedAndHasNoController) {
    EXPECT_TRUE(IsLocked(nullptr));
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_FALSE(HasAnswered(nullptr, slot)) << "slot " << slot;
        EXPECT_FALSE(IsActive(nullptr, slot)) << "slot " << slot;
    }
}

// ------------------------------------------------------------ addresses --

TEST(AddressText, DottedDecimalWithNoneAsEmpty) {
    // Pairs an address with the text AddressText must give for it.
    const struct {
        Address address;
        const char* text;
    } cases[] = {
        {{192, 168, 1, 10}, "192.168.1.10"},
        {{0, 0, 0, 0}, ""},
        {{0, 0, 0, 1}, "0.0.0.1"},
        {{10, 0, 0, 0}, "10.0.0.0"},
        {{255, 255, 255, 255}, "255.255.255.255"},
        {{200, 128, 129, 254}, "200.128.129.254"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressText(c.address.data()), c.text) << c.text;
    }
}

TEST(AddressText, SettingsTextsInFieldOrder) {
    const auto settings = Settings({192, 168, 1, 20}, kMask24, kNone, {8, 8, 8, 8}, {8, 8, 4, 4}, false);
    const FieldTexts expected{"192.168.1.20", "255.255.255.0", "", "8.8.8.8", "8.8.4.4"};
    EXPECT_EQ(SettingsTexts(settings), expected);
}

TEST(ReadAddressText, AcceptsFourNumbersAndTheEmptyText) {
    const struct {
        const char* text;
        Address address;
    } cases[] = {
        {"192.168.1.20", {0xC0, 0xA8, 0x01, 0x14}},
        {"", {0, 0, 0, 0}},
        {"0.0.0.0", {0, 0, 0, 0}},
        {"255.255.255.255", {255, 255, 255, 255}},
        {"10.11.12.13", {10, 11, 12, 13}},
    };
    for (const auto& c : cases) {
        // Quotes the text so an empty case is visible in the trace.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Prefilled with 9s so the check sees that every one of the four bytes was written.
        Address read{9, 9, 9, 9};
        EXPECT_TRUE(ReadAddressText(c.text, read.data()));
        EXPECT_EQ(read, c.address);
    }
}

// Texts that are not exactly an address. The fields must send what they
// show, so none of these may pass as a neighbouring address.
std::vector<std::string> UnreadableTexts() {
    // Each entry is close to an address but not exactly one. The list covers too few or too many
    // parts, parts over 255, empty parts, surrounding spaces, signs, trailing or leading junk, a
    // part that wraps in 32 bits, very long inputs and non-ASCII digit forms.
    return {
        "300",
        "1.2.3",
        "abc",
        "1.2.3.300",
        "256.0.0.0",
        "10.0.0.1x",
        "10x.1.1.1",
        "1.2.3.4.5",
        "1..2.3",
        "1.2.3.",
        ".1.2.3",
        " 1.2.3.4",
        "1.2.3.4 ",
        "-1.2.3.4",
        "+1.2.3.4",
        "1.2.3.4294967297",  // wraps to 1 in 32 bits
        " ",
        std::string(10000, '1'),
        "192.168.1.20" + std::string(9988, ' '),
        "\xEF\xBC\x91\xEF\xBC\x99\xEF\xBC\x92.168.1.20",  // fullwidth digits
        "192.168.1.2\xC2\xB2",                            // superscript two
        "192.168.1.20\xC3\xA9",
    };
}

TEST(ReadAddressText, RefusesEverythingElseWritingZeros) {
    for (const auto& text : UnreadableTexts()) {
        // Only the first 40 bytes go into the trace, because two entries are about 10000 bytes
        // long. The size is added so those two can be told apart.
        SCOPED_TRACE("\"" + text.substr(0, 40) + "\" (" + std::to_string(text.size()) + " bytes)");
        Address read{9, 9, 9, 9};
        EXPECT_FALSE(ReadAddressText(text, read.data()));
        EXPECT_EQ(read, kNone);
    }
}

// Round-trips 4 × 256 = 1024 addresses, changing one position at a time from 1.2.3.4. ASSERT stops
// at the first failure so a broken reader does not flood the output.
TEST(ReadAddressText, ReadsBackEveryByteInEveryPosition) {
    for (int position = 0; position < 4; ++position) {
        for (int value = 0; value < 256; ++value) {
            Address address{1, 2, 3, 4};
            // The other three bytes stay nonzero, so no address in the loop is all-zero. The none
            // case is checked separately below.
            address[position] = u8(value);
            const std::string text = AddressText(address.data());
            Address read{9, 9, 9, 9};
            ASSERT_TRUE(ReadAddressText(text, read.data())) << text;
            ASSERT_EQ(read, address) << text;
        }
    }
    // The all-zero address goes to the empty text and back to zeros.
    Address read{9, 9, 9, 9};
    EXPECT_TRUE(ReadAddressText(AddressText(kNone.data()), read.data()));
    EXPECT_EQ(read, kNone);
}

// --------------------------------------------------------- system details --

TEST(SystemDetails, StatusColourByLevel) {
    // Only level 1 is green and level 2 olive. Every other level, including 0, negative and above
    // 3, is red.
    const struct {
        int level;
        Colour colour;
    } cases[] = {
        {1, Colour::Green}, {2, Colour::Olive}, {3, Colour::Red}, {0, Colour::Red}, {-1, Colour::Red}, {4, Colour::Red},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusColour(c.level), c.colour) << "level " << c.level;
    }
}

// SecurityOf reads only Flags and PasswordValid. A replacement gives ActionRequired even with the
// password given. KIV_STATUS_NOT_DETECTED gives None even with the security bit. PasswordValid
// without the security bit gives None.
TEST(SystemDetails, SecurityColumn) {
    const struct {
        const char* name;
        u32 flags;
        u8 passwordValid;
        Security security;
    } cases[] = {
        {"no security", 0, 0, Security::None},
        {"password given without security", 0, 1, Security::None},
        {"warnings and errors only", 0x6BE, 0, Security::None},
        {"security, no password", KIV_STATUS_SECURITY, 0, Security::Locked},
        {"security, logged in", KIV_STATUS_SECURITY, 1, Security::LoggedIn},
        {"security with other bits, logged in", KIV_STATUS_SECURITY | KIV_STATUS_IP_MISMATCH, 1, Security::LoggedIn},
        {"replacement pending", KIV_STATUS_REPLACEMENT, 0, Security::ActionRequired},
        {"replacement with security, logged in", KIV_STATUS_REPLACEMENT | KIV_STATUS_SECURITY, 1,
         Security::ActionRequired},
        {"not detected", KIV_STATUS_NOT_DETECTED, 0, Security::None},
        {"not detected with security", KIV_STATUS_NOT_DETECTED | KIV_STATUS_SECURITY, 0, Security::None},
        {"booting after cloning", 0x101, 0, Security::None},
    };
    // Each case gets a zeroed record with a fixed identifier, so only the two tested fields vary.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Zeroed();
        s.SystemID = 0x00123456;
        s.Flags = c.flags;
        s.PasswordValid = c.passwordValid;
        // SecurityOf takes the record itself, not a pointer.
        EXPECT_EQ(SecurityOf(s), c.security);
    }
}

// ------------------------------------------------------ controller settings --

// Both controllers behind an adapter whose gateway and DNS servers are known:
// slot 0 static, slot 1 on DHCP with stored static settings.
KIV_SYSTEM_INFORMATION SettingsSystem() {
    // The adapter knows a gateway and both DNS servers, so any other gateway or DNS text differs
    // from the host.
    auto s = Zeroed();
    const auto adapter = Settings(kAdapterIP, kMask24, kHostGateway, kHostDns1, kHostDns2, false);
    // Slot 0 is static, with current settings that match the adapter in everything but the
    // address.
    Answer(s, 0, 0x00ABCDEF, Settings({192, 168, 1, 20}, kMask24, kHostGateway, kHostDns1, kHostDns2, false), adapter);
    // Slot 1's current settings carry UseDHCP 1, so it is shown as a DHCP controller.
    Answer(s, 1, 0x00ABCDEF, Settings({192, 168, 1, 21}, kMask24, kHostGateway, kHostDns1, kHostDns2, true), adapter);
    // Slot 0's stored settings equal its current ones.
    s.Controller[0].ConfiguredIP = s.Controller[0].CurrentIP;
    // Slot 1 stores a different static address (.31). Switching it to static therefore shows .31,
    // not the .21 that DHCP gave.
    s.Controller[1].ConfiguredIP = Settings({192, 168, 1, 31}, kMask24, kHostGateway, kHostDns1, kHostDns2, false);
    SetText(s.SystemName, "Rack A");
    SetText(s.ProductName, "Model 42");
    return s;
}

// Texts of slot 0's CurrentIP in field order.
const FieldTexts kCurrent0{"192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.2", "192.168.1.3"};
// Texts of slot 1's CurrentIP, which is what a DHCP controller shows.
const FieldTexts kCurrent1{"192.168.1.21", "255.255.255.0", "192.168.1.1", "192.168.1.2", "192.168.1.3"};
// Texts of slot 1's ConfiguredIP, what choosing static brings up.
const FieldTexts kStored1{"192.168.1.31", "255.255.255.0", "192.168.1.1", "192.168.1.2", "192.168.1.3"};
// Five empty texts, the form of an address of none in every field.
const FieldTexts kEmpty{};
// One unreadable text per field, taken from UnreadableTexts.
const FieldTexts kGarbage{"abc", "300", "1.2.3", "1.2.3.300", "10.0.0.1x"};

// The controls as the record shows them.
Entries SettingsEntries() {
    // Mirrors what ShowController gives for SettingsSystem, so validating these entries unchanged
    // finds nothing edited.
    Entries e;
    e[0].staticOn = true;
    e[0].fields = kCurrent0;
    // A DHCP controller still holds its shown texts. Validation must not read them.
    e[1].staticOn = false;
    e[1].fields = kCurrent1;
    return e;
}

// One ShowController case: the record change, the slot shown and the expected radio choice and
// field texts.
struct ShowCase {
    const char* name;
    std::function<void(KIV_SYSTEM_INFORMATION&)> setup;
    int slot;
    bool dhcp;
    bool staticIp;
    FieldTexts fields;
};

// A slot that answered and is not under a pending replacement shows its CurrentIP and mode. A
// security lock without a password does not hide it. Otherwise neither radio is chosen and all
// fields are empty.
TEST(ControllerSettings, ShowController) {
    const ShowCase cases[] = {
        {"static controller", [](auto&) {}, 0, false, true, kCurrent0},
        {"DHCP controller shows what DHCP gave", [](auto&) {}, 1, true, false, kCurrent1},
        {"addresses of none as empty texts",
         [](auto& s) {
             s.Controller[0].CurrentIP = Settings({10, 1, 1, 5}, {255, 0, 0, 0}, kNone, kNone, kNone, false);
         },
         0, false, true, FieldTexts{"10.1.1.5", "255.0.0.0", "", "", ""}},
        {"security without password still shows", [](auto& s) { s.Flags = KIV_STATUS_SECURITY; }, 0, false, true,
         kCurrent0},
        {"controller that did not answer", [](auto& s) { s.Controller[1].ControllerFlags = 0; }, 1, false, false,
         kEmpty},
        {"controller seen by another source only", [](auto& s) { s.Controller[0].ControllerFlags = KIV_SOURCE_OTHER; },
         0, false, false, kEmpty},
        {"replacement pending, slot 0", [](auto& s) { s.Flags = KIV_STATUS_REPLACEMENT; }, 0, false, false, kEmpty},
        {"replacement pending, slot 1", [](auto& s) { s.Flags = KIV_STATUS_REPLACEMENT; }, 1, false, false, kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh two-controller system per case, changed by the case's setup.
        auto s = SettingsSystem();
        c.setup(s);
        const ControllerView view = ShowController(&s, c.slot);
        EXPECT_EQ(view.dhcp, c.dhcp);
        EXPECT_EQ(view.staticIp, c.staticIp);
        EXPECT_EQ(view.fields, c.fields);
    }
}

// With no record selected, neither radio is chosen and all five fields are empty, for both slots.
TEST(ControllerSettings, ShowControllerWithoutRecord) {
    for (int slot = 0; slot < 2; ++slot) {
        const ControllerView view = ShowController(nullptr, slot);
        EXPECT_FALSE(view.dhcp) << "slot " << slot;
        EXPECT_FALSE(view.staticIp) << "slot " << slot;
        EXPECT_EQ(view.fields, kEmpty) << "slot " << slot;
    }
}

// One SwitchMode case. redisplay means the choice matches the mode in force, so the shown fields
// stay as they are.
struct SwitchCase {
    const char* name;
    int slot;
    std::function<void(KIV_CONTROLLER_INFORMATION&)> setup;
    bool staticChosen;
    bool redisplay;
    // Compared only when redisplay is false.
    FieldTexts fields;  // when not redisplayed
};

// Choosing the mode of CurrentIP again asks for a redisplay. Static on a DHCP controller fills the
// fields from ConfiguredIP, with zero addresses as empty texts. DHCP on a static controller
// empties all five fields.
TEST(ControllerSettings, SwitchMode) {
    const SwitchCase cases[] = {
        {"DHCP controller, DHCP chosen again", 1, [](auto&) {}, false, true, {}},
        {"DHCP controller, static chosen: its stored settings", 1, [](auto&) {}, true, false, kStored1},
        {"DHCP controller, static chosen: stored settings without gateway and DNS", 1,
         [](auto& c) {
             // Stored settings without gateway and DNS give empty texts in those three fields.
             c.ConfiguredIP = Settings({10, 11, 12, 13}, {255, 0, 0, 0}, kNone, kNone, kNone, false);
         },
         true, false, FieldTexts{"10.11.12.13", "255.0.0.0", "", "", ""}},
        {"DHCP controller, static chosen: nothing stored", 1,
         [](auto& c) { memset(&c.ConfiguredIP, 0, sizeof c.ConfiguredIP); }, true, false, kEmpty},
        {"static controller, DHCP chosen: fields emptied", 0, [](auto&) {}, false, false, kEmpty},
        {"static controller, static chosen again", 0, [](auto&) {}, true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = SettingsSystem();
        // The setup works on the one controller passed to SwitchMode, not on the whole record.
        c.setup(s.Controller[c.slot]);
        const ModeSwitch result = SwitchMode(s.Controller[c.slot], c.staticChosen);
        EXPECT_EQ(result.redisplay, c.redisplay);
        // On a redisplay the returned fields carry no meaning, so they are not compared.
        if (!c.redisplay) {
            EXPECT_EQ(result.fields, c.fields);
        }
    }
}

// ----------------------------------------------------------- validation --

using Colours = std::array<Colour, kAddressFieldCount>;

// Value-initialised, so every label takes the enum's zero value, Normal as the names table orders
// it.
Colours Plain() { return Colours{}; }

// Starts from all Normal and sets only the listed fields. A field listed twice keeps its last
// colour.
Colours With(std::initializer_list<std::pair<AddressField, Colour>> marks) {
    Colours colours{};
    for (const auto& m : marks) colours[m.first] = m.second;
    return colours;
}

// Every label in one colour.
Colours All(Colour colour) {
    Colours colours;
    colours.fill(colour);
    return colours;
}

// Builds an expected controller verdict from its four enable flags and the label colours.
ControllerVerdict View(bool radios, bool modeLabel, bool labels, bool fields, const Colours& colours) {
    ControllerVerdict v;
    v.radiosEnabled = radios;
    v.modeLabelEnabled = modeLabel;
    v.labelsEnabled = labels;
    v.fieldsEnabled = fields;
    v.labelColours = colours;
    return v;
}

// What an active controller's controls look like, by mode and lock.
ControllerVerdict Static(const Colours& colours = Plain()) { return View(true, true, true, true, colours); }
// Locked but active and static: radios and fields disabled, yet the mode and address labels stay
// enabled and keep their colours.
ControllerVerdict StaticLocked(const Colours& colours = Plain()) { return View(false, true, true, false, colours); }
// DHCP: the radios and mode label are enabled, but the address labels and fields are not. Colours
// are always Normal here, since the texts are not read.
ControllerVerdict Dhcp() { return View(true, true, false, false, Plain()); }
// As Dhcp but with the radios disabled by the lock.
ControllerVerdict DhcpLocked() { return View(false, true, false, false, Plain()); }
// A controller that is not active.
ControllerVerdict Off() { return View(false, false, false, false, Plain()); }

// Expected findings of ValidateSettings across both controllers.
struct Results {
    bool hostDiffers;
    bool unchanged;
    bool invalid;
};

// Expected enabled state of the three buttons.
struct Buttons {
    bool copyHost;
    bool reset;
    bool apply;
};

// Compares one control at a time so a failure names the control and, through the trace, the
// controller.
void ExpectController(const ControllerVerdict& got, const ControllerVerdict& want, int slot) {
    SCOPED_TRACE("controller " + std::to_string(slot));
    EXPECT_EQ(got.radiosEnabled, want.radiosEnabled) << "radio buttons enabled";
    EXPECT_EQ(got.modeLabelEnabled, want.modeLabelEnabled) << "mode label enabled";
    EXPECT_EQ(got.labelsEnabled, want.labelsEnabled) << "address labels enabled";
    EXPECT_EQ(got.fieldsEnabled, want.fieldsEnabled) << "fields enabled";
    for (int f = 0; f < kAddressFieldCount; ++f) {
        // kFieldNames turns the field index into a readable label name.
        EXPECT_EQ(got.labelColours[f], want.labelColours[f]) << kFieldNames[f] << " label";
    }
}

// Checks both controller verdicts, then the three findings and the three buttons.
void ExpectVerdict(const SettingsVerdict& got, const ControllerVerdict& slot0, const ControllerVerdict& slot1,
                   const Results& results, const Buttons& buttons) {
    ExpectController(got.controllers[0], slot0, 0);
    ExpectController(got.controllers[1], slot1, 1);
    EXPECT_EQ(got.hostDiffers, results.hostDiffers) << "host differs";
    EXPECT_EQ(got.unchanged, results.unchanged) << "unchanged";
    EXPECT_EQ(got.invalid, results.invalid) << "invalid";
    EXPECT_EQ(got.copyHostEnabled, buttons.copyHost) << "Copy Host Settings";
    EXPECT_EQ(got.resetEnabled, buttons.reset) << "Reset";
    EXPECT_EQ(got.applyEnabled, buttons.apply) << "Apply Changes";
}

struct ValidateCase {
    const char* name;
    // Applied to the record and to the entries that match it, so each case states only its edits.
    std::function<void(KIV_SYSTEM_INFORMATION&, Entries&)> change;  // from the record as shown
    ControllerVerdict slot0;
    ControllerVerdict slot1;
    Results results;
    Buttons buttons;
};

// An empty or unreadable IP address turns its label red and sets invalid. An IP address outside
// the adapter's subnet turns olive. Another field turns olive when the adapter has a value and the
// entry differs from it. hostDiffers follows the non-IP fields, even where the adapter has no
// value. The buttons need an unlocked system: Copy Host Settings follows hostDiffers, Reset
// follows any change, and Apply needs a change and no invalid field.
TEST(Validation, EditsAgainstCurrentSettingsAndAdapter) {
    const Colours ipRed = With({{kIPAddress, Colour::Red}});
    const Colours ipOlive = With({{kIPAddress, Colour::Olive}});
    const Colours maskOlive = With({{kSubnetMask, Colour::Olive}});

    const ValidateCase cases[] = {
        // Typing back exactly the current values ends here too.
        {"current values as shown", [](auto&, auto&) {}, Static(), Dhcp(), {false, true, false}, {false, false, false}},
        {"IP address emptied",
         [](auto&, auto& e) { e[0].fields[kIPAddress] = ""; },
         Static(ipRed),
         Dhcp(),
         {false, false, true},
         {false, true, false}},
        {"IP address outside the adapter's subnet",
         [](auto&, auto& e) { e[0].fields[kIPAddress] = "10.0.0.20"; },
         Static(ipOlive),
         Dhcp(),
         {false, false, false},
         {false, true, true}},
        {"other IP address in the adapter's subnet",
         [](auto&, auto& e) { e[0].fields[kIPAddress] = "192.168.1.99"; },
         Static(),
         Dhcp(),
         {false, false, false},
         {false, true, true}},
        {"IP address judged by the adapter's mask, not the entered one",
         [](auto& s, auto& e) {
             // Widens both the adapter's mask and the current mask, so the record itself shows no
             // mask mismatch.
             const Address wide{255, 255, 0, 0};
             memcpy(s.Controller[0].Adapter.IPSettings.SubnetMask, wide.data(), 4);
             memcpy(s.Controller[0].CurrentIP.SubnetMask, wide.data(), 4);
             e[0].fields[kIPAddress] = "192.168.200.1";
             // The entered /24 differs from the adapter's /16, so only the mask label turns olive
             // and hostDiffers is set.
             e[0].fields[kSubnetMask] = "255.255.255.0";
         },
         Static(maskOlive),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"subnet mask unlike the adapter's",
         [](auto&, auto& e) { e[0].fields[kSubnetMask] = "255.255.0.0"; },
         Static(maskOlive),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"gateway unlike the adapter's",
         [](auto&, auto& e) { e[0].fields[kGateway] = "192.168.1.254"; },
         Static(With({{kGateway, Colour::Olive}})),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"gateway emptied while the adapter has one",
         [](auto&, auto& e) { e[0].fields[kGateway] = ""; },
         Static(With({{kGateway, Colour::Olive}})),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"primary DNS unlike the adapter's",
         [](auto&, auto& e) { e[0].fields[kPrimaryDNS] = "8.8.8.8"; },
         Static(With({{kPrimaryDNS, Colour::Olive}})),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"secondary DNS unlike the adapter's",
         [](auto&, auto& e) { e[0].fields[kSecondaryDNS] = "8.8.4.4"; },
         Static(With({{kSecondaryDNS, Colour::Olive}})),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"gateway entered while the adapter has none",
         [](auto& s, auto& e) {
             // Adapter and current settings without gateway and DNS, so a typed gateway has
             // nothing to be compared with.
             s.Controller[0].Adapter.IPSettings = Settings(kAdapterIP, kMask24, kNone, kNone, kNone, false);
             s.Controller[0].CurrentIP = Settings({192, 168, 1, 20}, kMask24, kNone, kNone, kNone, false);
             // The gateway label stays Normal, yet hostDiffers is set because the entry differs
             // from the adapter's zero gateway.
             e[0].fields = FieldTexts{"192.168.1.20", "255.255.255.0", "192.168.1.1", "", ""};
         },
         Static(),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"DNS servers entered while the adapter has none",
         [](auto& s, auto& e) {
             // Same setting, with DNS servers typed instead of a gateway.
             s.Controller[0].Adapter.IPSettings = Settings(kAdapterIP, kMask24, kNone, kNone, kNone, false);
             s.Controller[0].CurrentIP = Settings({192, 168, 1, 20}, kMask24, kNone, kNone, kNone, false);
             e[0].fields = FieldTexts{"192.168.1.20", "255.255.255.0", "", "8.8.8.8", "8.8.4.4"};
         },
         Static(),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"adapter without gateway and DNS, nothing entered",
         [](auto& s, auto& e) {
             // With adapter and entries both lacking gateway and DNS, empty texts equal the zero
             // addresses: nothing differs and nothing changed.
             s.Controller[0].Adapter.IPSettings = Settings(kAdapterIP, kMask24, kNone, kNone, kNone, false);
             s.Controller[0].CurrentIP = Settings({192, 168, 1, 20}, kMask24, kNone, kNone, kNone, false);
             e[0].fields = FieldTexts{"192.168.1.20", "255.255.255.0", "", "", ""};
         },
         Static(),
         Dhcp(),
         {false, true, false},
         {false, false, false}},
        {"static controller switched to DHCP",
         [](auto&, auto& e) {
             // What SwitchMode gives when a static controller is switched to DHCP.
             e[0].staticOn = false;
             // Empty fields are not read once the mode is DHCP, so hostDiffers stays false.
             e[0].fields = kEmpty;
         },
         Dhcp(),
         Dhcp(),
         {false, false, false},
         {false, true, true}},
        {"DHCP controller switched to static, its stored settings",
         [](auto&, auto& e) {
             // What SwitchMode gives when slot 1 is switched to static. kStored1 matches the
             // adapter in every non-IP field.
             e[1].staticOn = true;
             e[1].fields = kStored1;
         },
         Static(),
         Static(),
         {false, false, false},
         {false, true, true}},
        {"DHCP controller switched to static, stored settings that do not fit",
         [](auto&, auto& e) {
             e[1].staticOn = true;
             e[1].fields = FieldTexts{"10.11.12.13", "255.0.0.0", "", "", ""};
         },
         Static(),
         Static(All(Colour::Olive)),
         {true, false, false},
         {true, true, true}},
        {"DHCP controller switched to static, nothing stored",
         [](auto&, auto& e) {
             // The empty IP address is red. The other empty fields differ from the adapter's known
             // values and turn olive.
             e[1].staticOn = true;
             e[1].fields = kEmpty;
         },
         Static(),
         Static(With({{kIPAddress, Colour::Red},
                      {kSubnetMask, Colour::Olive},
                      {kGateway, Colour::Olive},
                      {kPrimaryDNS, Colour::Olive},
                      {kSecondaryDNS, Colour::Olive}})),
         {true, false, true},
         {true, true, false}},
        {"DHCP controller's field texts are not read",
         [](auto&, auto& e) { e[1].fields = kGarbage; },
         Static(),
         Dhcp(),
         {false, true, false},
         {false, false, false}},
        {"invalid slot 0 holds back a valid change in slot 1",
         [](auto&, auto& e) {
             // Slot 0 becomes invalid. Apply stays disabled for the whole system even though slot
             // 1's change is valid, while Reset is enabled.
             e[0].fields[kIPAddress] = "";
             e[1].staticOn = true;
             e[1].fields = kStored1;
         },
         Static(ipRed),
         Static(),
         {false, false, true},
         {false, true, false}},
        {"controller 1 did not answer",
         [](auto& s, auto& e) {
             // Slot 1 no longer answered, so it is Off and its garbage texts and static choice are
             // ignored.
             s.Controller[1].ControllerFlags = 0;
             e[1].staticOn = true;
             e[1].fields = kGarbage;
         },
         Static(),
         Off(),
         {false, true, false},
         {false, false, false}},
        {"controller 1 seen by another source only",
         [](auto& s, auto& e) {
             // A controller seen only by another source is treated like one that did not answer.
             s.Controller[1].ControllerFlags = KIV_SOURCE_OTHER;
             e[1].staticOn = true;
             e[1].fields = kEmpty;
         },
         Static(),
         Off(),
         {false, true, false},
         {false, false, false}},
        {"only controller 1 answered",
         [](auto& s, auto& e) {
             // With slot 0 wiped, only slot 1's switch to static counts. kStored1 matches the
             // adapter, so hostDiffers stays false.
             memset(&s.Controller[0], 0, sizeof s.Controller[0]);
             e[0].fields = kEmpty;
             e[1].staticOn = true;
             e[1].fields = kStored1;
         },
         Off(),
         Static(),
         {false, false, false},
         {false, true, true}},
        {"security without password: edits show, nothing enabled",
         [](auto& s, auto& e) {
             // Without the password the colours and hostDiffers are still worked out, but every
             // button stays disabled.
             s.Flags = KIV_STATUS_SECURITY;
             e[0].fields[kSubnetMask] = "255.255.0.0";
         },
         StaticLocked(maskOlive),
         DhcpLocked(),
         {true, false, false},
         {false, false, false}},
        {"security without password, IP address emptied",
         [](auto& s, auto& e) {
             // Even invalid is reported while locked. Only the buttons are held back.
             s.Flags = KIV_STATUS_SECURITY;
             e[0].fields[kIPAddress] = "";
         },
         StaticLocked(ipRed),
         DhcpLocked(),
         {false, false, true},
         {false, false, false}},
        {"security with password given",
         [](auto& s, auto& e) {
             // With the password given, the same edit enables the buttons as on an unsecured
             // system.
             s.Flags = KIV_STATUS_SECURITY;
             s.PasswordValid = 1;
             e[0].fields[kSubnetMask] = "255.255.0.0";
         },
         Static(maskOlive),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
        {"replacement pending: both controllers off",
         [](auto& s, auto& e) {
             // A replacement makes both controllers Off, so neither slot's edits are read and the
             // verdict reads unchanged.
             s.Flags = KIV_STATUS_REPLACEMENT;
             e[0].fields[kSubnetMask] = "255.255.0.0";
             e[1].staticOn = true;
             e[1].fields = kGarbage;
         },
         Off(),
         Off(),
         {false, true, false},
         {false, false, false}},
        {"not detected alone does not lock",
         [](auto& s, auto& e) {
             // KIV_STATUS_NOT_DETECTED alone leaves the controls and buttons as on a plain system.
             s.Flags = KIV_STATUS_NOT_DETECTED;
             e[0].fields[kSubnetMask] = "255.255.0.0";
         },
         Static(maskOlive),
         Dhcp(),
         {true, false, false},
         {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record and fresh entries per case, so no edit leaks into the next case.
        auto s = SettingsSystem();
        Entries e = SettingsEntries();
        c.change(s, e);
        ExpectVerdict(ValidateSettings(&s, e), c.slot0, c.slot1, c.results, c.buttons);
    }
}

// An unreadable text counts as 0.0.0.0 and keeps "Apply Changes" disabled;
// only in the IP address field does it turn the label red. In the other
// fields 0.0.0.0 differs from the adapter's values, which are all known here.
TEST(Validation, UnreadableTextInEachField) {
    // Every unreadable text in every one of the five fields of slot 0: 5 × 22 runs.
    for (int f = 0; f < kAddressFieldCount; ++f) {
        for (const auto& text : UnreadableTexts()) {
            SCOPED_TRACE(std::string(kFieldNames[f]) + ": \"" + text.substr(0, 40) + "\"");
            const auto s = SettingsSystem();
            Entries e = SettingsEntries();
            e[0].fields[f] = text;
            const bool ip = f == kIPAddress;
            // Reset stays enabled because the text differs from the shown one. Apply is disabled
            // in every case.
            ExpectVerdict(ValidateSettings(&s, e), Static(With({{AddressField(f), ip ? Colour::Red : Colour::Olive}})),
                          Dhcp(), {!ip, false, true}, {!ip, true, false});
        }
    }
}

// With no record, both controllers are Off and the verdict reads unchanged, however the entries
// look.
TEST(Validation, NoSystemSelected) {
    Entries e;
    for (auto& entry : e) {
        entry.staticOn = true;
        entry.fields = kGarbage;
    }
    ExpectVerdict(ValidateSettings(nullptr, e), Off(), Off(), {false, true, false}, {false, false, false});
}

// ------------------------------------------------------------- commands --

struct FreeBlock {
    // Blocks from NewCommandBlock are released with free, so they must come from the C allocation
    // functions.
    void operator()(KIV_COMMAND_BLOCK* block) const { free(block); }
};
using BlockPtr = std::unique_ptr<KIV_COMMAND_BLOCK, FreeBlock>;

// Fills every byte, padding included, with i * 37 + 11 modulo 256 (byte 0 is 11, byte 1 is 48,
// byte 7 is 14). A copy must reproduce them all to pass memcmp.
KIV_SYSTEM_INFORMATION Patterned() {
    KIV_SYSTEM_INFORMATION s;
    auto* bytes = reinterpret_cast<u8*>(&s);
    for (size_t i = 0; i < sizeof s; ++i) bytes[i] = u8(i * 37 + 11);
    return s;
}

// Zeroes the whole block before filling it, so padding, Parameter and Result start at zero.
// Whole-block memcmp comparisons then mean something.
KIV_COMMAND_BLOCK BlockFor(const KIV_SYSTEM_INFORMATION& record, u16 command) {
    KIV_COMMAND_BLOCK block;
    memset(&block, 0, sizeof block);
    block.System = record;
    block.Command = command;
    return block;
}

// NewCommandBlock copies the record byte for byte and stores the command and its parameter. The
// two-argument call leaves the parameter at zero.
TEST(Commands, NewCommandBlockCopiesTheRecordThenCommandAndParameter) {
    const auto record = Patterned();
    const struct {
        const char* name;
        u16 command;
        int parameter;  // -1: left to the default
        u8 tail[4];     // bytes 1508 to 1511
    } cases[] = {
        {"beacon", KIV_CMD_BEACON, -1, {0x04, 0x00, 0x00, 0x00}},
        {"log in", KIV_CMD_LOGIN, -1, {0x03, 0x00, 0x00, 0x00}},
        {"set IP", KIV_CMD_SET_IP, 0, {0x01, 0x00, 0x00, 0x00}},
        {"cloning, choice 1", KIV_CMD_CLONING, 1, {0x02, 0x00, 0x01, 0x00}},
        {"cloning, choice 0x0102", KIV_CMD_CLONING, 0x0102, {0x02, 0x00, 0x02, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative parameter selects the two-argument overload to check its default.
        BlockPtr block(c.parameter < 0 ? NewCommandBlock(record, c.command)
                                       : NewCommandBlock(record, c.command, u16(c.parameter)));
        // Stops the case before the dereferences below if no block came back.
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(memcmp(&block->System, &record, sizeof record), 0);
        EXPECT_EQ(block->Command, c.command);
        // The four bytes hold the command and then the parameter as little-endian 16-bit values.
        // For example, parameter 0x0102 appears as 02 01.
        EXPECT_EQ(memcmp(reinterpret_cast<const u8*>(block.get()) + 1508, c.tail, 4), 0);
    }
}

// Two controllers behind a scan-like adapter (address and mask only): slot 0
// static, slot 1 on DHCP; each has settings stored of its own.
KIV_SYSTEM_INFORMATION CommandSystem() {
    // The adapter carries address and mask only. Each slot stores settings that differ from its
    // current ones, so a test can tell which of the two was used.
    auto s = Zeroed();
    const auto adapter = Settings(kAdapterIP, kMask24, kNone, kNone, kNone, false);
    Answer(s, 0, 0x00123456, Settings({192, 168, 1, 20}, kMask24, kNone, kNone, kNone, false), adapter);
    Answer(s, 1, 0x00123456, Settings({192, 168, 1, 21}, kMask24, kNone, kNone, kNone, true), adapter);
    // Slot 0 stores .60 with a gateway and one DNS server, all kept when it switches to DHCP.
    s.Controller[0].ConfiguredIP = Settings({192, 168, 1, 60}, kMask24, kHostGateway, {1, 1, 1, 1}, kNone, false);
    // Slot 1 stores .61 with UseDHCP set.
    s.Controller[1].ConfiguredIP = Settings({192, 168, 1, 61}, kMask24, kNone, kNone, kNone, true);
    SetText(s.SystemName, "Rack A");
    // The URL starts out matching slot 0's current address.
    SetText(s.URL, "http://192.168.1.20");
    return s;
}

// Takes the settings by value and changes only UseDHCP.
KIV_IP_SETTINGS WithDhcp(KIV_IP_SETTINGS settings, bool dhcp) {
    settings.UseDHCP = dhcp ? 1 : 0;
    return settings;
}

struct WriteCase {
    const char* name;
    std::function<void(KIV_SYSTEM_INFORMATION&)> setup;
    Entries entries;
    // Expected ConfiguredIP per slot after WriteSettings.
    KIV_IP_SETTINGS sent[2];
};

// WriteSettings writes ConfiguredIP in both slots, whether or not a controller answered. A static
// entry is read from its texts with UseDHCP 0, and unreadable texts give 0.0.0.0. A DHCP entry
// keeps the block's stored addresses, sets UseDHCP 1 and ignores its texts.
TEST(Commands, WriteSettingsFromTheEntries) {
    const auto base = CommandSystem();
    // Stored settings of the unchanged record, which the DHCP entries must keep.
    const auto stored0 = base.Controller[0].ConfiguredIP;
    const auto stored1 = base.Controller[1].ConfiguredIP;
    const WriteCase cases[] = {
        {"both static",
         [](auto&) {},
         {{{true, {"192.168.1.40", "255.255.0.0", "192.168.1.254", "8.8.8.8", "8.8.4.4"}},
           {true, {"192.168.1.41", "255.255.255.0", "", "", ""}}}},
         {Settings({192, 168, 1, 40}, {255, 255, 0, 0}, {192, 168, 1, 254}, {8, 8, 8, 8}, {8, 8, 4, 4}, false),
          Settings({192, 168, 1, 41}, kMask24, kNone, kNone, kNone, false)}},
        {"slot 0 to DHCP keeps its stored addresses, ignores its texts",
         [](auto&) {},
         {{{false, kGarbage}, {false, kCurrent1}}},
         {WithDhcp(stored0, true), stored1}},
        {"unreadable and empty texts send 0.0.0.0",
         [](auto&) {},
         {{{true, {"1.2.3.300", "10.0.0.1x", "", "abc", "1.2.3"}}, {false, kEmpty}}},
         {Settings(kNone, kNone, kNone, kNone, kNone, false), stored1}},
        {"controller that did not answer is written too",
         [](auto& s) { s.Controller[1].ControllerFlags = 0; },
         {{{true, {"192.168.1.20", "255.255.255.0", "", "", ""}},
           {true, {"192.168.1.41", "255.255.255.0", "", "", ""}}}},
         {Settings({192, 168, 1, 20}, kMask24, kNone, kNone, kNone, false),
          Settings({192, 168, 1, 41}, kMask24, kNone, kNone, kNone, false)}},
        {"empty slot is written too",
         [](auto& s) { memset(&s.Controller[1], 0, sizeof s.Controller[1]); },
         {{{false, kEmpty}, {true, {"192.168.1.41", "255.255.255.0", "", "", ""}}}},
         {WithDhcp(stored0, true), Settings({192, 168, 1, 41}, kMask24, kNone, kNone, kNone, false)}},
        {"empty slot on DHCP",
         [](auto& s) { memset(&s.Controller[1], 0, sizeof s.Controller[1]); },
         {{{true, {"192.168.1.20", "255.255.255.0", "", "", ""}}, {false, kEmpty}}},
         {Settings({192, 168, 1, 20}, kMask24, kNone, kNone, kNone, false),
          Settings(kNone, kNone, kNone, kNone, kNone, true)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the base record per case, so setups do not accumulate.
        auto record = base;
        c.setup(record);
        auto block = BlockFor(record, KIV_CMD_SET_IP);
        // The expected block differs from the input only in the two ConfiguredIP groups.
        auto expected = block;
        expected.System.Controller[0].ConfiguredIP = c.sent[0];
        expected.System.Controller[1].ConfiguredIP = c.sent[1];
        WriteSettings(block, c.entries);
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_TRUE(Same(block.System.Controller[slot].ConfiguredIP, c.sent[slot])) << "slot " << slot;
        }
        // The whole-block comparison shows that nothing else was touched, padding included, which
        // relies on BlockFor's zeroing.
        EXPECT_EQ(memcmp(&block, &expected, sizeof block), 0) << "nothing but ConfiguredIP changes";
    }
}

// FindCommandRecord matches on the record's SystemID and both controllers' MACAddress. It returns
// the first matching index, or the list's count when none matches. Other fields may have changed
// since the command was issued.
TEST(Commands, FindCommandRecordBySystemIdAndBothHardwareAddresses) {
    auto one = CommandSystem();
    one.SystemID = 0x00000001;
    auto two = CommandSystem();
    two.SystemID = 0x00000002;
    // Gives record two hardware addresses of its own.
    SetMac(two.Controller[0].MACAddress, 0x50);
    SetMac(two.Controller[1].MACAddress, 0x51);
    auto lone = CommandSystem();
    lone.SystemID = 0x00000003;
    // Record lone keeps a zero hardware address in slot 1, which a match must also require.
    memset(&lone.Controller[1], 0, sizeof lone.Controller[1]);
    const auto block = BlockFor(two, KIV_CMD_BEACON);
    const auto loneBlock = BlockFor(lone, KIV_CMD_BEACON);
    // Marks cases expecting no match; converted to the list size below.
    const u32 kMissing = ~0u;

    const struct {
        const char* name;
        std::function<void(std::vector<KIV_SYSTEM_INFORMATION>&)> change;
        const KIV_COMMAND_BLOCK* block;
        u32 index;  // kMissing: none matches
    } cases[] = {
        {"the record it was issued for", [](auto&) {}, &block, 1},
        {"the first of two equal records", [&](auto& list) { list.push_back(two); }, &block, 1},
        {"record changed since, same identity",
         [](auto& list) {
             // Flags, name, current address and even the controller's own SystemID change, yet the
             // record still matches. Only the record-level SystemID is compared.
             list[1].Flags = 0x7FF;
             SetText(list[1].SystemName, "renamed");
             list[1].Controller[0].CurrentIP.IPAddress[3] = 99;
             list[1].Controller[0].SystemID = 0x77;
         },
         &block, 1},
        {"single controller, slot 1 empty in both", [](auto&) {}, &loneBlock, 2},
        {"slot 1 hardware address differs in its last byte",
         [](auto& list) { list[1].Controller[1].MACAddress[5] ^= 1; }, &block, kMissing},
        {"slot 0 hardware address differs in its first byte",
         [](auto& list) { list[1].Controller[0].MACAddress[0] ^= 1; }, &block, kMissing},
        {"system identifier differs", [](auto& list) { list[1].SystemID = 0x00000004; }, &block, kMissing},
        {"record gained a controller in slot 1", [&](auto& list) { SetMac(list[2].Controller[1].MACAddress, 0x31); },
         &loneBlock, kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list order is one, two, lone, so record two sits at index 1 and lone at index 2.
        std::vector<KIV_SYSTEM_INFORMATION> list{one, two, lone};
        c.change(list);
        // No match is reported as the list size, so callers compare the result with the count.
        const u32 expected = c.index == kMissing ? u32(list.size()) : c.index;
        EXPECT_EQ(FindCommandRecord(list.data(), u32(list.size()), *c.block), expected);
    }
    // An empty list returns 0, its count.
    EXPECT_EQ(FindCommandRecord(nullptr, 0, block), 0u) << "empty list";
}

// Only an exchange that answered is classified by Result: 0 gives Done, 2 gives PasswordNeeded,
// and every other value Unrecognised. When answered is 0 the outcome is Unrecognised whatever
// Result reads.
TEST(Commands, ClassifyResult) {
    const struct {
        const char* name;
        int answered;
        i32 result;
        Outcome outcome;
    } cases[] = {
        {"done", 1, 0, Outcome::Done},
        {"password needed", 1, 2, Outcome::PasswordNeeded},
        {"nothing sent", 1, -1, Outcome::Unrecognised},
        {"unsupported command", 1, 1, Outcome::Unrecognised},
        {"helper out of memory", 1, 3, Outcome::Unrecognised},
        {"unknown code", 1, 99, Outcome::Unrecognised},
        {"exchange failed, Result reads done", 0, 0, Outcome::Unrecognised},
        {"exchange failed, Result reads password", 0, 2, Outcome::Unrecognised},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = BlockFor(CommandSystem(), KIV_CMD_LOGIN);
        block.Result = c.result;
        EXPECT_EQ(ClassifyResult(c.answered, block), c.outcome);
    }
}

// The record after a set-IP command compared whole, except URL whose bytes
// after the terminator are nobody's business.
void ExpectRecord(KIV_SYSTEM_INFORMATION got, KIV_SYSTEM_INFORMATION want, const char* url) {
    // The URL is compared only up to its terminator.
    EXPECT_STREQ(got.URL, url);
    // Flags printed in hex so the differing bits can be read off.
    EXPECT_EQ(got.Flags, want.Flags) << std::hex << "got 0x" << got.Flags << ", want 0x" << want.Flags;
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_TRUE(Same(got.Controller[slot].CurrentIP, want.Controller[slot].CurrentIP))
            << "slot " << slot << " CurrentIP";
        EXPECT_TRUE(Same(got.Controller[slot].ConfiguredIP, want.Controller[slot].ConfiguredIP))
            << "slot " << slot << " ConfiguredIP";
    }
    // Both records are copies, so clearing their URLs here leaves the caller's records alone. The
    // bytes after the terminator then cannot fail the whole-record comparison.
    memset(got.URL, 0, sizeof got.URL);
    memset(want.URL, 0, sizeof want.URL);
    EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << "other fields of the record";
}

struct SetIpCase {
    const char* name;
    std::function<void(KIV_SYSTEM_INFORMATION&)> prepare;  // the record before the command
    // Written into the block just before ApplyDoneCommand.
    KIV_IP_SETTINGS sent[2];                               // ConfiguredIP of the block
    // Applied to a copy of the prepared record to give the expected result.
    std::function<void(KIV_SYSTEM_INFORMATION&)> expect;   // from the prepared record
    // The URL expected afterwards.
    const char* url;
};

// After a set-IP, each slot with the scan bit takes over the block's settings. Static settings
// become both CurrentIP and ConfiguredIP. DHCP keeps the record's stored addresses with UseDHCP
// set, and a static CurrentIP is replaced by zeros with DHCP. The address bits in Flags are worked
// out again, the URL follows the current addresses, and nothing else comes from the block.
TEST(CommandResults, SetIpDone) {
    const auto base = CommandSystem();
    const auto current0 = base.Controller[0].CurrentIP;
    const auto stored0 = base.Controller[0].ConfiguredIP;
    const auto stored1 = base.Controller[1].ConfiguredIP;
    // Fits the adapter's subnet and has no gateway or DNS, like the adapter.
    const auto fits = Settings({192, 168, 1, 40}, kMask24, kNone, kNone, kNone, false);
    const auto fits1 = Settings({192, 168, 1, 41}, kMask24, kNone, kNone, kNone, false);
    // Outside the adapter's subnet.
    const auto foreign = Settings({10, 0, 0, 40}, {255, 0, 0, 0}, kNone, kNone, kNone, false);
    const auto factory = Settings({10, 11, 12, 13}, {255, 0, 0, 0}, kNone, kNone, kNone, false);
    const auto otherDns = Settings({192, 168, 1, 40}, kMask24, kNone, {8, 8, 8, 8}, kNone, false);
    const auto adapterDns = Settings({192, 168, 1, 40}, kMask24, kNone, kHostDns1, kNone, false);
    // What an "Apply Changes" to DHCP carries: the record's stored addresses;
    // other addresses here show that they are not taken over.
    const auto toDhcp = Settings({10, 9, 9, 9}, {255, 0, 0, 0}, kNone, kNone, kNone, true);
    // CurrentIP of a controller just switched to DHCP: no addresses yet, UseDHCP set.
    const auto dhcpNow = Settings(kNone, kNone, kNone, kNone, kNone, true);

    const SetIpCase cases[] = {
        {"DHCP stays DHCP, static settings sent again",
         [](auto&) {},
         {current0, stored1},
         [&](auto& r) { r.Controller[0].ConfiguredIP = current0; },
         "http://192.168.1.20"},
        {"static to DHCP in slot 0",
         [](auto&) {},
         {toDhcp, stored1},
         [&](auto& r) {
             // No mask now, so KIV_STATUS_IP_MISMATCH is set below.
             r.Controller[0].CurrentIP = dhcpNow;
             // The stored .60 settings are kept and only UseDHCP changes. The addresses of toDhcp
             // are dropped.
             r.Controller[0].ConfiguredIP = WithDhcp(stored0, true);
             r.Flags = KIV_STATUS_IP_MISMATCH;  // no mask now, unlike the adapter
         },
         "http://192.168.1.21"},
        {"DHCP to static in slot 1",
         [](auto&) {},
         {current0, fits1},
         [&](auto& r) {
             // Slot 0 was sent its current settings, which become its stored ones.
             r.Controller[0].ConfiguredIP = current0;
             r.Controller[1].CurrentIP = fits1;
             r.Controller[1].ConfiguredIP = fits1;
         },
         "http://192.168.1.20"},
        {"slot 0 to DHCP, slot 1 static",
         [](auto&) {},
         {toDhcp, fits1},
         [&](auto& r) {
             r.Controller[0].CurrentIP = dhcpNow;
             r.Controller[0].ConfiguredIP = WithDhcp(stored0, true);
             r.Controller[1].CurrentIP = fits1;
             r.Controller[1].ConfiguredIP = fits1;
             // The URL moves to slot 1's .41 because slot 0 now has no address.
             r.Flags = KIV_STATUS_IP_MISMATCH;
         },
         "http://192.168.1.41"},
        {"static settings that fit clear the IP mismatch",
         [](auto& r) {
             // Starts with a mismatch that the fitting settings must clear.
             r.Controller[0].CurrentIP = Settings({10, 0, 0, 20}, {255, 0, 0, 0}, kNone, kNone, kNone, false);
             r.Flags = KIV_STATUS_IP_MISMATCH;
             // A stale URL that must be rebuilt from the new address.
             SetText(r.URL, "http://10.0.0.20");
         },
         {fits, stored1},
         [&](auto& r) {
             r.Controller[0].CurrentIP = fits;
             r.Controller[0].ConfiguredIP = fits;
             r.Flags = 0;
         },
         "http://192.168.1.40"},
        {"static settings that do not fit set the IP mismatch",
         [](auto&) {},
         {foreign, stored1},
         [&](auto& r) {
             r.Controller[0].CurrentIP = foreign;
             r.Controller[0].ConfiguredIP = foreign;
             r.Flags = KIV_STATUS_IP_MISMATCH;
         },
         "http://10.0.0.40"},
        {"factory-default address on a lone controller: IP not set",
         [](auto& r) { memset(&r.Controller[1], 0, sizeof r.Controller[1]); },
         {factory, Settings(kNone, kNone, kNone, kNone, kNone, false)},
         [&](auto& r) {
             // Sent to the only controller, this address gives KIV_STATUS_IP_NOT_SET as well as
             // the mismatch.
             r.Controller[0].CurrentIP = factory;
             r.Controller[0].ConfiguredIP = factory;
             r.Flags = KIV_STATUS_IP_MISMATCH | KIV_STATUS_IP_NOT_SET;
         },
         "http://10.11.12.13"},
        {"DNS server unlike the adapter's sets the DNS mismatch",
         [](auto& r) { memcpy(r.Controller[0].Adapter.IPSettings.PrimaryDNS, kHostDns1.data(), 4); },
         {otherDns, stored1},
         [&](auto& r) {
             r.Controller[0].CurrentIP = otherDns;
             r.Controller[0].ConfiguredIP = otherDns;
             r.Flags = KIV_STATUS_DNS_MISMATCH;
         },
         "http://192.168.1.40"},
        {"the adapter's DNS server clears the DNS mismatch",
         [&](auto& r) {
             // The mismatch starts set and must be cleared once the sent DNS equals the adapter's.
             memcpy(r.Controller[0].Adapter.IPSettings.PrimaryDNS, kHostDns1.data(), 4);
             r.Controller[0].CurrentIP = otherDns;
             r.Flags = KIV_STATUS_DNS_MISMATCH;
         },
         {adapterDns, stored1},
         [&](auto& r) {
             r.Controller[0].CurrentIP = adapterDns;
             r.Controller[0].ConfiguredIP = adapterDns;
             r.Flags = 0;
         },
         "http://192.168.1.40"},
        {"controller without the scan bit keeps its settings",
         [](auto& r) { r.Controller[1].ControllerFlags = 0; },
         {current0, fits1},
         [&](auto& r) { r.Controller[0].ConfiguredIP = current0; },
         "http://192.168.1.20"},
        {"bits other than the address bits are kept",
         [](auto& r) { r.Flags = 0x7FF; },
         {fits, stored1},
         [&](auto& r) {
             r.Controller[0].CurrentIP = fits;
             r.Controller[0].ConfiguredIP = fits;
             // Everything but the address bits survives. The expectation takes these to be 0x418,
             // worked out again here for settings that fit.
             r.Flags = 0x7FF & ~0x418u;
         },
         "http://192.168.1.40"},
        {"address bits are evaluated again even when DHCP stays DHCP",
         [](auto& r) {
             // Slot 0 already runs DHCP with an address outside the subnet. Its CurrentIP is kept,
             // and the mismatch bit is still set anew.
             r.Controller[0].CurrentIP = Settings({10, 0, 0, 20}, {255, 0, 0, 0}, kNone, kNone, kNone, true);
             r.Flags = 0;
             SetText(r.URL, "http://stale");
         },
         {toDhcp, stored1},
         [&](auto& r) { r.Flags = KIV_STATUS_IP_MISMATCH; },
         "http://10.0.0.20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = base;
        c.prepare(record);
        auto block = BlockFor(record, KIV_CMD_SET_IP);
        block.System.Controller[0].ConfiguredIP = c.sent[0];
        block.System.Controller[1].ConfiguredIP = c.sent[1];
        // The block's name differs from the record's, and the record must keep its own.
        SetText(block.System.SystemName, "changed meanwhile");
        auto expected = record;
        c.expect(expected);
        // Every completed set-IP asks for both the row and the details to be refreshed.
        EXPECT_EQ(ApplyDoneCommand(record, block), unsigned(kRefreshRow | kRefreshDetails));
        ExpectRecord(record, expected, c.url);
    }
}

// A login leaves Flags as they were and refreshes the details. A cloning sets Flags to 0x101
// whatever they held and refreshes the details. Beacon, set name and an unknown command change
// nothing and refresh nothing.
TEST(CommandResults, OtherCommandsDone) {
    const struct {
        const char* name;
        u16 command;
        u32 flagsBefore;
        u32 flagsAfter;
        unsigned refresh;
    } cases[] = {
        {"log in", KIV_CMD_LOGIN, KIV_STATUS_SECURITY, KIV_STATUS_SECURITY, kRefreshDetails},
        {"cloning", KIV_CMD_CLONING, KIV_STATUS_REPLACEMENT, 0x101, kRefreshDetails},
        {"cloning, other bits dropped", KIV_CMD_CLONING, 0x14E, 0x101, kRefreshDetails},
        {"beacon", KIV_CMD_BEACON, KIV_STATUS_SECURITY, KIV_STATUS_SECURITY, kRefreshNothing},
        {"set name", KIV_CMD_SET_NAME, 0, 0, kRefreshNothing},
        {"unknown code", 0, 0x008, 0x008, kRefreshNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = CommandSystem();
        record.Flags = c.flagsBefore;
        // The block differs from the record: nothing of it is taken over.
        auto block = BlockFor(record, c.command);
        // The block's name, password fields and settings all differ from the record, so any
        // takeover would show in the whole-record comparison.
        SetText(block.System.SystemName, "changed meanwhile");
        block.System.PasswordValid = 1;
        block.System.PasswordDigest[0] = 0xAA;
        block.System.Controller[0].ConfiguredIP = Settings({10, 9, 9, 9}, {255, 0, 0, 0}, kNone, kNone, kNone, false);
        auto expected = record;
        expected.Flags = c.flagsAfter;
        EXPECT_EQ(ApplyDoneCommand(record, block), c.refresh);
        // Flags are checked first so a failure prints them in hex.
        EXPECT_EQ(record.Flags, c.flagsAfter) << std::hex << "got 0x" << record.Flags;
        EXPECT_EQ(memcmp(&record, &expected, sizeof record), 0) << "other fields of the record";
    }
}

// ------------------------------------------------------------- password --

TEST(Password, SetPasswordStoresTheDigestOfIdAndText) {
    // SetPassword stores KIV_MD5Password of the record's SystemID and the text, sets
    // PasswordValid, and changes nothing else.
    const struct {
        const char* name;
        u32 id;
        const char* password;
    } cases[] = {
        {"ordinary", 0x12345678, "secret"},
        {"empty password", 0x12345678, ""},
        {"other system, same password", 0x00ABCDEF, "secret"},
        {"temporary identifier", KIV_TEMPORARY_ID_BASE + 3, "p\xC3\xA4ss w0rd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = CommandSystem();
        record.SystemID = c.id;
        // Fills the digest with 0x5A so all 16 bytes must be overwritten.
        memset(record.PasswordDigest, 0x5A, sizeof record.PasswordDigest);
        auto expected = record;
        // The digest is worked out independently with the hashing helper, not with SetPassword.
        KIV_MD5Password(expected.PasswordDigest, c.id, c.password);
        expected.PasswordValid = 1;
        SetPassword(record, c.password);
        EXPECT_EQ(record.PasswordValid, 1);
        EXPECT_EQ(memcmp(record.PasswordDigest, expected.PasswordDigest, 16), 0) << "digest";
        // Whole-record comparison shows no other field moves.
        EXPECT_EQ(memcmp(&record, &expected, sizeof record), 0) << "other fields of the record";
    }
}

TEST(Password, SetPasswordKnownDigest) {
    // MD5 of 78 56 34 12 followed by "secret".
    // clang-format off
    const u8 digest[16] = {0x3f, 0x2a, 0x9e, 0x34, 0x66, 0xac, 0x89, 0xb4,
                           0xd1, 0x9f, 0x5a, 0x05, 0x30, 0x51, 0x06, 0xc4};
    // clang-format on
    auto record = Zeroed();
    // The digest depends only on this identifier and the text.
    record.SystemID = 0x12345678;
    SetPassword(record, "secret");
    EXPECT_EQ(memcmp(record.PasswordDigest, digest, 16), 0);
}

// AttachPassword copies the record's digest into the block's System and sets PasswordValid there.
// Command, Parameter, Result and every other byte stay as they were.
TEST(Password, AttachPasswordToABlockThatCameBack) {
    auto record = CommandSystem();
    // The record now holds the digest of "secret" for its own identifier.
    SetPassword(record, "secret");
    ASSERT_EQ(record.PasswordValid, 1);

    auto before = CommandSystem();
    before.PasswordValid = 1;
    memset(before.PasswordDigest, 0x11, 16);  // the refused one
    auto block = BlockFor(before, KIV_CMD_SET_IP);
    block.Parameter = 0;
    // 2 is the code ClassifyResult reads as PasswordNeeded. It stays in the block after attaching.
    block.Result = 2;
    auto expected = block;
    memcpy(expected.System.PasswordDigest, record.PasswordDigest, 16);
    expected.System.PasswordValid = 1;

    AttachPassword(block, record);
    // The whole-block comparison shows that only the digest changed, PasswordValid already being
    // 1.
    EXPECT_EQ(memcmp(&block, &expected, sizeof block), 0);

    before.PasswordValid = 0;  // no password sent the first time
    // A block that carried no password gets PasswordValid set as well as the digest.
    auto first = BlockFor(before, KIV_CMD_LOGIN);
    AttachPassword(first, record);
    EXPECT_EQ(first.System.PasswordValid, 1);
    EXPECT_EQ(memcmp(first.System.PasswordDigest, record.PasswordDigest, 16), 0);
}

}  // namespace
