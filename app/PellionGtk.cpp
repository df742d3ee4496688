// SPDX-License-Identifier: MIT
// Accessible names through ATK, the tree view's cursor and its cells' tooltips.
#include "PellionGtk.h"

#include <wx/eventfilter.h>

#include <wx/dataview.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <cmath>
#include <utility>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace {

#ifdef __WXGTK__
// A null from ATK becomes the empty string, so the getters and the description comparison treat
// "no text" and "" alike.
wxString TextOf(const char* atkText) { return atkText ? wxString::FromUTF8(atkText) : wxString(); }

// For a data view the names go to its inner tree view, the widget that takes the focus; any other
// window uses its own GTK handle. A null window or handle gives null, and every caller then does
// nothing.
AtkObject* AccessibleOf(wxWindow* window) {
    if (!window) return nullptr;
    GtkWidget* widget = nullptr;
    if (auto* view = dynamic_cast<wxDataViewCtrl*>(window))
        widget = view->GtkGetTreeView();
    else
        widget = window->GetHandle();
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

// What a list's "query-tooltip" handler needs; the tree view owns it.
struct CellTooltips {
    wxDataViewCtrl* list;
    unsigned column;
    // Called with the row index taken from the tree path; an empty result means no tooltip for
    // that row.
    std::function<wxString(unsigned)> text;
};

// The model column a tree view column shows, or -1.
int ModelColumnOf(wxDataViewCtrl* list, GtkTreeViewColumn* column) {
    // Matches by comparing each column's GTK handle with the tree column; a null column skips the
    // loop and gives -1, as does a column of no model column shown.
    for (unsigned n = 0; column && n < list->GetColumnCount(); ++n)
        if (static_cast<void*>(list->GetColumn(n)->GetGtkHandle()) == column)
            return int(list->GetColumn(n)->GetModelColumn());
    return -1;
}

// Returns TRUE only when a tooltip text was set, so GTK shows nothing otherwise. The path obtained
// from the context belongs to this handler and is freed on each return after it.
gboolean OnQueryCellTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip, gpointer data) {
    const CellTooltips& tips = *static_cast<CellTooltips*>(data);
    GtkTreeView* view = GTK_TREE_VIEW(widget);
    GtkTreePath* path = nullptr;
    // Turns the widget's coordinates into the rows' own, or for the
    // keyboard takes the cursor row.
    if (!gtk_tree_view_get_tooltip_context(view, &x, &y, keyboard, nullptr, &path, nullptr)) return FALSE;
    GtkTreeViewColumn* column = nullptr;
    // From the keyboard column stays null, so the tooltip area set below is the whole cursor row
    // rather than one cell.
    if (!keyboard) {
        // The context names the row only; the pointer names the column.
        if (!gtk_tree_view_get_path_at_pos(view, x, y, nullptr, &column, nullptr, nullptr) ||
            ModelColumnOf(tips.list, column) != int(tips.column)) {
            gtk_tree_path_free(path);
            return FALSE;
        }
    }
    // The list is flat, so the path's first index is the row; a missing or negative index gives no
    // text.
    const gint* indices = gtk_tree_path_get_indices(path);
    const wxString text = indices && indices[0] >= 0 ? tips.text(unsigned(indices[0])) : wxString();
    if (!text.empty()) {
        gtk_tooltip_set_text(tooltip, text.utf8_str());
        // The tooltip belongs to this cell: moving to another asks again.
        gtk_tree_view_set_tooltip_cell(view, tooltip, path, column, nullptr);
    }
    gtk_tree_path_free(path);
    return !text.empty();
}

// Registered as the signal's destroy notifier: the CellTooltips is deleted when GTK disconnects
// the handler, as when the tree view is destroyed.
void FreeCellTooltips(gpointer data, GClosure*) { delete static_cast<CellTooltips*>(data); }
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

// Outside GTK there is no ATK object, so the name is always empty.
wxString Pellion_GetAccessibleName(wxWindow* window) {
#ifdef __WXGTK__
    if (AtkObject* accessible = AccessibleOf(window)) return TextOf(atk_object_get_name(accessible));
#endif
    (void)window;
    return wxString();
}

void Pellion_SetAccessibleDescription(wxWindow* window, const wxString& description) {
#ifdef __WXGTK__
    // Unchanged words are not set again: screen readers would hear of every
    // keystroke in a field.
    AtkObject* accessible = AccessibleOf(window);
    if (accessible && TextOf(atk_object_get_description(accessible)) != description)
        atk_object_set_description(accessible, description.utf8_str());
#else
    (void)window;
    (void)description;
#endif
}

wxString Pellion_GetAccessibleDescription(wxWindow* window) {
#ifdef __WXGTK__
    if (AtkObject* accessible = AccessibleOf(window)) return TextOf(atk_object_get_description(accessible));
#endif
    (void)window;
    return wxString();
}

