// The emulator's packet socket: every VLDP frame on one interface, whatever
// its destination, and nothing the emulator sent itself.
#pragma once

#include <sys/types.h>

#include <string>

#include "SimWire.h"

namespace vsim {

class Link {
public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();

    bool Open(const std::string& interface, std::string& error);
    // A socket that only sends, as fast as the interface takes frames: it
    // hears nothing and skips the queueing discipline.
    bool OpenSender(const std::string& interface, std::string& error);
    int fd() const { return fd_; }
    // One waiting frame into buf (cut to cap); 0 when none is waiting, -1 on error.
    ssize_t Receive(uint8_t* buf, size_t cap);
    bool Send(const Bytes& frame);
    // Sends up to `count` frames in one call; the number sent, or -1.
    int SendMany(const Bytes* frames, int count);

private:
    // A packet socket on `interface` bound to `protocol`; its index in `index`.
    bool Bind(const std::string& interface, uint16_t protocol, unsigned& index, std::string& error);

    int fd_ = -1;
};

}  // namespace vsim
