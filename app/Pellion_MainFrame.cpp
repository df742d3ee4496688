// SPDX-License-Identifier: MIT
// Construction of the main window, its event table, scans and menu commands.
#include "Pellion_MainFrame.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <wx/config.h>
#include <wx/display.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/hyperlink.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/persist/toplevel.h>
#include <wx/progdlg.h>
#include <wx/stattext.h>

#include "Pellion.h"
#include "PellionGtk.h"
#include "PellionHelpController.h"
#include "PellionSystemListModel.h"
#include "Pellion_Worker.h"
#include "Pellion_wdr.h"
#include "qxHyperlink.h"

#include "images/Pellion.xpm"

namespace {

const int kProgressMaximum = 100;

struct ColumnSpec {
    const char* heading;
    int width;
};

// Room beside a heading's title for the header's padding and sort arrow.
const int kHeadingMargins = 24;

// Column n sorts by key n (status, name, id, firmware, address).
const ColumnSpec kColumns[] = {
    {"Status", 22}, {"System Name", 165}, {"System ID", 85}, {"Firmware", 80}, {"IP Address", 200},
};

void MakeBold(wxWindow* window) {
    if (!window) return;
    wxFont font = window->GetFont();
    font.SetWeight(wxFONTWEIGHT_BOLD);
    window->SetFont(font);
}

// The file-system handler is global to the toolkit; one registration serves
// every window.
void RegisterHandlers() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    wxInitAllImageHandlers();
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
}

}  // namespace

wxBEGIN_EVENT_TABLE(PellionMainFrame, wxFrame)
    EVT_MENU(wxID_EXIT, PellionMainFrame::OnQuit)
    EVT_MENU(wxID_ABOUT, PellionMainFrame::OnAbout)
    EVT_MENU(ID_MENU_RESCAN, PellionMainFrame::OnRescan)
    EVT_MENU(ID_MENU_EXPORT, PellionMainFrame::OnExportList)
    EVT_MENU(ID_MENU_HELP_CONTENTS, PellionMainFrame::OnHelpContents)
    EVT_ACTIVATE(PellionMainFrame::OnActivate)
    EVT_DATAVIEW_SELECTION_CHANGED(ID_SYSTEM_LIST, PellionMainFrame::OnListItemSel)
    EVT_MENU(ID_WORKER_READY, PellionMainFrame::OnWorkerReady)
    EVT_MENU(ID_WORKER_PROGRESS, PellionMainFrame::OnWorkerUpdateProgress)
    EVT_MENU(ID_WORKER_UPDATE_COMPLETE, PellionMainFrame::OnWorkerUpdateComplete)
    EVT_MENU(ID_WORKER_COMMAND_COMPLETE, PellionMainFrame::OnWorkerCommandComplete)
    EVT_COMMAND_RANGE(ID_MODE_RADIO_FIRST, ID_MODE_RADIO_LAST, wxEVT_RADIOBUTTON, PellionMainFrame::OnRadio)
    EVT_COMMAND_RANGE(ID_ADDRESS_TEXT_FIRST, ID_ADDRESS_TEXT_LAST, wxEVT_TEXT, PellionMainFrame::OnTextChange)
    EVT_BUTTON(ID_BUTTON_LOGIN, PellionMainFrame::OnLogin)
    EVT_BUTTON(ID_BUTTON_BEACON, PellionMainFrame::OnBeacon)
    EVT_BUTTON(ID_BUTTON_COPYHOST, PellionMainFrame::OnCopyHost)
    EVT_BUTTON(ID_BUTTON_RESET, PellionMainFrame::OnReset)
    EVT_BUTTON(ID_BUTTON_APPLY, PellionMainFrame::OnApply)
    EVT_HYPERLINK(ID_LINK_NOTHING_FOUND, PellionMainFrame::OnNothingFoundHelp)
wxEND_EVENT_TABLE()

