// SPDX-License-Identifier: MIT
// MD5 on Nettle, so the digest is the standard one and not a private copy.
#include "md5.h"

void MD5Init(MD5_CONTEXT* context) { md5_init(&context->state); }

void MD5Update(MD5_CONTEXT* context, const unsigned char* input, unsigned int length) {
    md5_update(&context->state, length, input);
}

void MD5Final(unsigned char digest[16], MD5_CONTEXT* context) { md5_digest(&context->state, MD5_DIGEST_SIZE, digest); }
