// SPDX-License-Identifier: MIT
// The main window's control tree and the status lamps of the system list.
#include "Pellion_wdr.h"

#include <cstring>

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/dataview.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "PellionGtk.h"

#include "images/StatusLamps.inc"

// The ends of the id ranges the event tables take are named in the header.
const int PELLION_LABEL_MODE[2] = {10012, 10025};
const int PELLION_RADIO_DHCP[2] = {ID_MODE_RADIO_FIRST, 10026};
const int PELLION_RADIO_STATICIP[2] = {10014, ID_MODE_RADIO_LAST};
const int PELLION_LABEL_IPADDRESS[2] = {10015, 10028};
const int PELLION_TEXT_IPADDRESS[2] = {ID_ADDRESS_TEXT_FIRST, 10029};
const int PELLION_LABEL_SUBNETMASK[2] = {10017, 10030};
const int PELLION_TEXT_SUBNETMASK[2] = {10018, 10031};
const int PELLION_LABEL_GATEWAY[2] = {10019, 10032};
const int PELLION_TEXT_GATEWAY[2] = {10020, 10033};
const int PELLION_LABEL_PRIMARYDNS[2] = {10021, 10034};
const int PELLION_TEXT_PRIMARYDNS[2] = {10022, 10035};
const int PELLION_LABEL_SECONDARYDNS[2] = {10023, 10036};
const int PELLION_TEXT_SECONDARYDNS[2] = {10024, ID_ADDRESS_TEXT_LAST};

const int PELLION_SYSTEM_STATICTEXT[8] = {10001, 10005, 10003, 10007, 10002, 10006, 10004, 0};

namespace {

// The static lamp data is 16 x 16 RGB; this colour marks its transparent pixels.
const unsigned char kMaskRed = 240, kMaskGreen = 240, kMaskBlue = 240;
const int kLampSize = 16;
// An entry's border and padding above and below its line of text.
const int kFieldFrame = 8;
// A list row's padding above and below its text, and the headings'.
const int kListRowPadding = 6;
const int kListHeadingPadding = 10;

static_assert(sizeof(Pellion_StatusLampData[0]) == kLampSize * kLampSize * 3, "lamp data is 16 x 16 RGB");

wxStaticText* AddLabel(wxWindow* parent, wxSizer* sizer, int id, const wxString& text, int flags, int border) {
    wxStaticText* label = new wxStaticText(parent, id, text);
    sizer->Add(label, 0, flags, border);
    return label;
}

template <class Control>
Control* Sized(Control* control, const wxString& widest = wxString()) {
    Pellion_FitToFont(control, widest);
    return control;
}

// Address fields and their labels of one controller's box.
void AddAddressRow(wxWindow* parent, wxSizer* grid, int labelId, const wxString& text, int textId, int labelBorder) {
    wxStaticText* label = AddLabel(parent, grid, labelId, text, wxALIGN_CENTER_VERTICAL | wxBOTTOM, labelBorder);
    wxTextCtrl* field = new wxTextCtrl(parent, textId, wxEmptyString, wxDefaultPosition, wxSize(80, -1));
    Pellion_SetLabelFor(label, field);
    Pellion_SetAccessibleName(field, wxStripMenuCodes(text));
    grid->Add(Sized(field, wxT("255.255.255.255")), 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxBOTTOM, 5);
}

// The controls are the box's children, so that a screen reader names the
// controller with each field ("Controller 0 Net 0, IP Address").
wxSizer* ControllerBox(wxWindow* frame, int c) {
    wxStaticBoxSizer* box = new wxStaticBoxSizer(
        new wxStaticBox(frame, wxID_ANY, c == 0 ? _("Controller 0 Net 0") : _("Controller 1 Net 0")), wxVERTICAL);
    wxWindow* parent = box->GetStaticBox();

    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(1);

    AddLabel(parent, grid, PELLION_LABEL_MODE[c], _("Assign IP address:"), wxALIGN_CENTER_VERTICAL | wxBOTTOM, 5);
    wxBoxSizer* mode = new wxBoxSizer(wxVERTICAL);
    // Controller 1's pair starts a group of its own, so each pair is exclusive on its own.
    mode->Add(new wxRadioButton(parent, PELLION_RADIO_DHCP[c], _("Use DHCP"), wxDefaultPosition, wxDefaultSize,
                                c == 0 ? 0 : wxRB_GROUP),
              0, wxBOTTOM, 5);
    mode->Add(new wxRadioButton(parent, PELLION_RADIO_STATICIP[c], _("Use Static IP")), 0, 0, 5);
    grid->Add(mode, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM, 5);

    AddAddressRow(parent, grid, PELLION_LABEL_IPADDRESS[c], _("IP Address"), PELLION_TEXT_IPADDRESS[c], c == 0 ? 0 : 5);
    AddAddressRow(parent, grid, PELLION_LABEL_SUBNETMASK[c], _("Subnet Mask"), PELLION_TEXT_SUBNETMASK[c], 5);
    AddAddressRow(parent, grid, PELLION_LABEL_GATEWAY[c], _("Gateway"), PELLION_TEXT_GATEWAY[c], 5);
    AddAddressRow(parent, grid, PELLION_LABEL_PRIMARYDNS[c], _("Primary DNS"), PELLION_TEXT_PRIMARYDNS[c], 5);
    AddAddressRow(parent, grid, PELLION_LABEL_SECONDARYDNS[c], _("Secondary DNS"), PELLION_TEXT_SECONDARYDNS[c], 5);

    if (c == 0)
        box->Add(grid, 0, wxEXPAND, 5);
    else
        box->Add(grid, 0, wxEXPAND | wxALL, 0);
    return box;
}

wxSizer* SystemRow(wxWindow* parent) {
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);

