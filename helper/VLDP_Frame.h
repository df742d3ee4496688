// SPDX-License-Identifier: MIT
// The VLDP frame: link header, message header, option codes, the requests the
// helper sends and the checks a received frame must pass. Everything that
// knows where a byte of a frame lies is here; the scan, the reply parser and
// the command path all build and check frames through these functions.
#pragma once

#include <cstddef>

#include "ByteReader.h"
#include "KIVUtils.h"

enum : u16 {
    VLDP_ETHERTYPE = 0x88B7,
    VLDP_PROTOCOL_ID = 0x0001,
    VLDP_STATUS_PASSWORD_OK = 0x0301,
};

// Request codes (Command). Every request but the probe goes out under the
// command block's own code, the log-in as the password check it is on the
// wire; a reply carries 0.
enum : u16 {
    VLDP_CMD_SET_IP = 1,
    VLDP_CMD_CLONING = 2,
    VLDP_CMD_PASSWORD_CHECK = 3,
    VLDP_CMD_BEACON = 4,
    VLDP_CMD_SET_NAME = 5,
    VLDP_CMD_DISCOVER = 0x8000,
};
static_assert(u16(VLDP_CMD_SET_IP) == u16(KIV_CMD_SET_IP), "set IP goes out under the block's code");
static_assert(u16(VLDP_CMD_CLONING) == u16(KIV_CMD_CLONING), "the cloning choice goes out under the block's code");
static_assert(u16(VLDP_CMD_PASSWORD_CHECK) == u16(KIV_CMD_LOGIN), "a log-in goes out as the password check");
static_assert(u16(VLDP_CMD_BEACON) == u16(KIV_CMD_BEACON), "the beacon goes out under the block's code");
static_assert(u16(VLDP_CMD_SET_NAME) == u16(KIV_CMD_SET_NAME), "set name goes out under the block's code");

enum : u8 {
    VLDP_OPT_END = 0,
    VLDP_OPT_CURRENT_IP = 1,
    VLDP_OPT_CONFIGURED_IP = 2,
    VLDP_OPT_NAME = 3,
    VLDP_OPT_VALUE_4 = 4,
    VLDP_OPT_PRODUCT = 5,
    VLDP_OPT_FIRMWARE = 6,
    VLDP_OPT_PASSWORD = 7,
    VLDP_OPT_ALARM = 8,
    VLDP_OPT_URL = 16,
};

enum : size_t {
    VLDP_LINK_HEADER_SIZE = 19,
    VLDP_MESSAGE_HEADER_SIZE = 16,
    VLDP_MIN_FRAME_SIZE = VLDP_LINK_HEADER_SIZE + VLDP_MESSAGE_HEADER_SIZE,
    VLDP_BUFFER_SIZE = 1000,  // receive buffer, and the largest request
    VLDP_TEXT_MAX = 63,       // characters kept of a text from the wire
    VLDP_DIGEST_SIZE = 16,
};

extern const u8 VLDP_OUI[3];
extern const u8 VLDP_MAGIC[4];
extern const u8 VLDP_BROADCAST[6];

