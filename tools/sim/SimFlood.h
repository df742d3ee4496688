// SPDX-License-Identifier: MIT
// Junk for load tests: a never-ending sequence of frames of the VLDP
// EtherType that a host must pass over, with now and then a well-formed reply
// that it must take, as a crowded or misbehaving segment would carry them.
#pragma once

#include <cstdint>

#include "SimWire.h"

namespace vsim {

// What one flood frame is. The first group fails the reply check; the
// second passes it, so a host keeps a record of each such frame.
enum class FloodKind {
    Oui,       // another vendor's protocol on the shared EtherType, full size
    Protocol,  // our OUI, another protocol identifier
    Magic,     // a reply with a wrong magic number
    Request,   // a set-IP request addressed to another controller
    Probe,     // a reply turned into another host's discovery probe
    Runt,      // a reply cut one byte short of its message header
    Stub,      // the link header alone, cut after the OUI
    Full,      // a 1514-byte reply with a wrong magic number
    // Taken as replies:
    BrokenEnd,      // a reply whose option list has no end byte
    BrokenOverrun,  // a reply whose last option runs past the frame
    NewMac,         // a reply from a hardware address never used before
};
constexpr int kFloodKinds = static_cast<int>(FloodKind::NewMac) + 1;

inline bool FloodKindIsReply(FloodKind kind) { return kind >= FloodKind::BrokenEnd; }
const char* FloodKindName(FloodKind kind);

// Source addresses and identifiers by which the frames of a flood are told
// apart from real controllers: junk comes from 02:ba:d0:KK:00:00 with
// identifier 0x0BAD00KK (KK the kind's number); broken replies from
// 02:f2:00:00:00:KK with identifier 0x0F2000KK; new addresses are
// 02:f1:NN:NN:NN:NN, every other one without identity (identifier 0 and the
// no-identity flag), the others with identifier 0x0F100000 + (NN & 0xFFFFF).
constexpr uint8_t kFloodJunkMac[3] = {0x02, 0xba, 0xd0};
constexpr uint8_t kFloodBrokenMac[2] = {0x02, 0xf2};
constexpr uint8_t kFloodNewMac[2] = {0x02, 0xf1};
constexpr uint32_t kFloodJunkId = 0x0BAD0000u;
constexpr uint32_t kFloodBrokenId = 0x0F200000u;
constexpr uint32_t kFloodNewId = 0x0F100000u;
// The name option of every flood reply that carries one.
constexpr char kFloodName[] = "FLOOD";

class FloodSource {
public:
    // `repliesEvery`: one frame in that many is a reply (the three reply
    // kinds in turn); 0 sends junk only.
    explicit FloodSource(uint32_t repliesEvery);
    // Writes the next frame into `out` and tells its kind.
    FloodKind Next(Bytes& out);
    uint64_t newMacs() const { return newMacs_; }

private:
    Bytes templates_[kFloodKinds];
    uint32_t repliesEvery_;
    uint64_t sent_ = 0;
    int junkTurn_ = 0;
    int replyTurn_ = 0;
    uint64_t newMacs_ = 0;
};

}  // namespace vsim
