// SPDX-License-Identifier: MIT
// Carrying out a command block on the controllers that answered the scan.
#include <cstdlib>
#include <cstring>

#include "KIVHelperChannel.h"
#include "KIVHelperEth.h"
#include "KIVHelperEthCommand.h"

namespace {

// Whether a set-IP request would change anything on this controller.
bool SettingsDiffer(const KIV_CONTROLLER_INFORMATION& controller) {
    // For a static address, any byte difference in the whole settings record counts as a change.
    // For DHCP, only whether the controller is not on DHCP already counts. For example, if it is
    // on DHCP with some other address, nothing is sent.
    const KIV_IP_SETTINGS& wanted = controller.ConfiguredIP;
    if (wanted.UseDHCP == 0) return memcmp(&wanted, &controller.CurrentIP, sizeof(wanted)) != 0;
    return controller.CurrentIP.UseDHCP == 0;
}

// The outcome of one controller, before it is folded into Result.
enum class Outcome { Done, Unsupported, Password };

Outcome RunOnController(const KIV_COMMAND_BLOCK& block, const KIV_CONTROLLER_INFORMATION& controller,
                        VLDP_PACKET* request) {
    const KIV_SYSTEM_INFORMATION& system = block.System;
    // A null digest marks the absence of a valid password. It is passed as is to the request
    // builders.
    const u8* digest = system.PasswordValid != 0 ? system.PasswordDigest : nullptr;
    switch (block.Command) {
    // Cloning and beacon skip the password check, and their replies are not looked at: they always
    // end Done.
    case KIV_CMD_CLONING:
        SendPacket_Ethernet(&controller, request, u32(VLDP_BuildCloning(request, block.Parameter)));
        return Outcome::Done;
    case KIV_CMD_BEACON:
        SendPacket_Ethernet(&controller, request, u32(VLDP_BuildBeacon(request)));
        return Outcome::Done;
    case KIV_CMD_SET_IP:
    case KIV_CMD_LOGIN:
    case KIV_CMD_SET_NAME: break;
    default: odprintf("ExecuteCommand: Unrecognised command 0x%04X\n", block.Command); return Outcome::Unsupported;
    }

    // A secured controller needs a digest. Without one, nothing is sent and the outcome is
    // Password.
    if (system.Flags & KIV_STATUS_SECURITY) {
        if (digest == nullptr) return Outcome::Password;
        odprintf("Validating password\n");
        // A password check that gets no accepting reply stops here, so the real request is never
        // sent.
        if (!SendPacket_Ethernet(&controller, request, u32(VLDP_BuildPasswordCheck(request, digest))))
            return Outcome::Password;
    }
    size_t length = 0;
    if (block.Command == KIV_CMD_SET_IP) {
        // Settings that already match count as Done without any frame being sent.
        if (!SettingsDiffer(controller)) return Outcome::Done;
        length = VLDP_BuildSetIP(request, &controller.ConfiguredIP, digest);
    } else if (block.Command == KIV_CMD_SET_NAME) {
        // The block comes from another process: the name ends at 63
        // characters whether or not a terminator follows.
        length = VLDP_BuildSetName(request, system.SystemName, strnlen(system.SystemName, VLDP_TEXT_MAX), digest);
    } else {
        return Outcome::Done;  // a log-in is the password check alone
    }
    // Whether the controller replied is not looked at: an unanswered request still ends Done.
    SendPacket_Ethernet(&controller, request, u32(length));
    return Outcome::Done;
}

}  // namespace

void ExecuteCommand_Ethernet(KIV_COMMAND_BLOCK* block) {
    // NOT_SENT remains only when no controller entry carries the VLDP source flag.
    block->Result = KIV_RESULT_NOT_SENT;
    auto* request = static_cast<VLDP_PACKET*>(malloc(sizeof(VLDP_PACKET)));
    if (request == nullptr) {
        block->Result = KIV_RESULT_NO_MEMORY;
    } else {
        for (const KIV_CONTROLLER_INFORMATION& controller : block->System.Controller) {
            if ((controller.ControllerFlags & KIV_SOURCE_VLDP) == 0) continue;
            // OK is set at the first VLDP controller. A later Unsupported or Password overwrites
            // it, and a later Done never restores it. For example, if A returns Password and B
            // returns Done, the Result is PASSWORD.
            if (block->Result == KIV_RESULT_NOT_SENT) block->Result = KIV_RESULT_OK;
            switch (RunOnController(*block, controller, request)) {
            case Outcome::Done: break;
            case Outcome::Unsupported: block->Result = KIV_RESULT_UNSUPPORTED; break;
            case Outcome::Password: block->Result = KIV_RESULT_PASSWORD; break;
            }
        }
        free(request);
    }
    // The block is sent back in every case, including when the request buffer could not be
    // allocated, with Result set to NO_MEMORY.
    SendResponse(RESPONSE_COMMAND_COMPLETE, sizeof(*block), block);
    odprintf("KIVHelper: Done ExecuteCommand\n");
}
