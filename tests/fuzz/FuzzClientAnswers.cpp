// SPDX-License-Identifier: MIT
// The client's scan and command readers fed arbitrary helper bytes, their
// results held against what those bytes must yield.
//
// Input: one byte of options (bit 0: the command before the scan), the
// scan's progress range as two signed bytes (start, end), then what the
// helper sent, all of it queued before the first call and the helper's end
// closed after it.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KIVClientChannel.h"

namespace {

using Bytes = std::vector<u8>;

// The helper's bytes as the readers must consume them: a read that finds
// fewer bytes than it asks for takes what is left.
struct Stream {
    const Bytes& bytes;
    size_t at = 0;

    bool take(void* out, size_t length) {
        bool whole = bytes.size() - at >= length;
        size_t got = whole ? length : bytes.size() - at;
        if (got != 0) memcpy(out, bytes.data() + at, got);
        at += got;
        return whole;
    }
};

struct ScanOutcome {
    std::vector<KIV_SYSTEM_INFORMATION> systems;  // empty unless complete
    std::vector<u8> percents;
};

ScanOutcome ExpectedScan(Stream& stream) {
    ScanOutcome outcome;
    KIV_MESSAGE_HEADER header;
    while (stream.take(&header, sizeof(header)) && header.Cookie == KIV_MESSAGE_COOKIE) {
        if (header.Code == RESPONSE_SCAN_COMPLETE) return outcome;
        if (header.Code == RESPONSE_NEW_SYSTEM) {
            KIV_SYSTEM_INFORMATION system;
            if (header.Length != sizeof(system) || !stream.take(&system, sizeof(system))) break;
            outcome.systems.push_back(system);
        } else if (header.Code == RESPONSE_PROGRESS) {
            u8 percent;
            if (!stream.take(&percent, 1)) break;
            outcome.percents.push_back(percent);
        }
        // Any other code is passed over, its payload read as what follows.
    }
    outcome.systems.clear();
    return outcome;
}

// True when a whole answer block follows; *block then holds it.
bool ExpectedCommand(Stream& stream, KIV_COMMAND_BLOCK* block) {
    KIV_MESSAGE_HEADER header;
    return stream.take(&header, sizeof(header)) && header.Cookie == KIV_MESSAGE_COOKIE &&
           header.Code == RESPONSE_COMMAND_COMPLETE && stream.take(block, sizeof(*block));
}

struct Progress {
    int start, end;
    std::vector<int> values;
};

bool Record(void* context, int value) {
    static_cast<Progress*>(context)->values.push_back(value);
    return true;
}

bool CheckScan(Stream& stream, Progress& progress) {
    ScanOutcome expected = ExpectedScan(stream);
    KIV_SYSTEM_INFORMATION* systems = nullptr;
    unsigned long count = 99;
    progress.values.clear();
    bool ok =
        KIV_FUZZ_CHECK(KIV_FindSystems_Ethernet(&systems, &count, Record, &progress, progress.start, progress.end));
    ok = ok && KIV_FUZZ_CHECK(count == expected.systems.size() && (systems == nullptr) == (count == 0));
    if (ok && count != 0) ok = KIV_FUZZ_CHECK(memcmp(systems, expected.systems.data(), count * sizeof(*systems)) == 0);
    free(systems);

    ok = ok && KIV_FUZZ_CHECK(progress.values.size() == expected.percents.size());
    const int low = std::min(progress.start, progress.end), high = std::max(progress.start, progress.end);
    for (size_t i = 0; ok && i < progress.values.size(); ++i) {
        const int value = progress.values[i], percent = expected.percents[i];
        ok = KIV_FUZZ_CHECK(value >= low && value <= high);
        if (ok && percent <= 100)
            ok = KIV_FUZZ_CHECK(value == progress.start + (progress.end - progress.start) * percent / 100);
    }
    return ok;
}

bool CheckCommand(Stream& stream, u8 fill) {
    KIV_COMMAND_BLOCK expected, block;
    memset(&block, fill, sizeof(block));
    const bool whole = ExpectedCommand(stream, &expected);
    bool ok = KIV_FUZZ_CHECK(KIV_ExecuteCommand(&block) == whole);
    if (ok && whole) ok = KIV_FUZZ_CHECK(memcmp(&block, &expected, sizeof(block)) == 0);
    return ok;
}

}  // namespace

bool KIVFuzzClientAnswers(const uint8_t* data, size_t size) {
    if (size < 3) return true;
    const int descriptors = KIVFuzzOpenDescriptors();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // What the socket cannot hold is not part of this input.
    ssize_t queued = size == 3 ? 0 : send(ends[1], data + 3, size - 3, MSG_DONTWAIT | MSG_NOSIGNAL);
    const Bytes answers(data + 3, data + 3 + (queued > 0 ? size_t(queued) : 0));
    shutdown(ends[1], SHUT_WR);
    KIVHelperToolSocket = ends[0];
    // Nothing should wait, as the helper's end is closed; if a reader did,
    // it would be a finding, not a hang.
    KIV_SetReceiveTimeout(ends[0], 1);

    Stream stream{answers};
    Progress progress{int8_t(data[1]), int8_t(data[2]), {}};
    bool ok;
    if (data[0] & 1)
        ok = CheckCommand(stream, data[0]) && CheckScan(stream, progress);
    else
        ok = CheckScan(stream, progress) && CheckCommand(stream, data[0]);

    KIV_Cleanup();
    close(ends[1]);
    ok = ok && KIV_FUZZ_CHECK(KIVHelperToolSocket == -1);
    return ok && KIV_FUZZ_CHECK(KIVFuzzOpenDescriptors() == descriptors);
}
