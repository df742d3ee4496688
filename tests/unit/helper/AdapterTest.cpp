// Listing the host's adapters, on a host of twenty: in a child process with
// a network namespace of its own, which ends with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <net/if.h>
#include <sstream>
#include <string>
#include <vector>

#include "IsolatedMain.h"
#include "KIVPacketPort.h"

namespace {

// Ten veth pairs kiv0/kiv1 ... kiv18/kiv19, each end with an address
// 10.77.k.1/24; kivbare without an address; the loopback interface.
const char* const kLinks = "link add kivbare type veth peer name kivbare2\n";

std::string Commands() {
    std::string commands = kLinks;
    for (int k = 0; k < 20; k += 2)
        commands += "link add kiv" + std::to_string(k) + " type veth peer name kiv" + std::to_string(k + 1) + "\n";
    for (int k = 0; k < 20; ++k)
        commands += "addr add 10.77." + std::to_string(k) + ".1/24 dev kiv" + std::to_string(k) + "\n";
    return commands;
}

struct Listed {
    std::string name;
    unsigned index;
    std::string address;
    bool hasMac;
};

// Runs the listing in a fresh namespace set up by `commands`; each adapter
// as one line.
bool ListInFreshNamespace(const std::string& commands, std::vector<Listed>* listed) {
    std::string report;
    bool ran = KIVInFreshNamespace(
        commands,
        [](FILE* out) {
            u32 count = 0;
            KIV_ADAPTER_INFORMATION* adapters = GetEthernetAdapters(&count);
            for (u32 i = 0; i < count; ++i) {
                const u8* a = adapters[i].IPSettings.IPAddress;
                const u8* m = adapters[i].IPSettings.SubnetMask;
                const u8* mac = adapters[i].MACAddress;
                fprintf(out, "%s %u %u.%u.%u.%u/%u.%u.%u.%u %d\n", adapters[i].Name, if_nametoindex(adapters[i].Name),
                        a[0], a[1], a[2], a[3], m[0], m[1], m[2], m[3],
                        (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) != 0);
            }
            free(adapters);
            return true;
        },
        &report);
    std::istringstream lines(report);
    Listed entry;
    while (lines >> entry.name >> entry.index >> entry.address >> entry.hasMac) listed->push_back(entry);
    return ran;
}

TEST(Adapters, TwentyAdaptersAreAllListedInTheSystemsOrder) {
    if (!KIVIsolated) GTEST_SKIP() << "no network namespaces here";
    std::vector<Listed> listed;
    ASSERT_TRUE(ListInFreshNamespace(Commands(), &listed)) << "could not set up the namespace";
    ASSERT_EQ(listed.size(), 20u);  // not the loopback, not the interface without an address
    std::vector<std::string> names;
    for (size_t i = 0; i < listed.size(); ++i) {
        names.push_back(listed[i].name);
        EXPECT_TRUE(listed[i].hasMac);
        int k = std::stoi(listed[i].name.substr(3));
        EXPECT_EQ(listed[i].address, "10.77." + std::to_string(k) + ".1/255.255.255.0") << listed[i].name;
        if (i > 0) {
            EXPECT_GT(listed[i].index, listed[i - 1].index) << "the system lists by interface";
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

// The interface list has an entry per IPv4 address: each interface is still
// listed once, with the address and mask it got first; an address with a
// label of its own is an adapter of its own.
TEST(Adapters, AnInterfaceWithSeveralAddressesIsListedOnceWithItsFirst) {
    if (!KIVIsolated) GTEST_SKIP() << "no network namespaces here";
    const std::string commands =
        "link add kivtwo type veth peer name kivtwo2\n"
        "addr add 10.78.0.5/24 dev kivtwo\n"
        "addr add 10.78.0.6/24 dev kivtwo\n"
        "addr add 172.20.0.1/16 dev kivtwo\n"
        "link add kivlab type veth peer name kivlab2\n"
        "addr add 10.79.0.5/24 dev kivlab\n"
        "addr add 10.79.1.5/16 dev kivlab label kivlab:1\n";
    std::vector<Listed> listed;
    ASSERT_TRUE(ListInFreshNamespace(commands, &listed)) << "could not set up the namespace";

    const struct {
        const char* name;
        const char* address;
    } expected[] = {
        {"kivtwo", "10.78.0.5/255.255.255.0"},
        {"kivlab", "10.79.0.5/255.255.255.0"},
        {"kivlab:1", "10.79.1.5/255.255.0.0"},
    };
    ASSERT_EQ(listed.size(), 3u);
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].address, expected[i].address);
        EXPECT_TRUE(listed[i].hasMac);
    }
    EXPECT_EQ(listed[1].index, listed[2].index) << "a label names the same interface";
}

}  // namespace
