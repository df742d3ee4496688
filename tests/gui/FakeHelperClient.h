// SPDX-License-Identifier: MIT
// A stand-in for the helper client, linked into the GUI tests in place of the
// real one: scans hand out what the test put up, commands answer as told and
// are kept for the test to read.
#pragma once

#include <vector>

#include "KIVUtils.h"

namespace fakeclient {

// What every following scan delivers; a failed scan hands out nothing and
// is not complete, as one that broke off.
void SetScanResult(const std::vector<KIV_SYSTEM_INFORMATION>& systems);
void SetScanFails();

// Percentages reported through the progress callback during each scan.
void SetProgressSteps(const std::vector<int>& percentages);

// Whether commands get an answer, and the Result it carries, whenever no
// answer of SetCommandResults is left.
void SetCommandAnswer(bool answered, i32 result);

// What one command gets: answered false is an exchange that failed, which
// leaves Result as it was.
struct Answer {
    bool answered = true;
    i32 result = KIV_RESULT_OK;
};

// Answers for the next commands, one each in order (a password asked for,
// then accepted: {{true, KIV_RESULT_PASSWORD}, {true, KIV_RESULT_OK}}); once
// they are used up, the answer of SetCommandAnswer applies again. An empty
// list drops those not yet used.
void SetCommandResults(const std::vector<Answer>& answers);

// A copy of every command block as it was handed over, before its answer, in
// the order sent; also commands whose exchange failed.
std::vector<KIV_COMMAND_BLOCK> SentBlocks();
void ClearSentBlocks();

int ScanCount();
int CommandCount();

}  // namespace fakeclient
