// SPDX-License-Identifier: MIT
#include "KIVHelperPrivileges.h"

#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <type_traits>

#include "KIVUtils.h"

namespace {

// cap_t is a pointer that cap_free releases.
using Capabilities = std::unique_ptr<std::remove_pointer_t<cap_t>, int (*)(void*)>;

Capabilities ProcessCapabilities() { return Capabilities(cap_get_proc(), cap_free); }

bool Has(const Capabilities& set, cap_value_t capability, cap_flag_t flag) {
    cap_flag_value_t value = CAP_CLEAR;
    return set != nullptr && cap_get_flag(set.get(), capability, flag, &value) == 0 && value == CAP_SET;
}

// Puts CAP_NET_RAW in or out of the effective set, leaving the rest as it is.
bool SetRawSocketRightInForce(bool inForce) {
    Capabilities set = ProcessCapabilities();
    const cap_value_t raw = CAP_NET_RAW;
    return set != nullptr && cap_set_flag(set.get(), CAP_EFFECTIVE, 1, &raw, inForce ? CAP_SET : CAP_CLEAR) == 0 &&
           cap_set_proc(set.get()) == 0;
}

bool Refused(const char* step) {
    odprintf("KIVHelper: Unable to %s (error %d)\n", step, errno);
    return false;
}

}  // namespace

bool KIVHelper_KeepOnlyRawSocketRight() {
    // Nothing the helper could ever execute may gain a right it lacks.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Refused("set no-new-privileges");
    Capabilities held = ProcessCapabilities();
    if (held == nullptr) return Refused("read its capabilities");
    // Only a process with CAP_SETPCAP in force may narrow its bounding set:
    // root may, a user's helper with its file capability may not.
    if (Has(held, CAP_SETPCAP, CAP_EFFECTIVE)) {
        for (cap_value_t capability = 0; capability < cap_value_t(cap_max_bits()); ++capability)
            if (capability != CAP_NET_RAW && cap_drop_bound(capability) != 0) return Refused("narrow its bounding set");
    }
    if (cap_reset_ambient() != 0) return Refused("clear its ambient capabilities");
    const bool keepsRaw = Has(held, CAP_NET_RAW, CAP_PERMITTED);
    Capabilities kept(cap_init(), cap_free);
    const cap_value_t raw = CAP_NET_RAW;
    if (kept == nullptr || (keepsRaw && cap_set_flag(kept.get(), CAP_PERMITTED, 1, &raw, CAP_SET) != 0) ||
        cap_set_proc(kept.get()) != 0)
        return Refused("give up its capabilities");
    odprintf("KIVHelper: %s\n", keepsRaw ? "keeping CAP_NET_RAW alone, not in force" : "holding no capability");
    return true;
}

KIVRawSocketRight::KIVRawSocketRight() {
    Capabilities held = ProcessCapabilities();
    if (!Has(held, CAP_NET_RAW, CAP_PERMITTED) || Has(held, CAP_NET_RAW, CAP_EFFECTIVE)) return;
    raised_ = SetRawSocketRightInForce(true);
    if (!raised_) odprintf("KIVHelper: Unable to raise CAP_NET_RAW (error %d)\n", errno);
}

KIVRawSocketRight::~KIVRawSocketRight() {
    // A right that stayed in force would outlive the socket it was raised
    // for; the helper cannot go on safely without lowering it.
    if (raised_ && !SetRawSocketRightInForce(false)) {
        odprintf("KIVHelper: Unable to lower CAP_NET_RAW (error %d)\n", errno);
        _exit(1);
    }
}
