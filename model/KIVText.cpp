// SPDX-License-Identifier: MIT
// Address text and display names of system records.
#include <cstdlib>
#include <cstring>

#include "KIVFields.h"
#include "KIVUtils.h"

using namespace kiv;

namespace {
// Only these seven characters are compared (sizeof less the terminator), so the text after them is
// parsed as an address.
const char kHttpPrefix[] = "http://";
const size_t kHttpPrefixLength = sizeof kHttpPrefix - 1;
}  // namespace

bool KIV_Ipv4StringToAddressA(const char* text, u8 address[4]) {
    if (text == nullptr) {
        memset(address, 0, 4);
        return false;
    }
    // An empty field means that there is no address.
    if (text[0] == '\0') {
        memset(address, 0, 4);
        return true;
    }
    const char* position = text;
    for (int i = 0; i < 4; ++i) {
        if (*position < '0' || *position > '9') return false;
        // Only the low 8 bits are kept: "300" reads as 44.
        address[i] = u8(strtoul(position, nullptr, 10) & 0xFF);
        if (i == 3) return true;
        const char* dot = strchr(position, '.');
        if (dot == nullptr) return false;
        position = dot + 1;
    }
    return true;
}

bool kiv::UrlAddress(const KIV_SYSTEM_INFORMATION& system, u8 address[4]) {
    // The field goes into a terminated local copy so that strncmp and strtoul stop inside it.
    char url[sizeof system.URL];
    size_t length = FieldLength(system.URL);
    memcpy(url, system.URL, length);
    url[length] = '\0';
    if (strncmp(url, kHttpPrefix, kHttpPrefixLength) != 0) return false;
    // The parse goes into a scratch array, so `address` is written only when the whole parse
    // succeeds.
    u8 parsed[4] = {0, 0, 0, 0};
    if (!KIV_Ipv4StringToAddressA(url + kHttpPrefixLength, parsed)) return false;
    memcpy(address, parsed, 4);
    return true;
}

namespace {

// The address text of a system, built in a buffer that holds the longest
// text with `all`: two dotted addresses and a separator.
bool BuildIPString(const KIV_SYSTEM_INFORMATION& system, TextBuffer<KIV_IP_STRING_MAX + 1>& text, bool all) {
    const KIV_CONTROLLER_INFORMATION& c0 = system.Controller[0];
    const KIV_CONTROLLER_INFORMATION& c1 = system.Controller[1];

    text.Clear();
    if (!AddressIsZero(c0.CurrentIP.IPAddress)) {
        AppendDotted(text, c0.CurrentIP.IPAddress);
        // Without `all`, controller 0's address stands when controller 0 is seen or controller 1
        // is not; otherwise a nonzero controller 1 address replaces it.
        if (!all && (IsSeen(c0) || !IsSeen(c1))) return true;
    }
    if (!AddressIsZero(c1.CurrentIP.IPAddress)) {
        if (all) {
            if (!text.empty()) text.Append(", ");
        } else {
            text.Clear();
        }
        AppendDotted(text, c1.CurrentIP.IPAddress);
        return true;
    }
    if (!text.empty()) return true;

    u8 address[4];
    if (UrlAddress(system, address) && !AddressIsZero(address)) {
        AppendDotted(text, address);
        return true;
    }
    return false;
}

}  // namespace

bool KIV_GetSystemIPString(const KIV_SYSTEM_INFORMATION* system, char* text, bool all) {
    TextBuffer<KIV_IP_STRING_MAX + 1> out;
    bool found = BuildIPString(*system, out, all);
    out.CopyTo(text, all ? KIV_IP_STRING_MAX : 15);
    return found;
}

bool KIV_GetSystemName(const KIV_SYSTEM_INFORMATION* system, char* text) {
    TextBuffer<256> name;
    const int productLength = int(FieldLength(system->ProductName));
    if (system->Flags & KIV_STATUS_REPLACEMENT) {
        if (productLength > 0)
            name.AppendFormat("(Replacement %.*s)", productLength, system->ProductName);
        else
            name.Append("(Replacement)");
    } else if (!FieldEmpty(system->SystemName)) {
        name.Append(system->SystemName, FieldLength(system->SystemName));
    } else {
        // The fallback reads "Quilex <product> <address>", using the same single address that
        // KIV_GetSystemIPString gives without `all`.
        if (productLength > 0) name.AppendFormat("Quilex %.*s ", productLength, system->ProductName);
        TextBuffer<KIV_IP_STRING_MAX + 1> address;
        bool hasAddress = BuildIPString(*system, address, false);
        name.Append(address.c_str(), address.size());
        // Without an address the blank after the product name goes too.
        if (!hasAddress && !name.empty()) name.DropLast();
    }
    name.CopyTo(text, KIV_SYSTEM_NAME_MAX);
    return !name.empty();
}
