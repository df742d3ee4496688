// SPDX-License-Identifier: MIT
// Accessible names through ATK, and the tree view's cursor.
#include "PellionGtk.h"

#include <wx/eventfilter.h>

#include <wx/dataview.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace {

#ifdef __WXGTK__
AtkObject* AccessibleOf(wxWindow* window) {
    if (!window) return nullptr;
    GtkWidget* widget = nullptr;
    if (auto* view = dynamic_cast<wxDataViewCtrl*>(window))
        widget = view->GtkGetTreeView();
    else
        widget = window->GetHandle();
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}
#endif

}  // namespace

void Pellion_SetAccessibleName(wxWindow* window, const wxString& name) {
#ifdef __WXGTK__
    if (AtkObject* accessible = AccessibleOf(window)) atk_object_set_name(accessible, name.utf8_str());
#else
    (void)window;
    (void)name;
#endif
}

wxString Pellion_GetAccessibleName(wxWindow* window) {
#ifdef __WXGTK__
    if (AtkObject* accessible = AccessibleOf(window)) {
        const char* name = atk_object_get_name(accessible);
        return name ? wxString::FromUTF8(name) : wxString();
    }
#endif
    (void)window;
    return wxString();
}

void Pellion_PlaceListCursor(wxDataViewCtrl* list, unsigned row) {
    if (!list) return;
#ifdef __WXGTK__
    // The toolkit's own way of setting the current item keeps the cursor
    // where it was here; GTK's selects the row, which is undone at once.
    wxEventBlocker quiet(list, wxEVT_DATAVIEW_SELECTION_CHANGED);
    GtkTreePath* path = gtk_tree_path_new_from_indices(int(row), -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(list->GtkGetTreeView()), path, nullptr, FALSE);
    gtk_tree_path_free(path);
#else
    list->SetCurrentItem(wxDataViewItem(wxUIntToPtr(row + 1)));
#endif
    list->UnselectAll();
}
