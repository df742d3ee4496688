// SPDX-License-Identifier: MIT
#include "NetFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Lower-case hex, two digits per byte with the high nibble first, so {0x88, 0xB7} gives "88b7".
// FrameHex output is compared as text with the emulator's logged frames.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

// The address that every link built by OneLink, and by most tests, gives to the helper's side.
const Mac NetTest::kHelperMac = {0x02, 0x4B, 0x49, 0x56, 0x00, 0x01};

void NetTest::SetUp() {
    // A skip here leaves helperNs_ null, which is the state TearDown uses to tell that nothing was
    // started.
    if (geteuid() != 0) GTEST_SKIP() << "network tests need root: they create network namespaces and veth pairs";
    netlab::RemoveStaleNamespaces();
    helperNs_ = std::make_unique<netlab::Namespace>();
    simNs_ = std::make_unique<netlab::Namespace>();
    ASSERT_TRUE(helperNs_->ok() && simNs_->ok()) << "cannot create network namespaces";
}

void NetTest::TearDown() {
    if (!helperNs_) return;
    // The helper is stopped before the emulators. A status of -1 is left unchecked below.
    const int status = helper_.Stop();
    for (auto& s : sims_) {
        const int simStatus = s->Stop();
        EXPECT_TRUE(WIFEXITED(simStatus) && WEXITSTATUS(simStatus) == 0)
            << "vldp-sim did not end cleanly on SIGTERM (wait status " << simStatus << ")";
    }
    // The logs are only dumped when the test failed, and each emulator line is cut to 200
    // characters.
    if (HasFailure()) {
        printf("---- KIVHelper standard error ----\n%s\n", netlab::ReadFile(dir_.File("helper.err")).c_str());
        for (auto& s : sims_)
            for (const auto& l : s->Lines()) printf("sim: %.200s\n", l.text.c_str());
    }
    if (status != -1) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "KIVHelper did not end cleanly when its channel closed (wait status " << status << ")";
    }
    // The emulators are released before the namespaces they were started in.
    sims_.clear();
    simNs_.reset();
    helperNs_.reset();
}

void NetTest::AddLink(const std::string& helperIf, const std::string& cidr, const std::string& simIf,
                      const Mac& helperMac) {
    ASSERT_TRUE(netlab::AddVeth(*helperNs_, helperIf, *simNs_, simIf));
    // 17 characters of xx:xx:xx:xx:xx:xx plus the terminating zero.
    char mac[18];
    snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", helperMac[0], helperMac[1], helperMac[2], helperMac[3],
             helperMac[4], helperMac[5]);
    ASSERT_TRUE(helperNs_->Ip({"link", "set", "dev", helperIf, "address", mac}));
    // An empty cidr leaves the interface without IPv4, which the scan tests use for an adapter
    // that must not be scanned.
    if (!cidr.empty()) {
        ASSERT_TRUE(helperNs_->Ip({"addr", "add", cidr, "dev", helperIf}));
    }
}

void NetTest::BuildTopology(const std::string& name) {
    const netlab::Topology topology = netlab::FieldTopology(name);
    ASSERT_FALSE(topology.name.empty()) << "no topology " << name;
    ASSERT_TRUE(netlab::BuildTopology(topology, *helperNs_, *simNs_)) << "cannot build " << name;
    for (const netlab::Topology::Sim& sim : topology.sims) StartSim(sim.interface, sim.config);
}

netlab::SimRunner& NetTest::StartSim(const std::string& simIf, const std::string& configJson) {
    sims_.push_back(std::make_unique<netlab::SimRunner>());
    std::string error;
    // EXPECT rather than ASSERT: a failed start is recorded, but the runner is still returned to
    // the caller.
    EXPECT_TRUE(sims_.back()->Start(VLDP_SIM_PATH, *simNs_, simIf, configJson, error)) << error;
    return *sims_.back();
}

std::string NetTest::HelperPath() {
    // Another build of the helper, the packaged one for instance, may be
    // put through the same tests.
    const char* other = getenv("KIV_HELPER_UNDER_TEST");
    // An empty variable counts as unset.
    return other != nullptr && *other != '\0' ? other : KIV_HELPER_PATH;
}

void NetTest::StartHelper() {
    std::string error;
    ASSERT_TRUE(helper_.Start(HelperPath(), *helperNs_, error, dir_.File("helper.err"))) << error;
}

