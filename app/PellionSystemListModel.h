// SPDX-License-Identifier: MIT
// What the system list shows, answered row by row as the list draws them:
// the records stay in the window's array, and only an order of their
// indexes sits between a row and its record. Thousands of systems cost a
// sort and no per-row texts.
#pragma once

#include <wx/bmpbndl.h>
#include <wx/dataview.h>

#include <functional>
#include <vector>

#include "KIVUtils.h"

class PellionSystemListModel : public wxDataViewVirtualListModel {
public:
    // Column n sorts by key n (status, name, id, firmware, address).
    enum Column : unsigned { kStatus, kName, kId, kFirmware, kAddress, kColumnCount };

    PellionSystemListModel();

    // Shows these records, ordered by the sort key. The array is the
    // window's; it must stay until the next Show.
    void Show(const KIV_SYSTEM_INFORMATION* systems, u32 count, u32 sortKey);

    // Orders the rows anew; every row is drawn again.
    void Sort(u32 sortKey);

    // The record index behind a row, or the record count when there is no
    // such row; and the row of a record, or -1.
    u32 RecordAt(unsigned row) const;
    int RowOf(u32 record) const;

    // The full status text a row shows beside its lamp (the narrow column
    // cuts it), or "" when there is no such row.
    wxString StatusText(unsigned row) const;

    // Record indexes in the order of the rows.
    const std::vector<u32>& Order() const { return m_order; }

    // A record's texts changed: its row is drawn again. Until then, and
    // until the next Show, a row keeps showing the state flags its record
    // had when shown: a command that only changes them (the replacement
    // question answered) leaves the row as the scan left it.
    void RecordChanged(u32 record);

    // Called instead of the toolkit's own resorting when the user sorts by a
    // header, with the mouse or the keyboard; the owner reads the new key
    // from the control and calls Sort.
    void SetResortHandler(std::function<void()> handler) { m_resort = std::move(handler); }

    unsigned int GetColumnCount() const override { return kColumnCount; }
    wxString GetColumnType(unsigned int column) const override;
    void GetValueByRow(wxVariant& value, unsigned int row, unsigned int column) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }
    void Resort() override;

private:
    // The record as its row shows it: the record itself, or a copy in
    // scratch with the flags it was shown with.
    const KIV_SYSTEM_INFORMATION& AsShown(u32 record, KIV_SYSTEM_INFORMATION& scratch) const;

    const KIV_SYSTEM_INFORMATION* m_systems = nullptr;
    u32 m_count = 0;
    std::vector<u32> m_order;       // row -> record
    std::vector<u32> m_rows;        // record -> row
    std::vector<u32> m_shownFlags;  // per record
    std::function<void()> m_resort;
    wxBitmapBundle m_lamps[4];
};
