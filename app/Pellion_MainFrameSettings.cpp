// SPDX-License-Identifier: MIT
// The two controllers' network settings in the details area: what they show,
// switching between DHCP and static addressing, and the validation of every
// edit, which colours the labels and decides the three buttons below.
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "PellionColours.h"
#include "PellionGtk.h"
#include "PellionRules.h"
#include "KIVAddressText.h"
#include "Pellion_MainFrame.h"
#include "Pellion_wdr.h"
#include "RecordText.h"

namespace {

using pellion::kAddressFieldCount;

// Ids of a controller's five fields and their labels, in field order.
int FieldId(int controller, int field) {
    static const int* const ids[kAddressFieldCount] = {PELLION_TEXT_IPADDRESS, PELLION_TEXT_SUBNETMASK,
                                                       PELLION_TEXT_GATEWAY, PELLION_TEXT_PRIMARYDNS,
                                                       PELLION_TEXT_SECONDARYDNS};
    return ids[field][controller];
}

int LabelId(int controller, int field) {
    static const int* const ids[kAddressFieldCount] = {PELLION_LABEL_IPADDRESS, PELLION_LABEL_SUBNETMASK,
                                                       PELLION_LABEL_GATEWAY, PELLION_LABEL_PRIMARYDNS,
                                                       PELLION_LABEL_SECONDARYDNS};
    return ids[field][controller];
}

// Why a label has the colour it has, in words: a colour alone tells
// nothing to someone who cannot tell red from olive, or cannot see it.
wxString Reason(const KIV_SYSTEM_INFORMATION* system, int controller, int field, pellion::Colour colour) {
    if (colour == pellion::Colour::Red) return _("Not a valid address");
    if (colour != pellion::Colour::Olive || !system) return wxString();
    const KIV_ADAPTER_INFORMATION& adapter = system->Controller[controller].Adapter;
    const wxString name = RecordText(adapter.Name);
    const KIV_IP_SETTINGS& host = adapter.IPSettings;
    if (field == pellion::kIPAddress)
        return wxString::Format(
            _("Not in the subnet of adapter %s (%s)"), name,
            wxString::FromUTF8(pellion::AddressText(host.IPAddress) + kiv::PrefixText(host.SubnetMask)));
    static const char* const kNotTheAdapters[kAddressFieldCount] = {
        nullptr,
        wxTRANSLATE("Not the subnet mask of adapter %s (%s)"),
        wxTRANSLATE("Not the gateway of adapter %s (%s)"),
        wxTRANSLATE("Not the primary DNS server of adapter %s (%s)"),
        wxTRANSLATE("Not the secondary DNS server of adapter %s (%s)"),
    };
    return wxString::Format(wxGetTranslation(kNotTheAdapters[field]), name,
                            wxString::FromUTF8(pellion::SettingsTexts(host)[size_t(field)]));
}

void Paint(wxWindow* label, pellion::Colour colour, bool enabled) {
    if (!label) return;
    label->SetForegroundColour(PellionColour(colour));
    label->Enable(enabled);
}

}  // namespace

KIV_SYSTEM_INFORMATION* PellionMainFrame::Selected() {
    return m_selected < m_systemCount ? &m_systems[m_selected] : nullptr;
}

pellion::Entries PellionMainFrame::ReadEntries() const {
    pellion::Entries entries;
    for (int c = 0; c < 2; ++c) {
        pellion::ControllerEntry& entry = entries[size_t(c)];
        if (wxRadioButton* fixed = Find<wxRadioButton>(PELLION_RADIO_STATICIP[c])) entry.staticOn = fixed->GetValue();
        for (int f = 0; f < kAddressFieldCount; ++f)
            if (wxTextCtrl* field = Find<wxTextCtrl>(FieldId(c, f)))
                entry.fields[size_t(f)] = field->GetValue().utf8_string();
    }
    return entries;
}

void PellionMainFrame::ShowFields(int controller, const pellion::FieldTexts& texts, int first) {
    // SetValue, not ChangeValue: each field's change is validated like an edit.
    for (int f = first; f < kAddressFieldCount; ++f)
        if (wxTextCtrl* field = Find<wxTextCtrl>(FieldId(controller, f)))
            field->SetValue(wxString::FromUTF8(texts[size_t(f)]));
}

int PellionMainFrame::DisplayControllerDetails(KIV_SYSTEM_INFORMATION* system, int controller) {
    if (controller != 0 && controller != 1) return 1;
    const pellion::ControllerView view = pellion::ShowController(system, controller);
    // A radio button is only ever switched on: a GTK group cannot be emptied,
    // so a controller without settings keeps its last choice, disabled.
    if (view.dhcp) Find<wxRadioButton>(PELLION_RADIO_DHCP[controller])->SetValue(true);
    if (view.staticIp) Find<wxRadioButton>(PELLION_RADIO_STATICIP[controller])->SetValue(true);
    ShowFields(controller, view.fields);
    return 1;
}

int PellionMainFrame::ValidateIPSettings(KIV_SYSTEM_INFORMATION* system) {
    const pellion::SettingsVerdict verdict = pellion::ValidateSettings(system, ReadEntries());
    for (int c = 0; c < 2; ++c) {
        const pellion::ControllerVerdict& shown = verdict.controllers[size_t(c)];
        for (int id : {PELLION_RADIO_DHCP[c], PELLION_RADIO_STATICIP[c]})
            if (wxWindow* radio = FindWindowById(id, this)) radio->Enable(shown.radiosEnabled);
        Paint(FindWindowById(PELLION_LABEL_MODE[c], this), pellion::Colour::Normal, shown.modeLabelEnabled);
        for (int f = 0; f < kAddressFieldCount; ++f) {
            const pellion::Colour colour = shown.labelColours[size_t(f)];
            wxWindow* label = FindWindowById(LabelId(c, f), this);
            wxWindow* field = FindWindowById(FieldId(c, f), this);
            Paint(label, colour, shown.labelsEnabled);
            // On the label, and on the field it names, where a screen
            // reader is when it matters.
            const wxString reason = Reason(system, c, f, colour);
            Pellion_SetExplanation(label, reason);
            if (field) {
                Pellion_SetAccessibleDescription(field, reason);
                field->Enable(shown.fieldsEnabled);
            }
        }
    }
    Find<wxButton>(ID_BUTTON_COPYHOST)->Enable(verdict.copyHostEnabled);
    Find<wxButton>(ID_BUTTON_RESET)->Enable(verdict.resetEnabled);
    Find<wxButton>(ID_BUTTON_APPLY)->Enable(verdict.applyEnabled);
    return 1;
}

void PellionMainFrame::OnRadio(wxCommandEvent& event) {
    int controller = -1;
    bool staticChosen = false;
    for (int c = 0; c < 2; ++c) {
        if (event.GetId() == PELLION_RADIO_DHCP[c] || event.GetId() == PELLION_RADIO_STATICIP[c]) {
            controller = c;
            staticChosen = event.GetId() == PELLION_RADIO_STATICIP[c];
        }
    }
    KIV_SYSTEM_INFORMATION* system = Selected();
    if (!pellion::HasAnswered(system, controller)) return;

    const pellion::ModeSwitch change = pellion::SwitchMode(system->Controller[controller], staticChosen);
    if (change.redisplay)
        DisplayControllerDetails(system, controller);
    else
        ShowFields(controller, change.fields);
    ValidateIPSettings(system);
}

void PellionMainFrame::OnTextChange(wxCommandEvent&) {
    KIV_SYSTEM_INFORMATION* system = Selected();
    if (system && !pellion::IsSecurityLocked(system)) ValidateIPSettings(system);
}
