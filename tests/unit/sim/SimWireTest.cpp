// SPDX-License-Identifier: MIT
// The emulator's reading of received frames.
#include <gtest/gtest.h>

#include "SimRequest.h"
#include "SimTestFrames.h"

using namespace simtest;
using vsim::FrameVerdict;

TEST(SimRequest, FramesThatAreNotRequestsAreToldApart) {
    // Six bytes of destination, six of source, seven of link header, four of magic, four of
    // command and parameter, and eight of identifier and flags make 35 bytes, with no options and
    // no end byte.
    const vsim::Bytes probe = RequestFrame(kBroadcast, 0x8000, 0, {});
    struct Case {
        const char* what;
        vsim::Bytes frame;
        FrameVerdict verdict;
    };
    // One byte under the 35 the reader needs.
    const vsim::Bytes shortProbe(probe.begin(), probe.end() - 1);
    vsim::Bytes oui = probe;
    // Bytes 14 to 16 hold the OUI, so this changes only its last byte.
    oui[16] = 0x03;
    vsim::Bytes magic = probe;
    // The magic occupies bytes 19 to 22; this alters its third byte.
    magic[21] = 0x04;
    vsim::Bytes reply = probe;
    // Clearing the command's high byte turns 0x8000 into 0, which the reader classes as a reply.
    reply[23] = 0;
    const Case cases[] = {
        {"probe of 35 bytes", probe, FrameVerdict::Request},  {"34 bytes", shortProbe, FrameVerdict::TooShort},
        {"OUI 00 04 03", oui, FrameVerdict::BadLink},         {"wrong magic", magic, FrameVerdict::BadMagic},
        {"command 0 is a reply", reply, FrameVerdict::Reply},
    };
    for (const Case& c : cases) {
        vsim::Request req;
        EXPECT_EQ(vsim::ParseRequest(c.frame.data(), c.frame.size(), req), c.verdict) << c.what;
    }
}

TEST(SimRequest, OptionsOfACommandAreRead) {
    const vsim::Bytes ip = {0x02, 21, 10, 1, 0, 50, 255, 255, 255, 0, 10, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The length of 8 covers "Rack", the zero byte and "xyz"; the name is read only up to the
    // zero.
    const vsim::Bytes name = {0x03, 0x08, 'R', 'a', 'c', 'k', 0x00, 'x', 'y', 'z'};  // cut at the zero byte
    vsim::Digest d;
    // Digest bytes 1, 2, 3 and so on make any misplaced or dropped byte show as a mismatch.
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i + 1);
    const vsim::Bytes f = RequestFrame(kCtrl, 1, 0, Cat(Cat(Cat(ip, name), DigestOption(d)), {0x00}));
    vsim::Request req;
    ASSERT_EQ(vsim::ParseRequest(f.data(), f.size(), req), FrameVerdict::Request);
    EXPECT_EQ(req.command, 1);
    EXPECT_TRUE(req.dst == kCtrl);
    EXPECT_TRUE(req.src == kHost);
    ASSERT_TRUE(req.ip && req.name && req.digest);
    EXPECT_EQ((*req.ip)[3], 50);
    EXPECT_EQ(*req.name, "Rack");
    EXPECT_TRUE(*req.digest == d);
    EXPECT_FALSE(req.badOptions);
}

TEST(SimRequest, BrokenOptionListsAreFlaggedWithoutOverrun) {
    // clang-format off
    const vsim::Bytes cases[] = {
        {0x03, 0xC8, 'a', 'b'},  // an entry claiming 200 bytes
        {0x03, 0x01, 'a'},       // no end byte
        {0x07},                  // a type byte without its length
    };
    // clang-format on
    for (const auto& options : cases) {
        const vsim::Bytes f = RequestFrame(kCtrl, 5, 0, options);
        // An exact-size copy lets the sanitizer catch any read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[f.size()]);
        memcpy(exact.get(), f.data(), f.size());
        vsim::Request req;
        // Broken options do not change the verdict; they only set badOptions.
        EXPECT_EQ(vsim::ParseRequest(exact.get(), f.size(), req), FrameVerdict::Request);
        EXPECT_TRUE(req.badOptions) << Hex(options);
    }
}
