// SPDX-License-Identifier: MIT
// The rules behind the details area and the commands.
#include "PellionRules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KIVAddressText.h"

namespace pellion {

namespace {

// Maps an AddressField index to its array in the settings; any index past kPrimaryDNS,
// kAddressFieldCount or a negative one included, falls to SecondaryDNS, so callers loop f from 0
// to kAddressFieldCount - 1.
const u8* Address(const KIV_IP_SETTINGS& settings, int field) {
    switch (field) {
    case kIPAddress: return settings.IPAddress;
    case kSubnetMask: return settings.SubnetMask;
    case kGateway: return settings.Gateway;
    case kPrimaryDNS: return settings.PrimaryDNS;
    default: return settings.SecondaryDNS;
    }
}

// Built on the const overload so both share one switch; writing through the result is sound
// because the settings passed in are themselves non-const.
u8* Address(KIV_IP_SETTINGS& settings, int field) {
    return const_cast<u8*>(Address(const_cast<const KIV_IP_SETTINGS&>(settings), field));
}

// First byte most significant, as the addresses are compared and masked.
u32 Number(const u8 address[4]) {
    return u32(address[0]) << 24 | u32(address[1]) << 16 | u32(address[2]) << 8 | u32(address[3]);
}

// A record holds two controllers, indexed 0 and 1; every index is checked here before Controller
// is read.
bool ValidController(int controller) { return controller == 0 || controller == 1; }

bool MacEqual(const u8 a[6], const u8 b[6]) { return memcmp(a, b, 6) == 0; }

// Validation of one active controller whose static button is on: each
// label's colour, and what it adds to the three results.
void CompareStatic(const KIV_CONTROLLER_INFORMATION& controller, const ControllerEntry& entry,
                   ControllerVerdict& verdict, SettingsVerdict& result) {
    u32 entered[kAddressFieldCount];
    for (int f = 0; f < kAddressFieldCount; ++f) {
        u8 bytes[4];
        if (!ReadAddressText(entry.fields[size_t(f)], bytes)) result.invalid = true;
        entered[f] = Number(bytes);
        if (entered[f] != Number(Address(controller.CurrentIP, f))) result.unchanged = false;
    }
    const KIV_IP_SETTINGS& adapter = controller.Adapter.IPSettings;
    const u32 adapterMask = Number(adapter.SubnetMask);

    Colour* colour = verdict.labelColours.data();
    if (entered[kIPAddress] == 0) {
        colour[kIPAddress] = Colour::Red;
        result.invalid = true;
    } else if ((entered[kIPAddress] & adapterMask) != (Number(adapter.IPAddress) & adapterMask)) {
        colour[kIPAddress] = Colour::Olive;
    }
    if (entered[kSubnetMask] != adapterMask) {
        colour[kSubnetMask] = Colour::Olive;
        result.hostDiffers = true;
    }
    // The host's own gateway and servers are only a suggestion when it has
    // none: a differing entry then counts, but is not marked.
    for (int f : {kGateway, kPrimaryDNS, kSecondaryDNS}) {
        const u32 host = Number(Address(adapter, f));
        if (entered[f] == host) continue;
        result.hostDiffers = true;
        if (host != 0) colour[f] = Colour::Olive;
    }
}

}  // namespace

bool IsLocked(const KIV_SYSTEM_INFORMATION* system) {
    // No record counts as locked, so ValidateSettings enables no button when nothing is selected.
    if (system == nullptr) return true;
    return IsSecurityLocked(system) || (system->Flags & KIV_STATUS_REPLACEMENT) != 0;
}

bool IsSecurityLocked(const KIV_SYSTEM_INFORMATION* system) {
    // PasswordValid is set by SetPassword, so once a password is given the system stops being
    // security-locked, though a replacement still locks it in IsLocked.
    return system != nullptr && (system->Flags & KIV_STATUS_SECURITY) != 0 && system->PasswordValid == 0;
}

bool HasAnswered(const KIV_SYSTEM_INFORMATION* system, int controller) {
    return system != nullptr && ValidController(controller) &&
           (system->Controller[controller].ControllerFlags & KIV_SOURCE_VLDP) != 0;
}

bool IsActive(const KIV_SYSTEM_INFORMATION* system, int controller) {
    return HasAnswered(system, controller) && (system->Flags & KIV_STATUS_REPLACEMENT) == 0;
}

std::string AddressText(const u8 address[4]) {
    if ((address[0] | address[1] | address[2] | address[3]) == 0) return std::string();
    return kiv::DottedText(address);
}

FieldTexts SettingsTexts(const KIV_IP_SETTINGS& settings) {
    FieldTexts texts;
    for (int f = 0; f < kAddressFieldCount; ++f) texts[size_t(f)] = AddressText(Address(settings, f));
    return texts;
}

bool ReadAddressText(const std::string& text, u8 address[4]) {
    memset(address, 0, 4);
    if (text.empty()) return true;

    // Four numbers of one to three digits, each at most 255, and three dots.
    u8 parsed[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        unsigned value = 0;
        size_t digits = 0;
        // The digit limit lets at most four digits be read, so "1234" is refused as too long
        // instead of growing value further; leading zeros within three digits pass, "010" reading
        // as 10.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        parsed[part] = u8(value);
    }
    if (at != text.size()) return false;
    memcpy(address, parsed, 4);
    return true;
}

Colour StatusColour(int level) {
    if (level == 1) return Colour::Green;
    if (level == 2) return Colour::Olive;
    return Colour::Red;
}

Security SecurityOf(const KIV_SYSTEM_INFORMATION& system) {
    const u32 flags = system.Flags;
    // Not detected, or neither security nor replacement flagged, shows nothing; the replacement
    // check comes before the password, so a replacement with security on still shows Action
    // required.
    if ((flags & KIV_STATUS_NOT_DETECTED) || !(flags & (KIV_STATUS_SECURITY | KIV_STATUS_REPLACEMENT)))
        return Security::None;
    if (flags & KIV_STATUS_REPLACEMENT) return Security::ActionRequired;
    return system.PasswordValid ? Security::LoggedIn : Security::Locked;
}

ControllerView ShowController(const KIV_SYSTEM_INFORMATION* system, int controller) {
    ControllerView view;
    // An inactive controller or no record leaves both radios off and every field empty.
    if (!IsActive(system, controller)) return view;
    const KIV_IP_SETTINGS& current = system->Controller[controller].CurrentIP;
    view.dhcp = current.UseDHCP != 0;
    view.staticIp = current.UseDHCP == 0;
    view.fields = SettingsTexts(current);
    return view;
}

ModeSwitch SwitchMode(const KIV_CONTROLLER_INFORMATION& controller, bool staticChosen) {
    ModeSwitch change;
    const bool usesDhcp = controller.CurrentIP.UseDHCP != 0;
    // Static picked on a DHCP controller fills the fields from ConfiguredIP; static on a static
    // one, or DHCP on a DHCP one, redisplays; DHCP on a static controller leaves redisplay false
    // and the fields empty.
    if (staticChosen && usesDhcp)
        change.fields = SettingsTexts(controller.ConfiguredIP);  // its stored static settings
    else if (staticChosen || usesDhcp)
        change.redisplay = true;  // back to what it uses now
    // Otherwise DHCP for a static controller: the server will decide, the fields stay empty.
    return change;
}

SettingsVerdict ValidateSettings(const KIV_SYSTEM_INFORMATION* system, const Entries& entries) {
    SettingsVerdict result;
    const bool locked = IsLocked(system);
    for (int c = 0; c < 2; ++c) {
        ControllerVerdict& verdict = result.controllers[size_t(c)];
        // An inactive controller keeps the default verdict, with every control disabled and every
        // colour Normal.
        if (!IsActive(system, c)) continue;  // everything disabled, normal colours

        const KIV_CONTROLLER_INFORMATION& controller = system->Controller[c];
        const ControllerEntry& entry = entries[size_t(c)];
        const bool usesDhcp = controller.CurrentIP.UseDHCP != 0;
        verdict.radiosEnabled = !locked;
        verdict.modeLabelEnabled = true;
        // staticOn equals usesDhcp exactly when the picked mode differs from the current one:
        // static on a DHCP controller, or DHCP on a static one.
        if (entry.staticOn == usesDhcp) result.unchanged = false;  // the mode is being changed
        // Fields of a controller left on DHCP are neither read nor compared, so their texts cannot
        // make the result invalid or changed.
        if (entry.staticOn) {
            verdict.fieldsEnabled = !locked;
            verdict.labelsEnabled = true;
            CompareStatic(controller, entry, verdict, result);
        }
    }
    // All three buttons are off on a locked system whatever was typed; Apply further needs every
    // static entry readable with a nonzero IP.
    result.copyHostEnabled = !locked && result.hostDiffers;
    result.resetEnabled = !locked && !result.unchanged;
    result.applyEnabled = !locked && !result.unchanged && !result.invalid;
    return result;
}

KIV_COMMAND_BLOCK* NewCommandBlock(const KIV_SYSTEM_INFORMATION& record, u16 command, u16 parameter) {
    auto* block = static_cast<KIV_COMMAND_BLOCK*>(malloc(sizeof(KIV_COMMAND_BLOCK)));
    if (block == nullptr) return nullptr;
    // Zeroed before the copy, so Result and any part of the block outside System start at zero;
    // the caller releases it with free.
    memset(block, 0, sizeof(*block));
    memcpy(&block->System, &record, sizeof(record));
    block->Command = command;
    block->Parameter = parameter;
    return block;
}

void WriteSettings(KIV_COMMAND_BLOCK& block, const Entries& entries) {
    for (int c = 0; c < 2; ++c) {
        KIV_IP_SETTINGS& wanted = block.System.Controller[c].ConfiguredIP;
        const ControllerEntry& entry = entries[size_t(c)];
        // For DHCP only the flag is written; the five addresses stay as NewCommandBlock copied
        // them from the record.
        if (!entry.staticOn) {
            wanted.UseDHCP = 1;
            continue;
        }
        wanted.UseDHCP = 0;
        for (int f = 0; f < kAddressFieldCount; ++f) ReadAddressText(entry.fields[size_t(f)], Address(wanted, f));
    }
}

void SetPassword(KIV_SYSTEM_INFORMATION& record, const char* password) {
    // A null password is hashed as the empty text; the digest is computed from the record's
    // SystemID together with the password.
    KIV_MD5Password(record.PasswordDigest, record.SystemID, password ? password : "");
    record.PasswordValid = 1;
}

void AttachPassword(KIV_COMMAND_BLOCK& block, const KIV_SYSTEM_INFORMATION& record) {
    // Only the digest and its validity are copied; the rest of the block, the settings to send
    // included, stays as it was.
    memcpy(block.System.PasswordDigest, record.PasswordDigest, sizeof(block.System.PasswordDigest));
    block.System.PasswordValid = 1;
}

u32 FindCommandRecord(const KIV_SYSTEM_INFORMATION* systems, u32 count, const KIV_COMMAND_BLOCK& block) {
    // A null list is treated as empty and returns count, the value that means no match.
    if (systems == nullptr) return count;
    const KIV_SYSTEM_INFORMATION& sent = block.System;
    for (u32 i = 0; i < count; ++i) {
        const KIV_SYSTEM_INFORMATION& record = systems[i];
        // SystemID alone does not identify the record; both controllers' MAC addresses must match
        // too.
        if (record.SystemID == sent.SystemID &&
            MacEqual(record.Controller[0].MACAddress, sent.Controller[0].MACAddress) &&
            MacEqual(record.Controller[1].MACAddress, sent.Controller[1].MACAddress))
            return i;
    }
    return count;
}

Outcome ClassifyResult(int answered, const KIV_COMMAND_BLOCK& block) {
    // Without a whole answer the block holds what was sent, not a result.
    if (answered == 0) return Outcome::Unrecognised;
    if (block.Result == KIV_RESULT_OK) return Outcome::Done;
    // Any other Result, nonzero but neither OK nor the password answer, is Unrecognised.
    if (block.Result == KIV_RESULT_PASSWORD) return Outcome::PasswordNeeded;
    return Outcome::Unrecognised;
}

unsigned ApplyDoneCommand(KIV_SYSTEM_INFORMATION& record, const KIV_COMMAND_BLOCK& block) {
    switch (block.Command) {
    case KIV_CMD_SET_IP: {
        for (int c = 0; c < 2; ++c) {
            KIV_CONTROLLER_INFORMATION& controller = record.Controller[c];
            // Controllers that did not answer the scan keep their settings untouched.
            if ((controller.ControllerFlags & KIV_SOURCE_VLDP) == 0) continue;
            const KIV_IP_SETTINGS& sent = block.System.Controller[c].ConfiguredIP;
            // Static settings sent become both current and configured; DHCP sent to a static
            // controller clears its current addresses; DHCP sent to a DHCP controller changes
            // nothing.
            if (sent.UseDHCP == 0) {
                controller.CurrentIP = sent;
                controller.ConfiguredIP = sent;
            } else if (controller.CurrentIP.UseDHCP == 0) {
                // What the DHCP server hands out shows only after the next scan.
                memset(&controller.CurrentIP, 0, sizeof(controller.CurrentIP));
                controller.CurrentIP.UseDHCP = 1;
                controller.ConfiguredIP.UseDHCP = 1;
            }
        }
        // Only the address warnings follow the new settings; the rest of the
        // status stays as the last scan saw it.
        const u32 kAddressBits = KIV_STATUS_IP_MISMATCH | KIV_STATUS_DNS_MISMATCH | KIV_STATUS_IP_NOT_SET;
        const u32 before = record.Flags;
        // Whatever the update call writes, the line below takes only the three address bits from
        // it and restores every other flag bit from before.
        KIV_UpdateSystemStatusFlags(1, &record, 0);
        record.Flags = (before & ~kAddressBits) | (record.Flags & kAddressBits);
        return kRefreshRow | kRefreshDetails;
    }
    case KIV_CMD_LOGIN: return kRefreshDetails;
    // All flags are replaced: SecurityOf then gives None because not detected is tested first,
    // while IsLocked stays true through the replacement bit.
    case KIV_CMD_CLONING: record.Flags = KIV_STATUS_NOT_DETECTED | KIV_STATUS_REPLACEMENT; return kRefreshDetails;
    // Any other command leaves the record as it was and asks for no refresh.
    default: return kRefreshNothing;
    }
}

}  // namespace pellion
