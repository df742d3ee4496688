// SPDX-License-Identifier: MIT
#include "SimEmulator.h"

#include <cstdio>

namespace vsim {

Emulator::Emulator(std::vector<Controller> controllers) : controllers_(std::move(controllers)) {
    // When two controllers share an address, the later index wins the map, so requests sent to
    // that address reach only the last one. Probes still reach both.
    for (size_t i = 0; i < controllers_.size(); ++i) byMac_[MacKey(controllers_[i].mac.data())] = i;
}

void Emulator::OnFrame(const uint8_t* frame, size_t n, std::vector<Outgoing>& out, const LogFn& log) {
    Request req;
    const FrameVerdict verdict = ParseRequest(frame, n, req);
    char head[160];
    // A runt may not even hold both addresses.
    const std::string src = n >= 12 ? MacText(frame + 6) : "-";
    const std::string dst = n >= 6 ? MacText(frame) : "-";
    if (verdict == FrameVerdict::Request) {
        // snprintf cuts the header at 159 characters rather than overrunning it.
        snprintf(head, sizeof head, "RX src=%s dst=%s cmd=0x%04x len=%zu", src.c_str(), dst.c_str(), req.command, n);
    } else {
        snprintf(head, sizeof head, "RX src=%s dst=%s ignored=%s len=%zu", src.c_str(), dst.c_str(),
                 VerdictText(verdict), n);
    }
    log(std::string(head) + " frame=" + HexText(frame, n));
    if (verdict != FrameVerdict::Request) return;

    static const Mac broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // A discovery probe sent to a single address is not broadcast; it takes the lookup below and
    // reaches only that controller.
    if (req.command == kCmdDiscover && req.dst == broadcast) {
        for (Controller& c : controllers_) c.Handle(req, out, log);
        return;
    }
    auto it = byMac_.find(MacKey(req.dst.data()));
    // Requests for an address no controller has are dropped after logging.
    if (it != byMac_.end()) controllers_[it->second].Handle(req, out, log);
}

}  // namespace vsim
