// SPDX-License-Identifier: MIT
// What the toolkit has no portable call for on GTK: what screen readers are
// told about a control beyond its label, and where the list's keyboard
// cursor sits. Both go to the widget that takes the focus: for the data
// view, the tree view inside its scrolled window.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>

class wxDataViewColumn;
class wxDataViewCtrl;
class wxWindow;

// Gives the control the name a screen reader announces for it.
void Pellion_SetAccessibleName(wxWindow* window, const wxString& name);

// The name a screen reader announces for the control; empty when it has
// none of its own.
wxString Pellion_GetAccessibleName(wxWindow* window);

// What a screen reader says about the control after its name: why it looks
// the way it does. Empty takes the description away.
void Pellion_SetAccessibleDescription(wxWindow* window, const wxString& description);
wxString Pellion_GetAccessibleDescription(wxWindow* window);

// What a control's colour means, in words: its tooltip and its accessible
// description, both taken away by the empty text.
void Pellion_SetExplanation(wxWindow* window, const wxString& words);

// Puts the list's keyboard cursor on a row and leaves no row selected, and
// tells nobody: a list with a cursor takes the focus without choosing its
// first row for the user.
void Pellion_PlaceListCursor(wxDataViewCtrl* list, unsigned row);

// Hovering a cell of the list's model column `column` shows the tooltip
// `text` gives for its row; "" shows none, and so does every other column.
// From the keyboard (Ctrl+F1) the cursor row's tooltip shows. The data view
// has no tooltips of its own: the tree view is asked for them.
void Pellion_ShowCellTooltips(wxDataViewCtrl* list, unsigned column, std::function<wxString(unsigned row)> text);

// The background the theme paints windows and dialogs with, where the
// texts of the details and the dialogs lie. No system colour of the
// toolkit is it: under Adwaita the button face is #F1F0EE, the windows
// #F6F5F4.
wxColour Pellion_WindowBackground();

// The width the title of a column's header takes, as GTK lays it out.
int Pellion_HeaderTitleWidth(wxDataViewColumn* column);

// The size of a text in the font the control shows it in now, as GTK
// draws it (the toolkit's own measure may still use the font the control
// was made with).
wxSize Pellion_TextExtent(wxWindow* control, const wxString& text);

// Tells screen readers that the label names the control: the control is
// announced by the label's text.
void Pellion_SetLabelFor(wxWindow* label, wxWindow* control);
