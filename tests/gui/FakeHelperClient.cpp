// SPDX-License-Identifier: MIT
// The stand-in helper client of the GUI tests. Its calls run on the worker
// thread while the test reads and writes the settings on the main thread.
#include "FakeHelperClient.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "KIVClient.h"

namespace {

// Every field is read and written only under mutex, because the KIV_ calls below run on the worker
// thread while the fakeclient setters run on the test's main thread. Scans hand out systems unless
// scanFails is set; commands take the front of pendingAnswers first and fall back to
// commandAnswered and commandResult once it is empty.
struct FakeState {
    std::mutex mutex;
    std::vector<KIV_SYSTEM_INFORMATION> systems;
    std::vector<int> progress;
    bool scanFails = false;
    bool commandAnswered = true;
    i32 commandResult = KIV_RESULT_OK;
    std::deque<fakeclient::Answer> pendingAnswers;
    std::vector<KIV_COMMAND_BLOCK> sent;
    int scans = 0;
    int commands = 0;
};

// A function-local static, built on the first call and kept for the whole test run, so whatever
// one test sets stays in force for the next until a setter replaces it.
FakeState& State() {
    static FakeState state;
    return state;
}

}  // namespace

namespace fakeclient {

// Clears scanFails too, so a result put up after SetScanFails makes scans succeed again.
void SetScanResult(const std::vector<KIV_SYSTEM_INFORMATION>& systems) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().systems = systems;
    State().scanFails = false;
}

// Empties systems as well, so nothing from an earlier result can leak into a failed scan.
void SetScanFails() {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().systems.clear();
    State().scanFails = true;
}

void SetProgressSteps(const std::vector<int>& percentages) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().progress = percentages;
}

void SetCommandAnswer(bool answered, i32 result) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().commandAnswered = answered;
    State().commandResult = result;
}

void SetCommandResults(const std::vector<Answer>& answers) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().pendingAnswers.assign(answers.begin(), answers.end());
}

std::vector<KIV_COMMAND_BLOCK> SentBlocks() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().sent;
}

void ClearSentBlocks() {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().sent.clear();
}

int ScanCount() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().scans;
}

int CommandCount() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().commands;
}

}  // namespace fakeclient

bool KIV_Init() { return true; }

bool KIV_AuthorizeAdminPrivileges() { return true; }

// Zeroes both outputs first, so a failed or empty scan leaves systems null and count 0. Each
// progress percentage is mapped linearly into start..end: start 10, end 60, percent 50 gives 10 +
// 50 * 50 / 100 = 35. The callback runs while the lock is held, so it must not call any fakeclient
// function.
bool KIV_ScanSystems_Ethernet(KIV_SYSTEM_INFORMATION** systems, unsigned long* count, KIV_PROGRESS_CALLBACK progress,
                              void* context, int start, int end) {
    *systems = nullptr;
    *count = 0;
    std::lock_guard<std::mutex> lock(State().mutex);
    for (int percent : State().progress)
        if (progress) progress(context, start + (end - start) * percent / 100);
    if (!State().scanFails && !State().systems.empty()) {
        // The records are copied into a malloc'd buffer handed out through systems.
        size_t bytes = State().systems.size() * sizeof(KIV_SYSTEM_INFORMATION);
        *systems = static_cast<KIV_SYSTEM_INFORMATION*>(malloc(bytes));
        memcpy(*systems, State().systems.data(), bytes);
        *count = State().systems.size();
    }
    // Failed scans are counted as well.
    ++State().scans;
    return !State().scanFails;
}

// The block is copied into sent before Result is written, so SentBlocks shows each block as handed
// over; a queued answer, when one is left, overrides the default answer.
bool KIV_ExecuteCommand(KIV_COMMAND_BLOCK* block) {
    std::lock_guard<std::mutex> lock(State().mutex);
    ++State().commands;
    State().sent.push_back(*block);
    fakeclient::Answer answer{State().commandAnswered, State().commandResult};
    if (!State().pendingAnswers.empty()) {
        answer = State().pendingAnswers.front();
        State().pendingAnswers.pop_front();
    }
    // An unanswered command returns false and leaves block->Result as the caller set it.
    if (!answer.answered) return false;
    block->Result = answer.result;
    return true;
}

int KIV_Cleanup() { return 1; }

const char* GetHelperToolName() { return ""; }
