// SPDX-License-Identifier: MIT
#include "FakeWire.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The wire whose hooks are in force; the static Open, Poll, Now and List reach it only through
// this, so they serve the most recently constructed FakeWire.
FakeWire* current = nullptr;
}

// The hooks are swapped in here and restored in the destructor, so the packet port is faked for
// exactly this object's lifetime.
FakeWire::FakeWire() {
    saved_ = packetPort;
    current = this;
    packetPort = {Open, Poll, Now, List};
}

FakeWire::~FakeWire() {
    packetPort = saved_;
    current = nullptr;
    // Only the wire's ends are closed; the helper's ends went to whoever called Open.
    for (int peer : peers_) close(peer);
}

void FakeWire::addAdapter(const std::string& name, const Bytes& mac, bool opens) {
    Link& link = links_[name];
    link.opens = opens;
    link.host.name = name;
    memcpy(link.host.mac, mac.data(), 6);
    link.host.hasMac = true;
    link.host.up = link.host.running = true;
    link.host.addresses = {KIVLinkAddress{{10, 0, 0, 0}, {255, 0, 0, 0}}};
    order_.push_back(name);
}

void FakeWire::breakLink(const std::string& name) {
    Link& link = links_[name];
    link.broken = true;
    // Shutting down the wire's end lets the helper's end see the hangup.
    if (link.peer >= 0) shutdown(link.peer, SHUT_RDWR);
}

// A link made here exists for Open, but List skips it.
void FakeWire::addLink(const std::string& name) { links_[name].listed = false; }

void FakeWire::addController(const std::string& adapter, Controller controller) {
    links_[adapter].controllers.push_back(std::move(controller));
}

// The flood is never used up: every pump sends the frame count times again, moving the clock
// msPerFrame for each frame.
void FakeWire::flood(const std::string& adapter, const Bytes& frame, int count, int msPerFrame) {
    Link& link = links_[adapter];
    link.floodFrame = frame;
    link.floodCount = count;
    link.floodMs = msPerFrame;
}

int FakeWire::openSockets() const {
    int open = 0;
    for (int peer : peers_) {
        struct pollfd entry = {peer, POLLIN, 0};
        // A peer counts as open when poll reports nothing, or reports events without POLLHUP; only
        // a hangup takes it off the count.
        if (poll(&entry, 1, 0) == 0 || (entry.revents & POLLHUP) == 0) ++open;
    }
    return open;
}

