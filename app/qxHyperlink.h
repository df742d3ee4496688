// SPDX-License-Identifier: MIT
// A static text that looks and acts like a web link: blue and underlined; a
// click, or Return, keypad Enter or Space while it has the focus, opens its
// URL with the desktop's URL opener in a separate process and turns the link
// pale for two seconds, during which further clicks and keys are ignored.
// A link with a URL is a stop for Tab and outlines itself while it has the
// focus; an empty one is skipped.
#pragma once

#include <wx/stattext.h>
#include <wx/timer.h>

class qxHyperlink : public wxStaticText {
public:
    qxHyperlink() = default;
    qxHyperlink(wxWindow* parent, int id, const wxString& label, const wxString& url,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                const wxString& name = wxT("qxHyperlink")) {
        Create(parent, id, label, url, pos, size, style, name);
    }
    ~qxHyperlink() override;

    bool Create(wxWindow* parent, int id, const wxString& label, const wxString& url, const wxPoint& pos,
                const wxSize& size, long style, const wxString& name);

    void SetURL(const wxString& url);
    const wxString& GetURL() const { return m_url; }

    bool AcceptsFocus() const override { return !m_url.empty(); }
    bool AcceptsFocusFromKeyboard() const override;

    void OnClick(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnLinkTimer(wxTimerEvent& event);

private:
    void Open();
    void ShowAs(const wxColour& colour);

    wxTimer* m_timer = nullptr;
    wxString m_url;
    bool m_clicked = false;

    wxDECLARE_DYNAMIC_CLASS(qxHyperlink);
    wxDECLARE_EVENT_TABLE();
};
