// SPDX-License-Identifier: MIT
// Listing the host's links and picking those a scan probes, on real links in
// a child process with a network namespace of its own, which ends with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <net/if.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "IsolatedMain.h"
#include "KIVAddressText.h"
#include "KIVHelperEthScan.h"
#include "KIVLinkReport.h"

namespace {

const char* VerdictName(KIVLinkVerdict verdict) {
    switch (verdict) {
    case KIVLinkVerdict::Searched: return "searched";
    case KIVLinkVerdict::Loopback: return "loopback";
    case KIVLinkVerdict::Down: return "down";
    case KIVLinkVerdict::NoCarrier: return "no-carrier";
    case KIVLinkVerdict::NoIPv4Address: return "no-address";
    }
    return "?";
}

// What the child saw of one link, and of the adapter made of it when the
// scan probes it.
struct Seen {
    std::string name;
    unsigned index = 0;
    std::string verdict;
    std::string addresses;  // every IPv4 address/mask, comma-separated
    std::string adapter;    // the adapter record's name and address/mask, or "-"
    std::string line;       // what pellion-cli says of it
};

// True when every link named in `running` can carry frames.
bool AllRunning(const std::vector<std::string>& running) {
    std::vector<KIVHostLink> links;
    if (!KIV_ListHostLinks(&links)) return false;
    for (const std::string& name : running) {
        auto link = std::find_if(links.begin(), links.end(), [&](const KIVHostLink& l) { return l.name == name; });
        if (link == links.end() || !link->running) return false;
    }
    return true;
}

// Lists the links of a fresh namespace set up by `commands`. The kernel
// raises a link's carrier a moment after the link comes up, later still on a
// busy machine: the listing waits (five seconds at most) until the links in
// `running` have theirs, so that it sees each link as it settles.
bool SeeInFreshNamespace(const std::string& commands, const std::vector<std::string>& running,
                         std::vector<Seen>* seen) {
    std::string report;
    bool ran = KIVInFreshNamespace(
        commands,
        [&running](FILE* out) {
            for (int wait = 0; wait < 500 && !AllRunning(running); ++wait) usleep(10 * 1000);
            std::vector<KIVHostLink> links;
            if (!KIV_ListHostLinks(&links)) return false;
            std::vector<KIVScanAdapter> adapters = KIV_ScanAdapters(links);
            for (const KIVHostLink& link : links) {
                std::string addresses;
                for (const KIVLinkAddress& a : link.addresses)
                    addresses += (addresses.empty() ? "" : ",") + kiv::DottedText(a.IPAddress) + "/" +
                                 kiv::DottedText(a.SubnetMask);
                std::string adapter = "-";
                for (const KIVScanAdapter& scanned : adapters)
                    if (link.name == scanned.record.Name)
                        adapter = std::string(scanned.record.Name) + "=" +
                                  kiv::DottedText(scanned.record.IPSettings.IPAddress) + "/" +
                                  kiv::DottedText(scanned.record.IPSettings.SubnetMask);
                fprintf(out, "%s\t%u\t%s\t%s\t%s\t%s\n", link.name.c_str(), if_nametoindex(link.name.c_str()),
                        VerdictName(KIV_JudgeLink(link)), addresses.empty() ? "-" : addresses.c_str(), adapter.c_str(),
                        KIV_DescribeLink(link).c_str());
            }
            return true;
        },
        &report);
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Seen entry;
        std::string index;
        std::getline(fields, entry.name, '\t');
        std::getline(fields, index, '\t');
        std::getline(fields, entry.verdict, '\t');
        std::getline(fields, entry.addresses, '\t');
        std::getline(fields, entry.adapter, '\t');
        std::getline(fields, entry.line);
        entry.index = unsigned(std::stoul(index));
        seen->push_back(entry);
    }
    return ran;
}

const Seen* Find(const std::vector<Seen>& seen, const std::string& name) {
    for (const Seen& entry : seen)
        if (entry.name == name) return &entry;
    return nullptr;
}

// Ten veth pairs kiv0/kiv1 ... kiv18/kiv19, up, each end with an address
// 10.77.k.1/24.
std::string TwentyLinks() {
    std::string commands;
    for (int k = 0; k < 20; k += 2)
        commands += "link add kiv" + std::to_string(k) + " type veth peer name kiv" + std::to_string(k + 1) + "\n";
    for (int k = 0; k < 20; ++k) {
        commands += "addr add 10.77." + std::to_string(k) + ".1/24 dev kiv" + std::to_string(k) + "\n";
        commands += "link set kiv" + std::to_string(k) + " up\n";
    }
    return commands;
}

TEST(Adapters, TwentyAdaptersAreAllProbedInTheSystemsOrder) {
    if (!KIVIsolated) GTEST_SKIP() << "no network namespaces here";
    std::vector<Seen> seen;
    std::vector<std::string> all;
    for (int k = 0; k < 20; ++k) all.push_back("kiv" + std::to_string(k));
    ASSERT_TRUE(SeeInFreshNamespace(TwentyLinks(), all, &seen)) << "could not set up the namespace";
    ASSERT_EQ(seen.size(), 21u) << "the loopback and twenty links";
    std::vector<const Seen*> probed;
    for (const Seen& entry : seen)
        if (entry.adapter != "-") probed.push_back(&entry);
    ASSERT_EQ(probed.size(), 20u) << "not the loopback";
    for (size_t i = 0; i < probed.size(); ++i) {
        SCOPED_TRACE(probed[i]->name);
        const std::string k = probed[i]->name.substr(3);
        EXPECT_EQ(probed[i]->adapter, probed[i]->name + "=10.77." + k + ".1/255.255.255.0");
        if (i > 0) {
            EXPECT_GT(probed[i]->index, probed[i - 1]->index) << "the system lists by interface";
        }
    }
}

