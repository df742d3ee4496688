// SPDX-License-Identifier: MIT
// Takes the place of Pellion's end of the connection for code that answers
// through SendResponse: collects every message until the helper side is done.
#pragma once

#include <thread>
#include <vector>

#include "FakeWire.h"

struct Response {
    u32 cookie;
    u16 code;
    Bytes payload;
};

class ResponseChannel {
public:
    ResponseChannel();
    ~ResponseChannel();
    // Ends the helper's side and returns every message that arrived.
    std::vector<Response> finish();

private:
    int helperEnd_ = -1;
    int ourEnd_ = -1;
    std::vector<Response> received_;
    std::thread reader_;
};

// The progress values of a scan's RESPONSE_PROGRESS messages.
std::vector<int> ProgressOf(const std::vector<Response>& responses);
// The records of a scan's RESPONSE_NEW_SYSTEM messages.
std::vector<KIV_SYSTEM_INFORMATION> SystemsOf(const std::vector<Response>& responses);
