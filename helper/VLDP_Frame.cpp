// SPDX-License-Identifier: MIT
#include "VLDP_Frame.h"

#include <cstring>

const u8 VLDP_OUI[3] = {0x00, 0x04, 0x02};
const u8 VLDP_MAGIC[4] = {0x15, 0xAB, 0x03, 0x01};
const u8 VLDP_BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {

// Big-endian: e.g. 0x88B7 is written as 0x88 then 0xB7.
void PutBE16(u8* at, u16 value) {
    at[0] = u8(value >> 8);
    at[1] = u8(value);
}

void PutBE32(u8* at, u32 value) {
    at[0] = u8(value >> 24);
    at[1] = u8(value >> 16);
    at[2] = u8(value >> 8);
    at[3] = u8(value);
}

// Appends options after the message header of a request being built.
class OptionWriter {
public:
    explicit OptionWriter(VLDP_PACKET* packet) : packet_(packet) {}

    // Each option is a type byte, a length byte, then the value; e.g. a 16-byte digest takes 18
    // bytes.
    void option(u8 type, const void* value, u8 length) {
        u8* at = packet_->Options + used_;
        at[0] = type;
        at[1] = length;
        memcpy(at + 2, value, length);
        used_ += 2 + size_t(length);
    }
    // A zero type byte ends the option list (VLDP_OPT_END).
    void zero() { packet_->Options[used_++] = 0; }

    // The message length is the 16-byte header plus the option bytes; e.g. a header with only the
    // end byte makes 17.
    size_t length() const { return VLDP_MESSAGE_HEADER_SIZE + used_; }

private:
    VLDP_PACKET* packet_;
    size_t used_ = 0;
};

// Magic, Command and Parameter; SystemID, Flags and the options are cleared.
void StartRequest(VLDP_PACKET* packet, u16 command, u16 parameter) {
    // The whole 1000-byte packet is cleared, so no byte of an earlier request remains beyond the
    // new length.
    memset(packet, 0, sizeof(*packet));
    memcpy(packet->Magic, VLDP_MAGIC, sizeof(VLDP_MAGIC));
    PutBE16(packet->Command, command);
    PutBE16(packet->Parameter, parameter);
}

void PutDigest(OptionWriter& options, const u8* digest) {
    // With a null digest no password option is written, making the request 18 bytes shorter.
    if (digest != nullptr) options.option(VLDP_OPT_PASSWORD, digest, VLDP_DIGEST_SIZE);
}

}  // namespace

bool VLDP_ReadReplyHeader(ByteReader& reader, VLDP_MESSAGE* message) {
    u8 magic[4];
    if (!reader.bytes(magic, sizeof(magic)) || memcmp(magic, VLDP_MAGIC, sizeof(magic)) != 0) return false;
    // Fields are read in wire order and come out in host order; any short read fails, so a
    // truncated header is refused before Command is looked at.
    if (!reader.be16(&message->Command) || !reader.be16(&message->Parameter) || !reader.be32(&message->SystemID) ||
        !reader.be32(&message->Flags))
        return false;
    // Only Command 0 marks a reply; a frame carrying a request code, such as the probe's, is
    // refused.
    return message->Command == 0;
}

bool VLDP_CheckFrame(const u8* frame, size_t length, const u8* source, VLDP_REPLY* reply) {
    // 35 bytes: the 19-byte link header plus the 16-byte message header, the least a reply without
    // options can be.
    if (length < VLDP_MIN_FRAME_SIZE) return false;
    ByteReader reader(frame, length);
    u16 etherType = 0, protocol = 0;
    u8 oui[3];
    // The destination is skipped; after these reads the reader stands at the message header, where
    // VLDP_ReadReplyHeader goes on.
    if (!reader.skip(VLDP_SOURCE_OFFSET) || !reader.bytes(reply->Source, 6) || !reader.be16(&etherType) ||
        !reader.bytes(oui, sizeof(oui)) || !reader.be16(&protocol))
        return false;
    if (etherType != VLDP_ETHERTYPE || memcmp(oui, VLDP_OUI, sizeof(oui)) != 0 || protocol != VLDP_PROTOCOL_ID)
        return false;
    // reply->Source is filled even when the frame is then refused.
    if (source != nullptr && memcmp(reply->Source, source, 6) != 0) return false;
    return VLDP_ReadReplyHeader(reader, &reply->Message);
}

