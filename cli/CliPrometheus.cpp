// SPDX-License-Identifier: MIT
#include "CliPrometheus.h"

#include <cstdio>
#include <cstring>

#include "CliRecords.h"
#include "KIVAddressText.h"

namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

// One metric: its help and type once, then its samples together.
class Metric {
public:
    // Writes HELP and TYPE, always as a gauge, as soon as it is built. Its samples must be added
    // before another Metric writes to the same string. out_ is a reference, so the string must
    // outlive the Metric.
    Metric(std::string& out, const char* name, const char* help) : out_(out), name_(name) {
        out_ += std::string("# HELP ") + name + " " + help + "\n";
        out_ += std::string("# TYPE ") + name + " gauge\n";
    }

    // Appends one line: the name, then any labels as key="value" pairs in braces, then a space and
    // the value, as in pellion_controller_answered{slot="0"} 1.
    void Sample(const Labels& labels, const std::string& value) {
        out_ += name_;
        if (!labels.empty()) {
            out_ += '{';
            for (size_t i = 0; i < labels.size(); ++i) {
                if (i > 0) out_ += ',';
                // Only label values are escaped; label names are written exactly as given.
                out_ += std::string(labels[i].first) + "=\"" + PrometheusLabelValue(labels[i].second) + '"';
            }
            out_ += '}';
        }
        out_ += ' ' + value + '\n';
    }
    void Sample(const Labels& labels, long value) { Sample(labels, std::to_string(value)); }

private:
    std::string& out_;
    const char* name_;
};

// The address that names the system in every series: its first controller
// that answered, which stays the same from one scan to the next.
std::string SystemMac(const KIV_SYSTEM_INFORMATION& system) {
    // Uses the first slot whose controller answered. If none answered, slot 0's address is used.
    for (int slot = 0; slot < SlotCount(system); ++slot)
        if (system.Controller[slot].ControllerFlags & KIV_SOURCE_VLDP)
            return MacText(system.Controller[slot].MACAddress);
    return MacText(system.Controller[0].MACAddress);
}

const char* Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

// Escapes backslash, double quote and newline for a quoted label value. Every other byte,
// non-ASCII included, passes through unchanged, so a"b becomes a\"b.
std::string PrometheusLabelValue(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

std::string PrometheusDocument(const std::vector<KIV_SYSTEM_INFORMATION>& systems, bool complete,
                               double durationSeconds) {
    std::string out;
    // A temporary Metric is enough here because its one sample is added in the same statement.
    Metric(out, "pellion_scan_success", "1 when KIVHelper said the scan was complete, else 0.")
        .Sample({}, complete ? 1 : 0);
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", durationSeconds);
    Metric(out, "pellion_scan_duration_seconds", "How long the scan took, the helper's start included.")
        .Sample({}, seconds);
    // An incomplete scan reports only success 0 and the duration, with no series for any system.
    if (!complete) return out;

    Metric(out, "pellion_systems", "How many storage systems the scan found.").Sample({}, long(systems.size()));

    // The row's id is empty for a replacement, which has no identity of its
    // own yet: its temporary id would change from one scan to the next.
    struct Names {
        SystemRow row;
        std::string mac;
    };
    std::vector<Names> names;
    // The row and MAC are worked out once per system and kept at the same index as systems for the
    // metrics below.
    for (const auto& s : systems) names.push_back({RowOf(s), SystemMac(s)});

    // This Metric is named because its samples are added in a loop after the HELP and TYPE lines.
    Metric info(out, "pellion_system_info", "1 for each system found, with what the list shows of it.");
    for (size_t i = 0; i < systems.size(); ++i) {
        const KIV_SYSTEM_INFORMATION& s = systems[i];
        const SystemRow& row = names[i].row;
        info.Sample({{"system_id", row.id},
                     {"mac", names[i].mac},
                     {"name", row.name},
                     {"product", Utf8(s.ProductName)},
                     {"firmware", row.firmware},
                     {"status", row.status},
                     {"password_required", Flag(s.Flags & KIV_STATUS_SECURITY)},
                     {"replacement", Flag(s.Flags & KIV_STATUS_REPLACEMENT)},
                     {"url", Utf8(s.URL)}},
                    1);
    }

    Metric level(out, "pellion_system_status_level",
                 "The system's status level: 0 unknown, 1 good, 2 warning, 3 error.");
    // The level goes in as a number, with system_id and mac as the labels, matching the info
    // series.
    for (size_t i = 0; i < systems.size(); ++i)
        level.Sample({{"system_id", names[i].row.id}, {"mac", names[i].mac}}, names[i].row.level);

    Metric answered(out, "pellion_controller_answered",
                    "1 when the controller in this slot of the system answered the scan, else 0.");
    // One sample for every slot of every system, 0 for slots that did not answer.
    for (size_t i = 0; i < systems.size(); ++i)
        for (int slot = 0; slot < SlotCount(systems[i]); ++slot)
            answered.Sample({{"system_id", names[i].row.id}, {"mac", names[i].mac}, {"slot", std::to_string(slot)}},
                            (systems[i].Controller[slot].ControllerFlags & KIV_SOURCE_VLDP) ? 1 : 0);

    Metric controller(out, "pellion_controller_info",
                      "1 for each controller seen in a slot of a system, with its current network settings.");
    for (size_t i = 0; i < systems.size(); ++i) {
        for (int slot = 0; slot < SlotCount(systems[i]); ++slot) {
            const KIV_CONTROLLER_INFORMATION& c = systems[i].Controller[slot];
            // A slot no controller was ever seen in has no settings to show.
            static const u8 kNoAddress[6] = {};
            // Skipping all-zero addresses can leave controller_info with fewer samples than
            // controller_answered.
            if (memcmp(c.MACAddress, kNoAddress, sizeof kNoAddress) == 0) continue;
            controller.Sample({{"system_id", names[i].row.id},
                               {"mac", names[i].mac},
                               {"slot", std::to_string(slot)},
                               {"controller_mac", MacText(c.MACAddress)},
                               {"interface", Utf8(c.Adapter.Name)},
                               {"ip", kiv::DottedText(c.CurrentIP.IPAddress)},
                               {"mask", kiv::DottedText(c.CurrentIP.SubnetMask)},
                               {"gateway", kiv::DottedText(c.CurrentIP.Gateway)},
                               {"dhcp", Flag(c.CurrentIP.UseDHCP != 0)}},
                              1);
        }
    }
    return out;
}
