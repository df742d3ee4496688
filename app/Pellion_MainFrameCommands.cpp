// SPDX-License-Identifier: MIT
// What the user does to the selected system: apply settings, log in or
// resolve a replacement, beacon, and the two local actions; and what the
// window does with each command's result.
#include <cstdlib>
#include <cstring>

#include <wx/dataview.h>

#include "PellionRules.h"
#include "Pellion_Cloning.h"
#include "Pellion_MainFrame.h"
#include "Pellion_Password.h"
#include "Pellion_Worker.h"
#include "Pellion_wdr.h"

KIV_SYSTEM_INFORMATION* PellionMainFrame::CommandTarget(const char* handler) {
    if (m_busy) {
        odprintf("%s: Worker already busy!\n", handler);
        return nullptr;
    }
    KIV_SYSTEM_INFORMATION* system = Selected();
    if (system == nullptr) odprintf("%s: No system selected\n", handler);
    return system;
}

void PellionMainFrame::IssueCommand(KIV_COMMAND_BLOCK* block, const char* handler, int button) {
    if (block == nullptr) {
        odprintf("%s: No memory for the command\n", handler);
        ReturnFocus(button);
        return;
    }
    if (m_worker == nullptr) {
        odprintf("%s: No worker\n", handler);
        free(block);
        ReturnFocus(button);
        return;
    }
    // One job at a time: nothing in the window can start another until the
    // result has been handled.
    m_busy = true;
    m_commandButton = button;
    Enable(false);
    m_worker->ExecuteCommand(block);
}

void PellionMainFrame::FinishCommand(KIV_COMMAND_BLOCK* block) {
    free(block);
    m_busy = false;
    Enable(true);
    ReturnFocus(m_commandButton);
}

void PellionMainFrame::ReturnFocus(int button) {
    // A disabled window loses the focus for good: GTK gives it to nobody, and
    // Tab and the arrows would do nothing until the mouse is used.
    wxWindow* target = button != 0 ? FindWindowById(button, this) : nullptr;
    if (!target || !target->IsEnabled() || !target->IsShownOnScreen()) target = Find<wxDataViewCtrl>(ID_SYSTEM_LIST);
    if (target) target->SetFocus();
}

bool PellionMainFrame::PromptForPassword(KIV_SYSTEM_INFORMATION* system) {
    // A password that was attached and came back is reported as refused.
    PellionPassword dialog(this, system->PasswordValid != 0);
    if (dialog.ShowModal() != wxID_OK) {
        odprintf("Password cancelled.\n");
        system->PasswordValid = 0;
        return false;
    }
    // Only the digest is kept; the copies of the text are wiped.
    wxString password = dialog.GetPassword();
    wxCharBuffer text = password.utf8_str();
    pellion::SetPassword(*system, text.data());
    explicit_bzero(text.data(), text.length());
    password.clear();
    return true;
}

void PellionMainFrame::OnApply(wxCommandEvent&) {
    KIV_SYSTEM_INFORMATION* system = CommandTarget("OnApply");
    if (system == nullptr) return;
    // Only what the validation lets the button offer is ever sent.
    const pellion::Entries entries = ReadEntries();
    if (!pellion::ValidateSettings(system, entries).applyEnabled) {
        odprintf("OnApply: Nothing valid to apply\n");
        return;
    }
    KIV_COMMAND_BLOCK* block = pellion::NewCommandBlock(*system, KIV_CMD_SET_IP);
    if (block) pellion::WriteSettings(*block, entries);
    IssueCommand(block, "OnApply", ID_BUTTON_APPLY);
}

