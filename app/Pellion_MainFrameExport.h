// SPDX-License-Identifier: MIT
// File > Export List...: the systems, in the list's order, saved as CSV for
// spreadsheets or as the JSON document of `pellion-cli scan --json`.
#pragma once

#include <wx/string.h>

class wxWindow;

enum class ExportType { Csv, Json };

// Asks where to save the list and as what; the empty text when the user
// cancelled. A save dialog, unless a test puts a stand-in here: the dialog
// is modal and its path cannot be answered for it.
extern wxString (*Pellion_AskExportPath)(wxWindow* parent, ExportType* type);

// The dialog the window asks with.
wxString Pellion_AskExportPathByDialog(wxWindow* parent, ExportType* type);
