// SPDX-License-Identifier: MIT
// What the toolkit has no portable call for on GTK: what screen readers are
// told about a control beyond its label, and where the list's keyboard
// cursor sits. Both go to the widget that takes the focus: for the data
// view, the tree view inside its scrolled window.
#pragma once

#include <wx/string.h>

class wxDataViewCtrl;
class wxWindow;

// Gives the control the name a screen reader announces for it.
void Pellion_SetAccessibleName(wxWindow* window, const wxString& name);

// The name a screen reader announces for the control; empty when it has
// none of its own.
wxString Pellion_GetAccessibleName(wxWindow* window);

// Puts the list's keyboard cursor on a row and leaves no row selected, and
// tells nobody: a list with a cursor takes the focus without choosing its
// first row for the user.
void Pellion_PlaceListCursor(wxDataViewCtrl* list, unsigned row);