void PellionMainFrame::OnLogin(wxCommandEvent&) {
    KIV_SYSTEM_INFORMATION* system = CommandTarget("OnLogin");
    if (system == nullptr) return;
    if (system->Flags & KIV_STATUS_REPLACEMENT) {
        PellionCloning dialog(this);
        if (dialog.ShowModal() != wxID_OK) {
            odprintf("Cloning cancelled.\n");
            ReturnFocus(ID_BUTTON_LOGIN);
            return;
        }
        IssueCommand(pellion::NewCommandBlock(*system, KIV_CMD_CLONING, dialog.GetCloning()), "OnLogin",
                     ID_BUTTON_LOGIN);
        return;
    }
    system->PasswordValid = 0;
    if (!PromptForPassword(system)) {
        ReturnFocus(ID_BUTTON_LOGIN);
        return;
    }
    IssueCommand(pellion::NewCommandBlock(*system, KIV_CMD_LOGIN), "OnLogin", ID_BUTTON_LOGIN);
}

void PellionMainFrame::OnBeacon(wxCommandEvent&) {
    KIV_SYSTEM_INFORMATION* system = CommandTarget("OnBeacon");
    if (system == nullptr) return;
    IssueCommand(pellion::NewCommandBlock(*system, KIV_CMD_BEACON), "OnBeacon", ID_BUTTON_BEACON);
}

void PellionMainFrame::OnWorkerCommandComplete(wxCommandEvent& event) {
    KIV_COMMAND_BLOCK* block = static_cast<KIV_COMMAND_BLOCK*>(event.GetClientData());
    if (block == nullptr) {
        odprintf("WorkerCommandComplete: No command!\n");
        FinishCommand(nullptr);
        return;
    }
    if (event.GetInt() == 0) {
        // The block is what was sent, not an answer: its Result means nothing.
        odprintf("WorkerCommandComplete: Command exchange failed\n");
        FinishCommand(block);
        return;
    }
    const u32 index = pellion::FindCommandRecord(m_systems, m_systemCount, *block);
    if (index >= m_systemCount) {
        odprintf("WorkerCommandComplete: Unknown system!\n");
        FinishCommand(block);
        return;
    }
    KIV_SYSTEM_INFORMATION& record = m_systems[index];

    switch (pellion::ClassifyResult(event.GetInt(), *block)) {
    case pellion::Outcome::Done: {
        const unsigned refresh = pellion::ApplyDoneCommand(record, *block);
        if (refresh & pellion::kRefreshRow) UpdateSystemListEntry(Find<wxDataViewCtrl>(ID_SYSTEM_LIST), index, &record);
        if ((refresh & pellion::kRefreshDetails) && index == m_selected) DisplaySystemDetails(&record);
        break;
    }
    case pellion::Outcome::PasswordNeeded:
        if (PromptForPassword(&record)) {
            // The same job goes on: the window stays disabled and busy.
            pellion::AttachPassword(*block, record);
            m_worker->ExecuteCommand(block);
            return;
        }
        record.PasswordValid = 0;
        break;
    case pellion::Outcome::Unrecognised:
        odprintf("WorkerCommandComplete: Unknown result %d\n", int(block->Result));
        break;
    }
    FinishCommand(block);
}

void PellionMainFrame::OnReset(wxCommandEvent&) {
    KIV_SYSTEM_INFORMATION* system = Selected();
    if (system && !pellion::IsSecurityLocked(system)) DisplaySystemDetails(system);
    ReturnFocus(ID_BUTTON_RESET);
}

void PellionMainFrame::OnCopyHost(wxCommandEvent&) {
    KIV_SYSTEM_INFORMATION* system = Selected();
    if (system == nullptr || pellion::IsSecurityLocked(system)) return;
    const pellion::Entries entries = ReadEntries();
    for (int c = 0; c < 2; ++c) {
        if (!pellion::HasAnswered(system, c) || !entries[size_t(c)].staticOn) continue;
        // The address stays the user's; only the network's settings are the host's.
        ShowFields(c, pellion::SettingsTexts(system->Controller[c].Adapter.IPSettings), pellion::kSubnetMask);
    }
    ValidateIPSettings(system);
    ReturnFocus(ID_BUTTON_COPYHOST);
}
