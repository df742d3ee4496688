// SPDX-License-Identifier: MIT
// The metrics document: its shape, which a monitoring system rejects whole
// when one line is wrong, and the labels that name a system from one scan
// to the next. Texts that a hostile device could send, which the emulator
// cannot, are tried here.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "CliPrometheus.h"
#include "CliRecords.h"

namespace {

KIV_SYSTEM_INFORMATION System(u32 id, const char* name, u8 firstMacByte) {
    KIV_SYSTEM_INFORMATION record;
    memset(&record, 0, sizeof record);
    record.SystemID = id;
    strncpy(record.SystemName, name, sizeof record.SystemName);
    strncpy(record.ProductName, "Model 42", sizeof record.ProductName);
    record.SourceFlags = KIV_SOURCE_VLDP;
    KIV_CONTROLLER_INFORMATION& c = record.Controller[0];
    c.SystemID = id;
    c.ControllerFlags = KIV_SOURCE_VLDP;
    const u8 mac[6] = {0x02, firstMacByte, 0, 0, 0, 0xAB};
    memcpy(c.MACAddress, mac, sizeof mac);
    return record;
}

std::vector<std::string> Lines(const std::string& document) {
    std::vector<std::string> lines;
    std::istringstream in(document);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The exposition format's rules a reader enforces: every sample's metric has
// its HELP and TYPE once, before its samples, which stand together; label
// values hold no raw line break or unescaped quote.
void ExpectWellFormed(const std::string& document) {
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(document.back(), '\n');
    static const std::regex help("# HELP ([a-z_]+) [^\n]+");
    static const std::regex type("# TYPE ([a-z_]+) gauge");
    static const std::regex sample(
        R"(([a-z_]+)(\{[a-z_]+="([^"\\]|\\[\\"n])*"(,[a-z_]+="([^"\\]|\\[\\"n])*")*\})? -?[0-9]+(\.[0-9]+)?)");
    std::set<std::string> finished;
    std::string current;
    std::smatch m;
    for (const std::string& line : Lines(document)) {
        if (std::regex_match(line, m, help)) {
            EXPECT_EQ(finished.count(m[1]), 0u) << "a second HELP for " << m[1];
            if (!current.empty()) finished.insert(current);
            current = m[1];
        } else if (std::regex_match(line, m, type)) {
            EXPECT_EQ(m[1], current) << line;
        } else if (std::regex_match(line, m, sample)) {
            EXPECT_EQ(m[1], current) << "a sample away from its metric: " << line;
        } else {
            ADD_FAILURE() << "not a line of the format: " << line;
        }
    }
}

// The samples of one metric, label text to value.
std::map<std::string, std::string> Samples(const std::string& document, const std::string& metric) {
    std::map<std::string, std::string> samples;
    for (const std::string& line : Lines(document)) {
        if (line.compare(0, metric.size(), metric) != 0) continue;
        const std::string rest = line.substr(metric.size());
        if (rest[0] != '{' && rest[0] != ' ') continue;
        const size_t space = rest.rfind(' ');
        samples[rest.substr(0, space)] = rest.substr(space + 1);
    }
    return samples;
}

TEST(CliPrometheus, LabelValuesEscapeWhatTheFormatReserves) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n"},
        {"Tres\xc3\xb6r", "Tres\xc3\xb6r"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrometheusLabelValue(c.in), c.out) << c.in;
}

TEST(CliPrometheus, HostileNamesStayWithinTheirLabelAndBecomeValidUtf8) {
    // Quotes, a backslash, a line break, a Latin-1 letter, a byte that is no
    // UTF-8 on its own; and a name that fills its field with no terminator.
    KIV_SYSTEM_INFORMATION hostile = System(0x00B0A0D1, "Say \"x\" \\ y\nz\xf6\xff", 0x10);
    KIV_SYSTEM_INFORMATION full = System(0x00B0A0D2, "", 0x20);
    memset(full.SystemName, 'n', sizeof full.SystemName);
    memset(full.ProductName, '"', sizeof full.ProductName);
    const std::string document = PrometheusDocument({hostile, full}, true, 0.5);
    ExpectWellFormed(document);
    EXPECT_NE(document.find("name=\"Say \\\"x\\\" \\\\ y\\nz\xc3\xb6\xc3\xbf\""), std::string::npos) << document;
    // Cut as the list cuts it: the product's quotes that follow it in memory never join it.
    EXPECT_NE(document.find("name=\"" + RowOf(full).name + "\","), std::string::npos) << document;
    EXPECT_EQ(RowOf(full).name.find_first_not_of('n'), std::string::npos);
}

// A replacement's temporary id changes from scan to scan: it is named by
// its address alone. A dual whose first slot is silent is named by the
// controller that answered.
TEST(CliPrometheus, SeriesNameASystemByIdAndFirstAnsweringControllersAddress) {
    KIV_SYSTEM_INFORMATION healthy = System(0x00C0FFEE, "Archive", 0x30);
    KIV_SYSTEM_INFORMATION replacement = System(KIV_TEMPORARY_ID_BASE + 1, "", 0x40);
    replacement.Flags = KIV_STATUS_REPLACEMENT;
    KIV_SYSTEM_INFORMATION dual = System(0x00D0A100, "Dual", 0x50);
    dual.Controller[0].ControllerFlags = 0;  // heard of from its partner only
    KIV_CONTROLLER_INFORMATION& second = dual.Controller[1];
    second = dual.Controller[0];
    second.HeaderFlags = VLDP_FLAG_DUAL | VLDP_FLAG_CONTROLLER_1;
    second.ControllerFlags = KIV_SOURCE_VLDP;
    second.MACAddress[5] = 0xAC;
    const std::string document = PrometheusDocument({healthy, replacement, dual}, true, 1.25);
    ExpectWellFormed(document);

    EXPECT_EQ(Samples(document, "pellion_scan_success"), (std::map<std::string, std::string>{{"", "1"}}));
    EXPECT_EQ(Samples(document, "pellion_scan_duration_seconds"), (std::map<std::string, std::string>{{"", "1.250"}}));
    EXPECT_EQ(Samples(document, "pellion_systems"), (std::map<std::string, std::string>{{"", "3"}}));
    const std::map<std::string, std::string> answered = {
        {R"({system_id="00C0FFEE",mac="02:30:00:00:00:ab",slot="0"})", "1"},
        {R"({system_id="",mac="02:40:00:00:00:ab",slot="0"})", "1"},
        {R"({system_id="00D0A100",mac="02:50:00:00:00:ac",slot="0"})", "0"},
        {R"({system_id="00D0A100",mac="02:50:00:00:00:ac",slot="1"})", "1"},
    };
    EXPECT_EQ(Samples(document, "pellion_controller_answered"), answered);
    const auto levels = Samples(document, "pellion_system_status_level");
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels.count(R"({system_id="",mac="02:40:00:00:00:ab"})"), 1u);
    for (const auto& info : Samples(document, "pellion_system_info")) EXPECT_EQ(info.second, "1") << info.first;
}

TEST(CliPrometheus, AScanThatDidNotCompleteSaysSoAndListsNoSystem) {
    const std::string document = PrometheusDocument({System(0x00C0FFEE, "Archive", 0x30)}, false, 0.25);
    ExpectWellFormed(document);
    EXPECT_EQ(document,
              "# HELP pellion_scan_success 1 when KIVHelper said the scan was complete, else 0.\n"
              "# TYPE pellion_scan_success gauge\n"
              "pellion_scan_success 0\n"
              "# HELP pellion_scan_duration_seconds How long the scan took, the helper's start included.\n"
              "# TYPE pellion_scan_duration_seconds gauge\n"
              "pellion_scan_duration_seconds 0.250\n");
}

}  // namespace