#pragma pack(push, 1)
// The message after the link header. Numbers are kept as their wire bytes
// (big-endian), so the record can be filled and sent as it stands.
struct VLDP_PACKET {
    u8 Magic[4];
    u8 Command[2];
    u8 Parameter[2];
    u8 SystemID[4];
    u8 Flags[4];
    u8 Options[VLDP_BUFFER_SIZE - VLDP_MESSAGE_HEADER_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(VLDP_PACKET) == VLDP_BUFFER_SIZE, "VLDP_PACKET size");
static_assert(offsetof(VLDP_PACKET, Command) == 4, "Command");
static_assert(offsetof(VLDP_PACKET, Parameter) == 6, "Parameter");
static_assert(offsetof(VLDP_PACKET, SystemID) == 8, "SystemID");
static_assert(offsetof(VLDP_PACKET, Flags) == 12, "Flags");
static_assert(offsetof(VLDP_PACKET, Options) == VLDP_MESSAGE_HEADER_SIZE, "Options");

// Where each field lies from the first byte of a frame: the link header, then
// the message. The frame code writes and checks the header by these, and the
// kernel's reply filter loads the same bytes.
enum : size_t {
    VLDP_DESTINATION_OFFSET = 0,
    VLDP_SOURCE_OFFSET = 6,
    VLDP_ETHERTYPE_OFFSET = 12,
    VLDP_OUI_OFFSET = 14,
    VLDP_PROTOCOL_OFFSET = 17,
    VLDP_MAGIC_OFFSET = 19,
    VLDP_COMMAND_OFFSET = 23,
};
// The link header's fields follow one another without a gap and fill it:
// VLDP_CheckFrame reads them in one pass.
static_assert(VLDP_SOURCE_OFFSET == VLDP_DESTINATION_OFFSET + 6, "the source follows the destination");
static_assert(VLDP_ETHERTYPE_OFFSET == VLDP_SOURCE_OFFSET + 6, "the EtherType follows the source");
static_assert(VLDP_OUI_OFFSET == VLDP_ETHERTYPE_OFFSET + 2, "the OUI follows the EtherType");
static_assert(VLDP_PROTOCOL_OFFSET == VLDP_OUI_OFFSET + sizeof(VLDP_OUI), "the protocol identifier follows the OUI");
static_assert(VLDP_PROTOCOL_OFFSET + 2 == VLDP_LINK_HEADER_SIZE, "the protocol identifier ends the link header");
static_assert(VLDP_MAGIC_OFFSET == VLDP_LINK_HEADER_SIZE + offsetof(VLDP_PACKET, Magic), "Magic in the frame");
static_assert(VLDP_COMMAND_OFFSET == VLDP_LINK_HEADER_SIZE + offsetof(VLDP_PACKET, Command), "Command in the frame");

// The fixed part of a received message, numbers in host order.
struct VLDP_MESSAGE {
    u16 Command;
    u16 Parameter;
    u32 SystemID;
    u32 Flags;
};

// A received frame that passed the checks.
struct VLDP_REPLY {
    u8 Source[6];
    VLDP_MESSAGE Message;
};

// Reads the 16-byte message header and accepts it when Magic is right and
// Command is 0 (a reply). False leaves *message unspecified.
bool VLDP_ReadReplyHeader(ByteReader& reader, VLDP_MESSAGE* message);

// Checks a received frame of `length` bytes: at least 35 bytes, EtherType,
// OUI and protocol identifier, the source address when `source` is given
// (a command exchange; null for the scan), Magic, and Command 0.
bool VLDP_CheckFrame(const u8* frame, size_t length, const u8* source, VLDP_REPLY* reply);

// Writes the link header and the packet into `frame` (room for `capacity`
// bytes). Returns the frame length, or 0 when it does not fit.
size_t VLDP_BuildFrame(u8* frame, size_t capacity, const u8 destination[6], const u8 source[6],
                       const VLDP_PACKET* packet, size_t length);

// Requests. Each clears what it writes and returns the packet length that
// goes to the transport. `digest` is 16 bytes, or null when none is attached.
size_t VLDP_BuildProbe(VLDP_PACKET* packet);
size_t VLDP_BuildSetIP(VLDP_PACKET* packet, const KIV_IP_SETTINGS* settings, const u8* digest);
size_t VLDP_BuildCloning(VLDP_PACKET* packet, u16 choice);
size_t VLDP_BuildPasswordCheck(VLDP_PACKET* packet, const u8* digest);
size_t VLDP_BuildBeacon(VLDP_PACKET* packet);
// `name` holds `nameLength` (at most 63) characters, no terminator needed.
size_t VLDP_BuildSetName(VLDP_PACKET* packet, const char* name, size_t nameLength, const u8* digest);

// Puts a host-order identifier into a received message's SystemID field.
void VLDP_StoreSystemID(u8* message, u32 systemId);