// Empty words remove the tooltip; otherwise it is set only when the text differs, so unchanged
// words leave the shown tooltip as it is.
void Pellion_SetExplanation(wxWindow* window, const wxString& words) {
    if (!window) return;
    Pellion_SetAccessibleDescription(window, words);
    if (words.empty())
        window->UnsetToolTip();
    else if (window->GetToolTipText() != words)
        window->SetToolTip(words);
}

void Pellion_PlaceListCursor(wxDataViewCtrl* list, unsigned row) {
    if (!list) return;
#ifdef __WXGTK__
    // The toolkit's own way of setting the current item keeps the cursor
    // where it was here; GTK's selects the row, which is undone at once.
    wxEventBlocker quiet(list, wxEVT_DATAVIEW_SELECTION_CHANGED);
    // A one-level path for the row; -1 ends the index list GTK reads.
    GtkTreePath* path = gtk_tree_path_new_from_indices(int(row), -1);
    // No column and FALSE: the cursor moves to the row without starting to edit a cell.
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(list->GtkGetTreeView()), path, nullptr, FALSE);
    gtk_tree_path_free(path);
#else
    // A virtual list model's item for row n is n + 1, because item 0 means no item.
    list->SetCurrentItem(wxDataViewItem(wxUIntToPtr(row + 1)));
#endif
    // Done on both platforms, so the cursor row is left unselected whichever way the cursor was
    // placed.
    list->UnselectAll();
}

void Pellion_ShowCellTooltips(wxDataViewCtrl* list, unsigned column, std::function<wxString(unsigned row)> text) {
    if (!list || !text) return;
#ifdef __WXGTK__
    GtkWidget* view = list->GtkGetTreeView();
    // GTK owns the CellTooltips from here and frees it through FreeCellTooltips.
    g_signal_connect_data(view, "query-tooltip", G_CALLBACK(OnQueryCellTooltip),
                          new CellTooltips{list, column, std::move(text)}, FreeCellTooltips, GConnectFlags(0));
    gtk_widget_set_has_tooltip(view, TRUE);
#else
    (void)column;
#endif
}

wxColour Pellion_WindowBackground() {
#ifdef __WXGTK__
    // Styled as the theme styles a top-level window, without making one.
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_widget_path_iter_set_object_name(path, -1, "window");
    gtk_widget_path_iter_add_class(path, -1, GTK_STYLE_CLASS_BACKGROUND);
    GtkStyleContext* style = gtk_style_context_new();
    gtk_style_context_set_path(style, path);
    GdkRGBA* rgba = nullptr;
    gtk_style_context_get(style, GTK_STATE_FLAG_NORMAL, GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &rgba, nullptr);
    wxColour colour;
    // A missing or fully transparent colour leaves colour invalid, and the button face is used
    // instead. Each channel is scaled and rounded: 0.9647 × 255 gives 246, the F6 of #F6F5F4.
    if (rgba && rgba->alpha > 0) {
        auto byte = [](double v) { return static_cast<unsigned char>(std::lround(v * 255)); };
        colour = wxColour(byte(rgba->red), byte(rgba->green), byte(rgba->blue));
    }
    // Everything made here is released before returning, whichever colour is chosen.
    if (rgba) gdk_rgba_free(rgba);
    g_object_unref(style);
    gtk_widget_path_unref(path);
    if (colour.IsOk()) return colour;
#endif
    return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
}

int Pellion_HeaderTitleWidth(wxDataViewColumn* column) {
#ifdef __WXGTK__
    if (!column) return 0;
    // Only a header with a widget of its own has a width to ask; without one the result stays 0.
    GtkWidget* title = gtk_tree_view_column_get_widget(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()));
    int minimum = 0, natural = 0;
    if (title) gtk_widget_get_preferred_width(title, &minimum, &natural);
    // The natural width is returned: the space the title needs without being cut.
    return natural;
#else
    (void)column;
    return 0;
#endif
}

wxSize Pellion_TextExtent(wxWindow* control, const wxString& text) {
    if (!control) return wxSize();
#ifdef __WXGTK__
    if (GtkWidget* widget = control->GetHandle()) {
        // The layout takes the widget's current font and Pango context, so a font changed since
        // creation is measured; sizes come back in pixels.
        PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.utf8_str());
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        return wxSize(width, height);
    }
#endif
    return control->GetTextExtent(text);
}

void Pellion_SetLabelFor(wxWindow* label, wxWindow* control) {
#ifdef __WXGTK__
    // Only a GTK label can name a mnemonic widget; anything else, or a control with no handle, is
    // left alone.
    if (!label || !control || !GTK_IS_LABEL(label->GetHandle()) || !control->GetHandle()) return;
    gtk_label_set_mnemonic_widget(GTK_LABEL(label->GetHandle()), control->GetHandle());
#else
    (void)label;
    (void)control;
#endif
}
