// SPDX-License-Identifier: MIT
// Records, codes and operations shared by Pellion and KIVHelper.
//
// The records below cross the control channel as raw bytes, so their layout
// (offsets, reserved bytes, little-endian numbers) is a wire format: every
// size and offset is pinned with a static_assert.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef int32_t i32;

// ---------------------------------------------------------------- flags --

// Status flag word (KIV_SYSTEM_INFORMATION::Flags).
enum : u32 {
    KIV_STATUS_NOT_DETECTED = 0x001,
    KIV_STATUS_DUPLICATE_ID = 0x002,
    KIV_STATUS_ALARM = 0x004,
    KIV_STATUS_IP_MISMATCH = 0x008,
    KIV_STATUS_DNS_MISMATCH = 0x010,
    KIV_STATUS_PARTNER_MISSING = 0x020,
    KIV_STATUS_SECURITY = 0x040,
    KIV_STATUS_SILENCED = 0x080,
    KIV_STATUS_REPLACEMENT = 0x100,
    KIV_STATUS_VOLUME_NOT_MOUNTED = 0x200,
    KIV_STATUS_IP_NOT_SET = 0x400,
};

// Discovery sources (SourceFlags of a system, ControllerFlags of a controller).
enum : u32 {
    KIV_SOURCE_VLDP = 0x04,
    KIV_SOURCE_OTHER = 0x08,
    KIV_SOURCE_UNSLOTTED = 0x20,
    KIV_SOURCE_SEEN_MASK = 0x2C,  // any of the three: the controller was seen
};

// StateFlags.
enum : u32 { KIV_STATE_UNSLOTTED_ONLY = 0x20 };

// Reply flags of a VLDP reply, decoded to host order (HeaderFlags).
enum : u32 {
    VLDP_FLAG_NO_ID = 0x02,
    VLDP_FLAG_CONTROLLER_1 = 0x04,
    VLDP_FLAG_SECURITY = 0x10,
    VLDP_FLAG_DUAL = 0x20,
};

// A replacement controller without identity gets KIV_TEMPORARY_ID_BASE + n.
enum : u32 { KIV_TEMPORARY_ID_BASE = 0xFFF00000u };

// Command codes of KIV_COMMAND_BLOCK::Command.
enum : u16 {
    KIV_CMD_SET_IP = 1,
    KIV_CMD_CLONING = 2,
    KIV_CMD_LOGIN = 3,
    KIV_CMD_BEACON = 4,
    KIV_CMD_SET_NAME = 5,
};

// Result codes of KIV_COMMAND_BLOCK::Result.
enum : i32 {
    KIV_RESULT_NOT_SENT = -1,
    KIV_RESULT_OK = 0,
    KIV_RESULT_UNSUPPORTED = 1,
    KIV_RESULT_PASSWORD = 2,
    KIV_RESULT_NO_MEMORY = 3,
};

// Evaluation options of KIV_GetSystemStatus.
enum : u32 {
    KIV_EVAL_IGNORE_NETWORK = 0x1,
    KIV_EVAL_IGNORE_DNS = 0x2,
    KIV_EVAL_IGNORE_VOLUME = 0x4,
};

// Sort key of KIV_CompareQuilexSystems.
enum : u32 {
    KIV_SORT_STATUS = 0,
    KIV_SORT_NAME = 1,
    KIV_SORT_ID = 2,
    KIV_SORT_FIRMWARE = 3,
    KIV_SORT_ADDRESS = 4,
    KIV_SORT_SINGLE_KEY = 0x40000000u,
    KIV_SORT_DESCENDING = 0x80000000u,
};

// Longest texts (without terminator) the text functions write.
enum {
    KIV_STATUS_TEXT_MAX = 77,
    KIV_RAID_TEXT_MAX = 17,
    KIV_IP_STRING_MAX = 32,
    KIV_SYSTEM_NAME_MAX = 86,
};

// -------------------------------------------------------------- records --

#pragma pack(push, 1)

struct KIV_IP_SETTINGS {
    u8 IPAddress[4];
    u8 SubnetMask[4];
    u8 Gateway[4];
    u8 PrimaryDNS[4];
    u8 SecondaryDNS[4];
    u8 UseDHCP;
};

struct KIV_ADAPTER_INFORMATION {
    char Name[256];
    u8 MACAddress[6];
    KIV_IP_SETTINGS IPSettings;
};

struct KIV_CONTROLLER_INFORMATION {
    u8 MACAddress[6];
    u8 Reserved1[2];
    u32 SystemID;
    u32 HeaderFlags;
    u32 Value4;
    u32 AlarmState;
    u32 ControllerFlags;
    char ControllerName[64];
    char ProductName[64];
    char Firmware[16];
    KIV_IP_SETTINGS CurrentIP;
    KIV_IP_SETTINGS ConfiguredIP;
    KIV_ADAPTER_INFORMATION Adapter;
    u8 Reserved2[3];
};

