// SPDX-License-Identifier: MIT
// A whole scan fed with fuzzed frames through the packet-port seam, and its
// records held against a second, plain reading of how replies become records
// (a walk over the list, no indexes), so that the scan's record choice,
// temporary identifiers, adapter choice and parse are checked, not only kept
// from crashing.
//
// Input: one byte of options (bit 0: a second adapter; bit 1: four
// adapters), then frames, each as
//   when   (u8)  bits 0-6: milliseconds after the adapter's first probe, in
//                steps of 6 (so within the four 200 ms passes);
//                bit 7: the adapter number's low bit
//   length (u16, big-endian) bits 0-14, then that many frame bytes (fewer
//                at the end); bit 15: the adapter number's high bit.
// Adapters past the number in use fold back onto those in use. The adapters
// have addresses in overlapping subnets, one of them two.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FakeWire.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KIVHelper.h"
#include "KIVHelperEthScan.h"
#include "KIVPacketPort.h"
#include "VLDP_Frame.h"
#include "ScanReference.h"

namespace {

// Enough for every branch of the record choice; few enough that every
// record the scan streams fits the channel's buffer.
constexpr size_t kMaxFrames = 48;
constexpr int kStepMs = 6;
constexpr int kMostAdapters = 4;

const char* const kAdapterName[kMostAdapters] = {"eth0", "eth1", "eth2", "eth3"};
const std::vector<KIVLinkAddress> kAdapterAddresses[kMostAdapters] = {
    {{{10, 0, 0, 1}, {255, 0, 0, 0}}},
    {{{192, 168, 1, 1}, {255, 255, 255, 0}}, {{10, 1, 0, 1}, {255, 255, 0, 0}}},  // an alias
    {{{192, 168, 1, 2}, {255, 255, 255, 0}}},
    {{{172, 16, 0, 1}, {255, 240, 0, 0}}},
};

struct Arrival {
    int delayMs;
    Bytes frame;
};

// The frames of each adapter, in the order in which it receives them.
void ReadInput(const uint8_t* data, size_t size, int adapters, std::vector<Arrival> (&perAdapter)[kMostAdapters]) {
    size_t at = 1;
    size_t frames = 0;
    while (at + 3 <= size && frames < kMaxFrames) {
        int adapter = ((data[at] >> 7) | (data[at + 1] >> 7) << 1) % adapters;
        int delay = (data[at] & 0x7F) * kStepMs;
        size_t length = size_t(data[at + 1] & 0x7F) << 8 | data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        perAdapter[adapter].push_back({delay, Bytes(data + at, data + at + length)});
        at += length;
        ++frames;
    }
    for (std::vector<Arrival>& received : perAdapter)
        std::stable_sort(received.begin(), received.end(),
                         [](const Arrival& a, const Arrival& b) { return a.delayMs < b.delayMs; });
}

// What the scan must send: the replies of adapter 0 as they arrived, then
// those of adapter 1, and so on, each read into the receive buffer.
std::vector<KIV_SYSTEM_INFORMATION> ExpectedRecords(const std::vector<Arrival> (&perAdapter)[kMostAdapters],
                                                    const std::vector<KIVScanAdapter>& adapters) {
    Reference reference;
    reference.adapters = adapters;
    for (u32 k = 0; k < adapters.size(); ++k)
        for (const Arrival& arrival : perAdapter[k]) {
            Bytes frame = arrival.frame;
            if (frame.size() > VLDP_BUFFER_SIZE) frame.resize(VLDP_BUFFER_SIZE);
            VLDP_REPLY reply;
            if (VLDP_CheckFrame(frame.data(), frame.size(), nullptr, &reply)) reference.handle(frame, k);
        }
    return reference.sent();
}

std::vector<int> ExpectedProgress(int adapters) {
    std::vector<int> values;
    for (int k = 0; k < adapters; ++k)
        for (int pass = 0; pass < 4; ++pass) values.push_back(k * (100 / adapters) + pass * (100 / (4 * adapters)));
    return values;
}

}  // namespace

bool KIVFuzzScanFrames(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    const int descriptors = KIVFuzzOpenDescriptors();
    const int adapters = (data[0] & 2) ? 4 : (data[0] & 1) ? 2 : 1;
    std::vector<Arrival> perAdapter[kMostAdapters];
    ReadInput(data, size, adapters, perAdapter);

    std::vector<Response> responses;
    std::vector<KIV_SYSTEM_INFORMATION> expected;
    bool socketsClosed = false;
    {
        FakeWire wire;
        for (int a = 0; a < adapters; ++a) {
            wire.addAdapter(kAdapterName[a], {0x02, 0xAA, 0xAA, 0xAA, 0xAA, u8(a + 1)});
            wire.hostLink(kAdapterName[a]).addresses = kAdapterAddresses[a];
            bool answered = false;
            const std::vector<Arrival>& frames = perAdapter[a];
            // Everything arrives after the adapter's first probe.
            wire.addController(kAdapterName[a], [&frames, answered](const Bytes&) mutable {
                std::vector<WireReply> replies;
                if (!answered)
                    for (const Arrival& arrival : frames) replies.push_back({arrival.delayMs, arrival.frame});
                answered = true;
                return replies;
            });
        }
        std::vector<KIVHostLink> links;
        packetPort.ListLinks(&links);
        expected = ExpectedRecords(perAdapter, KIV_ScanAdapters(links));

        int channel[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return false;
        // Room for every answer of the largest scan, so that it is read
        // afterwards, without a second thread.
        int room = 1 << 20;
        setsockopt(channel[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
        KIVHelperAppSocket = channel[0];
        DiscoverSystems_Ethernet();
        KIVHelperAppSocket = -1;
        close(channel[0]);
        responses = KIVFuzzReadResponses(channel[1]);
        close(channel[1]);
        socketsClosed = wire.openSockets() == 0;
    }

    bool ok = KIV_FUZZ_CHECK(socketsClosed);
    ok = ok && KIV_FUZZ_CHECK(!responses.empty() && responses.back().code == RESPONSE_SCAN_COMPLETE);
    for (const Response& response : responses) ok = ok && KIV_FUZZ_CHECK(response.cookie == KIV_MESSAGE_COOKIE);
    ok = ok && KIV_FUZZ_CHECK(ProgressOf(responses) == ExpectedProgress(adapters));
    std::vector<KIV_SYSTEM_INFORMATION> systems = SystemsOf(responses);
    // Progress first, then the records, then the end: nothing else.
    const size_t progress = ProgressOf(responses).size();
    ok = ok && KIV_FUZZ_CHECK(responses.size() == progress + systems.size() + 1);
    for (size_t i = 0; ok && i + 1 < responses.size(); ++i)
        ok = KIV_FUZZ_CHECK(responses[i].code == (i < progress ? RESPONSE_PROGRESS : RESPONSE_NEW_SYSTEM));
    ok = ok && KIV_FUZZ_CHECK(systems.size() == expected.size());
    for (size_t i = 0; ok && i < systems.size(); ++i)
        ok = KIV_FUZZ_CHECK(memcmp(&systems[i], &expected[i], sizeof(systems[i])) == 0);
    return ok && KIV_FUZZ_CHECK(KIVFuzzOpenDescriptors() == descriptors);
}
