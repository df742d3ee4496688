// SPDX-License-Identifier: MIT
// The helper's request loop fed arbitrary control-channel bytes, its answers
// held against what the loop must answer to those bytes. The input is what
// Pellion's end wrote before it stopped writing; the pipe stays quiet. The
// packet port lists no adapter (a scan ends at once) and has one link,
// "eth0", on which no controller answers, so commands that name it open a
// socket, send and wait in the port's own time.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "FakeWire.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KIVHelper.h"

namespace {

// What the loop owes each request of `input`, up to the first request that
// ends it: an unknown code, a foreign cookie or a message cut short.
std::vector<Response> AnswersOwed(const Bytes& input) {
    std::vector<Response> owed;
    size_t at = 0;
    KIV_MESSAGE_HEADER header;
    while (input.size() - at >= sizeof(header)) {
        memcpy(&header, input.data() + at, sizeof(header));
        at += sizeof(header);
        if (header.Cookie != KIV_MESSAGE_COOKIE) break;
        if (header.Code == SCAN_ETHERNET) {
            owed.push_back({KIV_MESSAGE_COOKIE, RESPONSE_SCAN_COMPLETE, {}});
        } else if (header.Code == COMMAND_EXECUTE && input.size() - at >= sizeof(KIV_COMMAND_BLOCK)) {
            owed.push_back({KIV_MESSAGE_COOKIE, RESPONSE_COMMAND_COMPLETE,
                            Bytes(input.begin() + long(at), input.begin() + long(at + sizeof(KIV_COMMAND_BLOCK)))});
            at += sizeof(KIV_COMMAND_BLOCK);
        } else {
            break;
        }
    }
    return owed;
}

// A command's answer is its block, with only Result written, and that to a
// known code.
bool AnswerFits(const Response& got, const Response& owed) {
    if (got.cookie != owed.cookie || got.code != owed.code || got.payload.size() != owed.payload.size()) return false;
    if (got.code != RESPONSE_COMMAND_COMPLETE) return true;
    KIV_COMMAND_BLOCK back, sent;
    memcpy(&back, got.payload.data(), sizeof(back));
    memcpy(&sent, owed.payload.data(), sizeof(sent));
    if (back.Result < KIV_RESULT_NOT_SENT || back.Result > KIV_RESULT_NO_MEMORY) return false;
    back.Result = sent.Result;
    return memcmp(&back, &sent, sizeof(back)) == 0;
}

}  // namespace

bool KIVFuzzHelperRequests(const uint8_t* data, size_t size) {
    const int descriptors = KIVFuzzOpenDescriptors();
    int channel[2], pipeEnds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return false;
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    // Pellion's end: everything it says is queued before the loop starts;
    // what the socket cannot hold is not part of this input.
    ssize_t queued = size == 0 ? 0 : send(channel[1], data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    const Bytes input(data, data + (queued > 0 ? size_t(queued) : 0));
    shutdown(channel[1], SHUT_WR);
    // Answers are read as they come: many small ones overfill any buffer.
    std::vector<Response> answers;
    std::thread reader([&answers, end = channel[1]] { answers = KIVFuzzReadResponses(end); });

    bool socketsClosed = false;
    {
        FakeWire wire;
        wire.addLink("eth0");
        KIVHelperAppSocket = channel[0];
        KIVHelper_ServeRequests(pipeEnds[0]);
        socketsClosed = wire.openSockets() == 0;
    }
    KIVHelperAppSocket = -1;
    close(channel[0]);
    reader.join();
    close(channel[1]);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    const std::vector<Response> owed = AnswersOwed(input);
    bool ok = KIV_FUZZ_CHECK(socketsClosed);
    ok = ok && KIV_FUZZ_CHECK(answers.size() == owed.size());
    for (size_t i = 0; ok && i < answers.size(); ++i) ok = KIV_FUZZ_CHECK(AnswerFits(answers[i], owed[i]));
    return ok && KIV_FUZZ_CHECK(KIVFuzzOpenDescriptors() == descriptors);
}
