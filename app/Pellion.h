// SPDX-License-Identifier: MIT
// The application object: brings the helper up before the window, and down
// after the window is gone.
#pragma once

#include <wx/app.h>

#include <string>

#include "PellionVersion.h"

class PellionMainFrame;
class wxCmdLineParser;

class PellionApp : public wxApp {
public:
    // --help and --version, answered before the toolkit starts: they need no
    // display and no helper. True when `arguments` asked for either; the text
    // is then printed and *status is the exit status.
    static bool AnswerWithoutToolkit(int count, char** arguments, int* status);

    bool Initialize(int& count, wxChar** arguments) override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnInit() override;
    int OnExit() override;

private:
    PellionMainFrame* m_frame = nullptr;  // owned by the toolkit
    // Why this user cannot run the helper; empty when nothing stands in the way.
    std::string m_helperProblem;
};

wxDECLARE_APP(PellionApp);

// Makes every block of 128 KiB or more a mapping of its own, returned to the
// system when freed. Each scan hands over an array of all its records and
// the list lets go of the previous one; by default the allocator raises this
// limit after the first such array is freed, and thousands of records would
// then leave megabytes resident after every scan. Called first in main.
void Pellion_ReturnLargeBlocksWhenFreed();
