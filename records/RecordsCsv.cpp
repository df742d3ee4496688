// SPDX-License-Identifier: MIT
#include "RecordsCsv.h"

#include "KIVAddressText.h"
#include "Records.h"

namespace {

// The order must match AddSettings (five addresses, then DHCP), or the header and the cells shift
// apart.
const char* const kSettingNames[] = {"IP Address", "Subnet Mask", "Gateway", "Primary DNS", "Secondary DNS", "DHCP"};
const size_t kSettingCount = sizeof kSettingNames / sizeof kSettingNames[0];

// An apostrophe goes in front of a leading formula character. Then any cell holding a comma,
// quote, CR or LF is wrapped in quotes with each quote doubled, so say "hi" becomes "say ""hi""".
std::string Cell(const std::string& text) {
    std::string cell = text;
    // What a spreadsheet would take for the start of a formula.
    if (!cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos) cell.insert(0, 1, '\'');
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void AddLine(std::string& out, const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += ',';
        out += Cell(cells[i]);
    }
    // Every line ends in CR LF, the last one included.
    out += "\r\n";
}

void AddSettings(std::vector<std::string>& cells, const KIV_IP_SETTINGS& s) {
    for (const u8* address : {s.IPAddress, s.SubnetMask, s.Gateway, s.PrimaryDNS, s.SecondaryDNS})
        cells.push_back(kiv::DottedText(address));
    cells.push_back(s.UseDHCP ? "yes" : "no");
}

}  // namespace

std::string SystemsCsvDocument(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
    std::vector<std::string> header = {"Status", "System Name", "System ID", "Firmware", "IP Address"};
    // Both slots always get columns, 5 + 2 × (1 + 6 + 6) = 31 in all, so every line has the same
    // count.
    for (int slot = 0; slot < 2; ++slot) {
        const std::string controller = "Controller " + std::to_string(slot) + " ";
        header.push_back(controller + "MAC");
        for (const char* name : kSettingNames) header.push_back(controller + name);
        for (const char* name : kSettingNames) header.push_back(controller + "Configured " + name);
    }
    std::string out;
    AddLine(out, header);

    for (const KIV_SYSTEM_INFORMATION& system : systems) {
        const SystemRow row = RowOf(system);
        // The first five cells are the same texts RowOf gives the list rows.
        std::vector<std::string> cells = {row.status, row.name, row.id, row.firmware, row.addresses};
        const int slots = SlotCount(system);
        for (int slot = 0; slot < 2; ++slot) {
            if (slot >= slots) {
                // A missing slot is padded with 13 empty cells (its MAC plus two sets of six
                // settings), which keeps any later columns in place.
                cells.resize(cells.size() + 1 + 2 * kSettingCount);
                continue;
            }
            const KIV_CONTROLLER_INFORMATION& c = system.Controller[slot];
            cells.push_back(MacText(c.MACAddress));
            AddSettings(cells, c.CurrentIP);
            AddSettings(cells, c.ConfiguredIP);
        }
        AddLine(out, cells);
    }
    return out;
}
