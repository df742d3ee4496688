// SPDX-License-Identifier: MIT
#include "ResponseChannel.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "KIVHelper.h"

ResponseChannel::ResponseChannel() {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    helperEnd_ = ends[0];
    ourEnd_ = ends[1];
    KIVHelperAppSocket = helperEnd_;
    reader_ = std::thread([this] {
        for (;;) {
            KIV_MESSAGE_HEADER header;
            if (recv(ourEnd_, &header, sizeof(header), MSG_WAITALL) != ssize_t(sizeof(header))) return;
            Response response = {header.Cookie, header.Code, Bytes(header.Length)};
            if (header.Length != 0 &&
                recv(ourEnd_, response.payload.data(), header.Length, MSG_WAITALL) != ssize_t(header.Length))
                return;
            received_.push_back(std::move(response));
        }
    });
}

ResponseChannel::~ResponseChannel() {
    finish();
    if (ourEnd_ >= 0) close(ourEnd_);
}

std::vector<Response> ResponseChannel::finish() {
    if (helperEnd_ >= 0) {
        close(helperEnd_);
        helperEnd_ = -1;
        KIVHelperAppSocket = -1;
    }
    if (reader_.joinable()) reader_.join();
    return received_;
}

std::vector<int> ProgressOf(const std::vector<Response>& responses) {
    std::vector<int> values;
    for (const Response& r : responses)
        if (r.code == RESPONSE_PROGRESS && r.payload.size() == 1) values.push_back(r.payload[0]);
    return values;
}

std::vector<KIV_SYSTEM_INFORMATION> SystemsOf(const std::vector<Response>& responses) {
    std::vector<KIV_SYSTEM_INFORMATION> systems;
    for (const Response& r : responses) {
        if (r.code != RESPONSE_NEW_SYSTEM || r.payload.size() != sizeof(KIV_SYSTEM_INFORMATION)) continue;
        KIV_SYSTEM_INFORMATION system;
        memcpy(&system, r.payload.data(), sizeof(system));
        systems.push_back(system);
    }
    return systems;
}
