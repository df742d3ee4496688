// SPDX-License-Identifier: MIT
// MD5 message digest (RFC 1321) behind the reference implementation's
// interface: MD5Init, MD5Update, MD5Final on an MD5_CONTEXT.
#pragma once

#include <nettle/md5.h>

struct MD5_CONTEXT {
    struct md5_ctx state;
};

void MD5Init(MD5_CONTEXT* context);
void MD5Update(MD5_CONTEXT* context, const unsigned char* input, unsigned int length);
void MD5Final(unsigned char digest[16], MD5_CONTEXT* context);
