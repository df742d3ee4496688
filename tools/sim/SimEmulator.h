// SPDX-License-Identifier: MIT
// All controllers on one link: routes each received frame to the
// controllers it concerns and logs it.
#pragma once

#include <unordered_map>

#include "SimController.h"

namespace vsim {

class Emulator {
public:
    explicit Emulator(std::vector<Controller> controllers);
    size_t size() const { return controllers_.size(); }
    // Every frame is logged; probes reach every controller, other requests
    // only the controller whose address they carry.
    void OnFrame(const uint8_t* frame, size_t n, std::vector<Outgoing>& out, const LogFn& log);

private:
    std::vector<Controller> controllers_;
    std::unordered_map<uint64_t, size_t> byMac_;
};

}  // namespace vsim
