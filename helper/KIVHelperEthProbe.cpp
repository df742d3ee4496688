// SPDX-License-Identifier: MIT
#include "KIVHelperEthProbe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

#include "KIVHelperChannel.h"
#include "KIVHelperEth.h"
#include "KIVPacketPort.h"

namespace {

constexpr int kPasses = 4;
constexpr int kPassMs = 200;
constexpr unsigned kBatch = 32;

// One adapter's socket for the length of the scan.
struct Probe {
    size_t adapter;
    int fd;
    u8 frame[VLDP_MIN_FRAME_SIZE];
    size_t frameLength;
};

// Room for one batch of frames, each in a receive buffer of its own.
class Batch {
public:
    Batch() : room_(size_t(kBatch) * VLDP_BUFFER_SIZE) {
        memset(messages_, 0, sizeof(messages_));
        for (unsigned i = 0; i < kBatch; ++i) {
            parts_[i].iov_base = room_.data() + size_t(i) * VLDP_BUFFER_SIZE;
            parts_[i].iov_len = VLDP_BUFFER_SIZE;
            messages_[i].msg_hdr.msg_iov = &parts_[i];
            messages_[i].msg_hdr.msg_iovlen = 1;
        }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Reads what is queued on `fd`, up to a batch, without waiting: the
    // number of frames, or -1 (errno set) when the read failed.
    int read(int fd) {
        int got = recvmmsg(fd, messages_, kBatch, MSG_DONTWAIT, nullptr);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        return got;
    }
    u8* frame(int i) const { return static_cast<u8*>(parts_[i].iov_base); }
    size_t length(int i) const { return messages_[i].msg_len; }

private:
    std::vector<u8> room_;
    mmsghdr messages_[kBatch];
    iovec parts_[kBatch];
};

// The progress values of a scan that probes the adapters one after the
// other: for each adapter whose socket opened, in order, one per pass,
// with the adapter's share of the whole.
std::vector<u8> ProgressValues(const std::vector<Probe>& probes, size_t adapterCount) {
    const unsigned share = unsigned(100 / adapterCount);
    const unsigned step = unsigned(100 / (kPasses * adapterCount));
    std::vector<u8> values;
    for (const Probe& probe : probes)
        for (int pass = 0; pass < kPasses; ++pass) values.push_back(u8(probe.adapter * share + unsigned(pass) * step));
    return values;
}

class Prober {
public:
    Prober(const std::vector<KIVScanAdapter>& adapters, KIVLiveReplies live)
        : adapters_(adapters), live_(live), received_(adapters.size()) {}
    ~Prober() {
        for (Probe& probe : probes_) close(&probe);
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    std::vector<KIVReceivedReplies> run(KIVOpenSockets* open) {
        this->open();
        if (!probes_.empty()) {
            const std::vector<u8> progress = ProgressValues(probes_, adapters_.size());
            const size_t perPass = probes_.size();
            for (int pass = 0; pass < kPasses; ++pass) runPass(&progress[size_t(pass) * perPass], perPass);
        }
        for (Probe& probe : probes_) {
            if (probe.fd >= 0) open->keep(probe.fd);
            probe.fd = -1;
        }
        return std::move(received_);
    }

private:
    void open() {
        for (size_t k = 0; k < adapters_.size(); ++k) {
            const KIV_ADAPTER_INFORMATION& adapter = adapters_[k].record;
            odprintf("Scanning '%s' for devices...\n", adapter.Name);
            int fd = KIV_OpenNonBlocking(adapter.Name);
            if (fd < 0) continue;
            probes_.push_back(Probe{k, fd, {}, 0});
            Probe& probe = probes_.back();
            VLDP_PACKET packet;
            probe.frameLength = VLDP_BuildFrame(probe.frame, sizeof(probe.frame), VLDP_BROADCAST, adapter.MACAddress,
                                                &packet, VLDP_BuildProbe(&packet));
        }
    }

    void close(Probe* probe) {
        if (probe->fd >= 0) ::close(probe->fd);
        probe->fd = -1;
    }

    // One pass: the probes go out together, then the replies are read
    // until 200 ms have passed, while the pass's `count` progress values go
    // out evenly over it.
    void runPass(const u8* progress, size_t count) {
        const int64_t start = packetPort.NowMs();
        for (const Probe& probe : probes_)
            if (probe.fd >= 0) send(probe.fd, probe.frame, probe.frameLength, MSG_NOSIGNAL);
        size_t sent = 0;
        for (;;) {
            const int64_t elapsed = packetPort.NowMs() - start;
            while (sent < count && int64_t(sent) * kPassMs / int64_t(count) <= elapsed)
                SendResponse(RESPONSE_PROGRESS, 1, &progress[sent++]);
            if (elapsed >= kPassMs) break;
            const int64_t wake = sent < count ? int64_t(sent) * kPassMs / int64_t(count) : kPassMs;
            if (!wait(int(wake - elapsed))) {
                // The pass ends early, but says all it had to say.
                while (sent < count) SendResponse(RESPONSE_PROGRESS, 1, &progress[sent++]);
                break;
            }
        }
    }

    // Waits up to `timeoutMs` and reads a batch from each socket that has
    // something. False when the wait itself failed.
    bool wait(int timeoutMs) {
        waiting_.clear();
        std::vector<Probe*> owners;
        for (Probe& probe : probes_) {
            if (probe.fd < 0) continue;
            waiting_.push_back(pollfd{probe.fd, POLLIN, 0});
            owners.push_back(&probe);
        }
        int ready = packetPort.Poll(waiting_.data(), unsigned(waiting_.size()), timeoutMs);
        if (ready < 0) {
            odprintf("select failed with error %d\n", errno);
            return false;
        }
        for (size_t i = 0; ready > 0 && i < waiting_.size(); ++i)
            if (waiting_[i].revents != 0) read(owners[i], waiting_[i].revents);
        return true;
    }

    // One batch from a socket the wait found ready. A socket that fails,
    // or whose link has gone, is closed; the others go on.
    void read(Probe* probe, short events) {
        int got = (events & POLLNVAL) ? -1 : batch_.read(probe->fd);
        if (got < 0) {
            odprintf("recv failed with error %d\n", errno);
            close(probe);
            return;
        }
        const bool live = probe == &probes_.front();
        bool heard = false, dropping = false;
        for (int i = 0; i < got; ++i) {
            size_t length = batch_.length(i);
            if (length == 0) continue;
            heard = true;
            VLDP_REPLY reply;
            if (!VLDP_CheckFrame(batch_.frame(i), length, nullptr, &reply)) continue;
            if (!live)
                received_[probe->adapter].add(batch_.frame(i), length, batchNumber_, reply);
            else if (!dropping)
                dropping = !live_.take(live_.context, u32(probe->adapter), batch_.frame(i), length, reply);
        }
        ++batchNumber_;
        // Hung up with nothing left to read: it would wake every wait.
        if (!heard && (events & POLLHUP)) close(probe);
    }

    const std::vector<KIVScanAdapter>& adapters_;
    KIVLiveReplies live_;
    std::vector<KIVReceivedReplies> received_;
    std::vector<Probe> probes_;
    std::vector<pollfd> waiting_;
    Batch batch_;
    unsigned batchNumber_ = 0;
};

}  // namespace

void KIVReceivedReplies::add(const u8* frame, size_t length, unsigned batch, const VLDP_REPLY& reply) {
    // Without memory the reply is lost, as one the kernel had no room for.
    const size_t at = bytes_.size();
    try {
        bytes_.insert(bytes_.end(), frame, frame + length);
        replies_.push_back(Reply{at, length, batch, reply});
    } catch (const std::bad_alloc&) {
        bytes_.resize(at);
    }
}

KIVOpenSockets::~KIVOpenSockets() {
    for (int fd : fds_) close(fd);
}

std::vector<KIVReceivedReplies> KIV_ProbeAdapters(const std::vector<KIVScanAdapter>& adapters, KIVLiveReplies live,
                                                  KIVOpenSockets* open) {
    return Prober(adapters, live).run(open);
}
