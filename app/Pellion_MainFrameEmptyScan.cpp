// SPDX-License-Identifier: MIT
// The explanation of a scan that found nothing: which of the host's links
// the helper searched, why it left the others out and what to do, with the
// help book's page on it one click away.
#include <wx/html/helpctrl.h>
#include <wx/hyperlink.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include "KIVLinkReport.h"
#include "Pellion_MainFrame.h"
#include "Pellion_wdr.h"

bool (*Pellion_ListHostLinks)(std::vector<KIVHostLink>* links) = KIV_ListHostLinks;

namespace {

// Interface names are bytes to the kernel; one that is not UTF-8 is shown
// byte for byte rather than dropping the whole explanation.
wxString ExplanationText(const std::string& text) {
    const wxString decoded = wxString::FromUTF8(text);
    return decoded.empty() && !text.empty() ? wxString(text.c_str(), wxConvISO8859_1) : decoded;
}

}  // namespace

void PellionMainFrame::ShowScanExplanation(bool nothingFound) {
    wxStaticText* text = Find<wxStaticText>(ID_TEXT_NOTHING_FOUND);
    wxHyperlinkCtrl* help = Find<wxHyperlinkCtrl>(ID_LINK_NOTHING_FOUND);

    // Read now that the scan is over, with the rule the helper searched by,
    // so the sentences describe the links as the helper has just found them.
    std::vector<KIVHostLink> links;
    bool show = nothingFound;
    if (show && !Pellion_ListHostLinks(&links)) {
        // Without the links the explanation would claim there are none.
        odprintf("Unable to read the host's links\n");
        show = false;
    }
    if (show) {
        text->SetLabel(wxControl::EscapeMnemonics(ExplanationText(KIV_ExplainEmptyScan(links))));
        // As wide as the list at the window's default size: a line a reader's
        // eye can follow, and never wider than the window needs anyway.
        text->Wrap(Find<wxDataViewCtrl>(ID_SYSTEM_LIST)->GetMinSize().GetWidth());
    }
    text->Show(show);
    help->Show(show);

    const wxSize fitting = GetSizer()->ComputeFittingClientSize(this);
    wxSize client = GetClientSize();
    if (m_explanationGrowth > 0 && client == m_explainedSize) client.y -= m_explanationGrowth;
    m_explanationGrowth = 0;
    if (client.y < fitting.y) {
        m_explanationGrowth = fitting.y - client.y;
        client.y = fitting.y;
    }
    client.x = wxMax(client.x, fitting.x);
    SetMinClientSize(fitting);
    SetClientSize(client);
    m_explainedSize = client;
    Layout();
}

void PellionMainFrame::OnNothingFoundHelp(wxHyperlinkEvent& event) {
    // Not passed on: the toolkit would hand the page to a web browser. A
    // missing help book is only traced, as for the Help menu.
    wxLogNull quiet;
    if (!m_help->Display(event.GetURL())) odprintf("Unable to show help page %s\n", event.GetURL().utf8_str().data());
}