int FakeWire::Open(const char* name, const u8* source) {
    current->opened_.push_back(name);
    auto found = current->links_.find(name);
    if (found == current->links_.end() || !found->second.opens) return -1;
    Link& link = found->second;
    int ends[2];
    // SEQPACKET keeps frame boundaries. Each Open makes a fresh pair, and the newest wire end
    // replaces link.peer; older ends stay in peers_ until the destructor.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, ends) != 0) return -1;
    // A command's socket hears its controller alone, as on the wire.
    if (source != nullptr && !(KIV_AttachReplyFilter(ends[0], source) && KIV_LockReplyFilter(ends[0]))) {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    link.peer = ends[1];
    current->peers_.push_back(ends[1]);
    return ends[0];
}

void FakeWire::deliverDue(Link& link) {
    // pending is ordered by due time, so delivery stops at the first frame still in the future.
    while (!link.pending.empty() && link.pending.begin()->first <= now_) {
        const Bytes& frame = link.pending.begin()->second;
        // Any other send failure drops the frame rather than retrying it.
        if (send(link.peer, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EAGAIN)
            return;  // the helper's queue is full: next time
        link.pending.erase(link.pending.begin());
    }
}

void FakeWire::pump() {
    for (auto& entry : links_) {
        Link& link = entry.second;
        if (link.peer < 0) continue;
        u8 buffer[2048];
        for (;;) {
            // Everything the helper wrote is drained first. Each frame is logged under the adapter
            // name and shown to every controller, and each reply is queued at now_ plus its delay.
            ssize_t got = recv(link.peer, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got <= 0) break;
            Bytes frame(buffer, buffer + got);
            sent_[entry.first].push_back(frame);
            for (auto& controller : link.controllers)
                for (WireReply& reply : controller(frame))
                    link.pending.emplace(now_ + reply.delayMs, std::move(reply.frame));
        }
        for (int i = 0; i < link.floodCount; ++i) {
            if (send(link.peer, link.floodFrame.data(), link.floodFrame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) break;
            now_ += link.floodMs;
        }
        // Delivery comes last, so a reply with zero delay reaches the helper in the same pump.
        deliverDue(link);
    }
}

int64_t FakeWire::nextDue() const {
    int64_t due = INT64_MAX;
    for (const auto& entry : links_)
        if (!entry.second.pending.empty()) due = std::min(due, entry.second.pending.begin()->first);
    return due;
}

// Ready descriptors among `fds` right now, as poll with no wait.
bool FakeWire::anyReady(struct pollfd* fds, unsigned count, int* ready) {
    for (unsigned i = 0; i < count; ++i) fds[i].revents = 0;
    *ready = poll(fds, nfds_t(count), 0);
    return *ready != 0;
}

// Time is simulated and nothing waits. For example, with now 0, a timeout of 100 and a reply
// queued due at 5: the first pass finds nothing ready, the clock jumps to 5, and the next pump
// delivers the reply and returns the ready count.
int FakeWire::Poll(struct pollfd* fds, unsigned count, int timeoutMs) {
    FakeWire& wire = *current;
    int64_t until = wire.now_ + timeoutMs;
    int ready = 0;
    for (;;) {
        wire.pump();
        if (wire.anyReady(fds, count, &ready)) return ready;
        int64_t due = wire.nextDue();
        // due <= now_ means a due frame could not be sent because the helper's queue is full; the
        // loop stops rather than spinning, and the clock runs on to the timeout.
        if (due > until || due <= wire.now_) break;
        wire.now_ = due;
    }
    wire.now_ = until;
    return 0;
}

// Milliseconds of simulated time, moved only by Poll and flood.
int64_t FakeWire::Now() { return current->now_; }

bool FakeWire::List(std::vector<KIVHostLink>* links) {
    links->clear();
    // Links come in addAdapter order, skipping those marked unlisted.
    for (const std::string& name : current->order_)
        if (current->links_[name].listed) links->push_back(current->links_[name].host);
    return true;
}

Bytes ReplyFrame(const Bytes& source, u32 systemId, u32 flags, const Bytes& options, u16 parameter) {
    Bytes frame = {0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x01};       // destination: the host
    frame.insert(frame.end(), source.begin(), source.end());  // source: the controller
    // clang-format off
    Bytes rest = {
        0x88, 0xB7,              // EtherType
        0x00, 0x04, 0x02,        // OUI
        0x00, 0x01,              // protocol identifier
        0x15, 0xAB, 0x03, 0x01,  // Magic
        0x00, 0x00,              // Command: a reply
        u8(parameter >> 8), u8(parameter),
        u8(systemId >> 24), u8(systemId >> 16), u8(systemId >> 8), u8(systemId),
        u8(flags >> 24), u8(flags >> 16), u8(flags >> 8), u8(flags),
    };
    // clang-format on
    frame.insert(frame.end(), rest.begin(), rest.end());
    // MessageOf drops 6+6+2+3+2 = 19 bytes, so a message starts at Magic: the command at 4 and 5,
    // the parameter at 6 and 7, the system ID at 8 to 11, the flags at 12 to 15, and the options
    // from 16.
    frame.insert(frame.end(), options.begin(), options.end());
    return frame;
}

Bytes Mac(u16 n) { return {0x02, 0x00, 0x00, 0x00, u8(n >> 8), u8(n)}; }

// Frames of under 19 bytes give an empty message, which the tests' controllers ignore because it
// is under 16 bytes.
Bytes MessageOf(const Bytes& frame) { return frame.size() < 19 ? Bytes() : Bytes(frame.begin() + 19, frame.end()); }