PellionMainFrame::PellionMainFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, wxT("frame")) {
    RegisterHandlers();

    m_help = new PellionHelpController(wxHF_DEFAULT_STYLE, nullptr);
    {
        // A missing or unreadable help book is only traced.
        wxLogNull quiet;
        const char* path = GetHelpFileName();
        if (m_help->Initialize(wxString(path ? path : "", wxConvFile)))
            m_help->UseConfig(wxConfigBase::Get(), wxEmptyString);
        else
            odprintf("Unable to initialize help\n");
    }

    SetIcon(wxIcon(Pellion_xpm));

    wxMenu* file = new wxMenu;
    file->Append(ID_MENU_RESCAN, _("&Rescan Network\tF5"), _("Rescan the network for RAID storage"));
    file->Append(ID_MENU_EXPORT, _("&Export List...\tCtrl-E"), _("Save the list of systems as CSV or JSON"));
    file->AppendSeparator();
    file->Append(wxID_EXIT, _("E&xit\tAlt-X"), _("Quit this program"));
    wxMenu* help = new wxMenu;
    help->Append(ID_MENU_HELP_CONTENTS, _("&Contents"), _("Show online help"));
    help->AppendSeparator();
    help->Append(wxID_ABOUT, _("&About...\tF1"), _("Show about dialog"));
    wxMenuBar* menus = new wxMenuBar;
    menus->Append(file, _("&File"));
    menus->Append(help, _("&Help"));
    SetMenuBar(menus);

    new qxHyperlink(this, ID_HYPERLINK_URL, _("URL"), wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                    wxT("qxHyperlink"));

    Pellion_MainDialog(this, true, true);
    // Made before the layout, the link would be the window's first stop for
    // Tab; it belongs after the system's identifier, before Log In.
    FindWindowById(ID_HYPERLINK_URL, this)->MoveAfterInTabOrder(FindWindowById(ID_LABEL_URL, this));

    wxDataViewCtrl* list = Find<wxDataViewCtrl>(ID_SYSTEM_LIST);
    PellionSystemListModel* model = new PellionSystemListModel;
    list->AssociateModel(model);
    model->DecRef();  // the list holds it
    model->SetResortHandler([this] { OnListResort(); });
    for (unsigned n = 0; n < WXSIZEOF(kColumns); ++n) {
        wxDataViewRenderer* renderer = n == PellionSystemListModel::kStatus
                                           ? static_cast<wxDataViewRenderer*>(new wxDataViewIconTextRenderer)
                                           : new wxDataViewTextRenderer;
        wxDataViewColumn* column =
            new wxDataViewColumn(wxGetTranslation(kColumns[n].heading), renderer, n, kColumns[n].width, wxALIGN_LEFT,
                                 wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_SORTABLE);
        list->AppendColumn(column);
        // A larger font widens a heading rather than cutting it; the lamp's
        // column stays as narrow as the lamp.
        if (n != PellionSystemListModel::kStatus)
            column->SetWidth(
                wxMax(kColumns[n].width, Pellion_TextExtent(list, column->GetTitle()).x + kHeadingMargins));
    }
    // The order the list starts in, and its arrow, before any header is used.
    list->GetColumn(PellionSystemListModel::kStatus)->SetSortOrder(true);
    Pellion_SetAccessibleName(list, _("RAID Systems"));
    // The lamp's column is too narrow for its text: the text shows on hover.
    Pellion_ShowCellTooltips(list, PellionSystemListModel::kStatus,
                             [model](unsigned row) { return model->StatusText(row); });

    MakeBold(FindWindowById(ID_LABEL_SYSTEM, this));
    MakeBold(FindWindowById(ID_TEXT_SYSTEM, this));
    MakeBold(FindWindowById(ID_TEXT_STATUS, this));

    DisplaySystemDetails(nullptr);

    // Usable only once the first scan's progress dialog is gone.
    Enable(false);
    Layout();

    m_worker = new PellionWorker(this);
    wxThreadError created;
    {
        // The failure is traced, not shown.
        wxLogNull quiet;
        created = m_worker->Create();
    }
    if (created != wxTHREAD_NO_ERROR) {
        odprintf("Can't create worker thread!\n");
        // A detached thread that never ran does not delete itself.
        delete m_worker;
        m_worker = nullptr;
        Close(true);
        return;
    }
    m_worker->Run();
    // Where the user left it last time, in the store the help window uses;
    // the first time in the middle of the screen.
    if (wxPersistentRegisterAndRestore(this)) {
        // Never smaller than the layout needs now (the font may have grown
        // since), and back on a screen if the one it was on is gone.
        wxSize client = GetClientSize();
        client.IncTo(GetSizer()->ComputeFittingClientSize(this));
        SetClientSize(client);
        if (wxDisplay::GetFromWindow(this) == wxNOT_FOUND) Centre(wxBOTH);
    } else {
        Centre(wxBOTH);
    }
    Show(true);
}

