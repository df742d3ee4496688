#include "PellionDialogButtons.h"

#include <wx/button.h>

void PellionOfferOk(wxWindow* dialog, bool usable) {
    wxButton* ok = dynamic_cast<wxButton*>(wxWindow::FindWindowById(wxID_OK, dialog));
    wxButton* cancel = dynamic_cast<wxButton*>(wxWindow::FindWindowById(wxID_CANCEL, dialog));
    if (!ok || !cancel) return;
    if (usable) {
        if (ok->IsEnabled()) return;
        ok->Enable();
        ok->SetDefault();
    } else {
        // Only an enabled button may be the default one.
        ok->Disable();
        cancel->SetDefault();
    }
}
