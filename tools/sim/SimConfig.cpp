// SPDX-License-Identifier: MIT
#include "SimConfig.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

namespace vsim {

namespace {

using nlohmann::json;

// Every error is thrown and caught in ParseConfig, which turns the message into its error text.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Accepts an unsigned JSON number, or a string read by stoull with base 0 ("0x…" hex, a leading 0
// octal, else decimal: "010" is 8). Negative and fractional numbers fall through to "expected a
// number".
uint32_t Number(const json& v, const char* key) {
    if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        if (n > 0xFFFFFFFFu) Fail(std::string(key) + ": out of range");
        return static_cast<uint32_t>(n);
    }
    if (v.is_string()) {
        // Identifiers read best in hexadecimal: "0x00A1B2C3".
        const std::string s = v.get<std::string>();
        size_t used = 0;
        unsigned long long n = 0;
        try {
            n = std::stoull(s, &used, 0);
        } catch (const std::exception&) {
            Fail(std::string(key) + ": not a number: " + s);
        }
        // Trailing text such as "12ab" leaves `used` short of the string's size and is rejected.
        // "-1" wraps to a huge value and fails the range check.
        if (used != s.size() || n > 0xFFFFFFFFu) Fail(std::string(key) + ": not a 32-bit number: " + s);
        return static_cast<uint32_t>(n);
    }
    Fail(std::string(key) + ": expected a number");
}

// A text to send: the file is UTF-8 (the JSON reader refuses anything
// else), the wire Latin-1.
std::string Text(const json& v) { return Latin1FromUtf8(v.get<std::string>()); }

// The bytes are zeroed first, so a missing key leaves 0.0.0.0. A key that is present but not a
// string, or that will not parse, fails.
void Address(const json& obj, const char* key, uint8_t out[4]) {
    memset(out, 0, 4);
    if (!obj.contains(key)) return;
    if (!obj[key].is_string() || !ParseIpv4(obj[key].get<std::string>(), out))
        Fail(std::string(key) + ": expected a dotted IPv4 address");
}

// Byte offsets in the block: ip 0–3, mask 4–7, gateway 8–11, dns1 12–15, dns2 16–19, dhcp flag 20.
// Unknown keys are refused.
IpBlock IpSettings(const json& v, const char* key) {
    if (!v.is_object()) Fail(std::string(key) + ": expected an object");
    static const std::set<std::string> known = {"ip", "mask", "gateway", "dns1", "dns2", "dhcp"};
    for (auto it = v.begin(); it != v.end(); ++it)
        if (!known.count(it.key())) Fail(std::string(key) + ": unknown key " + it.key());
    IpBlock b{};
    Address(v, "ip", &b[0]);
    Address(v, "mask", &b[4]);
    Address(v, "gateway", &b[8]);
    Address(v, "dns1", &b[12]);
    Address(v, "dns2", &b[16]);
    if (v.contains("dhcp")) b[20] = v["dhcp"].get<bool>() ? 1 : 0;
    return b;
}

// firmware_hex takes precedence over the other keys. Its 12 digits become 6 bytes, two digits
// each.
std::array<uint8_t, 6> Firmware(const json& c) {
    std::array<uint8_t, 6> fw{};
    if (c.contains("firmware_hex")) {
        const std::string hex = c["firmware_hex"].get<std::string>();
        if (hex.size() != 12) Fail("firmware_hex: expected 12 hex digits");
        for (size_t i = 0; i < 6; ++i) fw[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        return fw;
    }
    // Otherwise, bytes 0–3 hold the version (zero-padded), byte 4 the release letter and byte 5
    // 'E' for an E build: "5.20", "b" and e_build give 5 . 2 0 b E. Sizes are counted in Latin-1
    // bytes.
    const std::string version = Text(c["firmware"]);
    if (version.size() > 4) Fail("firmware: at most 4 characters");
    memcpy(fw.data(), version.data(), version.size());
    if (c.contains("release")) {
        const std::string kind = Text(c["release"]);
        if (kind.size() > 1) Fail("release: one character (a, b) or empty");
        if (!kind.empty()) fw[4] = static_cast<uint8_t>(kind[0]);
    }
    if (c.value("e_build", false)) fw[5] = 'E';
    return fw;
}

// One of a few words, each naming a value.
template <class E>
E Choice(const char* key, const std::string& word, std::initializer_list<std::pair<const char*, E>> words) {
    std::string known;
    for (const auto& w : words) {
        if (word == w.first) return w.second;
        known += std::string(known.empty() ? "" : ", ") + "\"" + w.first + "\"";
    }
    Fail(std::string(key) + ": one of " + known);
}

Silence SilenceOf(const json& v) {
    // true means Silence::All and false means Silence::None; any other value must be one of the
    // words.
    if (v.is_boolean()) return v.get<bool>() ? Silence::All : Silence::None;
    return Choice<Silence>("silent", v.get<std::string>(),
                           {{"probes", Silence::Probes}, {"commands", Silence::Commands}, {"all", Silence::All}});
}

Tail TailOf(const std::string& s) {
    return Choice<Tail>(
        "tail", s,
        {{"end", Tail::End}, {"missing", Tail::Missing}, {"overrun", Tail::Overrun}, {"extras", Tail::Extras}});
}

Junk JunkOf(const std::string& s) {
    return Choice<Junk>("junk", s,
                        {{"short", Junk::Short},
                         {"oui", Junk::Oui},
                         {"protocol", Junk::Protocol},
                         {"magic", Junk::Magic},
                         {"command", Junk::Command}});
}

// Controllers inherit their system's keys, so a system object may hold only these keys besides
// "controllers".
const std::set<std::string>& ControllerKeys() {
    static const std::set<std::string> keys = {
        "mac",   "id",         "slot",          "dual",     "security", "no_id",   "flags",           "extra_flags",
        "name",  "product",    "url",           "firmware", "release",  "e_build", "firmware_hex",    "value4",
        "alarm", "current_ip", "configured_ip", "password", "silent",   "late_ms", "late_command_ms", "tail",
        "junk",  "pad_to",     "comment"};
    return keys;
}

Controller ControllerOf(const json& c, const std::shared_ptr<DhcpPool>& pool) {
    for (auto it = c.begin(); it != c.end(); ++it)
        if (!ControllerKeys().count(it.key())) Fail("unknown key " + it.key());
    Controller k;
    if (!c.contains("mac") || !c["mac"].is_string() || !ParseMac(c["mac"].get<std::string>(), k.mac))
        Fail("mac: expected xx:xx:xx:xx:xx:xx");
    if (c.contains("id")) k.systemId = Number(c["id"], "id");
    const uint32_t slot = c.contains("slot") ? Number(c["slot"], "slot") : 0;
    if (slot > 1) Fail("slot: 0 or 1");
    // An explicit "flags" replaces the flags that slot, dual, security, no_id and extra_flags
    // would set; slot is still range-checked above.
    if (c.contains("flags")) {
        k.flags = Number(c["flags"], "flags");
    } else {
        if (slot == 1) k.flags |= kFlagSecond;
        if (c.value("dual", false)) k.flags |= kFlagDual;
        if (c.value("security", false)) k.flags |= kFlagSecurity;
        if (c.value("no_id", false)) k.flags |= kFlagNoId;
        if (c.contains("extra_flags")) k.flags |= Number(c["extra_flags"], "extra_flags");
    }
    if (c.contains("name")) k.name = Text(c["name"]);
    if (c.contains("product")) k.product = Text(c["product"]);
    if (c.contains("url")) k.url = Text(c["url"]);
    if (c.contains("firmware") || c.contains("firmware_hex")) k.firmware = Firmware(c);
    if (c.contains("value4")) k.value4 = Number(c["value4"], "value4");
    if (c.contains("alarm")) k.alarm = Number(c["alarm"], "alarm");
    if (c.contains("current_ip")) k.current = IpSettings(c["current_ip"], "current_ip");
    if (c.contains("configured_ip")) k.configured = IpSettings(c["configured_ip"], "configured_ip");
    k.password = c.value("password", std::string());
    k.pool = pool;
    if (c.contains("silent")) k.silence = SilenceOf(c["silent"]);
    k.lateMs = c.value("late_ms", 0);
    if (k.lateMs < 0 || k.lateMs > 60000) Fail("late_ms: 0 to 60000");
    // The value -1 is the default when the key is absent and is also accepted when written.
    k.lateCommandMs = c.value("late_command_ms", -1);
    if (k.lateCommandMs < -1 || k.lateCommandMs > 60000) Fail("late_command_ms: 0 to 60000");
    if (c.contains("tail")) k.tail = TailOf(c["tail"].get<std::string>());
    if (c.contains("junk"))
        for (const auto& j : c["junk"]) k.junk.push_back(JunkOf(j.get<std::string>()));
    // pad_to may be 0 to 1514.
    k.padTo = c.value("pad_to", 0u);
    if (k.padTo > 1514) Fail("pad_to: at most 1514");
    return k;
}

// A single pool is shared by every controller. Without a "dhcp" key the pool is null, and any
// missing pool address stays 0.0.0.0.
std::shared_ptr<DhcpPool> PoolOf(const json& root) {
    if (!root.contains("dhcp")) return nullptr;
    const json& d = root["dhcp"];
    auto pool = std::make_shared<DhcpPool>();
    Address(d, "first", pool->first);
    Address(d, "last", pool->last);
    Address(d, "mask", pool->mask);
    Address(d, "gateway", pool->gateway);
    Address(d, "dns1", pool->dns1);
    Address(d, "dns2", pool->dns2);
    return pool;
}

}  // namespace

// Error messages nest by position, such as "systems[1].controllers[0]: slot: 0 or 1". On failure,
// `controllers` keeps the entries parsed before the error.
bool ParseConfig(const std::string& text, std::vector<Controller>& controllers, std::string& error) {
    controllers.clear();
    try {
        const json root = json::parse(text);
        // The pool is read before the systems, so a bad pool address fails before any system is
        // read.
        const auto pool = PoolOf(root);
        if (!root.contains("systems") || !root["systems"].is_array()) Fail("expected a \"systems\" array");
        std::set<uint64_t> macs;
        size_t s = 0;
        for (const json& system : root["systems"]) {
            const std::string where = "systems[" + std::to_string(s++) + "]";
            if (!system.is_object() || !system.contains("controllers") || !system["controllers"].is_array())
                Fail(where + ": expected an object with a \"controllers\" array");
            // Controllers inherit every key of their system and may override it.
            if (system["controllers"].empty() || system["controllers"].size() > 2)
                Fail(where + ": a system has one or two controllers");
            // Entry keys override system keys: the system {"id": 5, "name": "A"} with the
            // controller {"mac": …, "name": "B"} gives id 5 and name "B".
            json shared = system;
            shared.erase("controllers");
            size_t c = 0;
            for (const json& entry : system["controllers"]) {
                const std::string at = where + ".controllers[" + std::to_string(c++) + "]";
                json merged = shared;
                if (!entry.is_object()) Fail(at + ": expected an object");
                merged.update(entry);
                // The inner catch adds the controller's position to the message and throws it
                // again for the outer catch.
                try {
                    controllers.push_back(ControllerOf(merged, pool));
                } catch (const std::exception& e) {
                    Fail(at + ": " + e.what());
                }
                // Hardware addresses must be unique across all systems, not only within one.
                if (!macs.insert(MacKey(controllers.back().mac.data())).second)
                    Fail(at + ": hardware address used twice");
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

// The whole file is read into memory, and its parse errors are reported by ParseConfig.
bool LoadConfigFile(const std::string& path, std::vector<Controller>& controllers, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return ParseConfig(text.str(), controllers, error);
}

}  // namespace vsim
