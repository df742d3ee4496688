// SPDX-License-Identifier: MIT
// The host's network links and which of them a scan searches. KIVHelper
// picks the links it probes with these functions, and pellion-cli and the
// window explain an empty scan with the same ones, so that what they say is
// what the helper did.
#pragma once

#include <string>
#include <vector>

#include "KIVUtils.h"

struct KIVLinkAddress {
    u8 IPAddress[4];
    u8 SubnetMask[4];
};

// One interface, however many addresses and address labels it has.
struct KIVHostLink {
    std::string name;    // the interface's own name, never an address label
    std::string master;  // the bridge or bond it is a port of; empty when none
    u8 mac[6] = {};
    bool hasMac = false;  // a six-byte hardware address that is not all zero
    bool loopback = false;
    bool up = false;                        // the administrator has brought it up
    bool running = false;                   // and it can carry frames: a carrier, a port
    std::vector<KIVLinkAddress> addresses;  // IPv4, in the system's order
};

// Why a link is or is not searched, in the order the rule asks.
enum class KIVLinkVerdict {
    Searched,
    Loopback,       // or no hardware address: no Ethernet frame leaves it
    Down,           // not brought up
    NoCarrier,      // up, but no cable, no port or no peer
    NoIPv4Address,  // the system lists only addressed links for a scan
};

KIVLinkVerdict KIV_JudgeLink(const KIVHostLink& link);

// Every interface of the host in the system's order (by interface index),
// with its IPv4 addresses in the order the system keeps them (an address
// with a label of its own belongs to its interface). False, with *links
// empty, when the system would not tell.
bool KIV_ListHostLinks(std::vector<KIVHostLink>* links);

// The address of `link` whose subnet holds `address`, or its first; null
// when it has none.
const KIVLinkAddress* KIV_AddressFor(const KIVHostLink& link, const u8 address[4]);

// True when some address of `link` has `address` in its subnet.
bool KIV_LinkHolds(const KIVHostLink& link, const u8 address[4]);
