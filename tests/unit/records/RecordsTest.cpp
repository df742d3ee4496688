// SPDX-License-Identifier: MIT
// The documents both programs write of the systems they found: what a script
// or a spreadsheet reads of texts that a hostile device on the segment could
// send, read back by Debian's own CSV and JSON readers rather than by ours,
// and the JSON document's exact bytes, which scripts depend on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Records.h"
#include "RecordsCsv.h"
#include "RecordsFile.h"
#include "ScratchDirectory.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Field texts are copied byte for byte, up to the field's size: a text as
// long as the field has no terminator.
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
    memset(field, 0, N);
    memcpy(field, text.data(), std::min(text.size(), N));
}

KIV_SYSTEM_INFORMATION Record(const std::string& name, const std::string& firmware) {
    KIV_SYSTEM_INFORMATION record;
    memset(&record, 0, sizeof record);
    record.SystemID = 0x00B0A0D1;
    SetField(record.SystemName, name);
    SetField(record.Firmware, firmware);
    // What follows each text field shows up if a reader runs past it.
    SetField(record.ProductName, "OVERRUN");
    record.PasswordValid = 'X';
    return record;
}

// Reads the CSV and the JSON file with Debian's Python (not the one first on
// the search path, which may be anyone's) and hands back what it read as
// {"csv": rows of cells, "canonical": whether Python's own writer gives the
// same bytes back, "json": the document}. Python's reader is strict: a
// quoting error or bytes that are not UTF-8 fail the run.
const char kReader[] = R"(import csv, io, json, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    text = f.read()
rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
again = io.StringIO(newline="")
csv.writer(again, lineterminator="\r\n").writerows(rows)
with open(sys.argv[2], encoding="utf-8") as f:
    document = json.load(f)
print(json.dumps({"csv": rows, "canonical": again.getvalue() == text, "json": document}))
)";

class RecordsExport : public ScratchDirectory {
protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        std::ofstream(dir_ + "/read.py") << kReader;
    }

    // Writes both documents as the programs do and reads them back.
    json WriteAndReadBack(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
        const std::string csvPath = dir_ + "/systems.csv", jsonPath = dir_ + "/systems.json";
        EXPECT_EQ(ReplaceFile(csvPath, SystemsCsvDocument(systems)), 0);
        EXPECT_EQ(ReplaceFile(jsonPath, SystemsJsonDocument(systems)), 0);
        const std::string command = "/usr/bin/python3 " + dir_ + "/read.py " + csvPath + " " + jsonPath + " 2>&1";
        FILE* python = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        while (python && (n = fread(buffer, 1, sizeof buffer, python)) > 0) out.append(buffer, n);
        const int status = python ? pclose(python) : -1;
        EXPECT_EQ(status, 0) << out;
        json read = json::parse(out, nullptr, false);
        EXPECT_FALSE(read.is_discarded()) << out;
        return read;
    }
};

// The cell of a named column in a row read back.
std::string CellOf(const json& read, size_t row, const std::string& column) {
    const json& header = read["csv"][0];
    for (size_t k = 0; k < header.size(); ++k)
        if (header[k] == column) return read["csv"][row][k];
    ADD_FAILURE() << "no column " << column;
    return "";
}

