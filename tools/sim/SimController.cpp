// SPDX-License-Identifier: MIT
#include "SimController.h"

#include <nettle/md5.h>

namespace vsim {

namespace {

uint32_t AddressValue(const uint8_t a[4]) {
    return static_cast<uint32_t>(a[0]) << 24 | static_cast<uint32_t>(a[1]) << 16 | static_cast<uint32_t>(a[2]) << 8 |
           a[3];
}

std::string IpBlockText(const IpBlock& b) {
    return "dhcp=" + std::to_string(b[20]) + " ip=" + Ipv4Text(&b[0]) + " mask=" + Ipv4Text(&b[4]) +
           " gw=" + Ipv4Text(&b[8]) + " dns=" + Ipv4Text(&b[12]) + "," + Ipv4Text(&b[16]);
}

}  // namespace

std::optional<IpBlock> DhcpPool::Lease() {
    const uint32_t first32 = AddressValue(first);
    const uint32_t last32 = AddressValue(last);
    if (last32 < first32 || handedOut > last32 - first32) return std::nullopt;
    const uint32_t address = first32 + handedOut++;
    IpBlock b{};
    // Writes the address back most significant byte first, the reverse of AddressValue. For
    // example, 0x0A00000B becomes 10, 0, 0, 11.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    memcpy(&b[4], mask, 4);
    memcpy(&b[8], gateway, 4);
    memcpy(&b[12], dns1, 4);
    memcpy(&b[16], dns2, 4);
    // Byte 20 marks the block as DHCP-obtained, as IpBlockText and ApplyIp read it.
    b[20] = 1;
    return b;
}

Digest PasswordDigest(uint32_t systemId, const std::string& password) {
    // The identifier goes in least significant byte first, then the password.
    const uint8_t id[4] = {static_cast<uint8_t>(systemId), static_cast<uint8_t>(systemId >> 8),
                           static_cast<uint8_t>(systemId >> 16), static_cast<uint8_t>(systemId >> 24)};
    // The MD5 runs over the 4 identifier bytes and then the raw password bytes. For identifier
    // 0x01020304 it hashes 04 03 02 01 first. An empty password hashes the identifier alone.
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, sizeof id, id);
    md5_update(&ctx, password.size(), reinterpret_cast<const uint8_t*>(password.data()));
    Digest d;
    md5_digest(&ctx, d.size(), d.data());
    return d;
}

Digest Controller::ExpectedDigest() const { return PasswordDigest(systemId, password); }

Bytes Controller::ProbeReply(const Mac& dst) const {
    Bytes out;
    // A replacement without identity reports none.
    WriteHeaders(out, dst, mac, 0, 0, (flags & kFlagNoId) ? 0 : systemId, flags);
    Writer w(out);
    if (current) w.option(kOptCurrentIp, current->data(), current->size());
    if (configured) w.option(kOptConfiguredIp, configured->data(), configured->size());
    if (name) w.option(kOptName, name->data(), name->size());
    // A numeric option is its type, a length byte of 4 and the value big-endian.
    const auto number = [&w](uint8_t type, uint32_t value) {
        w.u8(type);
        w.u8(4);
        w.be32(value);
    };
    if (value4) number(kOptValue4, *value4);
    if (product) w.option(kOptProduct, product->data(), product->size());
    if (firmware) w.option(kOptFirmware, firmware->data(), firmware->size());
    if (alarm) number(kOptAlarm, *alarm);
    if (url) w.option(kOptUrl, url->data(), url->size());
    // Every variant except End leaves the option list ill-formed or padded with unexpected
    // entries, so a host's parser meets each case.
    switch (tail) {
    case Tail::End: w.u8(kOptEnd); break;
    case Tail::Missing: break;
    case Tail::Overrun: {
        // A name entry that claims 200 bytes of which only 10 follow.
        static const uint8_t ten[10] = {'T', 'R', 'U', 'N', 'C', 'A', 'T', 'E', 'D', '!'};
        w.u8(kOptName);
        w.u8(200);
        w.bytes(ten, sizeof ten);
        break;
    }
    // The list holds an unknown type, a second URL entry, a zero-filled volume entry, an entry of
    // the type after volume and then the end byte. The sizeof text - 1 length drops the
    // terminating NUL.
    case Tail::Extras: {
        static const uint8_t unknown[3] = {1, 2, 3};
        static const uint8_t volume[23] = {};
        static const char text[] = "http://unused";
        w.option(0x7F, unknown, sizeof unknown);
        w.option(kOptUrl, text, sizeof text - 1);
        w.option(kOptVolume, volume, sizeof volume);
        w.option(kOptVolume + 1, text, sizeof text - 1);
        w.u8(kOptEnd);
        break;
    }
    }
    // Padding only lengthens the frame; a padTo below the built size changes nothing.
    if (out.size() < padTo) out.resize(padTo, 0);
    return out;
}

Bytes Controller::Reply(const Mac& dst, uint16_t status) const {
    Bytes out;
    WriteHeaders(out, dst, mac, 0, status, (flags & kFlagNoId) ? 0 : systemId, flags);
    // The option list is empty: the end byte follows the headers at once.
    out.push_back(kOptEnd);
    return out;
}

