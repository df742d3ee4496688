// SPDX-License-Identifier: MIT
// The system list: merging a scan with what was known, rows, sorting,
// selection and the question about a newly installed system.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include "Pellion_MainFrame.h"
#include "Pellion_wdr.h"
#include "RecordText.h"

namespace {

// Column n sorts by key n, status to address.
const unsigned kColumnCount = KIV_SORT_ADDRESS + 1;

// The row whose item data is index. Rows are inserted in index order and
// only sorting moves them, so the row at that position is tried first.
long FindRow(wxListCtrl* list, unsigned long index) {
    long position = long(index);
    if (position < list->GetItemCount() && list->GetItemData(position) == wxUIntPtr(index)) return position;
    return list->FindItem(-1, wxUIntPtr(index));
}

}  // namespace

int wxCALLBACK Pellion_SortItemsCallback(wxIntPtr item1, wxIntPtr item2, wxIntPtr data) {
    return reinterpret_cast<PellionMainFrame*>(data)->SortListItems(long(item1), long(item2));
}

void PellionMainFrame::MergeSystemLists(KIV_SYSTEM_INFORMATION** list, unsigned long* count,
                                        KIV_SYSTEM_INFORMATION* previous, unsigned long previousCount) {
    // First record of each id, placeholders included as they are added.
    std::unordered_map<u32, unsigned long> firstById;
    for (unsigned long i = 0; i < *count; ++i) firstById.emplace((*list)[i].SystemID, i);

    // The array grows once, by all placeholders together: growing it record by
    // record would copy it over and over.
    std::unordered_set<u32> known;
    for (const auto& entry : firstById) known.insert(entry.first);
    unsigned long placeholders = 0;
    for (unsigned long p = 0; p < previousCount; ++p)
        if (!(previous[p].Flags & KIV_STATUS_REPLACEMENT) && known.insert(previous[p].SystemID).second) ++placeholders;
    if (placeholders > 0) {
        void* grown = realloc(*list, (*count + placeholders) * sizeof(KIV_SYSTEM_INFORMATION));
        if (!grown) {
            free(*list);
            *list = nullptr;
            *count = 0;
            return;
        }
        *list = static_cast<KIV_SYSTEM_INFORMATION*>(grown);
    }

    for (unsigned long p = 0; p < previousCount; ++p) {
        const KIV_SYSTEM_INFORMATION& old = previous[p];
        auto found = firstById.find(old.SystemID);
        if (found != firstById.end()) {
            KIV_SYSTEM_INFORMATION& match = (*list)[found->second];
            match.PasswordValid = old.PasswordValid;
            memcpy(match.PasswordDigest, old.PasswordDigest, sizeof(match.PasswordDigest));
            continue;
        }
        if (old.Flags & KIV_STATUS_REPLACEMENT) continue;

        odprintf("System %08X not detected\n", old.SystemID);
        KIV_SYSTEM_INFORMATION& placeholder = (*list)[*count];
        memset(&placeholder, 0, sizeof(placeholder));
        memcpy(placeholder.SystemName, old.SystemName, sizeof(placeholder.SystemName));
        memcpy(placeholder.ProductName, old.ProductName, sizeof(placeholder.ProductName));
        memcpy(placeholder.Firmware, old.Firmware, sizeof(placeholder.Firmware));
        placeholder.PasswordValid = old.PasswordValid;
        memcpy(placeholder.PasswordDigest, old.PasswordDigest, sizeof(placeholder.PasswordDigest));
        placeholder.Flags = KIV_STATUS_NOT_DETECTED;
        placeholder.SystemID = old.SystemID;
        firstById.emplace(old.SystemID, *count);
        ++*count;
        odprintf("Added system to list\n");
    }
}

