// The OK button of the two questions: usable only once the question is
// answered, and the default button only while usable.
#pragma once

#include <wx/window.h>

// Enables OK and makes it the default button when usable (an enabled OK is
// left as it is); otherwise disables it and makes Cancel the default.
void PellionOfferOk(wxWindow* dialog, bool usable);
