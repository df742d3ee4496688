// SPDX-License-Identifier: MIT
// One fixture for every network test: a namespace for KIVHelper, one for
// the emulated controllers, veth links between them, and a driver for the
// helper's control channel. Everything is removed again after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HelperDriver.h"
#include "SimRunner.h"
#include "Topologies.h"

using Mac = std::array<uint8_t, 6>;

class NetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A link from the helper's `helperIf` (hardware address `helperMac`,
    // IPv4 `cidr` or none when empty) to the emulator's side `simIf`.
    void AddLink(const std::string& helperIf, const std::string& cidr, const std::string& simIf, const Mac& helperMac);
    // Builds one of the field's host networks (netlab::FieldTopology) and
    // starts its emulators; the helper is not started.
    void BuildTopology(const std::string& name);
    // Starts an emulator on `simIf` with this configuration.
    netlab::SimRunner& StartSim(const std::string& simIf, const std::string& configJson);
    // The helper the tests run: KIV_HELPER_UNDER_TEST when set, else this
    // build's.
    static std::string HelperPath();
    void StartHelper();
    // One scan through the helper; fails the test on a broken answer.
    netlab::ScanResult Scan();
    // A scan that also proves the emulator has logged everything sent
    // before it: its probes are logged after all earlier requests.
    netlab::ScanResult Rescan(const netlab::SimRunner& sim);
    // Sends a command block; returns the block that came back.
    KIV_COMMAND_BLOCK Execute(const KIV_COMMAND_BLOCK& block);

    // The usual set-up: one link eth0 (10.1.0.1/24, kHelperMac), one
    // emulator with this configuration, the helper started.
    netlab::SimRunner& OneLink(const std::string& configJson);

    static const Mac kHelperMac;
    std::unique_ptr<netlab::Namespace> helperNs_;
    std::unique_ptr<netlab::Namespace> simNs_;
    std::vector<std::unique_ptr<netlab::SimRunner>> sims_;
    netlab::HelperDriver helper_;
    netlab::TempDir dir_;
};

// Test-side readings of the results.
const KIV_SYSTEM_INFORMATION* FindSystem(const netlab::ScanResult& r, uint32_t id);
Mac MacOf(const char* text);
bool SameMac(const uint8_t* a, const Mac& b);
std::vector<uint8_t> Ip4(const char* dotted);
std::vector<uint8_t> Bytes(const void* p, size_t n);
// The frame bytes as the emulator logs them: link header, then the message.
std::string FrameHex(const Mac& dst, const Mac& src, const std::vector<uint8_t>& message);
// Hex frames of the requests the emulator received with this command code.
// Waits up to 3 s until at least `atLeast` have arrived.
std::vector<std::string> RequestsSeen(const netlab::SimRunner& sim, uint16_t command, size_t atLeast = 0);
// Every request but the probes, in arrival order, as "0xCMD dst-mac".
std::vector<std::string> CommandTrail(const netlab::SimRunner& sim);
// A command block made from a scanned record.
KIV_COMMAND_BLOCK Block(const KIV_SYSTEM_INFORMATION& s, uint16_t command, uint16_t parameter = 0);
