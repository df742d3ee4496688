// SPDX-License-Identifier: MIT
#include "Pellion_MainFrameExport.h"

#include <cstring>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include "Pellion_MainFrame.h"
#include "Records.h"
#include "RecordsCsv.h"
#include "RecordsFile.h"

wxString (*Pellion_AskExportPath)(wxWindow* parent, ExportType* type) = Pellion_AskExportPathByDialog;

wxString Pellion_AskExportPathByDialog(wxWindow* parent, ExportType* type) {
    // The filter's index is the type: CSV first, JSON second.
    wxFileDialog dialog(parent, _("Export List"), wxEmptyString, wxEmptyString,
                        _("CSV files (*.csv)|*.csv|JSON files (*.json)|*.json"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return wxEmptyString;
    *type = dialog.GetFilterIndex() == 1 ? ExportType::Json : ExportType::Csv;
    return dialog.GetPath();
}

void PellionMainFrame::OnExportList(wxCommandEvent&) {
    ExportType type = ExportType::Csv;
    const wxString asked = Pellion_AskExportPath(this, &type);
    if (asked.empty()) return;
    // A name typed without an extension gets the chosen type's; one the
    // user typed is kept, whatever it is.
    wxFileName name(asked);
    if (!name.HasExt()) name.SetExt(type == ExportType::Json ? wxT("json") : wxT("csv"));
    const wxString path = name.GetFullPath();

    std::vector<KIV_SYSTEM_INFORMATION> systems;
    for (u32 index : ListOrder())
        if (index < m_systemCount) systems.push_back(m_systems[index]);
    const std::string document = type == ExportType::Json ? SystemsJsonDocument(systems) : SystemsCsvDocument(systems);

    // Whole or not at all: a failed export leaves the previous file as it was.
    const int error = ReplaceFile(std::string(path.fn_str()), document);
    if (error == 0) return;
    wxMessageBox(
        wxString::Format(_("The list could not be saved to %s:\n%s"), path, wxString(strerror(error), wxConvLibc)),
        _("Export failed"), wxOK | wxICON_ERROR, this);
}
