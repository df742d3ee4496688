// SPDX-License-Identifier: MIT
// The emulator's configuration file.
#include <gtest/gtest.h>

#include "SimConfig.h"

// Both controllers take the system's id and flags. The second one's slot 1 adds 0x04 to the
// inherited 0x30, and its own name and silence setting replace the system's.
TEST(SimConfig, ControllersInheritTheirSystemAndMayOverride) {
    std::vector<vsim::Controller> c;
    std::string error;
    ASSERT_TRUE(vsim::ParseConfig(R"({"systems": [{"id": "0x00A1B2C3", "name": "Rack", "dual": true,
        "security": true, "firmware": "5.1c", "release": "b", "e_build": true,
        "controllers": [{"mac": "02:00:00:00:00:01"},
                        {"mac": "02:00:00:00:00:02", "slot": 1, "name": "Other", "silent": "commands"}]}]})",
                                  c, error))
        << error;
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].systemId, 0x00A1B2C3u);
    EXPECT_EQ(c[0].flags, 0x30u);
    EXPECT_EQ(c[1].flags, 0x34u);
    EXPECT_EQ(*c[0].name, "Rack");
    EXPECT_EQ(*c[1].name, "Other");
    EXPECT_TRUE(c[1].silence == vsim::Silence::Commands);
    // Firmware is six bytes: the four-character version, then the release letter, then 'E' because
    // e_build is set.
    const std::array<uint8_t, 6> fw = {'5', '.', '1', 'c', 'b', 'E'};
    EXPECT_TRUE(*c[0].firmware == fw);
    EXPECT_FALSE(c[0].current) << "options not configured are not sent";
}

// Each invalid document must be rejected, and the error must name the offending key or place. The
// cases are a five-byte mac, slot 2, a misspelled key, a repeated mac (reported at its index), an
// id over 32 bits, an octet of 300, an unknown tail value and three controllers in one system.
TEST(SimConfig, MistakesAreReportedWithTheirPlace) {
    struct Case {
        const char* json;
        const char* mention;
    } const cases[] = {
        {"not json", "parse"},
        {R"({"systems": [{"controllers": [{"mac": "02:00:00:00:00"}]}]})", "mac"},
        {R"({"systems": [{"controllers": [{"mac": "02:00:00:00:00:01", "slot": 2}]}]})", "slot"},
        {R"({"systems": [{"controllers": [{"mac": "02:00:00:00:00:01", "nmae": "x"}]}]})", "nmae"},
        {R"({"systems": [{"controllers": [{"mac": "02:00:00:00:00:01"}, {"mac": "02:00:00:00:00:01"}]}]})",
         "controllers[1]"},
        {R"({"systems": [{"id": "0x1FFFFFFFF", "controllers": [{"mac": "02:00:00:00:00:01"}]}]})", "id"},
        {R"({"systems": [{"controllers": [{"mac": "02:00:00:00:00:01",
             "current_ip": {"ip": "10.1.0.300"}}]}]})",
         "ip"},
        {R"({"systems": [{"controllers": [{"mac": "02:00:00:00:00:01", "tail": "odd"}]}]})", "tail"},
        {R"({"systems": [{"controllers": [{"mac": "02:00:00:00:00:01"}, {"mac": "02:00:00:00:00:02"},
             {"mac": "02:00:00:00:00:03"}]}]})",
         "one or two"},
    };
    for (const Case& c : cases) {
        std::vector<vsim::Controller> out;
        std::string error;
        EXPECT_FALSE(vsim::ParseConfig(c.json, out, error)) << c.json;
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    }
}

// Checks only that the demo file parses and yields at least seven controllers, not what they
// contain.
TEST(SimConfig, TheDemoSystemsLoad) {
    std::vector<vsim::Controller> c;
    std::string error;
    ASSERT_TRUE(vsim::LoadConfigFile(DEMO_CONFIG, c, error)) << error;
    EXPECT_GE(c.size(), 7u);
}
