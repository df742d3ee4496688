// A whole scan fed with fuzzed frames through the packet-port seam, and its
// records held against a second, plain reading of how replies become records
// (a walk over the list, no indexes), so that the scan's record choice,
// temporary identifiers and parse are checked, not only kept from crashing.
//
// Input: one byte of options (bit 0: a second adapter), then frames, each as
//   when   (u8)  bits 0-6: milliseconds after the adapter's first probe, in
//                steps of 6 (so within the four 200 ms passes);
//                bit 7: on the second adapter
//   length (u16, big-endian), then that many frame bytes (fewer at the end).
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
#include "VLDP_Frame.h"
#include "VLDP_Parse.h"

namespace {

// Enough for every branch of the record choice; few enough that every
// record the scan streams fits the channel's buffer.
constexpr size_t kMaxFrames = 48;
constexpr int kStepMs = 6;

const Bytes kAdapterMac[2] = {{0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x01}, {0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0x02}};
const char* const kAdapterName[2] = {"eth0", "eth1"};

struct Arrival {
    int delayMs;
    Bytes frame;
};

// The frames of each adapter, in the order in which the scan reads them.
std::vector<Arrival> ReadInput(const uint8_t* data, size_t size, int adapters, std::vector<Arrival> (&perAdapter)[2]) {
    size_t at = 1;
    size_t frames = 0;
    while (at + 3 <= size && frames < kMaxFrames) {
        int adapter = adapters == 2 ? data[at] >> 7 : 0;
        int delay = (data[at] & 0x7F) * kStepMs;
        size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        perAdapter[adapter].push_back({delay, Bytes(data + at, data + at + length)});
        at += length;
        ++frames;
    }
    std::vector<Arrival> order;
    for (const std::vector<Arrival>& received : perAdapter) {
        std::vector<Arrival> sorted = received;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Arrival& a, const Arrival& b) { return a.delayMs < b.delayMs; });
        order.insert(order.end(), sorted.begin(), sorted.end());
    }
    return order;
}

bool SameMac(const u8* a, const u8* b) { return memcmp(a, b, 6) == 0; }

// Replies to records as a careful reader of the scan's rules would: every
// lookup walks the list from its start.
std::vector<KIV_SYSTEM_INFORMATION> ExpectedRecords(const std::vector<Arrival>& arrivals, size_t firstOnSecond,
                                                    const KIV_ADAPTER_INFORMATION* adapters) {
    std::vector<KIV_SYSTEM_INFORMATION> list;
    for (size_t n = 0; n < arrivals.size(); ++n) {
        Bytes frame = arrivals[n].frame;
        if (frame.size() > VLDP_BUFFER_SIZE) frame.resize(VLDP_BUFFER_SIZE);  // the receive buffer
        VLDP_REPLY reply;
        if (!VLDP_CheckFrame(frame.data(), frame.size(), nullptr, &reply)) continue;
        int slot = (reply.Message.Flags & VLDP_FLAG_CONTROLLER_1) ? 1 : 0;
        size_t target = list.size();
        u32 id;
        if (reply.Message.Flags & VLDP_FLAG_NO_ID) {
            for (size_t i = 0; i < list.size() && target == list.size(); ++i)
                if (SameMac(list[i].Controller[slot].MACAddress, reply.Source)) target = i;
            id = u32(KIV_TEMPORARY_ID_BASE + target);
        } else {
            id = reply.Message.SystemID != 0 ? reply.Message.SystemID : 0xFFFFFFFFu;
            for (size_t i = 0; i < list.size() && target == list.size(); ++i) {
                const KIV_CONTROLLER_INFORMATION& c = list[i].Controller[slot];
                if (list[i].SystemID == id && (c.SystemID == 0 || SameMac(c.MACAddress, reply.Source))) target = i;
            }
        }
        if (target == list.size()) {
            KIV_SYSTEM_INFORMATION empty;
            memset(&empty, 0, sizeof(empty));
            list.push_back(empty);
        }
        KIV_SYSTEM_INFORMATION& record = list[target];
        KIV_CONTROLLER_INFORMATION& controller = record.Controller[slot];
        memset(&controller, 0, sizeof(controller));
        controller.ControllerFlags |= KIV_SOURCE_VLDP;
        controller.Adapter = adapters[n < firstOnSecond ? 0 : 1];
        memcpy(controller.MACAddress, reply.Source, 6);
        record.SourceFlags |= KIV_SOURCE_VLDP;
        u8* message = frame.data() + VLDP_LINK_HEADER_SIZE;
        for (int b = 0; b < 4; ++b) message[8 + b] = u8(id >> (24 - 8 * b));
        ParseVLDPBuffer(message, frame.size() - VLDP_LINK_HEADER_SIZE, &record);
    }
    // Each record goes out as its own evaluation leaves it; later ones may
    // still mark it in the list, not on the wire.
    std::vector<KIV_SYSTEM_INFORMATION> sent;
    for (size_t i = 0; i < list.size(); ++i) {
        KIV_UpdateSystemStatusFlags(u32(list.size()), list.data(), u32(i));
        sent.push_back(list[i]);
    }
    return sent;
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
    const int adapters = (data[0] & 1) ? 2 : 1;
    std::vector<Arrival> perAdapter[2];
    const std::vector<Arrival> arrivals = ReadInput(data, size, adapters, perAdapter);

    std::vector<Response> responses;
    std::vector<KIV_SYSTEM_INFORMATION> expected;
    bool socketsClosed = false;
    {
        FakeWire wire;
        for (int a = 0; a < adapters; ++a) {
            wire.addAdapter(kAdapterName[a], kAdapterMac[a]);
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
        u32 listed = 0;
        KIV_ADAPTER_INFORMATION* adapterRecords = KIVPacketPort.ListAdapters(&listed);
        expected = ExpectedRecords(arrivals, perAdapter[0].size(), adapterRecords);
        free(adapterRecords);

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
