// SPDX-License-Identifier: MIT
#include "VLDP_Parse.h"

#include <cstring>

#include "VLDP_Frame.h"

namespace {

// The first min(length, 63) bytes of the value, up to a zero byte among them.
void ReadText(ByteReader value, char (&out)[64]) {
    // E.g. a 100-byte value gives 63 characters, and a value "ab", zero, "cd" gives "ab", since
    // strcpy stops at the zero; the extra zero byte in text always terminates it.
    size_t n = value.remaining() < VLDP_TEXT_MAX ? value.remaining() : VLDP_TEXT_MAX;
    char text[VLDP_TEXT_MAX + 1] = {};
    value.bytes(text, n);
    strcpy(out, text);
}

void ReadSettings(ByteReader value, KIV_IP_SETTINGS* settings) {
    u8 dhcp = 0;
    // A value of any other size is ignored and leaves the settings as they were.
    if (value.remaining() != sizeof(KIV_IP_SETTINGS)) return;
    value.bytes(settings, 20);
    value.u8(&dhcp);
    settings->UseDHCP = dhcp != 0 ? 1 : 0;
}

void ReadNumber(ByteReader value, u32* number) {
    // Only a value of exactly 4 bytes is taken, read big-endian.
    if (value.remaining() == 4) value.be32(number);
}

// Version characters, then "E" for an E build, then the release kind.
void ReadFirmware(ByteReader value, char (&controller)[16], char (&system)[16]) {
    u8 descriptor[6];
    if (value.remaining() != sizeof(descriptor) || !value.bytes(descriptor, sizeof(descriptor))) return;
    char text[16] = {};
    // text starts as 16 zeros, so the four characters stay terminated; the longest result, 4 + "E"
    // + " (beta)", is 12 characters and fits.
    memcpy(text, descriptor, 4);
    if (descriptor[5] == 'E') strcat(text, "E");
    if (descriptor[4] == 'a')
        strcat(text, " (dev)");
    else if (descriptor[4] == 'b')
        strcat(text, " (beta)");
    strcpy(controller, text);
    strcpy(system, text);
}

}  // namespace

void ParseVLDPBuffer(const u8* packet, size_t length, KIV_SYSTEM_INFORMATION* system) {
    ByteReader reader(packet, length);
    VLDP_MESSAGE message;
    // A frame that is not a reply changes nothing in the record.
    if (!VLDP_ReadReplyHeader(reader, &message)) return;

    // VLDP_FLAG_CONTROLLER_1 selects Controller[1], else Controller[0]; the record's SystemID
    // takes the value of whichever slot answered last.
    KIV_CONTROLLER_INFORMATION& controller = system->Controller[(message.Flags & VLDP_FLAG_CONTROLLER_1) ? 1 : 0];
    controller.SystemID = message.SystemID;
    system->SystemID = message.SystemID;
    controller.HeaderFlags = message.Flags;
    // A reply without options is complete and needs no end byte.
    if (reader.remaining() == 0) return;

    for (;;) {
        u8 type = VLDP_OPT_END, size = 0;
        if (!reader.u8(&type) || type == VLDP_OPT_END) return;
        ByteReader value;
        // sub fails when the stated size runs past the data, so no value reaches beyond `length`.
        if (!reader.u8(&size) || !reader.sub(size, &value)) {
            odprintf("WARNING: Badly-formatted option parameter\n");
            return;
        }
        switch (type) {
        case VLDP_OPT_CURRENT_IP: ReadSettings(value, &controller.CurrentIP); break;
        case VLDP_OPT_CONFIGURED_IP: ReadSettings(value, &controller.ConfiguredIP); break;
        case VLDP_OPT_NAME:
            // The reader is passed by value, so the second call reads the same bytes from the
            // start.
            ReadText(value, controller.ControllerName);
            ReadText(value, system->SystemName);
            break;
        case VLDP_OPT_PRODUCT:
            ReadText(value, controller.ProductName);
            ReadText(value, system->ProductName);
            break;
        case VLDP_OPT_VALUE_4: ReadNumber(value, &controller.Value4); break;
        case VLDP_OPT_ALARM: ReadNumber(value, &controller.AlarmState); break;
        case VLDP_OPT_FIRMWARE: ReadFirmware(value, controller.Firmware, system->Firmware); break;
        default: break;  // URL, volume information and unknown types
        }
        // Data that stops right after an option, with no end byte, is traced; what was read stays.
        if (reader.remaining() == 0) {
            odprintf("WARNING: Badly-terminated optional parameter list\n");
            return;
        }
    }
}
