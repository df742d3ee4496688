// SPDX-License-Identifier: MIT
// File > Export List...: the list as the window shows it, saved as CSV or as
// pellion-cli's JSON document, and a file that cannot be written explained
// without leaving anything behind.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/uiaction.h>

#include "MainFrameFixture.h"
#include "Pellion_MainFrameExport.h"
#include "Pellion_wdr.h"
#include "Records.h"

namespace fs = std::filesystem;

namespace {

// What the stand-in for the save dialog answers, and how often it was asked.
struct ExportAnswer {
    std::string path;  // empty: cancelled
    ExportType type = ExportType::Csv;
    int asked = 0;
};
ExportAnswer answer;

wxString AnswerExport(wxWindow*, ExportType* type) {
    ++answer.asked;
    *type = answer.type;
    return wxString::FromUTF8(answer.path);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a CSV text, each split into its cells; quoted cells lose
// their quotes. The unit tests read hostile texts back with Python; the
// plain names here need no more than this.
std::vector<std::vector<std::string>> CsvLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                lines.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                lines.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            lines.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.emplace_back(1);
            ++i;
        } else {
            lines.back().back() += c;
        }
    }
    return lines;
}

class ExportTest : public MainFrameTest {
protected:
    void SetUp() override {
        char base[] = "/tmp/pellion-export-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        dir_ = base;
        answer = ExportAnswer();
        Pellion_AskExportPath = AnswerExport;
        MainFrameTest::SetUp();
    }
    void TearDown() override {
        MainFrameTest::TearDown();
        Pellion_AskExportPath = Pellion_AskExportPathByDialog;
        fs::remove_all(dir_);
    }

    // Healthy, warning and alarmed systems, scanned in an order the list
    // does not keep.
    void ScanThree() { Scan({GoodSystem(0x1001, "Good", 5, "G 1"), WarnedSystem(), AlarmedSystem()}); }

    void Export(const std::string& path, ExportType type) {
        answer.path = path;
        answer.type = type;
        wxCommandEvent command(wxEVT_MENU, ID_MENU_EXPORT);
        frame_->GetEventHandler()->ProcessEvent(command);
    }

    // The records in the list's order.
    std::vector<KIV_SYSTEM_INFORMATION> Shown() {
        std::vector<KIV_SYSTEM_INFORMATION> systems;
        for (u32 index : frame_->ListOrder()) systems.push_back(Probe::Systems(frame_)[index]);
        return systems;
    }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        return names;
    }

    std::string dir_;
};

TEST_F(ExportTest, TheListIsSavedInItsOrderAsCsvOrAsPellionCliJson) {
    ScanThree();
    // Sorted by name, unlike both the scan and the default order.
    ClickHeader(1);
    ASSERT_EQ((std::vector<std::string>{"Alarmed", "Good", "Warn"}), Column(1));

    const struct {
        const char* name;
        std::string asked;
        ExportType type;
        std::string written;  // where the file must land
        bool older;           // an earlier export is there already
    } cases[] = {
        {"CSV named without an extension", "list", ExportType::Csv, "list.csv", false},
        {"JSON named without an extension", "list", ExportType::Json, "list.json", false},
        {"an extension the user typed is kept", "systems.txt", ExportType::Json, "systems.txt", false},
        {"over an older export", "list.csv", ExportType::Csv, "list.csv", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ + "/" + c.written);
        if (c.older) std::ofstream(dir_ + "/" + c.written) << "older\n";
        Export(dir_ + "/" + c.asked, c.type);
        const std::string text = Read(dir_ + "/" + c.written);
        ASSERT_FALSE(text.empty()) << "nothing written to " << c.written;

        if (c.type == ExportType::Json) {
            // The very bytes of `pellion-cli scan --json` for these records.
            EXPECT_EQ(text, SystemsJsonDocument(Shown()));
            const nlohmann::json document = nlohmann::json::parse(text);
            ASSERT_EQ(document.size(), 3u);
            for (size_t row = 0; row < 3; ++row) EXPECT_EQ(document[row]["display_name"], Column(1)[row]);
            continue;
        }
        // Every cell of the list's five columns, row by row, as shown.
        const std::vector<std::vector<std::string>> lines = CsvLines(text);
        // The header, three systems, and nothing after the last CR LF.
        ASSERT_EQ(lines.size(), 5u) << text;
        EXPECT_EQ(lines.back(), std::vector<std::string>(1));
        EXPECT_EQ(lines[0][1], "System Name");
        for (long row = 0; row < 3; ++row) {
            const std::vector<std::string>& cells = lines[size_t(row) + 1];
            ASSERT_EQ(cells.size(), lines[0].size()) << text;
            for (int column = 0; column < 5; ++column)
                EXPECT_EQ(cells[size_t(column)], ItemText(row, column)) << "row " << row << " column " << column;
        }
    }
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsExplainedAndNothingIsLeft) {
    ScanThree();
    fs::create_directory(dir_ + "/taken.csv");
    fs::create_directory(dir_ + "/taken.csv/inside");
    const struct {
        const char* name;
        std::string path;
        int error;
    } cases[] = {
        {"a directory that does not exist", dir_ + "/missing/list.csv", ENOENT},
        {"a directory in its place", dir_ + "/taken.csv", EISDIR},
        {"a file system that takes no files", "/proc/pellion-export.csv", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = "The list could not be saved to " + c.path + ":\n" + strerror(c.error);
        wxTEST_DIALOG(Export(c.path, ExportType::Csv),
                      ExpectMessageBox("Export failed", message.c_str(), wxOK | wxICON_ERROR, wxID_OK));
        EXPECT_EQ(Entries(), std::vector<std::string>{"taken.csv"});
        EXPECT_TRUE(fs::is_directory(dir_ + "/taken.csv/inside"));
    }
    EXPECT_FALSE(fs::exists("/proc/pellion-export.csv"));
}

TEST_F(ExportTest, CtrlEAsksWhereAndCancellingWritesNothing) {
    ScanThree();
    Control<wxWindow>(ID_SYSTEM_LIST)->SetFocus();
    wxUIActionSimulator keyboard;
    keyboard.Char('e', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor("Ctrl-E to ask where to export", [&] { return answer.asked == 1; }));
    Flush();
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
