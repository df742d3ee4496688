// SPDX-License-Identifier: MIT
// The password digest that protected commands carry.
#include <cstring>

#include "KIVUtils.h"
#include "md5.h"

bool KIV_MD5Password(u8 digest[16], u32 systemId, const char* password) {
    // The identifier goes first, least significant byte first, whatever the host order.
    const unsigned char id[4] = {u8(systemId), u8(systemId >> 8), u8(systemId >> 16), u8(systemId >> 24)};
    MD5_CONTEXT context;
    MD5Init(&context);
    MD5Update(&context, id, sizeof id);
    if (password != nullptr) {
        MD5Update(&context, reinterpret_cast<const unsigned char*>(password), unsigned(strlen(password)));
    }
    MD5Final(digest, &context);
    return true;
}
