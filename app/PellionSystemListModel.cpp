// SPDX-License-Identifier: MIT
// Rows of the system list computed from the records when drawn.
#include "PellionSystemListModel.h"

#include <algorithm>

#include "Pellion_wdr.h"
#include "RecordText.h"

PellionSystemListModel::PellionSystemListModel() : wxDataViewVirtualListModel(0) {
    for (unsigned level = 0; level < 4; ++level)
        m_lamps[level] = wxBitmapBundle(Pellion_StatusIcons(ID_STATUS_UNKNOWN + level));
}

void PellionSystemListModel::Show(const KIV_SYSTEM_INFORMATION* systems, u32 count, u32 sortKey) {
    m_systems = count ? systems : nullptr;
    m_count = m_systems ? count : 0;
    m_order.resize(m_count);
    m_shownFlags.resize(m_count);
    for (u32 i = 0; i < m_count; ++i) {
        m_order[i] = i;
        m_shownFlags[i] = m_systems[i].Flags;
    }
    Sort(sortKey);
}

void PellionSystemListModel::Sort(u32 sortKey) {
    // Stable, so that records the key does not tell apart keep the order
    // the scan delivered them in, from one sort to the next.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&](u32 a, u32 b) { return KIV_CompareQuilexSystems(&m_systems[a], &m_systems[b], sortKey) < 0; });
    m_rows.assign(m_count, 0);
    for (u32 row = 0; row < m_count; ++row) m_rows[m_order[row]] = row;
    // One notification for the whole list: the control forgets its rows and
    // asks again for those it draws.
    Reset(m_count);
}

u32 PellionSystemListModel::RecordAt(unsigned row) const { return row < m_count ? m_order[row] : m_count; }

int PellionSystemListModel::RowOf(u32 record) const { return record < m_count ? int(m_rows[record]) : -1; }

void PellionSystemListModel::RecordChanged(u32 record) {
    const int row = RowOf(record);
    if (row < 0) return;
    m_shownFlags[record] = m_systems[record].Flags;
    RowChanged(unsigned(row));
}

namespace {

// The status text and the level of its lamp; a status that cannot be
// worked out is an empty text and the grey lamp.
wxString StatusOf(const KIV_SYSTEM_INFORMATION& system, int* level) {
    char status[KIV_STATUS_TEXT_MAX + 1] = "";
    if (!KIV_GetSystemStatus(&system, level, status, 0)) {
        *level = 0;
        status[0] = '\0';
    }
    if (*level < 0 || *level > 3) *level = 0;
    return RecordText(status);
}

// The text of a cell other than the status, as the list shows it.
wxString CellText(const KIV_SYSTEM_INFORMATION& system, unsigned column) {
    const bool replacement = (system.Flags & KIV_STATUS_REPLACEMENT) != 0;
    switch (column) {
    case PellionSystemListModel::kName: {
        char name[KIV_SYSTEM_NAME_MAX + 1] = "";
        if (!KIV_GetSystemName(&system, name)) name[0] = '\0';
        return RecordText(name);
    }
    case PellionSystemListModel::kId: return replacement ? wxString() : wxString::Format(wxT("%08X"), system.SystemID);
    case PellionSystemListModel::kFirmware: return RecordText(system.Firmware);
    case PellionSystemListModel::kAddress: {
        char address[KIV_IP_STRING_MAX + 1] = "";
        if (replacement || !KIV_GetSystemIPString(&system, address, true)) address[0] = '\0';
        return RecordText(address);
    }
    default: return wxString();
    }
}

}  // namespace

wxString PellionSystemListModel::GetColumnType(unsigned int column) const {
    return column == kStatus ? wxT("wxDataViewIconText") : wxT("string");
}

void PellionSystemListModel::GetValueByRow(wxVariant& value, unsigned int row, unsigned int column) const {
    if (row >= m_count) {
        value = column == kStatus ? wxVariant(wxDataViewIconText()) : wxVariant(wxString());
        return;
    }
    KIV_SYSTEM_INFORMATION scratch;
    const KIV_SYSTEM_INFORMATION& system = AsShown(m_order[row], scratch);
    if (column == kStatus) {
        int level = 0;
        const wxString status = StatusOf(system, &level);
        value << wxDataViewIconText(status, m_lamps[level]);
    } else
        value = CellText(system, column);
}

wxString PellionSystemListModel::StatusText(unsigned row) const {
    if (row >= m_count) return wxString();
    KIV_SYSTEM_INFORMATION scratch;
    int level = 0;
    return StatusOf(AsShown(m_order[row], scratch), &level);
}

const KIV_SYSTEM_INFORMATION& PellionSystemListModel::AsShown(u32 record, KIV_SYSTEM_INFORMATION& scratch) const {
    if (m_systems[record].Flags == m_shownFlags[record]) return m_systems[record];
    scratch = m_systems[record];
    scratch.Flags = m_shownFlags[record];
    return scratch;
}

void PellionSystemListModel::Resort() {
    if (m_resort)
        m_resort();
    else
        wxDataViewVirtualListModel::Resort();
}