    wxFlexGridSizer* details = new wxFlexGridSizer(2, 0, 10);
    const int valueFlags = wxALIGN_CENTER_VERTICAL | wxBOTTOM;
    AddLabel(parent, details, ID_LABEL_SYSTEM, _("System:"), valueFlags, 5);
    AddLabel(parent, details, ID_TEXT_SYSTEM, _("text"), valueFlags, 5);
    AddLabel(parent, details, ID_LABEL_STATUS, _("Status:"), valueFlags, 5);
    AddLabel(parent, details, ID_TEXT_STATUS, _("text"), valueFlags, 5);
    AddLabel(parent, details, ID_LABEL_SYSTEMID, _("System ID:"), valueFlags, 5);
    AddLabel(parent, details, ID_TEXT_SYSTEMID, _("text"), valueFlags, 5);
    AddLabel(parent, details, ID_LABEL_URL, _("URL:"), wxALIGN_CENTER_VERTICAL, 5);
    if (wxWindow* link = wxWindow::FindWindowById(ID_HYPERLINK_URL, parent))
        details->Add(link, 0, wxALIGN_CENTER_VERTICAL, 5);
    row->Add(details, 1, wxEXPAND, 0);

    wxBoxSizer* security = new wxBoxSizer(wxVERTICAL);
    AddLabel(parent, security, ID_TEXT_SECURITY, _("(Security)"), wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    // Wide enough for both of its labels.
    wxButton* login = Sized(new wxButton(parent, ID_BUTTON_LOGIN, _("Resolve"), wxDefaultPosition, wxSize(120, -1)));
    login->SetLabel(_("Log In"));
    Sized(login);
    security->Add(login, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    security->Add(Sized(new wxButton(parent, ID_BUTTON_BEACON, _("Beacon"), wxDefaultPosition, wxSize(120, -1))), 0,
                  wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    row->Add(security, 0, wxALIGN_CENTER, 5);
    return row;
}

// Hidden until a scan finds nothing. The link is a real button to the
// toolkit, so the keyboard reaches it and Return or Space opens the page.
wxSizer* NothingFoundRow(wxWindow* parent) {
    wxBoxSizer* row = new wxBoxSizer(wxVERTICAL);
    AddLabel(parent, row, ID_TEXT_NOTHING_FOUND, wxEmptyString, 0, 0);
    wxHyperlinkCtrl* help =
        new wxHyperlinkCtrl(parent, ID_LINK_NOTHING_FOUND, _("Help: Nothing is found"), wxT("nothing.html"),
                            wxDefaultPosition, wxDefaultSize, wxHL_ALIGN_LEFT | wxBORDER_NONE);
    // Without a tip of its own the toolkit shows the page's file name.
    help->SetToolTip(_("Open the help page on what Pellion searches and what to do when nothing is found"));
    row->Add(help, 0, wxTOP, 5);
    row->ShowItems(false);
    return row;
}

wxSizer* ButtonsRow(wxWindow* parent) {
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    const int flags = wxALIGN_CENTER | wxLEFT | wxRIGHT | wxTOP;
    row->Add(
        Sized(new wxButton(parent, ID_BUTTON_COPYHOST, _("Copy Host Settings"), wxDefaultPosition, wxSize(150, -1))), 0,
        flags, 5);
    row->Add(new wxButton(parent, ID_BUTTON_RESET, _("Reset")), 0, flags, 5);
    row->Add(Sized(new wxButton(parent, ID_BUTTON_APPLY, _("Apply Changes"), wxDefaultPosition, wxSize(150, -1))), 0,
             flags, 5);
    return row;
}

}  // namespace

// Alignment flags that a sizer would ignore (the direction a box sizer runs in,
// or either direction beside wxEXPAND) are left out: the toolkit rejects them.
// wxALIGN_CENTER, which names both directions, it accepts anywhere.
wxSizer* Pellion_MainDialog(wxWindow* parent, bool call_fit, bool set_sizer) {
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);

    wxStaticBoxSizer* systems = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, _("RAID Systems:")), wxVERTICAL);
    wxDataViewCtrl* list =
        new wxDataViewCtrl(parent, ID_SYSTEM_LIST, wxDefaultPosition, wxSize(580, 100), wxDV_SINGLE | wxSUNKEN_BORDER);
    // Three rows below the headings whatever the font: a larger one makes
    // the list taller rather than leaving room for one system.
    const int line = Pellion_TextExtent(list, wxT("Ag")).y;
    wxSize listSize = list->GetMinSize();
    listSize.IncTo(wxSize(-1, kListHeadingPadding + line + 3 * (line + kListRowPadding)));
    list->SetMinSize(listSize);
    systems->Add(list, 1, wxEXPAND, 5);
    // Made right after the list, so that Tab goes from the list to the link.
    systems->Add(NothingFoundRow(parent), 0, wxEXPAND | wxTOP, 5);
    outer->Add(systems, 1, wxEXPAND | wxALL, 5);

    wxStaticBoxSizer* system = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, _("RAID System")), wxVERTICAL);
    system->Add(SystemRow(parent), 0, wxEXPAND | wxALL, 5);

    wxBoxSizer* controllers = new wxBoxSizer(wxHORIZONTAL);
    controllers->Add(ControllerBox(parent, 0), 1, wxALIGN_CENTER | wxRIGHT | wxBOTTOM, 5);
    controllers->Add(ControllerBox(parent, 1), 1, wxALIGN_CENTER | wxLEFT | wxBOTTOM, 5);
    system->Add(controllers, 0, wxEXPAND | wxTOP, 5);

    system->Add(ButtonsRow(parent), 0, wxALIGN_CENTER, 5);
    outer->Add(system, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    return Pellion_InstallLayout(parent, outer, call_fit, set_sizer);
}