void PellionMainFrame::RepopulateSystemList(KIV_SYSTEM_INFORMATION* list, unsigned long count) {
    wxListCtrl* control = Find<wxListCtrl>(ID_SYSTEM_LIST);

    u32 reselectId = 0;
    if (m_selected < m_systemCount) {
        reselectId = m_systems[m_selected].SystemID;
        odprintf("Last selected system ID was %08X\n", reselectId);
    }

    MergeSystemLists(&list, &count, m_systems, m_systemCount);
    free(m_systems);
    m_systems = list;
    m_systemCount = u32(count);

    control->Hide();
    DisplaySystemDetails(nullptr);
    control->DeleteAllItems();

    for (u32 i = 0; i < m_systemCount; ++i) {
        control->InsertItem(long(i), wxEmptyString, 0);
        control->SetItemData(long(i), long(i));
        UpdateSystemListEntry(control, i, &m_systems[i]);
    }
    control->SortItems(Pellion_SortItemsCallback, wxIntPtr(this));

    for (u32 i = 0; i < m_systemCount; ++i) {
        if (!(m_systems[i].Flags & KIV_STATUS_IP_NOT_SET)) continue;
        int answer = wxMessageBox(_("A new Quilex RAID system has been detected on the local network. "
                                    "Do you wish to configure it now?"),
                                  _("New RAID system detected"), wxYES_NO | wxICON_QUESTION | wxCENTRE, this);
        if (answer == wxYES) reselectId = m_systems[i].SystemID;
        break;
    }

    // The details area was emptied above; the selection follows it unless the
    // system is found again, so no hidden selection outlives the rebuild.
    bool reselected = false;
    if (reselectId != 0) {
        for (u32 k = 0; k < m_systemCount; ++k) {
            if (m_systems[k].SystemID != reselectId) continue;
            long row = FindRow(control, k);
            if (row >= 0) {
                m_selected = k;
                reselected = true;
                control->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
                control->EnsureVisible(row);
                DisplaySystemDetails(&m_systems[k]);
            }
            break;
        }
    }
    if (!reselected) m_selected = m_systemCount;

    control->Show();
    Layout();
}

void PellionMainFrame::UpdateSystemListEntry(wxListCtrl* list, unsigned long index, KIV_SYSTEM_INFORMATION* system) {
    long row = FindRow(list, index);
    if (row < 0) {
        odprintf("Unable to find system %d in list\n", int(index));
        return;
    }

    int level = 0;
    char status[KIV_STATUS_TEXT_MAX + 1] = "";
    if (!KIV_GetSystemStatus(system, &level, status, 0)) {
        level = 0;
        status[0] = '\0';
    }
    if (level < 0 || level > 3) level = 0;
    list->SetItem(row, 0, RecordText(status), level);

    char name[KIV_SYSTEM_NAME_MAX + 1] = "";
    if (!KIV_GetSystemName(system, name)) name[0] = '\0';
    list->SetItem(row, 1, RecordText(name));

    const bool replacement = (system->Flags & KIV_STATUS_REPLACEMENT) != 0;
    list->SetItem(row, 2, replacement ? wxString() : wxString::Format(wxT("%08X"), system->SystemID));
    list->SetItem(row, 3, RecordText(system->Firmware));

    char address[KIV_IP_STRING_MAX + 1] = "";
    if (replacement || !KIV_GetSystemIPString(system, address, true)) address[0] = '\0';
    list->SetItem(row, 4, RecordText(address));
}

int PellionMainFrame::SortListItems(long a, long b) {
    if (a < 0 || b < 0 || u32(a) >= m_systemCount || u32(b) >= m_systemCount) return 0;
    return KIV_CompareQuilexSystems(&m_systems[a], &m_systems[b], m_sortKey);
}

void PellionMainFrame::OnColumnSel(wxListEvent& event) {
    u32 column = u32(event.GetColumn());
    if (column >= kColumnCount) column = 0;
    m_sortKey = (m_sortKey == column) ? (column | KIV_SORT_DESCENDING) : column;
    Find<wxListCtrl>(ID_SYSTEM_LIST)->SortItems(Pellion_SortItemsCallback, wxIntPtr(this));
    event.Skip();
}

void PellionMainFrame::OnListItemSel(wxListEvent& event) {
    long row = event.GetIndex();
    if (row < 0) {
        odprintf("No system selected.\n");
        m_selected = m_systemCount;
    } else {
        wxListCtrl* list = Find<wxListCtrl>(ID_SYSTEM_LIST);
        if (list->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) {
            wxUIntPtr data = list->GetItemData(row);
            if (data < m_systemCount) m_selected = u32(data);
        }
    }
    if (m_selected < m_systemCount) DisplaySystemDetails(&m_systems[m_selected]);
    event.Skip();
}

void PellionMainFrame::OnActivate(wxActivateEvent& event) {
    // The progress dialog never disappears behind the window it blocks.
    if (event.GetActive() && m_progress) {
        m_progress->Raise();
        return;
    }
    event.Skip();
}
