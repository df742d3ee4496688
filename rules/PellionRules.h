// SPDX-License-Identifier: MIT
// What the details area shows and allows, and what a command carries and
// changes, decided from records and field texts alone. No toolkit here: the
// main window reads its controls, asks these functions, and sets what the
// answer says.
#pragma once

#include <array>
#include <string>

#include "KIVUtils.h"

namespace pellion {

// Colours of texts and labels. Normal is the theme's caption-text colour.
enum class Colour { Normal, Red, Green, Olive };

// ---------------------------------------------------------------- states --

// No record, a password still to be given, or a replacement waiting for its
// cloning choice: the settings can be looked at, not edited.
bool IsLocked(const KIV_SYSTEM_INFORMATION* system);

// Security enabled and no password given yet.
bool IsSecurityLocked(const KIV_SYSTEM_INFORMATION* system);

// The controller answered the scan (its own flag only).
bool HasAnswered(const KIV_SYSTEM_INFORMATION* system, int controller);

// Answered, and no replacement pending: its settings are shown and usable.
bool IsActive(const KIV_SYSTEM_INFORMATION* system, int controller);

// ------------------------------------------------------------ addresses --

// The five addresses of a settings group, in the order of the fields.
enum AddressField { kIPAddress, kSubnetMask, kGateway, kPrimaryDNS, kSecondaryDNS, kAddressFieldCount };
using FieldTexts = std::array<std::string, kAddressFieldCount>;

// Dotted decimal; 0.0.0.0 is the empty text.
std::string AddressText(const u8 address[4]);
FieldTexts SettingsTexts(const KIV_IP_SETTINGS& settings);

// Reads what the user typed (UTF-8). The empty text is 0.0.0.0. Anything but
// four dot-separated numbers of 0 to 255 is refused, with 0.0.0.0 written:
// what is sent must be exactly what the field shows, so neither "1.2.3.300"
// (which the model's reader keeps as 1.2.3.44) nor trailing characters pass.
bool ReadAddressText(const std::string& text, u8 address[4]);

// --------------------------------------------------------- system details --

// The colour of a status text by its level: green 1, olive 2, red otherwise.
Colour StatusColour(int level);

// The security column: its text, and the Log In / Resolve button.
enum class Security {
    None,            // empty text, "Log In" disabled
    ActionRequired,  // "Action required" in red, "Resolve" enabled
    Locked,          // "Security is enabled" in red, "Log In" enabled
    LoggedIn,        // "Security is enabled" in green, "Log In" disabled
};
Security SecurityOf(const KIV_SYSTEM_INFORMATION& system);

// ------------------------------------------------------ controller settings --

// What one controller's radio buttons and fields show for a record.
struct ControllerView {
    bool dhcp = false;      // "Use DHCP" on
    bool staticIp = false;  // "Use Static IP" on
    FieldTexts fields;      // all empty without settings
};
ControllerView ShowController(const KIV_SYSTEM_INFORMATION* system, int controller);

// The fields after the user picked a mode: either the controller's current
// settings again (redisplay), or the given texts.
struct ModeSwitch {
    bool redisplay = false;
    FieldTexts fields;
};
ModeSwitch SwitchMode(const KIV_CONTROLLER_INFORMATION& controller, bool staticChosen);

// What one controller's controls hold right now.
struct ControllerEntry {
    bool staticOn = false;  // "Use Static IP" is on
    FieldTexts fields;
};
using Entries = std::array<ControllerEntry, 2>;

struct ControllerVerdict {
    bool radiosEnabled = false;
    bool modeLabelEnabled = false;
    bool labelsEnabled = false;  // the five address labels
    bool fieldsEnabled = false;
    std::array<Colour, kAddressFieldCount> labelColours{};  // all Normal
};

struct SettingsVerdict {
    std::array<ControllerVerdict, 2> controllers;
    bool hostDiffers = false;  // a mask, gateway or DNS server differs from the host adapter's
    bool unchanged = true;     // everything equals the current settings
    bool invalid = false;      // an address cannot be read, or the IP address is empty
    bool copyHostEnabled = false;
    bool resetEnabled = false;
    bool applyEnabled = false;
};

// Validates the entries of both controllers against the record (null: no
// system selected).
SettingsVerdict ValidateSettings(const KIV_SYSTEM_INFORMATION* system, const Entries& entries);

// ------------------------------------------------------------- commands --

// A command block for the record: a copy of it with the command and
// parameter, Result not yet set. Allocated with malloc; null when that fails.
KIV_COMMAND_BLOCK* NewCommandBlock(const KIV_SYSTEM_INFORMATION& record, u16 command, u16 parameter = 0);

// The settings an "Apply Changes" sends: each controller's ConfiguredIP from
// its entry (static: the five fields read, DHCP: UseDHCP set, addresses as
// the record had them).
void WriteSettings(KIV_COMMAND_BLOCK& block, const Entries& entries);

// Stores the digest of a password typed for the record and marks it given.
// The caller wipes its copy of the text.
void SetPassword(KIV_SYSTEM_INFORMATION& record, const char* password);

// Hands the record's digest to a block that comes back for a new password.
void AttachPassword(KIV_COMMAND_BLOCK& block, const KIV_SYSTEM_INFORMATION& record);

// The record a command result belongs to: same SystemID and both
// controllers' hardware addresses. count when there is none.
u32 FindCommandRecord(const KIV_SYSTEM_INFORMATION* systems, u32 count, const KIV_COMMAND_BLOCK& block);

// What the window does with a command's result. answered is the worker's
// report: 0 when the exchange with the helper failed, so Result is not the
// helper's.
enum class Outcome { Done, PasswordNeeded, Unrecognised };
Outcome ClassifyResult(int answered, const KIV_COMMAND_BLOCK& block);

// Brings the record up to date after a command the helper carried out
// (Result 0). Returns what must be shown again.
enum Refresh : unsigned { kRefreshNothing = 0, kRefreshRow = 1, kRefreshDetails = 2 };
unsigned ApplyDoneCommand(KIV_SYSTEM_INFORMATION& record, const KIV_COMMAND_BLOCK& block);

}  // namespace pellion