void Pellion_FitToFont(wxWindow* control, const wxString& widest) {
    if (!control) return;
    wxSize needed = control->GetBestSize();
    if (auto* field = dynamic_cast<wxTextCtrl*>(control)) {
        // The line of text inside the entry's frame, and the widest text
        // the field is meant for.
        const wxSize text = Pellion_TextExtent(field, widest.empty() ? wxString(wxT("0")) : widest);
        needed.IncTo(wxSize(widest.empty() ? 0 : field->GetSizeFromTextSize(text.x).x, text.y + kFieldFrame));
    }
    wxSize size = control->GetMinSize();
    size.IncTo(needed);
    control->SetMinSize(size);
}

wxSizer* Pellion_InstallLayout(wxWindow* parent, wxSizer* top, bool call_fit, bool set_sizer) {
    if (set_sizer) {
        parent->SetSizer(top);
        if (call_fit) top->SetSizeHints(parent);
    }
    return top;
}

wxBitmap Pellion_StatusIcons(unsigned int index) {
    if (index >= ID_STATUS_UNKNOWN && index <= ID_STATUS_ERROR) index -= ID_STATUS_UNKNOWN;
    if (index > 3) return wxNullBitmap;

    wxImage image(kLampSize, kLampSize, false);
    memcpy(image.GetData(), Pellion_StatusLampData[index], sizeof(Pellion_StatusLampData[index]));
    image.SetMaskColour(kMaskRed, kMaskGreen, kMaskBlue);
    return wxBitmap(image);
}