PellionMainFrame::~PellionMainFrame() {
    // The worker stays blocked waiting for a request and ends with the process.
    delete m_help;
    free(m_systems);
}

const char* PellionMainFrame::GetHelpFileName() {
    static char path[1024];
    if (path[0] != '\0') return path;

    char link[64];
    snprintf(link, sizeof(link), "/proc/%i/exe", int(getpid()));
    const size_t room = 1014;
    ssize_t length = readlink(link, path, room);
    if (length < 0) return path;
    if (size_t(length) >= room) return path;
    path[length] = '\0';

    if (char* slash = strrchr(path, '/')) strcpy(slash + 1, "Pellion");
    odprintf("Pellion Help Path: %s\n", path);
    return path;
}

bool PellionMainFrame::BeginUpdate() {
    if (m_progress) {
        odprintf("BeginUpdate: Update already in progress!\n");
        return false;
    }
    // Without wxPD_APP_MODAL the dialog disables just this window while it
    // exists, and enables it again when it is destroyed.
    m_progress =
        new wxProgressDialog(_("Scanning network"), _("Searching for Quilex RAID storage"), kProgressMaximum, this, 0);
    m_busy = true;
    m_worker->ExecuteCommand(nullptr);
    return true;
}

void PellionMainFrame::OnWorkerReady(wxCommandEvent&) { BeginUpdate(); }

void PellionMainFrame::OnRescan(wxCommandEvent&) { BeginUpdate(); }

void PellionMainFrame::OnWorkerUpdateProgress(wxCommandEvent& event) {
    if (!m_progress) {
        odprintf("Progress update: no update in progress!\n");
        return;
    }
    // At its maximum the dialog would count the job as done and wait, modal,
    // for the user to close it; a scan ends only with its result.
    m_progress->Update(wxMin(event.GetInt(), kProgressMaximum - 1));
}

void PellionMainFrame::OnWorkerUpdateComplete(wxCommandEvent& event) {
    unsigned long count = unsigned(event.GetInt());
    odprintf("Scan completed - got %u systems.\n", unsigned(count));
    if (m_progress) {
        m_progress->Destroy();
        m_progress = nullptr;
    }
    m_busy = false;
    KIV_SYSTEM_INFORMATION* list = static_cast<KIV_SYSTEM_INFORMATION*>(event.GetClientData());
    // An array and its count travel together: no records without an array.
    if (!list) count = 0;
    // Only a scan the helper finished tells that nothing answered; one that
    // broke off says nothing about the links. Shown before the list is
    // rebuilt, so that the question about a new system never sits beside
    // an explanation of the scan before.
    ShowScanExplanation(count == 0 && event.GetExtraLong() != 0);
    RepopulateSystemList(list, count);
}

void PellionMainFrame::OnAbout(wxCommandEvent&) {
    wxMessageBox(wxString::Format(_("Quilex Pellion for Linux\nVersion %s"), PELLION_VERSION),
                 _("About Quilex Pellion"), wxOK | wxICON_INFORMATION, this);
}

void PellionMainFrame::OnHelpContents(wxCommandEvent&) {
    wxLogNull quiet;
    m_help->DisplayContents();
}

void PellionMainFrame::OnQuit(wxCommandEvent&) { Close(true); }