// However many addresses an interface has, and whether or not they carry a
// label of their own, it is one link, probed once, with its first address
// in its record.
TEST(Adapters, AnInterfaceWithSeveralAddressesIsOneAdapter) {
    if (!KIVIsolated) GTEST_SKIP() << "no network namespaces here";
    const std::string commands =
        "link add kivtwo type veth peer name kivtwo2\n"
        "addr add 10.78.0.5/24 dev kivtwo\n"
        "addr add 10.78.0.6/24 dev kivtwo\n"
        "addr add 172.20.0.1/16 dev kivtwo\n"
        "link add kivlab type veth peer name kivlab2\n"
        "addr add 10.79.0.5/24 dev kivlab\n"
        "addr add 10.79.1.5/16 dev kivlab label kivlab:1\n"
        "link set kivtwo up\nlink set kivtwo2 up\nlink set kivlab up\nlink set kivlab2 up\n";
    std::vector<Seen> seen;
    ASSERT_TRUE(SeeInFreshNamespace(commands, {"kivtwo", "kivlab"}, &seen)) << "could not set up the namespace";
    const Seen* two = Find(seen, "kivtwo");
    const Seen* lab = Find(seen, "kivlab");
    ASSERT_TRUE(two && lab);
    // The system's order: a second address in a subnet already held comes
    // after the addresses of other subnets.
    EXPECT_EQ(two->addresses, "10.78.0.5/255.255.255.0,172.20.0.1/255.255.0.0,10.78.0.6/255.255.255.0");
    EXPECT_EQ(two->adapter, "kivtwo=10.78.0.5/255.255.255.0");
    EXPECT_EQ(lab->addresses, "10.79.0.5/255.255.255.0,10.79.1.5/255.255.0.0");
    EXPECT_EQ(lab->adapter, "kivlab=10.79.0.5/255.255.255.0");
    EXPECT_EQ(Find(seen, "kivlab:1"), nullptr) << "a label is not a link";
    EXPECT_EQ(lab->line, "kivlab: searched (10.79.0.5/24, 10.79.1.5/16)");
}

// Only a link that can carry a frame and has an IPv4 address is probed;
// every other one says why not.
TEST(Adapters, LinksThatCannotCarryAFrameAreNotProbed) {
    if (!KIVIsolated) GTEST_SKIP() << "no network namespaces here";
    const std::string commands =
        "link add kivok type veth peer name kivok2\n"
        "addr add 10.80.0.1/24 dev kivok\nlink set kivok up\nlink set kivok2 up\n"
        // down, with an address
        "link add kivdown type veth peer name kivdown2\n"
        "addr add 10.80.1.1/24 dev kivdown\nlink set kivdown2 up\n"
        // up, but its peer is down: no carrier
        "link add kivlone type veth peer name kivlone2\n"
        "addr add 10.80.2.1/24 dev kivlone\nlink set kivlone up\n"
        // an idle bridge with an address: its only port is down, as a
        // container network's once its last container has gone
        "link add kivbr address 02:42:00:00:00:01 type bridge\naddr add 10.80.3.1/24 dev kivbr\n"
        "link add kivport type veth peer name kivport2\nlink set kivport master kivbr\nlink set kivbr up\n"
        // up and running, no address
        "link add kivbare type veth peer name kivbare2\nlink set kivbare up\nlink set kivbare2 up\n"
        // a bridge's port: no address of its own, the bridge has it
        "link add kivbr2 type bridge\nlink add kivp type veth peer name kivp2\nlink set kivp master kivbr2\n"
        "addr add 10.80.4.1/24 dev kivbr2\nlink set kivp up\nlink set kivp2 up\nlink set kivbr2 up\n";
    std::vector<Seen> seen;
    ASSERT_TRUE(SeeInFreshNamespace(commands, {"kivok", "kivbare", "kivp", "kivbr2"}, &seen))
        << "could not set up the namespace";
    const struct {
        const char* name;
        const char* verdict;
        const char* line;
    } expected[] = {
        {"lo", "loopback", "lo: not searched: loopback"},
        {"kivok", "searched", "kivok: searched (10.80.0.1/24)"},
        {"kivdown", "down",
         "kivdown: not searched: down; bring it up with sudo ip link set kivdown up (with NetworkManager: sudo nmcli "
         "device connect kivdown)"},
        {"kivlone", "no-carrier",
         "kivlone: not searched: no carrier; plug in its cable, or give the bridge a port that leads to the systems"},
        {"kivbr", "no-carrier", nullptr},
        {"kivbare", "no-address",
         "kivbare: not searched: no IPv4 address; give kivbare an address in the new system's subnet, e.g. sudo ip "
         "addr add 10.11.12.1/24 dev kivbare (with NetworkManager: sudo nmcli connection add type ethernet ifname "
         "kivbare ipv4.method manual ipv4.addresses 10.11.12.1/24)"},
        {"kivp", "no-address", "kivp: not searched: a port of kivbr2, whose segment is searched through kivbr2"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const Seen* entry = Find(seen, e.name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->verdict, e.verdict);
        EXPECT_EQ(entry->adapter == "-", std::string(e.verdict) != "searched");
        if (e.line) {
            EXPECT_EQ(entry->line, e.line);
        }
    }
}

}  // namespace
