// SPDX-License-Identifier: MIT
// A stand-in for the link layer: each adapter is one end of a socketpair
// whose other end is driven by scripted controllers, and the clock only
// moves when the helper waits for nothing. Scans and command exchanges run
// in the test's own time, without privileges.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KIVPacketPort.h"

using Bytes = std::vector<u8>;

// A frame that a controller puts on the wire `delayMs` after the request.
struct WireReply {
    int delayMs;
    Bytes frame;
};

class FakeWire {
public:
    // Answers one frame the helper sent on an adapter.
    using Controller = std::function<std::vector<WireReply>(const Bytes& sent)>;

    FakeWire();
    ~FakeWire();
    FakeWire(const FakeWire&) = delete;
    FakeWire& operator=(const FakeWire&) = delete;

    // An adapter that the scan lists and that sockets open on: a link up
    // and running with the address 10.0.0.0/8. `opens` false makes every
    // socket on it fail, as without privileges.
    void addAdapter(const std::string& name, const Bytes& mac, bool opens = true);
    // The host's view of an adapter's link, to change its state and
    // addresses before the scan.
    KIVHostLink& hostLink(const std::string& name) { return links_[name].host; }
    // Makes the sockets on an adapter fail from the next wait on, as when
    // its interface goes away.
    void breakLink(const std::string& name);
    // An adapter that sockets open on but that the scan does not list.
    void addLink(const std::string& name);
    void addController(const std::string& adapter, Controller controller);
    // Puts `count` copies of `frame` on the wire at every wait, moving the
    // clock by `msPerFrame` for each: a segment that never falls quiet.
    void flood(const std::string& adapter, const Bytes& frame, int count, int msPerFrame);

    // Everything the helper sent on an adapter, in order.
    const std::vector<Bytes>& sent(const std::string& adapter) { return sent_[adapter]; }
    // The names that sockets were asked for, in order.
    const std::vector<std::string>& opened() const { return opened_; }
    int64_t now() const { return now_; }
    // Sockets the helper has open now.
    int openSockets() const;

private:
    struct Link {
        bool listed = true;
        bool opens = true;
        bool broken = false;
        KIVHostLink host;
        int peer = -1;
        std::vector<Controller> controllers;
        std::multimap<int64_t, Bytes> pending;  // by time due
        Bytes floodFrame;
        int floodCount = 0;
        int floodMs = 0;
    };

    static int Open(const char* name, const u8* source);
    static int Poll(struct pollfd* fds, unsigned count, int timeoutMs);
    static int64_t Now();
    static bool List(std::vector<KIVHostLink>* links);

    void pump();
    void deliverDue(Link& link);
    bool anyReady(struct pollfd* fds, unsigned count, int* ready);
    int64_t nextDue() const;

    KIVPacketPort saved_;
    std::vector<std::string> order_;
    std::map<std::string, Link> links_;
    std::map<std::string, std::vector<Bytes>> sent_;
    std::vector<std::string> opened_;
    std::vector<int> peers_;
    int64_t now_ = 1000000;
};

// A received-reply frame: link header from `source` to the host, then the
// 16-byte message header, then `options` as given.
Bytes ReplyFrame(const Bytes& source, u32 systemId, u32 flags, const Bytes& options = {0x00}, u16 parameter = 0);

// Hardware address 02:00:00:00:hi:lo.
Bytes Mac(u16 n);

// The VLDP message of a sent frame (after the link header).
Bytes MessageOf(const Bytes& frame);
