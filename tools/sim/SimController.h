// SPDX-License-Identifier: MIT
// One emulated controller: what it reports, how it answers each request,
// and the test knobs that make it misbehave on purpose.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimRequest.h"

namespace vsim {

using LogFn = std::function<void(const std::string&)>;

// Addresses handed out to controllers that ask for DHCP, one per controller.
struct DhcpPool {
    uint8_t first[4] = {};
    uint8_t last[4] = {};
    uint8_t mask[4] = {};
    uint8_t gateway[4] = {};
    uint8_t dns1[4] = {};
    uint8_t dns2[4] = {};
    uint32_t handedOut = 0;
    // The next free address as a DHCP settings block; none once the range is used up.
    std::optional<IpBlock> Lease();
};

enum class Silence { None, All, Probes, Commands };
enum class Tail { End, Missing, Overrun, Extras };
enum class Junk { Short, Oui, Protocol, Magic, Command };

struct Outgoing {
    Bytes frame;
    int delayMs = 0;
};

struct Controller {
    Mac mac{};
    uint32_t systemId = 0;
    uint32_t flags = 0;  // reply flags: dual, second controller, no identity, security, others
    std::optional<IpBlock> current;
    std::optional<IpBlock> configured;
    // Texts as they go on the wire, in Latin-1.
    std::optional<std::string> name;
    std::optional<std::string> product;
    std::optional<std::string> url;
    std::optional<std::array<uint8_t, 6>> firmware;
    std::optional<uint32_t> value4;
    std::optional<uint32_t> alarm;
    std::string password;
    std::shared_ptr<DhcpPool> pool;
    std::optional<IpBlock> lease;

    Silence silence = Silence::None;
    int lateMs = 0;          // every answer leaves this late
    int lateCommandMs = -1;  // answers to commands only; -1: as lateMs
    Tail tail = Tail::End;
    std::vector<Junk> junk;
    size_t padTo = 0;

    // The reply to a discovery probe, with every configured option.
    Bytes ProbeReply(const Mac& dst) const;
    // Answers a probe or a request addressed to this controller.
    void Handle(const Request& req, std::vector<Outgoing>& out, const LogFn& log);
    Digest ExpectedDigest() const;

private:
    Bytes Reply(const Mac& dst, uint16_t status) const;
    Bytes JunkFrame(Junk kind, const Mac& dst, size_t index) const;
    bool Authorised(const Request& req, const LogFn& log) const;
    void ApplyIp(const IpBlock& wanted, const LogFn& log);
};

Digest PasswordDigest(uint32_t systemId, const std::string& password);

// Spoils a well-formed reply the way `kind` says.
void SpoilReply(Bytes& frame, Junk kind);

}  // namespace vsim
