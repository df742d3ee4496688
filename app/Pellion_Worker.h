// SPDX-License-Identifier: MIT
// The worker thread: every exchange with KIVHelper blocks, so scans and
// commands run here, one at a time, and the results go back to the main
// window only as posted command events.
#pragma once

#include <wx/thread.h>

#include "KIVUtils.h"

class PellionMainFrame;

// Events posted to the main window (menu-command events with these ids).
enum {
    ID_WORKER_READY = 2000,             // int: the worker's status (0)
    ID_WORKER_PROGRESS = 2001,          // int: scan progress in percent
    ID_WORKER_UPDATE_COMPLETE = 2002,   // int: record count; client data: malloc'ed KIV_SYSTEM_INFORMATION array;
                                        // extra long: 1 when the helper said the scan was complete, else 0
    ID_WORKER_COMMAND_COMPLETE = 2003,  // int: 1 when the answer arrived whole; client data: the block handed over
};

class PellionWorker : public wxThread {
public:
    explicit PellionWorker(PellionMainFrame* frame);
    ~PellionWorker() override;

    // Main thread: hands over one request while the worker is idle; a null
    // block asks for a scan. Always 1.
    int ExecuteCommand(KIV_COMMAND_BLOCK* block);

protected:
    void OnExit() override;
    ExitCode Entry() override;

private:
    void DoScanNetwork();
    void DoExecuteCommand(KIV_COMMAND_BLOCK* block);

    PellionMainFrame* m_frame;
    int m_status = 0;
    wxMutex m_mutex;
    wxCondition m_condition;
    KIV_COMMAND_BLOCK* m_command = nullptr;
    bool m_requestWaiting = false;
};

// Progress callback of a scan: posts ID_WORKER_PROGRESS with value to the
// window given as context. Always false.
bool PellionWorker_ProgressCallback(void* context, int value);
