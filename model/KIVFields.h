// SPDX-License-Identifier: MIT
// Internal helpers of the model library: bounded access to record texts and
// addresses. A text field may arrive full with no terminator, so it is read
// as at most its capacity minus one characters, never past the field.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "KIVAddressText.h"
#include "KIVUtils.h"

namespace kiv {

// Length of the text held in a fixed field (capacity includes the terminator).
template <size_t N>
inline size_t FieldLength(const char (&field)[N]) {
    return strnlen(field, N - 1);
}

template <size_t N>
inline bool FieldEmpty(const char (&field)[N]) {
    return field[0] == '\0';
}

// Copies a field's text into a field of the same size, always terminated.
template <size_t N>
inline void CopyField(char (&dst)[N], const char (&src)[N]) {
    size_t n = FieldLength(src);
    memmove(dst, src, n);
    dst[n] = '\0';
}

inline bool AddressIsZero(const u8 address[4]) { return (address[0] | address[1] | address[2] | address[3]) == 0; }

// The four stored bytes in one number, first byte lowest.
inline u32 AddressValue(const u8 address[4]) {
    return u32(address[0]) | u32(address[1]) << 8 | u32(address[2]) << 16 | u32(address[3]) << 24;
}

inline bool IsPresent(const KIV_CONTROLLER_INFORMATION& controller) { return controller.SystemID != 0; }

inline bool IsSeen(const KIV_CONTROLLER_INFORMATION& controller) {
    return (controller.ControllerFlags & KIV_SOURCE_SEEN_MASK) != 0;
}

// A text assembled in a fixed buffer; appends are cut at the capacity, so the
// result is always terminated and never longer than N - 1 characters.
template <size_t N>
class TextBuffer {
public:
    TextBuffer() { text_[0] = '\0'; }

    const char* c_str() const { return text_; }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }

    void Clear() {
        length_ = 0;
        text_[0] = '\0';
    }

    void Append(const char* text, size_t count) {
        size_t room = N - 1 - length_;
        if (count > room) count = room;
        memcpy(text_ + length_, text, count);
        length_ += count;
        text_[length_] = '\0';
    }

    void Append(const char* text) { Append(text, strlen(text)); }

    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        int written = vsnprintf(text_ + length_, N - length_, format, args);
        va_end(args);
        if (written > 0) length_ += (size_t(written) < N - length_) ? size_t(written) : N - 1 - length_;
    }

    void DropLast() {
        if (length_ > 0) text_[--length_] = '\0';
    }

    // Copies into a caller's buffer that holds `max` characters plus the terminator.
    void CopyTo(char* out, size_t max) const {
        size_t n = length_ < max ? length_ : max;
        memcpy(out, text_, n);
        out[n] = '\0';
    }

private:
    char text_[N];
    size_t length_ = 0;
};

template <size_t N>
inline void AppendDotted(TextBuffer<N>& text, const u8 address[4]) {
    char dotted[kDottedSize];
    text.Append(FormatDotted(address, dotted));
}

// The address written in a record's URL after an exact "http://"; false when
// the URL has no such prefix or the rest does not read as a dotted address.
bool UrlAddress(const KIV_SYSTEM_INFORMATION& system, u8 address[4]);

}  // namespace kiv
