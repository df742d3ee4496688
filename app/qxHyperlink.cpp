// SPDX-License-Identifier: MIT
// The link control of the details area and the launch of the URL opener.
#include "qxHyperlink.h"

#include <sys/wait.h>
#include <cerrno>
#include <unistd.h>

#include <string>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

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

#ifdef __WXGTK__
// A label draws no focus of its own: the link outlines itself, dotted in its
// own colour just inside its edges, while the keyboard is in use and the
// focus is on it.
const char kFocusOutline[] =
    "label { outline-style: dotted; outline-width: 1px; outline-offset: -1px;"
    " outline-color: currentColor; -gtk-outline-radius: 0; }";

gboolean DrawFocusOutline(GtkWidget* widget, cairo_t* cr, gpointer) {
    if (gtk_widget_has_visible_focus(widget))
        gtk_render_focus(gtk_widget_get_style_context(widget), cr, 0, 0, gtk_widget_get_allocated_width(widget),
                         gtk_widget_get_allocated_height(widget));
    return FALSE;
}

// GTK lets a label take the focus only for its selectable text or links in
// its markup; this one takes it as any other widget that can be focused.
void GrabFocusAsAWidget(GtkWidget* label, gpointer) {
    GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_WIDGET))->grab_focus(label);
    g_signal_stop_emission_by_name(label, "grab-focus");
}

void MakeFocusable(GtkWidget* label) {
    g_signal_connect(label, "grab-focus", G_CALLBACK(GrabFocusAsAWidget), nullptr);

    GtkCssProvider* outline = gtk_css_provider_new();
    gtk_css_provider_load_from_data(outline, kFocusOutline, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(outline),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(outline);
    g_signal_connect_after(label, "draw", G_CALLBACK(DrawFocusOutline), nullptr);
    // Screen readers announce it as what it looks like and does.
    if (AtkObject* accessible = gtk_widget_get_accessible(label)) atk_object_set_role(accessible, ATK_ROLE_LINK);
}
#endif

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(qxHyperlink, wxStaticText);

wxBEGIN_EVENT_TABLE(qxHyperlink, wxStaticText)
    EVT_LEFT_UP(qxHyperlink::OnClick)
    EVT_KEY_DOWN(qxHyperlink::OnKeyDown)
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
        SetCanFocus(AcceptsFocus());
#ifdef __WXGTK__
        MakeFocusable(GetHandle());
#endif
    }
    delete m_timer;
    m_timer = new wxTimer(this, kLinkTimerId);
    return created;
}

void qxHyperlink::SetURL(const wxString& url) {
    m_url = url;
    SetCanFocus(AcceptsFocus());
}

bool qxHyperlink::AcceptsFocusFromKeyboard() const {
#ifdef __WXGTK__
    // GTK's Tab chain holds the controls that say yes here, counted when the
    // window's children change, not when the URL does; and a control that
    // says no when it is made has the toolkit turn GTK's focus away from it
    // for good. So the link always says yes, and GTK passes it by while it
    // cannot take the focus: SetURL keeps that to the URL.
    return true;
#else
    return AcceptsFocus();
#endif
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
    Open();
    event.Skip();
}

void qxHyperlink::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const bool opens = key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE;
    // With Ctrl or Alt the key belongs to the window's shortcuts.
    if (!opens || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    Open();
}

void qxHyperlink::Open() {
    if (m_clicked) return;
    m_clicked = true;
    ShowAs(PellionClickedLinkColour());

    if (!m_url.empty()) {
        // Record texts are 8-bit; they travel back out as the same bytes.
        const wxScopedCharBuffer bytes = m_url.mb_str(wxConvISO8859_1);
        if (bytes.data()) LaunchUrlOpener(std::string(bytes.data(), bytes.length()));
    }

    if (m_timer) m_timer->StartOnce(kClickedMilliseconds);
}

void qxHyperlink::OnLinkTimer(wxTimerEvent&) {
    ShowAs(PellionLinkColour());
    m_clicked = false;
}
