// SPDX-License-Identifier: MIT
// Texts of the records are 8-bit and may fill their field without a
// terminator; they are shown byte for byte (Latin-1), never past the field.
#pragma once

#include <cstring>

#include <wx/string.h>

template <size_t N>
inline wxString RecordText(const char (&field)[N]) {
    return wxString(field, wxConvISO8859_1, strnlen(field, N - 1));
}
