// SPDX-License-Identifier: MIT
// The application object: brings the helper up before the window, and down
// after the window is gone.
#pragma once

#include <wx/app.h>

#include <string>

#include "PellionVersion.h"

class PellionMainFrame;

class PellionApp : public wxApp {
public:
    bool Initialize(int& count, wxChar** arguments) override;
    bool OnInit() override;
    int OnExit() override;

private:
    PellionMainFrame* m_frame = nullptr;  // owned by the toolkit
    // Why this user cannot run the helper; empty when nothing stands in the way.
    std::string m_helperProblem;
};

wxDECLARE_APP(PellionApp);
