// One received frame, however malformed, through the frame check and the
// reply parser: the body of the fuzz target and of its corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>

// False when a record came out with a text that is not terminated within
// its field; a read outside the frame is left for the sanitizers to report.
bool KIVFuzzReplyFrame(const uint8_t* data, size_t size);
