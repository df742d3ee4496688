// SPDX-License-Identifier: MIT
// Address text, the address column and display names.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "Records.h"

namespace {

using test::Answer;
using test::SetIP;
using test::SetText;
using Address = std::array<int, 4>;

// Widens the four bytes to ints, so a failed EXPECT_EQ prints them as numbers and a whole address
// compares in one check.
Address Read(const u8 (&bytes)[4]) { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }

// The return value and the bytes written are checked separately, because a failing conversion may
// still have filled some bytes.
TEST(Ipv4StringToAddress, Conversions) {
    const struct {
        const char* text;
        bool ok;
        Address address;  // from a start value of 9.9.9.9
    } cases[] = {
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {"", true, {0, 0, 0, 0}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"192.168.1", false, {192, 168, 1, 9}},
        {"1..2.3", false, {1, 9, 9, 9}},
        {" 1.2.3.4", false, {9, 9, 9, 9}},
        {"1.2.3.4.5", true, {1, 2, 3, 4}},
        {"10.0.0.1x", true, {10, 0, 0, 1}},
        {"1.2.3.300", true, {1, 2, 3, 44}},
        {"10x.1.1.1", true, {10, 1, 1, 1}},
        {"1.-2.3.4", false, {1, 9, 9, 9}},
        {"1.+2.3.4", false, {1, 9, 9, 9}},
        {"256.257.1.99999999999999999999999", true, {0, 1, 1, 255}},
        {"1 2.3.4.5", true, {1, 3, 4, 5}},
        {"1.2.3.", false, {1, 2, 3, 9}},
        {"abc", false, {9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        u8 address[4] = {9, 9, 9, 9};
        // The text is quoted in the message so an empty or space-led case can be told apart.
        EXPECT_EQ(KIV_Ipv4StringToAddressA(c.text, address), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(Read(address), c.address) << '"' << c.text << '"';
    }

    // A null text fails like the bad strings above, but unlike them it zeroes all four bytes.
    u8 address[4] = {9, 9, 9, 9};
    EXPECT_FALSE(KIV_Ipv4StringToAddressA(nullptr, address));
    EXPECT_EQ(Read(address), (Address{0, 0, 0, 0}));
}

// Two controllers at 192.168.1.10 and 192.168.1.11, both seen.
KIV_SYSTEM_INFORMATION Pair() {
    KIV_SYSTEM_INFORMATION s = test::Zeroed();
    Answer(s, 0, 7, {192, 168, 1, 10});
    Answer(s, 1, 7, {192, 168, 1, 11});
    return s;
}

// found is the expected return of both calls, all the text listing every controller's address, and
// one the text with a single address.
struct IPStringCase {
    const char* what;
    KIV_SYSTEM_INFORMATION system;
    bool found;
    const char* all;
    const char* one;
};

// Each case copies s as it stands, so the cases edit one record in turn and the order matters; s =
// Pair() and test::Zeroed() start a fresh record.
std::vector<IPStringCase> IPStringCases() {
    std::vector<IPStringCase> cases;
    KIV_SYSTEM_INFORMATION s = Pair();
    cases.push_back({"both seen", s, true, "192.168.1.10, 192.168.1.11", "192.168.1.10"});

    // With controller 0's flags cleared, the single address moves to controller 1 while the full
    // list still shows both.
    s.Controller[0].ControllerFlags = 0;
    cases.push_back({"only controller 1 seen", s, true, "192.168.1.10, 192.168.1.11", "192.168.1.11"});

    // A controller marked KIV_SOURCE_UNSLOTTED counts as seen, and slot 0 is chosen again.
    s.Controller[0].ControllerFlags = KIV_SOURCE_UNSLOTTED;
    cases.push_back({"controller 0 seen by another source", s, true, "192.168.1.10, 192.168.1.11", "192.168.1.10"});

    s = Pair();
    memset(s.Controller[0].CurrentIP.IPAddress, 0, 4);
    SetText(s.URL, "http://10.1.1.9");
    cases.push_back({"controller 0 without address", s, true, "192.168.1.11", "192.168.1.11"});

    s = Pair();
    memset(s.Controller[1].CurrentIP.IPAddress, 0, 4);
    // The seen controller has no address, so the single form falls back to controller 0.
    s.Controller[0].ControllerFlags = 0;
    cases.push_back({"only controller 1 seen but without address", s, true, "192.168.1.10", "192.168.1.10"});

    s = test::Zeroed();
    SetText(s.URL, "http://10.1.1.9");
    cases.push_back({"address from the URL", s, true, "10.1.1.9", "10.1.1.9"});

    SetText(s.URL, "http://0.0.0.0");
    // A zero address in the URL, or a URL that is not http, gives false and leaves both buffers
    // empty.
    cases.push_back({"URL with the zero address", s, false, "", ""});

    SetText(s.URL, "ftp://10.1.1.9");
    cases.push_back({"URL of another scheme", s, false, "", ""});

    SetText(s.URL, "");
    cases.push_back({"no address at all", s, false, "", ""});

    // Two addresses of 15 characters plus ", " make the full text 15 + 2 + 15 = 32 characters.
    SetIP(s.Controller[0].CurrentIP.IPAddress, {255, 255, 255, 255});
    SetIP(s.Controller[1].CurrentIP.IPAddress, {255, 255, 255, 254});
    cases.push_back({"longest text", s, true, "255.255.255.255, 255.255.255.254", "255.255.255.255"});
    return cases;
}

TEST(SystemIPString, AddressColumn) {
    for (const IPStringCase& c : IPStringCases()) {
        // Buffers of exactly the documented sizes: ASan sees any overrun.
        std::unique_ptr<char[]> all(new char[KIV_IP_STRING_MAX + 1]);
        // Sixteen bytes hold one dotted address of at most 15 characters and its terminator.
        std::unique_ptr<char[]> one(new char[16]);
        EXPECT_EQ(KIV_GetSystemIPString(&c.system, all.get(), true), c.found) << c.what;
        EXPECT_STREQ(all.get(), c.all) << c.what;
        EXPECT_EQ(KIV_GetSystemIPString(&c.system, one.get(), false), c.found) << c.what;
        EXPECT_STREQ(one.get(), c.one) << c.what;
    }
}

// flags goes to the record's Flags, and named is the expected return of KIV_GetSystemName.
struct NameCase {
    const char* what;
    u32 flags;
    std::string systemName, productName;
    Address address;  // controller 0's, 0.0.0.0 for none
    bool named;
    std::string name;
};

// The cases show the order of choice: the replacement flag first, with the product name when there
// is one; then the system name; then the fixed prefix, product name and address; nothing at all
// gives false and an empty name.
const NameCase kNameCases[] = {
    {"replacement with product",
     KIV_STATUS_REPLACEMENT,
     "Rack A",
     "Model 42",
     {10, 1, 1, 5},
     true,
     "(Replacement Model 42)"},
    {"replacement without product",
     KIV_STATUS_REPLACEMENT | KIV_STATUS_NOT_DETECTED,
     "Rack A",
     "",
     {0, 0, 0, 0},
     true,
     "(Replacement)"},
    {"named system", KIV_STATUS_ALARM, "Rack A", "Model 42", {10, 1, 1, 5}, true, "Rack A"},
    {"unnamed with product and address", 0, "", "Model 42", {10, 1, 1, 5}, true, "Quilex Model 42 10.1.1.5"},
    {"unnamed with product only", 0, "", "Model 42", {0, 0, 0, 0}, true, "Quilex Model 42"},
    {"unnamed with address only", 0, "", "", {10, 1, 1, 5}, true, "10.1.1.5"},
    {"nothing to show", 0, "", "", {0, 0, 0, 0}, false, ""},
    // Fields that fill their bytes without a terminator give at most 63 characters.
    {"full product name, replacement",
     KIV_STATUS_REPLACEMENT,
     "",
     std::string(64, 'p'),
     {0, 0, 0, 0},
     true,
     "(Replacement " + std::string(63, 'p') + ")"},
    {"full system name", 0, std::string(64, 'n'), "", {0, 0, 0, 0}, true, std::string(63, 'n')},
    {"full product name with address",
     0,
     "",
     std::string(64, 'p'),
     {255, 255, 255, 255},
     true,
     "Quilex " + std::string(63, 'p') + " 255.255.255.255"},
};

TEST(SystemName, DisplayNames) {
    for (const NameCase& c : kNameCases) {
        KIV_SYSTEM_INFORMATION s = test::Zeroed();
        s.Flags = c.flags;
        SetText(s.SystemName, c.systemName);
        SetText(s.ProductName, c.productName);
        // Only controller 0's address is set, narrowed from int to u8 byte by byte.
        for (int k = 0; k < 4; ++k) s.Controller[0].CurrentIP.IPAddress[k] = u8(c.address[k]);

        // Sized exactly to the name limit, as in the address test, so a longer write is an
        // overrun.
        std::unique_ptr<char[]> name(new char[KIV_SYSTEM_NAME_MAX + 1]);
        EXPECT_EQ(KIV_GetSystemName(&s, name.get()), c.named) << c.what;
        EXPECT_EQ(std::string(name.get()), c.name) << c.what;
        // Keeps the table within the limit; the longest expected name is 7 + 63 + 1 + 15 = 86
        // characters.
        EXPECT_LE(c.name.size(), size_t(KIV_SYSTEM_NAME_MAX));
    }
}

}  // namespace