struct KIV_SYSTEM_INFORMATION {
    u32 SystemID;
    char SystemName[64];
    char ProductName[64];
    char Firmware[16];
    u8 PasswordValid;
    u8 PasswordDigest[16];
    char URL[67];
    u32 Flags;
    u32 SourceFlags;
    u32 StateFlags;
    u32 PeakCount;
    u32 CurrentCount;
    char TextList[256];
    KIV_CONTROLLER_INFORMATION Controller[2];
};

struct KIV_VOLUME_INFORMATION {
    char Text1[64];
    u16 Param0;
    u8 Reserved1[6];
    u32 Param10;
    u8 Reserved2[8];
    char Text2[64];
    u8 Param15;
    u8 Param16;
    u16 Param17;
    u16 Param19;
    u16 VolumeFlags;
};

struct KIV_COMMAND_BLOCK {
    KIV_SYSTEM_INFORMATION System;
    u16 Command;
    u16 Parameter;
    i32 Result;
};

// Header of every control-channel message, in the machine's own byte order.
struct KIV_MESSAGE_HEADER {
    u32 Cookie;
    u16 Code;
    u16 Length;
};

#pragma pack(pop)

static_assert(sizeof(KIV_IP_SETTINGS) == 21, "KIV_IP_SETTINGS size");
static_assert(offsetof(KIV_IP_SETTINGS, IPAddress) == 0, "IPAddress");
static_assert(offsetof(KIV_IP_SETTINGS, SubnetMask) == 4, "SubnetMask");
static_assert(offsetof(KIV_IP_SETTINGS, Gateway) == 8, "Gateway");
static_assert(offsetof(KIV_IP_SETTINGS, PrimaryDNS) == 12, "PrimaryDNS");
static_assert(offsetof(KIV_IP_SETTINGS, SecondaryDNS) == 16, "SecondaryDNS");
static_assert(offsetof(KIV_IP_SETTINGS, UseDHCP) == 20, "UseDHCP");

static_assert(sizeof(KIV_ADAPTER_INFORMATION) == 283, "KIV_ADAPTER_INFORMATION size");
static_assert(offsetof(KIV_ADAPTER_INFORMATION, Name) == 0, "Adapter Name");
static_assert(offsetof(KIV_ADAPTER_INFORMATION, MACAddress) == 256, "Adapter MACAddress");
static_assert(offsetof(KIV_ADAPTER_INFORMATION, IPSettings) == 262, "Adapter IPSettings");

static_assert(sizeof(KIV_CONTROLLER_INFORMATION) == 500, "KIV_CONTROLLER_INFORMATION size");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, MACAddress) == 0, "MACAddress");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, Reserved1) == 6, "Reserved1");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, SystemID) == 8, "controller SystemID");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, HeaderFlags) == 12, "HeaderFlags");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, Value4) == 16, "Value4");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, AlarmState) == 20, "AlarmState");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, ControllerFlags) == 24, "ControllerFlags");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, ControllerName) == 28, "ControllerName");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, ProductName) == 92, "controller ProductName");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, Firmware) == 156, "controller Firmware");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, CurrentIP) == 172, "CurrentIP");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, ConfiguredIP) == 193, "ConfiguredIP");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, Adapter) == 214, "Adapter");
static_assert(offsetof(KIV_CONTROLLER_INFORMATION, Reserved2) == 497, "Reserved2");

static_assert(sizeof(KIV_SYSTEM_INFORMATION) == 1508, "KIV_SYSTEM_INFORMATION size");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, SystemID) == 0, "SystemID");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, SystemName) == 4, "SystemName");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, ProductName) == 68, "ProductName");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, Firmware) == 132, "Firmware");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, PasswordValid) == 148, "PasswordValid");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, PasswordDigest) == 149, "PasswordDigest");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, URL) == 165, "URL");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, Flags) == 232, "Flags");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, SourceFlags) == 236, "SourceFlags");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, StateFlags) == 240, "StateFlags");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, PeakCount) == 244, "PeakCount");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, CurrentCount) == 248, "CurrentCount");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, TextList) == 252, "TextList");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, Controller) == 508, "Controller[0]");
static_assert(offsetof(KIV_SYSTEM_INFORMATION, Controller) + sizeof(KIV_CONTROLLER_INFORMATION) == 1008,
              "Controller[1]");

