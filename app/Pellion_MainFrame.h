// SPDX-License-Identifier: MIT
// The program's only top-level window: the system list above, the details of
// the selected system below, the menus, and the hand-over of every scan to the
// worker thread.
#pragma once

#include <wx/frame.h>
#include <wx/dataview.h>

#include <vector>

#include "KIVHostLinks.h"
#include "KIVUtils.h"
#include "PellionRules.h"

class PellionSystemListModel;
class PellionWorker;
class wxProgressDialog;
class wxHtmlHelpController;
class wxHyperlinkEvent;

// How the window reads the host's links to explain a scan that found
// nothing: KIV_ListHostLinks, unless a test puts a stand-in here.
extern bool (*Pellion_ListHostLinks)(std::vector<KIVHostLink>* links);

class PellionMainFrame : public wxFrame {
public:
    explicit PellionMainFrame(const wxString& title);
    ~PellionMainFrame() override;

    // Base path of the help book: the running executable's directory and the
    // name "Pellion"; the help controller adds the extension.
    static const char* GetHelpFileName();

    // Folds the previously known systems into a fresh scan: known ids keep
    // their password, missing ones become not-detected placeholders at the end.
    static void MergeSystemLists(KIV_SYSTEM_INFORMATION** list, unsigned long* count, KIV_SYSTEM_INFORMATION* previous,
                                 unsigned long previousCount);

    // Takes ownership of a scan result (malloc'ed, or null with count 0) and
    // rebuilds, sorts and reselects the list, and gives it the focus.
    void RepopulateSystemList(KIV_SYSTEM_INFORMATION* list, unsigned long count);

    // Draws again the row of the record at index, whose texts and lamp are
    // those of the record in the array.
    void UpdateSystemListEntry(wxDataViewCtrl* list, unsigned long index, KIV_SYSTEM_INFORMATION* system);

    // Indexes into the record array, in the order the list shows them.
    std::vector<u32> ListOrder() const;

    // Shows a record in the details area, or the empty state for null. Always 1.
    int DisplaySystemDetails(KIV_SYSTEM_INFORMATION* system);

    // Fills one controller's mode and fields from its current settings.
    // Always 1.
    int DisplayControllerDetails(KIV_SYSTEM_INFORMATION* system, int controller);

    // Recomputes the enabling and label colours of both controllers and the
    // three buttons below them from the record and the fields. Always 1.
    int ValidateIPSettings(KIV_SYSTEM_INFORMATION* system);

    // Starts a scan with its progress dialog; false while one runs.
    bool BeginUpdate();

    // Under the list, says which of the host's links the helper searched and
    // why it left the others out, with a link to the help page on it; or
    // takes that away again. The window grows by what the text needs.
    void ShowScanExplanation(bool nothingFound);

    // Asks for the system's password and keeps only its digest in the
    // record; false when the user cancelled.
    bool PromptForPassword(KIV_SYSTEM_INFORMATION* system);

    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnRescan(wxCommandEvent& event);
    void OnExportList(wxCommandEvent& event);
    void OnHelpContents(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnListItemSel(wxDataViewEvent& event);
    void OnWorkerReady(wxCommandEvent& event);
    void OnWorkerUpdateProgress(wxCommandEvent& event);
    void OnWorkerUpdateComplete(wxCommandEvent& event);
    void OnRadio(wxCommandEvent& event);
    void OnTextChange(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnLogin(wxCommandEvent& event);
    void OnBeacon(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnCopyHost(wxCommandEvent& event);
    void OnWorkerCommandComplete(wxCommandEvent& event);
    void OnNothingFoundHelp(wxHyperlinkEvent& event);

private:
    // Controls are looked up by id each time; the window keeps no pointers to them.
    template <typename T>
    T* Find(int id) const {
        return dynamic_cast<T*>(wxWindow::FindWindowById(id, this));
    }

    PellionSystemListModel* ListModel() const;
    // The user sorted by a header: takes the key from the list and reorders.
    void OnListResort();

    // What both controllers' radio buttons and fields hold now.
    pellion::Entries ReadEntries() const;
    void ShowFields(int controller, const pellion::FieldTexts& texts, int first = pellion::kIPAddress);
    // The selected record, or null.
    KIV_SYSTEM_INFORMATION* Selected();
    // The selected record, when no job is outstanding; else null, traced in
    // the handler's name.
    KIV_SYSTEM_INFORMATION* CommandTarget(const char* handler);
    // Hands a block to the worker and keeps the window disabled until its
    // result has been handled; a block that could not be made starts nothing.
    // The focus goes back to `button` afterwards.
    void IssueCommand(KIV_COMMAND_BLOCK* block, const char* handler, int button);
    // Releases the block and makes the window usable again.
    void FinishCommand(KIV_COMMAND_BLOCK* block);
    // Gives the keyboard back after a command: to the button that started
    // it, or to the list when that button can no longer be pressed.
    void ReturnFocus(int button);

    PellionWorker* m_worker = nullptr;
    wxProgressDialog* m_progress = nullptr;
    bool m_busy = false;
    // The button whose command is under way.
    int m_commandButton = 0;
    wxHtmlHelpController* m_help = nullptr;
    u32 m_selected = 0;
    u32 m_systemCount = 0;
    u32 m_sortKey = 0;
    KIV_SYSTEM_INFORMATION* m_systems = nullptr;
    // Height the explanation added to the window, and the client size that
    // left it with: the height is given back when the explanation goes,
    // unless the user has sized the window since.
    int m_explanationGrowth = 0;
    wxSize m_explainedSize;

    // The GUI tests read the window's state through this peer.
    friend class PellionMainFrameProbe;

    wxDECLARE_EVENT_TABLE();
};
