// SPDX-License-Identifier: MIT
// Layout of the main window, the ids of its controls and the status images.
//
// Handlers find every control again by its id, so the ids are fixed and
// unique among all of the program's windows.
#pragma once

#include <wx/bitmap.h>
#include <wx/sizer.h>
#include <wx/window.h>

enum {
    ID_SYSTEM_LIST = 10000,
    ID_LABEL_SYSTEM = 10001,
    ID_TEXT_SYSTEM = 10002,
    ID_LABEL_STATUS = 10003,
    ID_TEXT_STATUS = 10004,
    ID_LABEL_SYSTEMID = 10005,
    ID_TEXT_SYSTEMID = 10006,
    ID_LABEL_URL = 10007,
    ID_HYPERLINK_URL = 10008,
    ID_TEXT_SECURITY = 10009,
    ID_BUTTON_LOGIN = 10010,
    ID_BUTTON_BEACON = 10011,
    ID_BUTTON_COPYHOST = 10038,
    ID_BUTTON_RESET = 10039,
    ID_BUTTON_APPLY = 10040,
    ID_MENU_RESCAN = 5015,
    ID_MENU_HELP_CONTENTS = 5016,
    ID_MENU_EXPORT = 5017,
};

// The password and cloning dialogs. Every plain label of the two shares
// ID_DIALOG_TEXT; nothing else of either is used by another window.
enum {
    ID_DIALOG_TEXT = 10041,
    ID_PASSWORD_MESSAGE = 10042,
    ID_PASSWORD_USERNAME = 10043,
    ID_PASSWORD_TEXT = 10044,
    ID_CLONING_NVRAM = 10045,
    ID_CLONING_CLONE = 10046,
    ID_CLONING_CONFIRM = 10047,
};

// Status images by id; the same images are addressed by index 0..3.
enum {
    ID_STATUS_UNKNOWN = 10048,
    ID_STATUS_GOOD = 10049,
    ID_STATUS_WARNING = 10050,
    ID_STATUS_ERROR = 10051,
};

// Under the list, after a scan that found nothing: which links were
// searched and why others were not, and the help book's page on it.
enum {
    ID_TEXT_NOTHING_FOUND = 10052,
    ID_LINK_NOTHING_FOUND = 10053,
};

// The event tables take the settings of both controllers by id range: the
// four mode buttons lie from controller 0's DHCP button to controller 1's
// static one, the ten address fields from controller 0's IP address to
// controller 1's secondary DNS server. Nothing else in either range raises
// the event its table entry takes.
enum {
    ID_MODE_RADIO_FIRST = 10013,
    ID_MODE_RADIO_LAST = 10027,
    ID_ADDRESS_TEXT_FIRST = 10016,
    ID_ADDRESS_TEXT_LAST = 10037,
};

// Per-controller ids, indexed by controller slot (0 or 1).
extern const int PELLION_LABEL_MODE[2];
extern const int PELLION_RADIO_DHCP[2];
extern const int PELLION_RADIO_STATICIP[2];
extern const int PELLION_LABEL_IPADDRESS[2];
extern const int PELLION_TEXT_IPADDRESS[2];
extern const int PELLION_LABEL_SUBNETMASK[2];
extern const int PELLION_TEXT_SUBNETMASK[2];
extern const int PELLION_LABEL_GATEWAY[2];
extern const int PELLION_TEXT_GATEWAY[2];
extern const int PELLION_LABEL_PRIMARYDNS[2];
extern const int PELLION_TEXT_PRIMARYDNS[2];
extern const int PELLION_LABEL_SECONDARYDNS[2];
extern const int PELLION_TEXT_SECONDARYDNS[2];

// The labels and values of the system details, ending with 0.
extern const int PELLION_SYSTEM_STATICTEXT[8];

// Builds the main window's controls as children of parent and returns the
// outermost sizer. The hyperlink ID_HYPERLINK_URL must already exist as a
// child of parent; it is placed, not created.
wxSizer* Pellion_MainDialog(wxWindow* parent, bool call_fit = true, bool set_sizer = true);

// The end of every layout function: with set_sizer, top becomes parent's
// sizer, and with call_fit as well parent is sized to it. Returns top.
// A control keeps the size the layout gives it unless its text needs more
// in the font of the day: a larger font grows it instead of cutting its
// label, and the default font leaves it as it is. A text field is made tall
// enough for its line, and wide enough for `widest` when given.
void Pellion_FitToFont(wxWindow* control, const wxString& widest = wxString());

wxSizer* Pellion_InstallLayout(wxWindow* parent, wxSizer* top, bool call_fit, bool set_sizer);

// One of the four 16 x 16 status lamps by index (0..3) or id (10048..10051);
// the null bitmap for anything else.
wxBitmap Pellion_StatusIcons(unsigned int index);
