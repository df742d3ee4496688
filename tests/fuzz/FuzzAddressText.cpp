// SPDX-License-Identifier: MIT
// Address text, as typed by a user or found in a record's URL, through the
// address reader and the names built on it. The reader is held against a
// second reading of its rules; the names are written into buffers of
// exactly the size their callers promise, so that any longer text is seen.
#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KIVUtils.h"

namespace {

// Four numbers, each starting with a digit, read as the standard conversion
// reads them (saturating at its largest value) and kept to their low 8 bits;
// between them, whatever leads up to the next dot. Bytes before a fault stay
// written.
bool ReadAddress(const char* text, u8 address[4]) {
    if (*text == '\0') {
        memset(address, 0, 4);
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (*text < '0' || *text > '9') return false;
        unsigned long value = 0;
        for (const char* digit = text; *digit >= '0' && *digit <= '9'; ++digit) {
            unsigned long next = value * 10 + unsigned(*digit - '0');
            value = (value > ULONG_MAX / 10 || next < value * 10) ? ULONG_MAX : next;
        }
        address[i] = u8(value);
        if (i == 3) return true;
        text = strchr(text, '.');
        if (text == nullptr) return false;
        ++text;
    }
    return true;
}

// The C library's own writing of an address, a second reading of the
// model's formatter.
std::string Dotted(const u8 address[4]) {
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, address, text, sizeof(text)) != nullptr ? text : "";
}

bool Terminated(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

// The record's URL and product name carry the text; no controller has an
// address, so the URL is where the address text comes from.
bool CheckNames(const std::string& text, bool replacement) {
    KIV_SYSTEM_INFORMATION system;
    memset(&system, 0, sizeof(system));
    const std::string url = "http://" + text;
    memcpy(system.URL, url.data(), std::min(url.size(), sizeof(system.URL)));
    memcpy(system.ProductName, text.data(), std::min(text.size(), sizeof(system.ProductName)));
    if (replacement) system.Flags |= KIV_STATUS_REPLACEMENT;

    // What the URL names: a full field holds one character less than its
    // size, as every record text read by the model does.
    std::string held(system.URL, strnlen(system.URL, sizeof(system.URL) - 1));
    u8 address[4] = {0, 0, 0, 0};
    std::string expected;
    if (ReadAddress(held.c_str() + 7, address) && (address[0] | address[1] | address[2] | address[3]) != 0)
        expected = Dotted(address);

    bool ok = true;
    for (bool all : {false, true}) {
        const size_t room = all ? 33 : 16;
        std::unique_ptr<char[]> out(new char[room]);
        const bool found = KIV_GetSystemIPString(&system, out.get(), all);
        ok = ok && KIV_FUZZ_CHECK(found == !expected.empty() && Terminated(out.get(), room) && out.get() == expected);
    }
    std::unique_ptr<char[]> name(new char[87]);
    const bool named = KIV_GetSystemName(&system, name.get());
    return ok && KIV_FUZZ_CHECK(Terminated(name.get(), 87) && named == (name[0] != '\0'));
}

}  // namespace

bool KIVFuzzAddressText(const uint8_t* data, size_t size) {
    // The text ends at its first zero byte, as a C text does.
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::string text = size == 0 ? std::string() : std::string(bytes, strnlen(bytes, size));

    u8 low[4] = {0x00, 0x00, 0x00, 0x00}, high[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    u8 expectedLow[4] = {0x00, 0x00, 0x00, 0x00}, expectedHigh[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const bool ok = KIV_Ipv4StringToAddressA(text.c_str(), low);
    bool held = KIV_FUZZ_CHECK(KIV_Ipv4StringToAddressA(text.c_str(), high) == ok);
    held = held && KIV_FUZZ_CHECK(ReadAddress(text.c_str(), expectedLow) == ok);
    ReadAddress(text.c_str(), expectedHigh);
    held = held && KIV_FUZZ_CHECK(memcmp(low, expectedLow, 4) == 0 && memcmp(high, expectedHigh, 4) == 0);
    // What an accepted text gives, written out, reads back the same.
    if (held && ok) {
        u8 again[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        held = KIV_FUZZ_CHECK(KIV_Ipv4StringToAddressA(Dotted(low).c_str(), again) && memcmp(again, low, 4) == 0);
    }
    return held && CheckNames(text, false) && CheckNames(text, true);
}