size_t VLDP_BuildFrame(u8* frame, size_t capacity, const u8 destination[6], const u8 source[6],
                       const VLDP_PACKET* packet, size_t length) {
    // A length beyond VLDP_PACKET would read past the packet; 0 tells the caller nothing was
    // built. E.g. a 17-byte beacon needs a capacity of at least 36.
    if (length > sizeof(VLDP_PACKET) || capacity < VLDP_LINK_HEADER_SIZE + length) return 0;
    memcpy(frame + VLDP_DESTINATION_OFFSET, destination, 6);
    memcpy(frame + VLDP_SOURCE_OFFSET, source, 6);
    PutBE16(frame + VLDP_ETHERTYPE_OFFSET, VLDP_ETHERTYPE);
    memcpy(frame + VLDP_OUI_OFFSET, VLDP_OUI, sizeof(VLDP_OUI));
    PutBE16(frame + VLDP_PROTOCOL_OFFSET, VLDP_PROTOCOL_ID);
    memcpy(frame + VLDP_LINK_HEADER_SIZE, packet, length);
    return VLDP_LINK_HEADER_SIZE + length;
}

size_t VLDP_BuildProbe(VLDP_PACKET* packet) {
    // The probe carries no options and not even the end byte.
    StartRequest(packet, VLDP_CMD_DISCOVER, 0);
    // Just the 16-byte header.
    return VLDP_MESSAGE_HEADER_SIZE;
}

size_t VLDP_BuildSetIP(VLDP_PACKET* packet, const KIV_IP_SETTINGS* settings, const u8* digest) {
    StartRequest(packet, VLDP_CMD_SET_IP, 0);
    u8 block[sizeof(KIV_IP_SETTINGS)];
    memcpy(block, settings, sizeof(block));
    // Byte 20 of the block is the DHCP flag, as ReadSettings reads it back, and it is sent as 0 or
    // 1 only.
    block[20] = settings->UseDHCP != 0 ? 1 : 0;
    OptionWriter options(packet);
    options.option(VLDP_OPT_CONFIGURED_IP, block, sizeof(block));
    PutDigest(options, digest);
    options.zero();
    return options.length();
}

size_t VLDP_BuildCloning(VLDP_PACKET* packet, u16 choice) {
    // The choice rides in Parameter; the message is the header plus the end byte, 17 bytes.
    StartRequest(packet, VLDP_CMD_CLONING, choice);
    OptionWriter options(packet);
    options.zero();
    return options.length();
}

size_t VLDP_BuildPasswordCheck(VLDP_PACKET* packet, const u8* digest) {
    StartRequest(packet, VLDP_CMD_PASSWORD_CHECK, 0);
    OptionWriter options(packet);
    // 16 header bytes, 18 for the digest option, then 2 zeros: 36.
    options.option(VLDP_OPT_PASSWORD, digest, VLDP_DIGEST_SIZE);
    // The controllers expect one zero byte more than the end byte: 36, not 35.
    options.zero();
    options.zero();
    return options.length();
}

size_t VLDP_BuildBeacon(VLDP_PACKET* packet) {
    StartRequest(packet, VLDP_CMD_BEACON, 0);
    OptionWriter options(packet);
    options.zero();
    return options.length();
}

size_t VLDP_BuildSetName(VLDP_PACKET* packet, const char* name, size_t nameLength, const u8* digest) {
    if (nameLength > VLDP_TEXT_MAX) nameLength = VLDP_TEXT_MAX;
    StartRequest(packet, VLDP_CMD_SET_NAME, 0);
    // The zero-filled buffer gives the value a terminating zero: nameLength + 1 bytes, so "Lab"
    // goes out as 4.
    char text[VLDP_TEXT_MAX + 1] = {};
    memcpy(text, name, nameLength);
    OptionWriter options(packet);
    options.option(VLDP_OPT_NAME, text, u8(nameLength + 1));
    PutDigest(options, digest);
    options.zero();
    return options.length();
}

// `message` must point at the message header, not the frame: SystemID lies at its offset 8,
// written big-endian.
void VLDP_StoreSystemID(u8* message, u32 systemId) { PutBE32(message + offsetof(VLDP_PACKET, SystemID), systemId); }
