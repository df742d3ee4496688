// A stand-in for the helper client, linked into the GUI tests in place of the
// real one: scans hand out what the test put up, commands answer as told.
#pragma once

#include <vector>

#include "KIVUtils.h"

namespace fakeclient {

// What every following scan delivers; a failed scan hands out nothing.
void SetScanResult(const std::vector<KIV_SYSTEM_INFORMATION>& systems);
void SetScanFails();

// Percentages reported through the progress callback during each scan.
void SetProgressSteps(const std::vector<int>& percentages);

// Whether following commands get an answer, and the Result it carries.
void SetCommandAnswer(bool answered, i32 result);

int ScanCount();
int CommandCount();

}  // namespace fakeclient