static_assert(sizeof(KIV_VOLUME_INFORMATION) == 156, "KIV_VOLUME_INFORMATION size");
static_assert(offsetof(KIV_VOLUME_INFORMATION, Text1) == 0, "Text1");
static_assert(offsetof(KIV_VOLUME_INFORMATION, Param0) == 64, "Param0");
static_assert(offsetof(KIV_VOLUME_INFORMATION, Param10) == 72, "Param10");
static_assert(offsetof(KIV_VOLUME_INFORMATION, Text2) == 84, "Text2");
static_assert(offsetof(KIV_VOLUME_INFORMATION, Param15) == 148, "Param15");
static_assert(offsetof(KIV_VOLUME_INFORMATION, Param16) == 149, "Param16");
static_assert(offsetof(KIV_VOLUME_INFORMATION, Param17) == 150, "Param17");
static_assert(offsetof(KIV_VOLUME_INFORMATION, Param19) == 152, "Param19");
static_assert(offsetof(KIV_VOLUME_INFORMATION, VolumeFlags) == 154, "VolumeFlags");

static_assert(sizeof(KIV_COMMAND_BLOCK) == 1516, "KIV_COMMAND_BLOCK size");
static_assert(offsetof(KIV_COMMAND_BLOCK, System) == 0, "System");
static_assert(offsetof(KIV_COMMAND_BLOCK, Command) == 1508, "Command");
static_assert(offsetof(KIV_COMMAND_BLOCK, Parameter) == 1510, "Parameter");
static_assert(offsetof(KIV_COMMAND_BLOCK, Result) == 1512, "Result");

static_assert(sizeof(KIV_MESSAGE_HEADER) == 8, "KIV_MESSAGE_HEADER size");
static_assert(offsetof(KIV_MESSAGE_HEADER, Cookie) == 0, "Cookie");
static_assert(offsetof(KIV_MESSAGE_HEADER, Code) == 4, "Code");
static_assert(offsetof(KIV_MESSAGE_HEADER, Length) == 6, "Length");

// ------------------------------------------------------ control channel --

enum : u32 { KIV_MESSAGE_COOKIE = 0x4B49564Du };

enum : u16 {
    PORT_INFORMATION = 0xFFFF,
    SCAN_ETHERNET = 0x0001,
    COMMAND_EXECUTE = 0x0010,
    RESPONSE_PROGRESS = 0x8001,
    RESPONSE_NEW_SYSTEM = 0x8002,
    RESPONSE_SCAN_COMPLETE = 0x8003,
    RESPONSE_COMMAND_COMPLETE = 0x8010,
};

// ------------------------------------------------------------ functions --

// Status evaluation.
void KIV_UpdateSystemStatusFlags(u32 count, KIV_SYSTEM_INFORMATION* systems, u32 index);
// The same for every record of the list, in list order: the list ends as
// calls of the above for index 0, 1, ... count - 1 leave it, and `evaluated`
// (when not null) is called for each record as that record stands right after
// its own call, before later records can mark it a duplicate. The cost grows
// with the count, not with its square.
typedef void (*KIV_EVALUATED_HANDLER)(void* context, const KIV_SYSTEM_INFORMATION* system, u32 index);
void KIV_UpdateAllSystemStatusFlags(u32 count, KIV_SYSTEM_INFORMATION* systems, KIV_EVALUATED_HANDLER evaluated,
                                    void* context);
bool KIV_GetSystemStatus(const KIV_SYSTEM_INFORMATION* system, int* level, char* text, u32 options);
bool KIV_GetRaidStatus(const KIV_VOLUME_INFORMATION* volume, int* level, char* text);
u32 KIV_GetIPStatusWarnings(const KIV_SYSTEM_INFORMATION* system);

// Matching, merging and ordering.
bool KIV_CleanSystemForMerge(KIV_SYSTEM_INFORMATION* system);
bool KIV_MergeSystems(KIV_SYSTEM_INFORMATION* target, KIV_SYSTEM_INFORMATION* source);
int KIV_CheckSystemMatches(const KIV_SYSTEM_INFORMATION* a, const KIV_SYSTEM_INFORMATION* b);
bool KIV_MergeSystemIntoList(KIV_SYSTEM_INFORMATION** list, u32* count, KIV_SYSTEM_INFORMATION* system);
bool KIV_GetSystemIPAddress(const KIV_SYSTEM_INFORMATION* system, int source, u32* address);
int KIV_CompareQuilexSystems(const KIV_SYSTEM_INFORMATION* a, const KIV_SYSTEM_INFORMATION* b, u32 key);

// Address text, display names, password digest.
bool KIV_Ipv4StringToAddressA(const char* text, u8 address[4]);
bool KIV_GetSystemIPString(const KIV_SYSTEM_INFORMATION* system, char* text, bool all);
bool KIV_GetSystemName(const KIV_SYSTEM_INFORMATION* system, char* text);
bool KIV_MD5Password(u8 digest[16], u32 systemId, const char* password);

// Trace output of both programs: silent in release builds, standard error in
// debug builds.
void odprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