Bytes Controller::JunkFrame(Junk kind, const Mac& dst, size_t index) const {
    Bytes f;
    // An identity of its own, so that a junk frame taken for a reply shows up
    // as a system nobody configured.
    WriteHeaders(f, dst, mac, 0, 0, 0x0BAD0000u + static_cast<uint32_t>(index), 0);
    // A name entry of length 4 with the end byte, so the frame is well-formed before SpoilReply
    // damages it.
    const uint8_t junkName[] = {kOptName, 4, 'J', 'U', 'N', 'K', kOptEnd};
    f.insert(f.end(), junkName, junkName + sizeof junkName);
    SpoilReply(f, kind);
    return f;
}

// Every case except Short writes at a fixed offset into the headers that WriteHeaders lays out, so
// the frame must already be at least 24 bytes long. Short cuts the frame to one byte under
// kMinFrame.
void SpoilReply(Bytes& f, Junk kind) {
    switch (kind) {
    case Junk::Short: f.resize(kMinFrame - 1); break;
    case Junk::Oui: f[16] = 0x03; break;
    case Junk::Protocol: f[18] = 0x02; break;
    case Junk::Magic: f[22] = 0x02; break;
    case Junk::Command: f[23] = 0x80; break;  // reads as another host's probe
    }
}

bool Controller::Authorised(const Request& req, const LogFn& log) const {
    // A digest that is sent is always checked, even without the security flag. A missing digest is
    // refused only when kFlagSecurity is set.
    if (req.digest) {
        if (*req.digest == ExpectedDigest()) return true;
        log("REFUSED mac=" + MacText(mac.data()) + " cmd=" + std::to_string(req.command) + " reason=wrong-digest");
        return false;
    }
    if (flags & kFlagSecurity) {
        log("REFUSED mac=" + MacText(mac.data()) + " cmd=" + std::to_string(req.command) + " reason=no-digest");
        return false;
    }
    return true;
}

void Controller::ApplyIp(const IpBlock& wanted, const LogFn& log) {
    configured = wanted;
    // A zero byte 20 means static settings, which take effect exactly as sent.
    if (wanted[20] == 0) {
        current = wanted;
        log("SETIP mac=" + MacText(mac.data()) + " " + IpBlockText(wanted));
        return;
    }
    (*configured)[20] = 1;
    // A controller keeps its first lease: repeated DHCP requests reuse it and draw nothing more
    // from the shared pool. With no pool, or an exhausted one, the current settings become an
    // all-zero block marked DHCP.
    if (!lease && pool) lease = pool->Lease();
    IpBlock none{};
    none[20] = 1;
    current = lease ? *lease : none;
    log("SETIP mac=" + MacText(mac.data()) + " " + IpBlockText(*current));
}

void Controller::Handle(const Request& req, std::vector<Outgoing>& out, const LogFn& log) {
    const std::string who = "mac=" + MacText(mac.data());
    if (req.command == kCmdDiscover) {
        // Probes.
        if (silence == Silence::All || silence == Silence::Probes) return;
        // Junk frames go out first, in configured order, then the real reply. All of them carry
        // the same delay.
        for (size_t i = 0; i < junk.size(); ++i) out.push_back({JunkFrame(junk[i], req.src, i), lateMs});
        out.push_back({ProbeReply(req.src), lateMs});
        return;
    }
    // A silent controller is out of reach: it neither acts nor answers.
    if (silence == Silence::All || silence == Silence::Commands) return;
    uint16_t status = kStatusDone;
    switch (req.command) {
    case kCmdSetIp:
        if (!Authorised(req, log)) {
            status = kStatusRefused;
        } else if (req.badOptions || !req.ip) {
            log("REFUSED " + who + " cmd=1 reason=malformed");
            status = kStatusRefused;
        } else {
            ApplyIp(*req.ip, log);
        }
        break;
    case kCmdCloning:
        // Clearing no-identity makes later replies carry systemId.
        flags &= ~kFlagNoId;
        log("CLONE " + who + " choice=" + std::to_string(req.parameter));
        break;
    case kCmdPassword: {
        const bool ok = req.digest && *req.digest == ExpectedDigest();
        // A wrong or missing password gives status 0 rather than kStatusRefused, and it logs no
        // REFUSED line.
        status = ok ? kStatusPasswordOk : 0;
        log("PASSWORD " + who + " ok=" + (ok ? "1" : "0"));
        break;
    }
    case kCmdBeacon: log("BEACON " + who); break;
    case kCmdSetName:
        if (!Authorised(req, log)) {
            status = kStatusRefused;
        } else if (req.badOptions || !req.name) {
            log("REFUSED " + who + " cmd=5 reason=malformed");
            status = kStatusRefused;
        } else {
            // Kept as it came, in Latin-1: later replies send these very bytes.
            name = *req.name;
            log("NAME " + who + " name=\"" + LogText(*name) + "\"");
        }
        break;
    // An unknown command is logged, but no reply is sent.
    default: log("UNKNOWN " + who + " cmd=" + std::to_string(req.command)); return;
    }
    // The command delay overrides the general one only when it is 0 or more. With lateMs 50,
    // lateCommandMs -1 gives 50 and lateCommandMs 0 gives 0.
    out.push_back({Reply(req.src, status), lateCommandMs >= 0 ? lateCommandMs : lateMs});
}

}  // namespace vsim
