// SPDX-License-Identifier: MIT
// The system list as a test reads and works it: the texts and lamps the
// control asks its model for, selection as a click makes it, and a header
// clicked as GTK clicks it (which is also what the keyboard does).
#pragma once

#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/image.h>

#include <cstring>
#include <string>

#include "PellionSystemListModel.h"
#include "Pellion_wdr.h"

namespace listaccess {

inline PellionSystemListModel* Model(wxDataViewCtrl* list) {
    return list ? dynamic_cast<PellionSystemListModel*>(list->GetModel()) : nullptr;
}

inline long Count(wxDataViewCtrl* list) { return Model(list) ? long(Model(list)->GetCount()) : 0; }

// The text a cell shows, rows in display order.
inline std::string Text(wxDataViewCtrl* list, long row, int column) {
    if (!Model(list) || row < 0 || row >= Count(list)) return "(no row " + std::to_string(row) + ")";
    wxVariant value;
    Model(list)->GetValueByRow(value, unsigned(row), unsigned(column));
    if (column != PellionSystemListModel::kStatus) return value.GetString().ToStdString();
    wxDataViewIconText cell;
    cell << value;
    return cell.GetText().ToStdString();
}

// The lamp a row shows: the index of the status image whose pixels it
// has, or -1 when it is none of them.
inline int Lamp(wxDataViewCtrl* list, long row) {
    if (!Model(list) || row < 0 || row >= Count(list)) return -1;
    wxVariant value;
    Model(list)->GetValueByRow(value, unsigned(row), PellionSystemListModel::kStatus);
    wxDataViewIconText cell;
    cell << value;
    const wxImage shown = cell.GetBitmapBundle().GetBitmap(wxSize(16, 16)).ConvertToImage();
    for (int level = 0; level < 4; ++level) {
        const wxImage lamp = Pellion_StatusIcons(ID_STATUS_UNKNOWN + unsigned(level)).ConvertToImage();
        if (shown.GetSize() == lamp.GetSize() &&
            memcmp(shown.GetData(), lamp.GetData(), size_t(lamp.GetWidth() * lamp.GetHeight() * 3)) == 0)
            return level;
    }
    return -1;
}

// The row of the record at index in the window's array, or -1.
inline long RowOf(wxDataViewCtrl* list, unsigned long index) {
    return Model(list) ? Model(list)->RowOf(u32(index)) : -1;
}

inline long SelectedRow(wxDataViewCtrl* list) {
    const wxDataViewItem item = list->GetSelection();
    return item.IsOk() ? long(Model(list)->GetRow(item)) : -1;
}

// Selects a row as a click does: the toolkit's selection changes, and the
// control tells its window.
inline void Select(wxDataViewCtrl* list, long row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(int(row), -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(list->GtkGetTreeView()), path, nullptr, FALSE);
    gtk_tree_path_free(path);
}

// A header clicked: GTK turns the sort order round or starts a new one.
inline void ClickHeader(wxDataViewCtrl* list, int column) {
    gtk_tree_view_column_clicked(GTK_TREE_VIEW_COLUMN(list->GetColumn(unsigned(column))->GetGtkHandle()));
}

}  // namespace listaccess
