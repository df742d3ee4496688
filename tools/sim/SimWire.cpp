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
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
}

}  // namespace vsim
