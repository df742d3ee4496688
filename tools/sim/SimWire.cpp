// SPDX-License-Identifier: MIT
#include "SimWire.h"

#include <arpa/inet.h>

#include <cstdio>

namespace vsim {

bool Cursor::u8(uint8_t& v) {
    if (left() < 1) return false;
    v = data_[pos_++];
    return true;
}

bool Cursor::be16(uint16_t& v) {
    if (left() < 2) return false;
    v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return true;
}

bool Cursor::be32(uint32_t& v) {
    if (left() < 4) return false;
    v = static_cast<uint32_t>(data_[pos_]) << 24 | static_cast<uint32_t>(data_[pos_ + 1]) << 16 |
        static_cast<uint32_t>(data_[pos_ + 2]) << 8 | data_[pos_ + 3];
    pos_ += 4;
    return true;
}

bool Cursor::bytes(void* dst, size_t n) {
    if (left() < n) return false;
    memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return true;
}

bool Cursor::skip(size_t n) {
    if (left() < n) return false;
    pos_ += n;
    return true;
}

void Writer::be16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v >> 8));
    out_.push_back(static_cast<uint8_t>(v));
}

void Writer::be32(uint32_t v) {
    be16(static_cast<uint16_t>(v >> 16));
    be16(static_cast<uint16_t>(v));
}

void Writer::bytes(const void* src, size_t n) {
    const auto* p = static_cast<const uint8_t*>(src);
    out_.insert(out_.end(), p, p + n);
}

void Writer::option(uint8_t type, const void* value, size_t n) {
    if (n > 255) n = 255;
    u8(type);
    u8(static_cast<uint8_t>(n));
    bytes(value, n);
}

void WriteHeaders(Bytes& out, const Mac& dst, const Mac& src, uint16_t command, uint16_t parameter, uint32_t systemId,
                  uint32_t flags) {
    Writer w(out);
    w.bytes(dst.data(), 6);
    w.bytes(src.data(), 6);
    w.be16(kEtherType);
    w.bytes(kOui, 3);
    w.bytes(kProtocolId, 2);
    w.bytes(kMagic, 4);
    w.be16(command);
    w.be16(parameter);
    w.be32(systemId);
    w.be32(flags);
}

std::string Latin1FromUtf8(const std::string& utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const unsigned lead = s[i++];
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // The bytes that follow a lead byte lie in 80..BF, the first one in a
        // narrower range after E0, ED, F0 and F4: that keeps out overlong
        // forms, surrogates and code points past U+10FFFF.
        size_t more = 0;
        unsigned low = 0x80, high = 0xBF;
        uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        bool whole = more > 0;
        for (size_t k = 0; k < more; ++k) {
            // A byte that does not fit starts afresh: it may begin the next character.
            if (i >= n || s[i] < low || s[i] > high) {
                whole = false;
                break;
            }
            code = code << 6 | (s[i++] & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        out += whole && code <= 0xFF ? static_cast<char>(code) : '?';
    }
    return out;
}

std::string LogText(const std::string& latin1) {
    std::string out;
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '"' || c == '\\' || (c >= 0x7F && c < 0xA0)) {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string MacText(const uint8_t* mac) {
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

uint64_t MacKey(const uint8_t* mac) {
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i) key = key << 8 | mac[i];
    return key;
}

bool ParseMac(const std::string& text, Mac& mac) {
    unsigned v[6];
    char tail;
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(v[i]);
    return true;
}

std::string HexText(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string text(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 15];
    }
    return text;
}

bool ParseIpv4(const std::string& text, uint8_t out[4]) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    memcpy(out, &a, 4);
    return true;
}

std::string Ipv4Text(const uint8_t* a) {
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, a, text, sizeof text) != nullptr ? text : "";
}

}  // namespace vsim
