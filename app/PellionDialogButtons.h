// SPDX-License-Identifier: MIT
// The button row of the two questions: usable only once the question is
// answered, and the default button only while usable.
#pragma once

#include <wx/sizer.h>
#include <wx/window.h>

// Enables OK and makes it the default button when usable (an enabled OK is
// left as it is); otherwise disables it and makes Cancel the default.
void PellionOfferOk(wxWindow* dialog, bool usable);

// The row "Cancel", a 20 x 20 spacer, "OK" (the default button when made),
// each centred with a border of 5.
wxSizer* PellionQuestionButtons(wxWindow* parent);
