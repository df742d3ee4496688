// SPDX-License-Identifier: MIT
// vldp-sim through what befalls its interface between two scans: the link
// going down and up, on its side or the helper's, and the interface deleted
// and made anew under its name. It answers the second scan, and SIGTERM
// still ends it with status 0 (checked by the fixture).
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "NetFixture.h"
#include "Processes.h"

namespace {

constexpr uint32_t kId = 0x00A1B2C3;
const char kOffice[] = R"({"systems": [{"id": "0x00A1B2C3", "name": "B\u00fcro",
  "controllers": [{"mac": "02:00:00:00:01:00"}]}]})";

// The state of its link the emulator logged last: UP, DOWN or GONE.
std::string LinkState(const netlab::SimRunner& sim) {
    std::string state;
    for (const auto& l : sim.Lines()) {
        if (l.kind == "READY") state = l.Field("link");
        if (l.kind == "LINK" && l.text.find(" error=") == std::string::npos)
            state = l.text.substr(5, l.text.find(' ', 5) - 5);
    }
    return state;
}

bool LinkBecomes(const netlab::SimRunner& sim, const std::string& state) {
    return netlab::PollUntil([&] { return LinkState(sim) == state; }, 3000);
}

// Whether an interface of the namespace is up with a carrier, as the helper
// wants an adapter before it scans there.
bool Running(const netlab::Namespace& ns, const char* interface) {
    netlab::NamespaceScope inside(ns);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (!inside.ok() || fd < 0) return false;
    ifreq request{};
    strncpy(request.ifr_name, interface, sizeof request.ifr_name - 1);
    const bool running = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING);
    close(fd);
    return running;
}

}  // namespace

TEST_F(NetTest, TheEmulatorAnswersAgainAfterItsLinkWentDownAndUp) {
    netlab::SimRunner& sim = OneLink(kOffice);
    const netlab::ScanResult before = Scan();
    ASSERT_TRUE(FindSystem(before, kId));
    EXPECT_STREQ(FindSystem(before, kId)->SystemName, "B\xFCro") << "the configured name goes out in Latin-1";

    struct Flap {
        const char* name;
        const netlab::Namespace* ns;
        const char* interface;
    } const flaps[] = {
        {"the emulator's own interface", simNs_.get(), "sim0"},
        {"the helper's end, which takes the emulator's carrier", helperNs_.get(), "eth0"},
    };
    for (const Flap& f : flaps) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(LinkBecomes(sim, "UP")) << LinkState(sim);
        ASSERT_TRUE(f.ns->Ip({"link", "set", "dev", f.interface, "down"}));
        EXPECT_TRUE(LinkBecomes(sim, "DOWN")) << "the emulator did not see its link go down";
        ASSERT_TRUE(f.ns->Ip({"link", "set", "dev", f.interface, "up"}));
        EXPECT_TRUE(LinkBecomes(sim, "UP")) << "the emulator did not see its link come back";
        ASSERT_TRUE(netlab::PollUntil([&] { return Running(*helperNs_, "eth0"); }, 3000));
        EXPECT_TRUE(FindSystem(Scan(), kId)) << "no answer once the link was up again";
    }
}

TEST_F(NetTest, TheEmulatorPlaysOnAnInterfaceMadeAnewUnderItsName) {
    netlab::SimRunner& sim = OneLink(kOffice);
    ASSERT_TRUE(FindSystem(Scan(), kId));
    // Deleting one end of a veth pair deletes both.
    ASSERT_TRUE(simNs_->Ip({"link", "del", "dev", "sim0"}));
    EXPECT_TRUE(LinkBecomes(sim, "GONE"));
    AddLink("eth0", "10.1.0.1/24", "sim0", kHelperMac);
    EXPECT_TRUE(LinkBecomes(sim, "UP"));
    ASSERT_TRUE(netlab::PollUntil([&] { return Running(*helperNs_, "eth0"); }, 3000));
    EXPECT_TRUE(FindSystem(Scan(), kId)) << "no answer on the new interface";
}
