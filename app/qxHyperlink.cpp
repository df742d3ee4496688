// SPDX-License-Identifier: MIT
// The link control of the details area and the launch of the URL opener.
#include "qxHyperlink.h"

#include <sys/wait.h>
#include <cerrno>
#include <unistd.h>

#include <string>

#include "KIVUtils.h"
#include "PellionColours.h"

namespace {

const int kLinkTimerId = 2;
const int kClickedMilliseconds = 2000;

// Runs "xdg-open URL", or "htmlview URL" when that cannot be started, with the
// URL as one argument and no shell. The opener runs in a grandchild so that
// nothing is left for this process to reap: the intermediate child ends at once.
void LaunchUrlOpener(const std::string& url) {
    const char* target = url.c_str();
    pid_t child = fork();
    if (child < 0) {
        odprintf("Fork failed\n");
        return;
    }
    if (child == 0) {
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", target, (char*)nullptr);
            execlp("htmlview", "htmlview", target, (char*)nullptr);
        }
        _exit(0);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(qxHyperlink, wxStaticText);

wxBEGIN_EVENT_TABLE(qxHyperlink, wxStaticText)
    EVT_LEFT_UP(qxHyperlink::OnClick)
    EVT_TIMER(kLinkTimerId, qxHyperlink::OnLinkTimer)
wxEND_EVENT_TABLE()

qxHyperlink::~qxHyperlink() { delete m_timer; }

bool qxHyperlink::Create(wxWindow* parent, int id, const wxString& label, const wxString& url, const wxPoint& pos,
                         const wxSize& size, long style, const wxString& name) {
    m_clicked = false;
    bool created = wxStaticText::Create(parent, id, label, pos, size, style, name);
    if (created) {
        m_url = url;
        SetForegroundColour(PellionLinkColour());
        wxFont font = GetFont();
        font.SetUnderlined(true);
        SetFont(font);
    }
    delete m_timer;
    m_timer = new wxTimer(this, kLinkTimerId);
    return created;
}

void qxHyperlink::ShowAs(const wxColour& colour) {
    SetForegroundColour(colour);
    wxFont font = GetFont();
    font.SetUnderlined(true);
    SetFont(font);
    Refresh();
    Update();
}

void qxHyperlink::OnClick(wxMouseEvent& event) {
    if (m_clicked) {
        event.Skip();
        return;
    }
    m_clicked = true;
    ShowAs(PellionClickedLinkColour());

    if (!m_url.empty()) {
        // Record texts are 8-bit; they travel back out as the same bytes.
        const wxScopedCharBuffer bytes = m_url.mb_str(wxConvISO8859_1);
        if (bytes.data()) LaunchUrlOpener(std::string(bytes.data(), bytes.length()));
    }

    event.Skip();
    if (m_timer) m_timer->StartOnce(kClickedMilliseconds);
}

void qxHyperlink::OnLinkTimer(wxTimerEvent&) {
    ShowAs(PellionLinkColour());
    m_clicked = false;
}
