// SPDX-License-Identifier: MIT
#include "CliRecords.h"

#include <algorithm>

// A stable sort, so systems whose status compares equal keep the order the scan returned them in.
void SortAsList(std::vector<KIV_SYSTEM_INFORMATION>& systems) {
    std::stable_sort(systems.begin(), systems.end(),
                     [](const KIV_SYSTEM_INFORMATION& a, const KIV_SYSTEM_INFORMATION& b) {
                         return KIV_CompareQuilexSystems(&a, &b, KIV_SORT_STATUS) < 0;
                     });
}

std::string Printable(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // A C1 control is the two-byte UTF-8 sequence 0xC2 followed by 0x80 to 0x9F; masking with
        // 0xE0 accepts exactly that second-byte range.
        const bool c1 = c == 0xC2 && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xE0) == 0x80;
        if (c < 0x20 || c == 0x7F || c1) {
            out += '?';
            // The continuation byte is skipped so that, for example, "\xC2\x9B" becomes a single
            // '?'.
            if (c1) ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string FormatRows(const std::vector<SystemRow>& input) {
    std::vector<SystemRow> rows = input;
    for (SystemRow& r : rows) {
        // Cells are cleaned before measuring, so widths match what is printed.
        for (std::string* cell : {&r.status, &r.name, &r.id, &r.firmware, &r.addresses}) *cell = Printable(*cell);
    }
    // Widths count characters, not bytes, so that Latin-1 names still align.
    auto width = [](const std::string& s) {
        // Only UTF-8 continuation bytes (10xxxxxx) go uncounted, so "Zürich" is 7 bytes but width
        // 6.
        return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    size_t widths[4] = {};
    for (const SystemRow& r : rows) {
        const std::string* cells[4] = {&r.status, &r.name, &r.id, &r.firmware};
        for (int k = 0; k < 4; ++k) widths[k] = std::max(widths[k], width(*cells[k]));
    }
    std::string out;
    for (const SystemRow& r : rows) {
        const std::string* cells[4] = {&r.status, &r.name, &r.id, &r.firmware};
        for (int k = 0; k < 4; ++k) {
            out += *cells[k];
            // Pads each cell to its column's widest entry plus two blanks: widest 5, "OK" gets 5
            // blanks.
            out.append(widths[k] - width(*cells[k]) + 2, ' ');
        }
        out += r.addresses;
        // No trailing blanks when the last column is empty.
        out.erase(out.find_last_not_of(' ') + 1);
        out += '\n';
    }
    return out;
}
