// The application object: brings the helper up before the window, and down
// after the window is gone.
#pragma once

#include <wx/app.h>

#define PELLION_VERSION "1.3.5"

class PellionMainFrame;

class PellionApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

private:
    PellionMainFrame* m_frame = nullptr;  // owned by the toolkit
};

wxDECLARE_APP(PellionApp);