TEST_F(RecordsExport, HostileTextsReadBackUnchangedAndNeverAsAFormula) {
    const std::string full(sizeof(KIV_SYSTEM_INFORMATION::SystemName), 'n');
    const std::string fullFirmware(sizeof(KIV_SYSTEM_INFORMATION::Firmware), '9');
    const struct {
        const char* name;
        std::string systemName, firmware;       // as the network sent them, Latin-1
        std::string text, firmwareText;         // what a reader must get back, UTF-8
        bool neutralised, firmwareNeutralised;  // the CSV cell starts with an added apostrophe
        std::string shown = "";                 // the name as the list shows it, when not the text
    } cases[] = {
        {"plain", "Archive", "5.20", "Archive", "5.20", false, false},
        {"comma", "Rack 3, row 2", "5,20", "Rack 3, row 2", "5,20", false, false},
        {"quotes", "The \"big\" one", "\"5\"", "The \"big\" one", "\"5\"", false, false},
        {"CR LF inside", "line 1\r\nline 2", "5\r\n", "line 1\r\nline 2", "5\r\n", false, false},
        {"lone LF and lone CR", "a\nb\rc", "5", "a\nb\rc", "5", false, false},
        {"formula", "=HYPERLINK(\"http://x\",\"y\")", "=1+1", "=HYPERLINK(\"http://x\",\"y\")", "=1+1", true, true},
        {"leading plus", "+1+2", "5", "+1+2", "5", true, false},
        {"leading minus", "-2+3", "-5", "-2+3", "-5", true, true},
        {"leading at", "@SUM(A1)", "5", "@SUM(A1)", "5", true, false},
        {"leading tab", "\tcmd", "5", "\tcmd", "5", true, false},
        {"leading CR", "\rcmd", "5", "\rcmd", "5", true, false},
        {"Latin-1 letters", "Caf\xe9 \xd6l \xff", "5\xe9", "Caf\xc3\xa9 \xc3\x96l \xc3\xbf", "5\xc3\xa9", false, false},
        {"control characters", "Evil\x1b[2J\x07\x7f\x9b!", "\x01\x1f", "Evil\x1b[2J\x07\x7f\xc2\x9b!", "\x01\x1f",
         false, false},
        // The list shows a name one byte short of a full field, as the
        // window always has; the JSON document keeps the whole field.
        {"fields without a terminator", full, fullFirmware, full, fullFirmware, false, false, full.substr(1)},
    };
    std::vector<KIV_SYSTEM_INFORMATION> systems;
    for (const auto& c : cases) systems.push_back(Record(c.systemName, c.firmware));

    const json read = WriteAndReadBack(systems);
    ASSERT_TRUE(read.is_object());
    EXPECT_TRUE(read["canonical"]) << "the CSV is not plain RFC 4180 with CR LF line ends";
    ASSERT_EQ(read["csv"].size(), systems.size() + 1);
    ASSERT_EQ(read["json"].size(), systems.size());
    for (size_t i = 0; i < systems.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const size_t row = i + 1;
        EXPECT_EQ(read["csv"][row].size(), read["csv"][0].size());
        const std::string mark = c.neutralised ? "'" : "";
        const std::string shown = c.shown.empty() ? c.text : c.shown;
        EXPECT_EQ(CellOf(read, row, "System Name"), mark + shown);
        EXPECT_EQ(CellOf(read, row, "Firmware"), (c.firmwareNeutralised ? "'" : "") + c.firmwareText);
        EXPECT_EQ(CellOf(read, row, "System ID"), "00B0A0D1");
        EXPECT_EQ(CellOf(read, row, "Status"), read["json"][i]["status"]["text"]);
        EXPECT_EQ(read["json"][i]["name"], c.text);
        EXPECT_EQ(read["json"][i]["display_name"], shown);
        EXPECT_EQ(read["json"][i]["firmware"], c.firmwareText);
        EXPECT_EQ(read["json"][i]["product"], "OVERRUN");
    }
}

TEST_F(RecordsExport, CsvHasEachControllerSlotAndLeavesAMissingOneEmpty) {
    KIV_SYSTEM_INFORMATION single = Record("Single", "5.20");
    KIV_CONTROLLER_INFORMATION& only = single.Controller[0];
    only.MACAddress[0] = 0x02;
    only.MACAddress[5] = 0x0A;
    const KIV_IP_SETTINGS current = {{10, 0, 0, 5}, {255, 255, 255, 0}, {10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}, 0};
    only.CurrentIP = current;
    only.ConfiguredIP.UseDHCP = 1;
    // A dual system heard through its second controller only.
    KIV_SYSTEM_INFORMATION dual = Record("Dual", "5.20");
    KIV_CONTROLLER_INFORMATION& second = dual.Controller[1];
    second.HeaderFlags = VLDP_FLAG_DUAL | VLDP_FLAG_CONTROLLER_1;
    second.MACAddress[5] = 0x0B;
    second.CurrentIP.IPAddress[0] = 192;

    const json read = WriteAndReadBack({single, dual});
    ASSERT_TRUE(read.is_object());
    std::vector<std::string> header = {"Status", "System Name", "System ID", "Firmware", "IP Address"};
    for (const char* slot : {"Controller 0 ", "Controller 1 "}) {
        header.push_back(std::string(slot) + "MAC");
        for (const char* configured : {"", "Configured "})
            for (const char* setting : {"IP Address", "Subnet Mask", "Gateway", "Primary DNS", "Secondary DNS", "DHCP"})
                header.push_back(slot + std::string(configured) + setting);
    }
    EXPECT_EQ(read["csv"][0], json(header));

    const struct {
        const char* column;
        std::string single, dual;
    } cells[] = {
        {"Controller 0 MAC", "02:00:00:00:00:0a", "00:00:00:00:00:00"},
        {"Controller 0 IP Address", "10.0.0.5", "0.0.0.0"},
        {"Controller 0 Subnet Mask", "255.255.255.0", "0.0.0.0"},
        {"Controller 0 Gateway", "10.0.0.1", "0.0.0.0"},
        {"Controller 0 Primary DNS", "10.0.0.2", "0.0.0.0"},
        {"Controller 0 Secondary DNS", "10.0.0.3", "0.0.0.0"},
        {"Controller 0 DHCP", "no", "no"},
        {"Controller 0 Configured IP Address", "0.0.0.0", "0.0.0.0"},
        {"Controller 0 Configured DHCP", "yes", "no"},
        {"Controller 1 MAC", "", "00:00:00:00:00:0b"},
        {"Controller 1 IP Address", "", "192.0.0.0"},
        {"Controller 1 DHCP", "", "no"},
        {"Controller 1 Configured Secondary DNS", "", "0.0.0.0"},
        {"Controller 1 Configured DHCP", "", "no"},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(CellOf(read, 1, c.column), c.single);
        EXPECT_EQ(CellOf(read, 2, c.column), c.dual);
    }
    // Written in the order given, not sorted again.
    EXPECT_EQ(CellOf(read, 1, "System Name"), "Single");
    EXPECT_EQ(CellOf(read, 2, "System Name"), "Dual");
}

