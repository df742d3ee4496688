// SPDX-License-Identifier: MIT
// A cursor over bytes that came from outside the program (a received frame,
// an option value). Every read either takes bytes that are there or fails and
// leaves the cursor where it was, so a parser built on it cannot run past the
// end of what arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data != nullptr ? size : 0) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

    bool u8(uint8_t* out) {
        if (remaining() < 1) return false;
        *out = data_[pos_++];
        return true;
    }

    bool be16(uint16_t* out) {
        if (remaining() < 2) return false;
        *out = uint16_t(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }

    bool be32(uint32_t* out) {
        if (remaining() < 4) return false;
        *out = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 | uint32_t(data_[pos_ + 2]) << 8 |
               uint32_t(data_[pos_ + 3]);
        pos_ += 4;
        return true;
    }

    bool bytes(void* dst, size_t n) {
        if (remaining() < n) return false;
        if (n != 0) memcpy(dst, data_ + pos_, n);
        pos_ += n;
        return true;
    }

    bool skip(size_t n) {
        if (remaining() < n) return false;
        pos_ += n;
        return true;
    }

    // Hands the next n bytes over to a reader of their own and passes them.
    bool sub(size_t n, ByteReader* out) {
        if (remaining() < n) return false;
        *out = ByteReader(data_ + pos_, n);
        pos_ += n;
        return true;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};
