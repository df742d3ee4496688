// SPDX-License-Identifier: MIT
#include "FuzzTargets.h"

#include <cstring>
#include <memory>

#include "VLDP_Frame.h"
#include "VLDP_Parse.h"

namespace {

// N comes from the array type, so the NUL search covers the whole fixed field; a NUL anywhere in
// it counts as terminated.
template <size_t N>
bool Terminated(const char (&text)[N]) {
    return memchr(text, 0, N) != nullptr;
}

// Checks the three system texts, then the same three texts of each controller in the array; once
// one check fails, the && chain skips the rest.
bool TextsTerminated(const KIV_SYSTEM_INFORMATION& s) {
    bool ok = Terminated(s.SystemName) && Terminated(s.ProductName) && Terminated(s.Firmware);
    for (const KIV_CONTROLLER_INFORMATION& c : s.Controller)
        ok = ok && Terminated(c.ControllerName) && Terminated(c.ProductName) && Terminated(c.Firmware);
    return ok;
}

}  // namespace

bool KIVFuzzReplyFrame(const uint8_t* data, size_t size) {
    // Exactly the bytes that arrived, so that any read beyond them is seen.
    std::unique_ptr<u8[]> frame(new u8[size == 0 ? 1 : size]);
    if (size != 0) memcpy(frame.get(), data, size);

    KIV_SYSTEM_INFORMATION record;
    // Zeroed so that when the frame check fails and nothing is parsed, every text is all NUL and
    // the record still passes TextsTerminated.
    memset(&record, 0, sizeof(record));
    VLDP_REPLY reply;
    // The first check passes nullptr and fills reply. The second repeats it with the Source that
    // the first one found, and its result is not used.
    if (VLDP_CheckFrame(frame.get(), size, nullptr, &reply)) {
        VLDP_CheckFrame(frame.get(), size, reply.Source, &reply);
        // Runs only on a frame that passed the check, and hands the parser the bytes after the
        // link header.
        ParseVLDPBuffer(frame.get() + VLDP_LINK_HEADER_SIZE, size - VLDP_LINK_HEADER_SIZE, &record);
    }
    // The parser on its own takes the same bytes as a message.
    KIV_SYSTEM_INFORMATION alone;
    // Every byte that TextsTerminated never reads starts as 0xA5, so the parser meets a record
    // that has not been cleared. The texts and controllers start zeroed, so only what the parser
    // writes into them can leave a text without its NUL.
    memset(&alone, 0xA5, sizeof(alone));
    for (auto& c : alone.Controller) memset(&c, 0, sizeof(c));
    memset(alone.SystemName, 0, sizeof(alone.SystemName));
    memset(alone.ProductName, 0, sizeof(alone.ProductName));
    memset(alone.Firmware, 0, sizeof(alone.Firmware));
    // The whole frame, link header included.
    ParseVLDPBuffer(frame.get(), size, &alone);
    return TextsTerminated(record) && TextsTerminated(alone);
}