TEST(RecordsCsv, AnEmptyListIsTheHeaderAlone) {
    const std::string document = SystemsCsvDocument({});
    EXPECT_EQ(document.rfind("Status,System Name,System ID,Firmware,IP Address,Controller 0 MAC,", 0), 0u);
    EXPECT_EQ(document.find("\r\n"), document.size() - 2);
}

// A script tells a silent partner from one that answered by "answered"
// alone: both slots of a dual system are listed either way.
TEST(RecordsJson, JsonSaysWhichControllerOfADualSystemAnswered) {
    const struct {
        const char* name;
        int heard;  // the slot whose controller answered the scan
    } cases[] = {{"only slot 0 answered", 0}, {"only slot 1 answered", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KIV_SYSTEM_INFORMATION record = Record("Archive", "5.20");
        record.SourceFlags = KIV_SOURCE_VLDP;
        KIV_CONTROLLER_INFORMATION& heard = record.Controller[c.heard];
        heard.SystemID = record.SystemID;
        heard.HeaderFlags = VLDP_FLAG_DUAL | (c.heard == 1 ? u32(VLDP_FLAG_CONTROLLER_1) : 0u);
        heard.ControllerFlags = KIV_SOURCE_VLDP;
        heard.MACAddress[5] = u8(c.heard + 1);
        const nlohmann::ordered_json controllers = SystemJson(record)["controllers"];
        ASSERT_EQ(controllers.size(), 2u) << controllers.dump();
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(controllers[size_t(slot)]["slot"], slot);
            EXPECT_EQ(controllers[size_t(slot)]["answered"], slot == c.heard) << "slot " << slot;
        }
    }
}

// `pellion-cli scan --json` and the window's export print this document;
// scripts parse it and people diff it, so its bytes hold still: the members'
// order, the indent, the closing newline.
TEST(RecordsJson, TheDocumentKeepsItsExactText) {
    EXPECT_EQ(SystemsJsonDocument({}), "[]\n");

    KIV_SYSTEM_INFORMATION record = Record("Tres\xf6r", "5.20");
    SetField(record.ProductName, "QX-8");
    SetField(record.URL, "http://10.0.0.5/");
    record.Flags = KIV_STATUS_SECURITY;
    record.SourceFlags = KIV_SOURCE_VLDP;
    KIV_CONTROLLER_INFORMATION& c = record.Controller[0];
    c.SystemID = record.SystemID;
    c.ControllerFlags = KIV_SOURCE_VLDP;
    c.MACAddress[5] = 0x0A;
    c.CurrentIP = {{10, 0, 0, 5}, {255, 255, 255, 0}, {10, 0, 0, 1}, {10, 0, 0, 2}, {0, 0, 0, 0}, 0};
    c.ConfiguredIP.UseDHCP = 1;
    SetField(c.Adapter.Name, "eth0");
    c.Adapter.MACAddress[0] = 0x02;
    c.Adapter.IPSettings.IPAddress[0] = 10;
    c.Adapter.IPSettings.IPAddress[3] = 1;
    // clang-format off
    const char* expected = R"([
  {
    "id": "00B0A0D1",
    "name": "Tres)" "\xc3\xb6" R"(r",
    "display_name": "Tres)" "\xc3\xb6" R"(r",
    "product": "QX-8",
    "firmware": "5.20",
    "status": {
      "level": 1,
      "text": "OK"
    },
    "flags": 64,
    "url": "http://10.0.0.5/",
    "password_required": true,
    "replacement": false,
    "controllers": [
      {
        "slot": 0,
        "mac": "00:00:00:00:00:0a",
        "answered": true,
        "current": {
          "dhcp": false,
          "ip": "10.0.0.5",
          "mask": "255.255.255.0",
          "gateway": "10.0.0.1",
          "dns1": "10.0.0.2",
          "dns2": "0.0.0.0"
        },
        "configured": {
          "dhcp": true,
          "ip": "0.0.0.0",
          "mask": "0.0.0.0",
          "gateway": "0.0.0.0",
          "dns1": "0.0.0.0",
          "dns2": "0.0.0.0"
        },
        "adapter": {
          "name": "eth0",
          "mac": "02:00:00:00:00:00",
          "ip": "10.0.0.1"
        }
      }
    ]
  }
]
)";
    // clang-format on
    EXPECT_EQ(SystemsJsonDocument({record}), expected);
}

}  // namespace
