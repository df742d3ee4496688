// The program's only top-level window: the system list above, the details of
// the selected system below, the menus, and the hand-over of every scan to the
// worker thread.
#pragma once

#include <wx/frame.h>
#include <wx/listctrl.h>

#include "KIVUtils.h"

class PellionWorker;
class wxProgressDialog;
class wxHtmlHelpController;

class PellionMainFrame : public wxFrame {
public:
    explicit PellionMainFrame(const wxString& title);
    ~PellionMainFrame() override;

    // Base path of the help book: the running executable's directory and the
    // name "Pellion"; the help controller adds the extension.
    static const char* GetHelpFileName();

    // Folds the previously known systems into a fresh scan: known ids keep
    // their password, missing ones become not-detected placeholders at the end.
    static void MergeSystemLists(KIV_SYSTEM_INFORMATION** list, unsigned long* count,
                                 KIV_SYSTEM_INFORMATION* previous, unsigned long previousCount);

    // Takes ownership of a scan result (malloc'ed, or null with count 0) and
    // rebuilds, sorts and reselects the list.
    void RepopulateSystemList(KIV_SYSTEM_INFORMATION* list, unsigned long count);

    // Rewrites the texts and image of the row whose item data is index.
    void UpdateSystemListEntry(wxListCtrl* list, unsigned long index, KIV_SYSTEM_INFORMATION* system);

    // Order of the records behind two rows under the current sort key.
    int SortListItems(long a, long b);

    // Shows a record in the details area, or the empty state for null. Always 1.
    int DisplaySystemDetails(KIV_SYSTEM_INFORMATION* system);

    // Starts a scan with its progress dialog; false while one runs.
    bool BeginUpdate();

    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnRescan(wxCommandEvent& event);
    void OnHelpContents(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnColumnSel(wxListEvent& event);
    void OnListItemSel(wxListEvent& event);
    void OnWorkerReady(wxCommandEvent& event);
    void OnWorkerUpdateProgress(wxCommandEvent& event);
    void OnWorkerUpdateComplete(wxCommandEvent& event);

private:
    // Controls are looked up by id each time; the window keeps no pointers to them.
    template <typename T>
    T* Find(int id) const {
        return dynamic_cast<T*>(wxWindow::FindWindowById(id, this));
    }

    PellionWorker* m_worker = nullptr;
    wxProgressDialog* m_progress = nullptr;
    bool m_busy = false;
    wxHtmlHelpController* m_help = nullptr;
    u32 m_selected = 0;
    u32 m_systemCount = 0;
    u32 m_sortKey = 0;
    KIV_SYSTEM_INFORMATION* m_systems = nullptr;

    // The GUI tests read the window's state through this peer.
    friend class PellionMainFrameProbe;

    wxDECLARE_EVENT_TABLE();
};

// Sort callback of the list; data is the window.
int wxCALLBACK Pellion_SortItemsCallback(wxIntPtr item1, wxIntPtr item2, wxIntPtr data);
