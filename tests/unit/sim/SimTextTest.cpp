// SPDX-License-Identifier: MIT
// Texts on their way from the configuration (UTF-8) to the wire (Latin-1),
// and from the wire back to the wire and into the log (UTF-8).
#include <gtest/gtest.h>

#include "SimConfig.h"
#include "SimTestFrames.h"

using namespace simtest;

namespace {

// The option list of a reply: everything after the message header.
std::string OptionsHex(const vsim::Bytes& frame) {
    return Hex(vsim::Bytes(frame.begin() + static_cast<long>(vsim::kMinFrame), frame.end()));
}

vsim::Bytes Option(uint8_t type, const vsim::Bytes& value) {
    return Cat({type, static_cast<uint8_t>(value.size())}, value);
}

// Entries and the end byte.
vsim::Bytes Options(std::initializer_list<vsim::Bytes> entries) {
    vsim::Bytes all;
    for (const vsim::Bytes& e : entries) all = Cat(all, e);
    all.push_back(vsim::kOptEnd);
    return all;
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

}  // namespace

TEST(SimText, Utf8BecomesLatin1WithOneQuestionMarkPerCharacterItCannotCarry) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string latin1;
    } const cases[] = {
        {"plain ASCII", "Rack A", "Rack A"},
        {"a letter of Latin-1", "B\xC3\xBCro", "\x42\xFC\x72\x6F"},
        {"the first and the last character past ASCII", "\xC2\x80\xC3\xBF", "\x80\xFF"},
        {"a zero byte stays", std::string("A\0B", 3), std::string("A\0B", 3)},
        {"characters beyond Latin-1, two and three and four bytes long",
         "T\xC5\x8Dky\xC5\x8D \xE2\x82\xAC \xF0\x9F\x98\x80", "T?ky? ? ?"},
        {"Latin-1 where UTF-8 belongs", "Tres\xF6r", "Tres?r"},
        {"a sequence cut short by the next character", "\xE2\x82x", "?x"},
        {"a sequence cut short by the end", "B\xC3", "B?"},
        {"a stray continuation byte", "a\xBCz", "a?z"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", "?????"},
        {"a surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vsim::Latin1FromUtf8(c.utf8), c.latin1);
    }
}

TEST(SimText, ProbeRepliesCarryTheConfiguredTextsInLatin1AndTheirLatin1Lengths) {
    // 40 u-umlauts: 80 bytes of UTF-8, more than the 63 a host keeps of a
    // text, and 40 of Latin-1. 200 e-acutes: 400 bytes of UTF-8, more than
    // an option can hold, and 200 of Latin-1.
    const std::string config = R"({"systems": [{"id": 1, "name": ")" + Repeat("\xC3\xBC", 40) + R"(", "product": ")" +
                               Repeat("\xC3\xA9", 200) +
                               R"(", "url": "http://b\u00fcro/\u20ac", "firmware": "5.1\u00e4",
        "controllers": [{"mac": "02:00:00:00:01:00"}, {"mac": "02:00:00:00:01:01", "name": "B\u00fcro"}]}]})";
    std::vector<vsim::Controller> c;
    std::string error;
    ASSERT_TRUE(vsim::ParseConfig(config, c, error)) << error;
    ASSERT_EQ(c.size(), 2u);
    const vsim::Bytes product = Option(vsim::kOptProduct, vsim::Bytes(200, 0xE9));
    const vsim::Bytes firmware = Option(vsim::kOptFirmware, {'5', '.', '1', 0xE4, 0, 0});
    const vsim::Bytes url = Option(vsim::kOptUrl, {'h', 't', 't', 'p', ':', '/', '/', 'b', 0xFC, 'r', 'o', '/', '?'});
    EXPECT_EQ(OptionsHex(c[0].ProbeReply(kHost)),
              Hex(Options({Option(vsim::kOptName, vsim::Bytes(40, 0xFC)), product, firmware, url})));
    EXPECT_EQ(OptionsHex(c[1].ProbeReply(kHost)),
              Hex(Options({Option(vsim::kOptName, {0x42, 0xFC, 0x72, 0x6F}), product, firmware, url})));

    std::string notUtf8 = R"({"systems": [{"name": "B?ro", "controllers": [{"mac": "02:00:00:00:01:00"}]}]})";
    notUtf8[notUtf8.find('?')] = '\xFC';  // Latin-1 in the file
    EXPECT_FALSE(vsim::ParseConfig(notUtf8, c, error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
}

TEST(SimText, ANameSetByRequestGoesBackAsItCameAndIsLoggedInUtf8) {
    vsim::Controller c;
    c.mac = kCtrl;
    c.name = "old";
    // clang-format off
    const vsim::Bytes setName = RequestFrame(kCtrl, 5, 0, {
        0x03, 0x08, 'T', 'r', 'e', 's', 0xF6, 'r', '"', 0x01,  // name, Latin-1, a quote, a control character
        0x00});                                                // end
    // clang-format on
    vsim::Request req;
    ASSERT_EQ(vsim::ParseRequest(setName.data(), setName.size(), req), vsim::FrameVerdict::Request);
    std::vector<vsim::Outgoing> out;
    std::vector<std::string> log;
    c.Handle(req, out, [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(log, std::vector<std::string>{"NAME mac=02:00:00:00:01:00 name=\"Tres\xC3\xB6r\\x22\\x01\""});
    EXPECT_EQ(OptionsHex(c.ProbeReply(kHost)),
              Hex(Options({Option(vsim::kOptName, {'T', 'r', 'e', 's', 0xF6, 'r', '"', 0x01})})));
}
