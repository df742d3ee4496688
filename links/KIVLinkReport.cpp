// SPDX-License-Identifier: MIT
#include "KIVLinkReport.h"

#include "KIVAddressText.h"

namespace {

// A host address beside the factory addresses of a new system (10.11.12.13
// and .14), for the example commands.
const char kExampleAddress[] = "10.11.12.1/24";

std::string AddressesOf(const KIVHostLink& link) {
    std::string text;
    for (const KIVLinkAddress& address : link.addresses) {
        if (!text.empty()) text += ", ";
        text += kiv::DottedText(address.IPAddress) + kiv::PrefixText(address.SubnetMask);
    }
    return text;
}

std::string AddAddressCommand(const std::string& name) {
    return std::string("sudo ip addr add ") + kExampleAddress + " dev " + name;
}

std::string NetworkManagerCommand(const std::string& name) {
    return "sudo nmcli connection add type ethernet ifname " + name + " ipv4.method manual ipv4.addresses " +
           kExampleAddress;
}

// The mend for a link the scan left out, as a command line to type; empty
// when there is nothing to type.
std::string Mend(const KIVHostLink& link, KIVLinkVerdict verdict) {
    const std::string& name = link.name;
    // Loopback and Searched have nothing to mend, so they fall through to the empty return.
    // NoCarrier gets advice rather than a command, since no command brings a cable.
    switch (verdict) {
    case KIVLinkVerdict::NoIPv4Address:
        return "give " + name + " an address in the new system's subnet, e.g. " + AddAddressCommand(name) +
               " (with NetworkManager: " + NetworkManagerCommand(name) + ")";
    case KIVLinkVerdict::Down:
        return "bring it up with sudo ip link set " + name + " up (with NetworkManager: sudo nmcli device connect " +
               name + ")";
    case KIVLinkVerdict::NoCarrier: return "plug in its cable, or give the bridge a port that leads to the systems";
    case KIVLinkVerdict::Loopback:
    case KIVLinkVerdict::Searched: break;
    }
    return "";
}

// The window's sentence for one link that was not searched.
std::string Sentence(const KIVHostLink& link, KIVLinkVerdict verdict) {
    const std::string& name = link.name;
    // Covers the same verdicts as Mend, but as whole sentences for the window. For a missing
    // address it offers only the ip command.
    switch (verdict) {
    case KIVLinkVerdict::NoIPv4Address:
        return name + " was not searched because it has no IPv4 address. If a new system is cabled to it, give " +
               name + " an address in the system's subnet, for example with: " + AddAddressCommand(name) + ".";
    case KIVLinkVerdict::Down:
        return name +
               " was not searched because it is switched off (down). Switch it on, for example with: sudo ip "
               "link set " +
               name + " up.";
    case KIVLinkVerdict::NoCarrier:
        return name + " was not searched because nothing is connected to it (no carrier). Check its cable.";
    case KIVLinkVerdict::Loopback:
    case KIVLinkVerdict::Searched: break;
    }
    return "";
}

// Commas between names and " and " before the last. For {eth0, eth1, eth2}: at i=1, i+1 is 2, not
// 3, so ", " is added; at i=2, i+1 is 3, so " and " is added. The result is "eth0, eth1 and eth2".
// One name stands alone, and no names give an empty string.
std::string Names(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

const char* KIV_WhyNotSearched(const KIVHostLink& link) {
    switch (KIV_JudgeLink(link)) {
    // The Loopback verdict covers both a loopback link and one with no hardware address, so the
    // link's own flag picks the words.
    case KIVLinkVerdict::Loopback: return link.loopback ? "loopback" : "no hardware address";
    case KIVLinkVerdict::Down: return "down";
    case KIVLinkVerdict::NoCarrier: return "no carrier";
    case KIVLinkVerdict::NoIPv4Address: return "no IPv4 address";
    case KIVLinkVerdict::Searched: break;
    }
    return "";
}

std::string KIV_DescribeLink(const KIVHostLink& link) {
    const KIVLinkVerdict verdict = KIV_JudgeLink(link);
    if (verdict == KIVLinkVerdict::Searched) return link.name + ": searched (" + AddressesOf(link) + ")";
    // A bridge's or a bond's port needs no address: its master carries its frames.
    if (verdict == KIVLinkVerdict::NoIPv4Address && !link.master.empty())
        return link.name + ": not searched: a port of " + link.master + ", whose segment is searched through " +
               link.master;
    // Every other verdict gives its reason and then, when Mend has one, "; " and the mend. A
    // loopback link ends at its reason: "lo: not searched: loopback".
    std::string line = link.name + ": not searched: " + KIV_WhyNotSearched(link);
    const std::string mend = Mend(link, verdict);
    if (!mend.empty()) line += "; " + mend;
    return line;
}

std::string KIV_ExplainEmptyScan(const std::vector<KIVHostLink>& links) {
    std::vector<std::string> searched;
    std::string others;
    // Each unsearched link that gets a sentence adds it after a leading "\n", so the sentences
    // follow the first line in the links' own order.
    for (const KIVHostLink& link : links) {
        const KIVLinkVerdict verdict = KIV_JudgeLink(link);
        if (verdict == KIVLinkVerdict::Searched)
            searched.push_back(link.name);
        else if (verdict != KIVLinkVerdict::Loopback &&  // no storage system lies behind those
                 !(verdict == KIVLinkVerdict::NoIPv4Address && !link.master.empty()))
            others += "\n" + Sentence(link, verdict);
    }
    std::string text;
    // With no searched link, no system could have answered, so the first sentence blames the links
    // rather than the systems.
    if (searched.empty())
        text = "No Quilex RAID system was found: this computer has no network link that could be searched.";
    else
        text = "No Quilex RAID system answered on " + Names(searched) +
               ". Check that the systems are switched on and cabled to this network.";
    // The F5 line always comes last, even when no link has a sentence.
    return text + others + "\nThen press F5 to search again.";
}