netlab::SimRunner& NetTest::OneLink(const std::string& configJson) {
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    netlab::SimRunner& sim = StartSim("sim0", configJson);
    StartHelper();
    return sim;
}

netlab::ScanResult NetTest::Scan() {
    netlab::ScanResult r;
    std::string error;
    EXPECT_TRUE(helper_.Scan(r, error)) << error;
    return r;
}

netlab::ScanResult NetTest::Rescan(const netlab::SimRunner& sim) {
    // Counts the probes already logged, then waits for four more, so 4 earlier probes means
    // waiting for 8. Four probes per adapter per scan is what the scan tests check.
    const size_t probes = RequestsSeen(sim, 0x8000).size();
    netlab::ScanResult r = Scan();
    EXPECT_EQ(RequestsSeen(sim, 0x8000, probes + 4).size(), probes + 4);
    return r;
}

KIV_COMMAND_BLOCK NetTest::Execute(const KIV_COMMAND_BLOCK& block) {
    // The helper answers in place, so the copy is what comes back.
    KIV_COMMAND_BLOCK answer = block;
    std::string error;
    EXPECT_TRUE(helper_.Execute(answer, error)) << error;
    return answer;
}

// With duplicate identifiers only the earliest record is returned.
const KIV_SYSTEM_INFORMATION* FindSystem(const netlab::ScanResult& r, uint32_t id) {
    for (const auto& s : r.systems)
        if (s.SystemID == id) return &s;
    return nullptr;
}

Mac MacOf(const char* text) {
    unsigned v[6] = {};
    // Fields that sscanf cannot parse stay 0, and Ip4 below behaves the same way.
    sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    Mac m;
    for (int i = 0; i < 6; ++i) m[i] = static_cast<uint8_t>(v[i]);
    return m;
}

bool SameMac(const uint8_t* a, const Mac& b) { return memcmp(a, b.data(), 6) == 0; }

std::vector<uint8_t> Ip4(const char* dotted) {
    unsigned v[4] = {};
    sscanf(dotted, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    return {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
            static_cast<uint8_t>(v[3])};
}

std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

std::string FrameHex(const Mac& dst, const Mac& src, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> f(dst.begin(), dst.end());
    f.insert(f.end(), src.begin(), src.end());
    // clang-format off
    const uint8_t link[] = {0x88, 0xB7,        // OUI Extended EtherType
                            0x00, 0x04, 0x02,  // OUI
                            0x00, 0x01};       // protocol identifier
    // clang-format on
    f.insert(f.end(), link, link + sizeof link);
    // The message follows the seven bytes of link header.
    f.insert(f.end(), message.begin(), message.end());
    return Hex(f);
}

std::vector<std::string> RequestsSeen(const netlab::SimRunner& sim, uint16_t command, size_t atLeast) {
    char cmd[8];
    // Gives the same text as the emulator's cmd field, so 0x8000 becomes "0x8000" and 3 becomes
    // "0x0003".
    snprintf(cmd, sizeof cmd, "0x%04x", command);
    const std::string code = cmd;
    std::vector<std::string> frames;
    // With atLeast 0 the timeout is 0 as well, so only the lines already logged are read.
    for (const auto& l : sim.WaitFor([&](const netlab::SimLine& l) { return l.kind == "RX" && l.Field("cmd") == code; },
                                     atLeast, atLeast ? 3000 : 0))
        frames.push_back(l.Field("frame"));
    return frames;
}

std::vector<std::string> CommandTrail(const netlab::SimRunner& sim) {
    std::vector<std::string> trail;
    for (const auto& l : sim.Lines())
        if (l.kind == "RX" && !l.Field("cmd").empty() && l.Field("cmd") != "0x8000")
            trail.push_back(l.Field("cmd") + " " + l.Field("dst"));
    return trail;
}

KIV_COMMAND_BLOCK Block(const KIV_SYSTEM_INFORMATION& s, uint16_t command, uint16_t parameter) {
    KIV_COMMAND_BLOCK b;
    // Zeroing first leaves every field that the block does not set at zero, including any padding.
    memset(&b, 0, sizeof b);
    b.System = s;
    b.Command = command;
    b.Parameter = parameter;
    b.Result = 0x55555555;  // the helper must overwrite it
    return b;
}
