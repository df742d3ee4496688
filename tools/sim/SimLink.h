// SPDX-License-Identifier: MIT
// The emulator's packet socket: every VLDP frame on one interface, whatever
// its destination, and nothing the emulator sent itself; and the keeper that
// carries it through the interface going down, vanishing and coming back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "SimController.h"  // LogFn

namespace vsim {

// What became of the interface a socket is bound to.
enum class LinkHealth {
    Up,        // up and with a carrier: frames pass
    Down,      // there, but down or without a carrier
    Gone,      // no interface of that name
    Replaced,  // the name belongs to another interface now
};

// The errors by which a packet socket says that its interface went down
// (ENETDOWN) or away (ENXIO, ENODEV): states of the link, not faults.
bool LinkLost(int error);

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
    // A new socket, made as the first one was, on the interface that carries
    // the name now; the old socket stays when this fails.
    bool Reopen(std::string& error);
    LinkHealth Health() const;
    const std::string& interface() const { return interface_; }
    int fd() const { return fd_; }
    // One waiting frame into buf (cut to cap); 0 when none is waiting, -1
    // with errno on error.
    ssize_t Receive(uint8_t* buf, size_t cap);
    // False with errno when the frame did not go out.
    bool Send(const Bytes& frame);
    // Sends up to `count` frames in one call; the number sent, or -1.
    int SendMany(const Bytes* frames, int count);

private:
    // A packet socket on the named interface, bound and set up to listen or
    // to send; -1 with `error`.
    int Make(unsigned& index, std::string& error) const;

    std::string interface_;
    unsigned index_ = 0;
    bool sender_ = false;
    int fd_ = -1;
};

// Keeps a listening link through its interface going down and up, and
// through its deletion until an interface of the same name appears, logging
// each change of its state: the controllers play on with what they were told.
class LinkKeeper {
public:
    using Clock = std::chrono::steady_clock;
    LinkKeeper(Link& link, LogFn log) : link_(link), log_(std::move(log)) {}
    // The first look at the interface, unlogged: its state as a word (UP,
    // DOWN, GONE) for the line that says the emulator is ready.
    const char* Start(Clock::time_point now);
    // A receive or send failed with `error`: true when the link's state
    // explains it (and the interface is looked at at once), false for a fault.
    bool Failed(int error);
    // Milliseconds to the next look at the interface.
    int NextLookMs(Clock::time_point now) const;
    // Looks at the interface when that is due: logs a change of its state,
    // and binds to a new interface that has taken the name.
    void Look(Clock::time_point now);

private:
    Link& link_;
    LogFn log_;
    LinkHealth state_ = LinkHealth::Up;
    Clock::time_point nextLook_{};
};

}  // namespace vsim
