// SPDX-License-Identifier: MIT
#include "CliCommands.h"

#include <cstring>
#include <map>

namespace {

// IsSystemCommand matches these names exactly, so a different case or an abbreviation is not a
// system command.
const char* const kSystemCommands[] = {"beacon", "login", "set-ip", "set-name", "resolve"};

// The address options of set-ip, in the order of the window's fields.
const char* const kAddressOptions[pellion::kAddressFieldCount] = {"--ip", "--mask", "--gateway", "--dns1", "--dns2"};

// The record keeps names as Latin-1; terminals give UTF-8.
bool Latin1(const std::string& utf8, std::string& out) {
    out.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // ASCII bytes keep their value.
        if (c < 0x80) {
            out += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // C2 or C3 followed by a continuation byte gives U+0080 to U+00FF; C3 A9 gives ((0x03
            // & 0x03) << 6) | (0xA9 & 0x3F) = 0xE9.
            out += char(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            // Any other lead byte, or a C2 or C3 without a continuation byte, rejects the whole
            // name, since Latin-1 cannot hold that character.
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsSystemCommand(const std::string& command) {
    for (const char* c : kSystemCommands)
        if (command == c) return true;
    return false;
}

bool ReadSystemId(const std::string& text, u32& id) {
    // Eight hex digits at most means the value always fits in a u32, so the shifts never lose
    // digits.
    if (text.empty() || text.size() > 8) return false;
    u32 value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Each digit shifts the value left by four bits; "1A" gives 0x1 and then 0x1A, which is
        // 26.
        value = value << 4 | u32(digit);
    }
    // On failure id is left untouched.
    id = value;
    return true;
}

std::string ParseSystemRequest(const std::vector<std::string>& args, SystemRequest& r) {
    // The reset clears any value left in the request from an earlier call.
    r = SystemRequest();
    // args must hold the command at index 0; an empty vector makes at() throw.
    r.command = args.at(0);
    std::vector<std::string> positional;
    std::map<std::string, std::string> given;  // options with a value, to refuse repeats
    bool staticGiven = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Any argument without a leading "--", a single-dash one included, counts as positional.
        if (a.rfind("--", 0) != 0) {
            positional.push_back(a);
            continue;
        }
        // --password-file takes a value only for login, set-ip and set-name; under beacon or
        // resolve it is an unknown option.
        const bool passwordOption = a == "--password-file" && r.command != "beacon" && r.command != "resolve";
        bool valueOption = passwordOption;
        int field = -1;
        // --controller and the five address options take a value only under set-ip.
        if (r.command == "set-ip") {
            if (a == "--controller") valueOption = true;
            for (int f = 0; f < pellion::kAddressFieldCount; ++f)
                if (a == kAddressOptions[f]) valueOption = true, field = f;
        }
        if (valueOption) {
            if (i + 1 >= args.size()) return "option '" + a + "' needs a value";
            if (given.count(a)) return "option '" + a + "' given twice";
            // The value is recorded under its option, so a second use of the same option is
            // refused above.
            const std::string& value = given[a] = args[++i];
            if (passwordOption) {
                r.passwordFile = value;
            } else if (a == "--controller") {
                if (value != "0" && value != "1") return "--controller must be 0 or 1, not '" + value + "'";
                r.controller = value[0] - '0';
            } else {
                u8 bytes[4];
                // The window refuses the same texts: what is sent must be what was typed.
                if (value.empty() || !pellion::ReadAddressText(value, bytes))
                    return a + ": '" + value + "' is not an IPv4 address";
                r.fields[size_t(field)] = value;
                // Any address option sets this, --gateway alone included; a missing --ip or --mask
                // is caught after the loop.
                staticGiven = true;
            }
        } else if (r.command == "set-ip" && a == "--dhcp") {
            r.dhcp = true;
        } else if (r.command == "resolve" && (a == "--keep-controller-settings" || a == "--clone")) {
            const int choice = a == "--clone" ? 1 : 0;
            // Repeating the same choice is allowed; only the opposite choice is refused.
            if (r.cloning != -1 && r.cloning != choice) return "give either --keep-controller-settings or --clone";
            r.cloning = choice;
        } else {
            return "unknown option '" + a + "' for " + r.command;
        }
    }

    // set-name takes SYSTEM-ID and NAME; every other command takes only SYSTEM-ID.
    const size_t wanted = r.command == "set-name" ? 2 : 1;
    if (positional.empty()) return r.command + " needs a SYSTEM-ID";
    if (positional.size() > wanted) return "unexpected argument '" + positional[wanted] + "'";
    r.idText = positional[0];
    if (!ReadSystemId(r.idText, r.id)) return "'" + r.idText + "' is not a system id (up to eight hexadecimal digits)";

    if (r.command == "set-name") {
        if (positional.size() < 2) return "set-name needs a NAME";
        if (positional[1].empty()) return "the name must not be empty";
        if (!Latin1(positional[1], r.name)) return "the name has characters a system cannot keep";
        // The name must leave room for the terminating byte, so a name exactly as long as the
        // field is refused.
        if (r.name.size() >= sizeof(KIV_SYSTEM_INFORMATION::SystemName))
            return "the name is longer than " + std::to_string(sizeof(KIV_SYSTEM_INFORMATION::SystemName) - 1) +
                   " characters";
    }
    if (r.command == "resolve" && r.cloning == -1) return "resolve needs --keep-controller-settings or --clone";
    if (r.command == "set-ip") {
        if (r.controller == -1) return "set-ip needs --controller 0 or 1";
        // Refuses --dhcp together with any address option, and also neither of them.
        if (r.dhcp == staticGiven) return "set-ip needs either --dhcp or --ip and --mask";
        if (!r.dhcp) {
            for (int f : {pellion::kIPAddress, pellion::kSubnetMask})
                if (r.fields[size_t(f)].empty()) return std::string("set-ip needs ") + kAddressOptions[f];
            u8 ip[4];
            // Its result is ignored because the field was already read successfully in the loop.
            pellion::ReadAddressText(r.fields[pellion::kIPAddress], ip);
            if ((ip[0] | ip[1] | ip[2] | ip[3]) == 0) return "--ip: 0.0.0.0 is no address for a controller";
        }
    }
    // The empty text means the request passed every check.
    return "";
}
