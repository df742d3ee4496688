// SPDX-License-Identifier: MIT
// The system list: merging a scan with what was known, rows, sorting,
// selection and the question about a newly installed system.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <wx/eventfilter.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include "Pellion_MainFrame.h"
#include "PellionGtk.h"
#include "PellionSystemListModel.h"
#include "Pellion_wdr.h"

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
    wxDataViewCtrl* control = Find<wxDataViewCtrl>(ID_SYSTEM_LIST);
    PellionSystemListModel* model = ListModel();

    u32 reselectId = 0;
    if (m_selected < m_systemCount) {
        reselectId = m_systems[m_selected].SystemID;
        odprintf("Last selected system ID was %08X\n", reselectId);
    }

    MergeSystemLists(&list, &count, m_systems, m_systemCount);
    {
        // The rows going and coming are no choice of the user's: the
        // selection is settled below.
        wxEventBlocker quiet(control, wxEVT_DATAVIEW_SELECTION_CHANGED);
        // The rows move to the new array before the old one goes.
        model->Show(list, u32(count), m_sortKey);
        free(m_systems);
        m_systems = list;
        m_systemCount = u32(count);
        DisplaySystemDetails(nullptr);
    }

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
            const int row = model->RowOf(k);
            if (row >= 0) {
                m_selected = k;
                reselected = true;
                const wxDataViewItem item = model->GetItem(unsigned(row));
                control->Select(item);
                control->SetCurrentItem(item);
                control->EnsureVisible(item);
                DisplaySystemDetails(&m_systems[k]);
            }
            break;
        }
    }
    if (!reselected) {
        m_selected = m_systemCount;
        // With a cursor row the focus does not make the toolkit select the
        // first row on its own, which would choose a system for the user.
        if (m_systemCount > 0) Pellion_PlaceListCursor(control, 0);
    }

    Layout();
    // A keyboard user goes on where the scan left off: in the list, on the
    // system that is selected again.
    control->SetFocus();
}

void PellionMainFrame::UpdateSystemListEntry(wxDataViewCtrl* list, unsigned long index, KIV_SYSTEM_INFORMATION*) {
    PellionSystemListModel* model = list ? dynamic_cast<PellionSystemListModel*>(list->GetModel()) : nullptr;
    if (!model || index >= m_systemCount || model->RowOf(u32(index)) < 0) {
        odprintf("Unable to find system %d in list\n", int(index));
        return;
    }
    model->RecordChanged(u32(index));
}

std::vector<u32> PellionMainFrame::ListOrder() const { return ListModel()->Order(); }

PellionSystemListModel* PellionMainFrame::ListModel() const {
    return static_cast<PellionSystemListModel*>(Find<wxDataViewCtrl>(ID_SYSTEM_LIST)->GetModel());
}

void PellionMainFrame::OnListResort() {
    // The header the user sorted by, with the mouse or the keyboard: the
    // same column again turns the order round, another one sorts ascending.
    // The header's arrow says it; the control's sorting column is only
    // kept for a mouse click.
    wxDataViewCtrl* control = Find<wxDataViewCtrl>(ID_SYSTEM_LIST);
    const wxDataViewColumn* column = nullptr;
    for (unsigned n = 0; n < control->GetColumnCount() && !column; ++n)
        if (control->GetColumn(n)->IsSortKey()) column = control->GetColumn(n);
    u32 key = column ? u32(column->GetModelColumn()) : 0;
    if (key >= PellionSystemListModel::kColumnCount) key = 0;
    if (column && !column->IsSortOrderAscending()) key |= KIV_SORT_DESCENDING;
    m_sortKey = key;

    // Rows are positions, so the selection is moved to where its record went.
    PellionSystemListModel* model = ListModel();
    model->Sort(m_sortKey);
    if (m_selected < m_systemCount) {
        const int row = model->RowOf(m_selected);
        if (row >= 0) {
            const wxDataViewItem item = model->GetItem(unsigned(row));
            control->Select(item);
            control->SetCurrentItem(item);
            control->EnsureVisible(item);
        }
    }
}

void PellionMainFrame::OnListItemSel(wxDataViewEvent& event) {
    wxDataViewCtrl* control = Find<wxDataViewCtrl>(ID_SYSTEM_LIST);
    const wxDataViewItem item = control->GetSelection();
    if (!item.IsOk()) {
        // Nothing is selected any more: the details no longer speak for a
        // system that commands would not reach.
        odprintf("No system selected.\n");
        m_selected = m_systemCount;
        DisplaySystemDetails(nullptr);
    } else {
        const u32 record = ListModel()->RecordAt(ListModel()->GetRow(item));
        if (record < m_systemCount) m_selected = record;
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
