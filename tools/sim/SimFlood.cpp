// SPDX-License-Identifier: MIT
#include "SimFlood.h"

#include "SimController.h"

namespace vsim {

namespace {

// This is the largest Ethernet frame without its checksum: a 1500-byte payload plus a 14-byte
// header.
constexpr size_t kFullFrame = 1514;
const Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Mac JunkMac(FloodKind kind) {
    return {kFloodJunkMac[0], kFloodJunkMac[1], kFloodJunkMac[2], static_cast<uint8_t>(kind), 0, 0};
}

// A reply with the name option, as the kind's own source would send it;
// `end` false leaves the option list open for what the caller appends.
Bytes NamedReply(const Mac& src, uint32_t systemId, uint32_t flags, bool end) {
    Bytes f;
    WriteHeaders(f, kBroadcast, src, 0, 0, systemId, flags);
    // The sizeof - 1 length excludes the NUL, so the name option holds 5 bytes.
    Writer(f).option(kOptName, kFloodName, sizeof kFloodName - 1);
    if (end) f.push_back(kOptEnd);
    return f;
}

Bytes JunkFrame(FloodKind kind) {
    const uint32_t id = kFloodJunkId + static_cast<uint32_t>(kind);
    Bytes f = NamedReply(JunkMac(kind), id, 0, true);
    // Each spoiled kind starts from the same well-formed named reply, so each one differs from a
    // good reply in only one respect. Runt is the exception, since it is truncated.
    switch (kind) {
    case FloodKind::Oui:
        SpoilReply(f, vsim::Junk::Oui);
        f.resize(kFullFrame, 0);
        break;
    case FloodKind::Protocol: SpoilReply(f, vsim::Junk::Protocol); break;
    case FloodKind::Magic: SpoilReply(f, vsim::Junk::Magic); break;
    case FloodKind::Request: {
        const Mac other = {0x02, 0xba, 0xd0, 0xee, 0x00, 0x00};
        // This kind is rebuilt from nothing: a set-IP request from the junk address to an address
        // no controller here uses.
        f.clear();
        WriteHeaders(f, other, JunkMac(kind), kCmdSetIp, 0, 0, 0);
        // Only the first 8 bytes are set. The rest of the block is zero, including a zero DHCP
        // byte wherever the block keeps one.
        const uint8_t block[kIpBlock] = {10, 9, 9, 9, 255, 0, 0, 0};
        Writer(f).option(kOptConfiguredIp, block, sizeof block);
        f.push_back(kOptEnd);
        break;
    }
    case FloodKind::Probe: SpoilReply(f, vsim::Junk::Command); break;
    case FloodKind::Runt: SpoilReply(f, vsim::Junk::Short); break;
    case FloodKind::Stub: f.resize(kLinkHeader - 2); break;
    case FloodKind::Full:
        f[22] = 0x00;  // Magic 15 AB 03 00
        f.resize(kFullFrame, 0);
        break;
    // The reply kinds land here; the constructor never passes them to this function.
    default: break;
    }
    return f;
}

Bytes BrokenReply(FloodKind kind) {
    const Mac src = {kFloodBrokenMac[0], kFloodBrokenMac[1], 0, 0, 0, static_cast<uint8_t>(kind)};
    Bytes f = NamedReply(src, kFloodBrokenId + static_cast<uint32_t>(kind), 0, false);
    // BrokenEnd appends nothing, so its option list stops after the name with no end byte.
    if (kind == FloodKind::BrokenOverrun) {
        // A product entry that claims 200 bytes of which 10 follow.
        static const uint8_t ten[10] = {'O', 'V', 'E', 'R', 'R', 'U', 'N', '!', '!', '!'};
        f.push_back(kOptProduct);
        f.push_back(200);
        f.insert(f.end(), ten, ten + sizeof ten);
    }
    return f;
}

}  // namespace

const char* FloodKindName(FloodKind kind) {
    static const char* const names[kFloodKinds] = {"oui",  "protocol", "magic",      "request",        "probe",  "runt",
                                                   "stub", "full",     "broken-end", "broken-overrun", "new-mac"};
    // The array order must match the enumerators, because the enum value is the index.
    return names[static_cast<int>(kind)];
}

FloodSource::FloodSource(uint32_t repliesEvery) : repliesEvery_(repliesEvery) {
    for (int k = 0; k < kFloodKinds; ++k) {
        const auto kind = static_cast<FloodKind>(k);
        // Every template is built once; Next copies it out, patching only NewMac.
        if (!FloodKindIsReply(kind))
            templates_[k] = JunkFrame(kind);
        else if (kind == FloodKind::NewMac)
            templates_[k] = NamedReply(Mac{}, 0, 0, true);
        else
            templates_[k] = BrokenReply(kind);
    }
}

FloodKind FloodSource::Next(Bytes& out) {
    FloodKind chosen;
    // When repliesEvery_ is 0, the short-circuit leaves sent_ untouched. With repliesEvery 3 the
    // sequence runs Oui, Protocol, BrokenEnd, Magic, Request, BrokenOverrun, Probe, Runt, NewMac,
    // and so on. The junk turn skips none of the eight junk kinds, and each reply turn advances
    // only on a reply.
    if (repliesEvery_ != 0 && ++sent_ % repliesEvery_ == 0) {
        chosen = static_cast<FloodKind>(static_cast<int>(FloodKind::BrokenEnd) + replyTurn_);
        // The reply turn cycles through the three reply kinds: BrokenEnd, then BrokenOverrun, then
        // NewMac.
        replyTurn_ = (replyTurn_ + 1) % (kFloodKinds - static_cast<int>(FloodKind::BrokenEnd));
    } else {
        chosen = static_cast<FloodKind>(junkTurn_);
        junkTurn_ = (junkTurn_ + 1) % static_cast<int>(FloodKind::BrokenEnd);
    }
    // This is a reference, so the NewMac patches stay in the template until the next NewMac
    // overwrites them.
    Bytes& f = templates_[static_cast<int>(chosen)];
    if (chosen == FloodKind::NewMac) {
        const uint64_t n = ++newMacs_;
        // The low 32 bits of the counter form the address, so n 0x01020304 gives
        // 02:f1:01:02:03:04.
        const uint8_t mac[6] = {kFloodNewMac[0],
                                kFloodNewMac[1],
                                static_cast<uint8_t>(n >> 24),
                                static_cast<uint8_t>(n >> 16),
                                static_cast<uint8_t>(n >> 8),
                                static_cast<uint8_t>(n)};
        memcpy(&f[6], mac, sizeof mac);
        // Every other one is a replacement without identity, which a host
        // tells apart by its hardware address alone.
        const bool noId = n % 2 == 1;
        // For example, n 2 gets identifier 0x0F100002. The mask wraps the counter at 2^20, so n
        // 0x100004 gets 0x0F100004 as well.
        const uint32_t id = noId ? 0 : kFloodNewId + static_cast<uint32_t>(n & 0xFFFFF);
        const uint32_t flags = noId ? kFlagNoId : 0;
        Bytes head;
        // This header is written with the template's own addresses, command and status, differing
        // only in id and flags. Copying its 8-byte span at kLinkHeader + 8 moves the new identity
        // into the template and leaves the name option untouched.
        WriteHeaders(head, kBroadcast, Mac{}, 0, 0, id, flags);
        memcpy(&f[kLinkHeader + 8], &head[kLinkHeader + 8], 8);
    }
    out.assign(f.begin(), f.end());
    return chosen;
}

}  // namespace vsim
