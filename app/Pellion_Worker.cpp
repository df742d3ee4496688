// SPDX-License-Identifier: MIT
// The worker thread's loop, its two jobs and the events it posts.
#include "Pellion_Worker.h"

#include <wx/event.h>
#include <wx/stopwatch.h>

#include "KIVClient.h"
#include "Pellion_MainFrame.h"

namespace {

const long kMinimumCommandMilliseconds = 500;

// A menu command like any other to the window's handlers, but in the thread
// category: the progress dialog's partial yield does not dispatch it, so one
// worker event is never handled inside another and all keep their order.
class WorkerEvent : public wxCommandEvent {
public:
    explicit WorkerEvent(int id) : wxCommandEvent(wxEVT_MENU, id) {}
    wxEvent* Clone() const override { return new WorkerEvent(*this); }
    wxEventCategory GetEventCategory() const override { return wxEVT_CATEGORY_THREAD; }
};

// A new event each time, queued and never processed here: the main thread
// handles it in its own loop, and nothing in it is shared between threads.
void PostWorkerEvent(wxEvtHandler* target, int id, int value, void* data, long extra = 0) {
    WorkerEvent* event = new WorkerEvent(id);
    event->SetInt(value);
    event->SetClientData(data);
    event->SetExtraLong(extra);
    wxQueueEvent(target, event);
}

}  // namespace

bool PellionWorker_ProgressCallback(void* context, int value) {
    if (context) PostWorkerEvent(static_cast<PellionMainFrame*>(context), ID_WORKER_PROGRESS, value, nullptr);
    return false;
}

PellionWorker::PellionWorker(PellionMainFrame* frame)
    : wxThread(wxTHREAD_DETACHED), m_frame(frame), m_condition(m_mutex) {}

PellionWorker::~PellionWorker() = default;

void PellionWorker::OnExit() { odprintf("PellionWorker: exit\n"); }

int PellionWorker::ExecuteCommand(KIV_COMMAND_BLOCK* block) {
    odprintf("Signalling worker\n");
    // The worker holds the mutex except while it waits, so this lock succeeds
    // only once it waits, and the signal cannot be lost.
    m_mutex.Lock();
    m_command = block;
    m_requestWaiting = true;
    m_condition.Signal();
    m_mutex.Unlock();
    odprintf("Signalled worker\n");
    return 1;
}

wxThread::ExitCode PellionWorker::Entry() {
    m_mutex.Lock();
    PostWorkerEvent(m_frame, ID_WORKER_READY, m_status, nullptr);

    while (!TestDestroy()) {
        odprintf("PellionWorker: waiting\n");
        while (!m_requestWaiting) m_condition.Wait();
        odprintf("PellionWorker: signalled\n");

        // Taken once: a later spurious wake-up cannot run this block again.
        KIV_COMMAND_BLOCK* block = m_command;
        m_requestWaiting = false;
        if (block)
            DoExecuteCommand(block);
        else
            DoScanNetwork();
    }

    odprintf("PellionWorker: terminated\n");
    m_mutex.Unlock();
    return 0;
}

void PellionWorker::DoScanNetwork() {
    KIV_SYSTEM_INFORMATION* systems = nullptr;
    unsigned long count = 0;
    // A scan that broke off still hands over what arrived (nothing); the
    // window tells it from an empty network.
    const bool complete = KIV_ScanSystems_Ethernet(&systems, &count, PellionWorker_ProgressCallback, m_frame, 0, 100);
    PostWorkerEvent(m_frame, ID_WORKER_UPDATE_COMPLETE, int(count), systems, complete ? 1 : 0);
}

void PellionWorker::DoExecuteCommand(KIV_COMMAND_BLOCK* block) {
    wxStopWatch watch;
    bool answered = KIV_ExecuteCommand(block);
    long elapsed = watch.Time();
    odprintf("Execution time: %d\n", int(elapsed));
    if (elapsed < kMinimumCommandMilliseconds) wxMilliSleep(kMinimumCommandMilliseconds - elapsed);
    PostWorkerEvent(m_frame, ID_WORKER_COMMAND_COMPLETE, answered ? 1 : 0, block);
}
