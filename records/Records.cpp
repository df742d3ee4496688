// SPDX-License-Identifier: MIT
#include "Records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "KIVAddressText.h"

using json = nlohmann::ordered_json;

namespace {

// True when all n bytes are zero; SlotCount uses it to tell whether anything was recorded in the
// second controller slot.
bool IsZero(const void* p, size_t n) {
    const auto* b = static_cast<const u8*>(p);
    return std::all_of(b, b + n, [](u8 v) { return v == 0; });
}

}  // namespace

// Record texts are Latin-1 and may fill their field without a terminator;
// JSON, CSV, terminals and metrics want UTF-8.
std::string Utf8(const char* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            // Latin-1 matches the first 256 Unicode code points, so each byte from 0x80 up becomes
            // a two-byte sequence: 0xE9 gives 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string MacText(const u8 mac[6]) {
    // Six pairs of hex digits and five colons make 17 characters, plus the terminator.
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

int SlotCount(const KIV_SYSTEM_INFORMATION& s) {
    // The dual flag on either controller gives two slots even when slot 1 holds only zeros.
    const bool dual = ((s.Controller[0].HeaderFlags | s.Controller[1].HeaderFlags) & VLDP_FLAG_DUAL) != 0;
    return dual || !IsZero(&s.Controller[1], sizeof s.Controller[1]) ? 2 : 1;
}

namespace {

json SettingsJson(const KIV_IP_SETTINGS& s) {
    return {{"dhcp", s.UseDHCP != 0},
            {"ip", kiv::DottedText(s.IPAddress)},
            {"mask", kiv::DottedText(s.SubnetMask)},
            {"gateway", kiv::DottedText(s.Gateway)},
            {"dns1", kiv::DottedText(s.PrimaryDNS)},
            {"dns2", kiv::DottedText(s.SecondaryDNS)}};
}

}  // namespace

SystemRow RowOf(const KIV_SYSTEM_INFORMATION& system) {
    SystemRow row;
    char status[KIV_STATUS_TEXT_MAX + 1] = "";
    // On failure the row shows level 0 and an empty status, whatever the call left in the level.
    if (KIV_GetSystemStatus(&system, &row.level, status, 0)) {
        row.status = Utf8(status);
    } else {
        row.level = 0;
    }

    // Each buffer is the header's maximum plus one for the terminator.
    char name[KIV_SYSTEM_NAME_MAX + 1] = "";
    if (KIV_GetSystemName(&system, name)) row.name = Utf8(name);

    const bool replacement = (system.Flags & KIV_STATUS_REPLACEMENT) != 0;
    if (!replacement) {
        char id[9];
        // The ID is written as eight upper-case hex digits with leading zeros: 0x1A2B becomes
        // "00001A2B".
        snprintf(id, sizeof id, "%08X", system.SystemID);
        row.id = id;
    }
    row.firmware = Utf8(system.Firmware);

    char address[KIV_IP_STRING_MAX + 1] = "";
    // The address cell joins both controllers' addresses with ", " and stays empty for a
    // replacement.
    if (!replacement && KIV_GetSystemIPString(&system, address, true)) row.addresses = Utf8(address);
    return row;
}

json SystemJson(const KIV_SYSTEM_INFORMATION& system) {
    const SystemRow row = RowOf(system);
    char id[9];
    // Unlike row.id, the JSON id is written for a replacement too, so a temporary ID of
    // KIV_TEMPORARY_ID_BASE + 1 shows as "FFF00001".
    snprintf(id, sizeof id, "%08X", system.SystemID);

    json controllers = json::array();
    const int slots = SlotCount(system);
    // Only the slots SlotCount reports are listed, so a single-controller system gets a
    // one-element array.
    for (int slot = 0; slot < slots; ++slot) {
        const KIV_CONTROLLER_INFORMATION& c = system.Controller[slot];
        controllers.push_back({{"slot", slot},
                               {"mac", MacText(c.MACAddress)},
                               {"answered", (c.ControllerFlags & KIV_SOURCE_VLDP) != 0},
                               {"current", SettingsJson(c.CurrentIP)},
                               {"configured", SettingsJson(c.ConfiguredIP)},
                               {"adapter",
                                {{"name", Utf8(c.Adapter.Name)},
                                 {"mac", MacText(c.Adapter.MACAddress)},
                                 {"ip", kiv::DottedText(c.Adapter.IPSettings.IPAddress)}}}});
    }

    // "name" is the system's own field, while "display_name" is the built name, which may fall
    // back to product and address; "flags" is the raw status word.
    return {{"id", id},
            {"name", Utf8(system.SystemName)},
            {"display_name", row.name},
            {"product", Utf8(system.ProductName)},
            {"firmware", row.firmware},
            {"status", {{"level", row.level}, {"text", row.status}}},
            {"flags", system.Flags},
            {"url", Utf8(system.URL)},
            {"password_required", (system.Flags & KIV_STATUS_SECURITY) != 0},
            {"replacement", (system.Flags & KIV_STATUS_REPLACEMENT) != 0},
            {"controllers", controllers}};
}

std::string SystemsJsonDocument(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
    json document = json::array();
    for (const auto& s : systems) document.push_back(SystemJson(s));
    // An empty list gives "[]" followed by the newline.
    return document.dump(2) + "\n";
}
