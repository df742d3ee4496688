// SPDX-License-Identifier: MIT
// MD5 (RFC 1321) and the password digest built on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KIVUtils.h"
#include "md5.h"

namespace {

// Writes the 16 bytes as 32 lowercase hex digits; the 3-byte scratch holds two digits and the
// terminator.
std::string Hex(const u8* digest) {
    std::string text;
    char byte[3];
    for (int i = 0; i < 16; ++i) {
        snprintf(byte, sizeof byte, "%02x", digest[i]);
        text += byte;
    }
    return text;
}

// Feeds the input in pieces of `pieceSize` bytes, the last one possibly shorter; an empty input
// makes no MD5Update call at all.
std::string Md5(const std::string& input, size_t pieceSize) {
    MD5_CONTEXT context;
    MD5Init(&context);
    for (size_t at = 0; at < input.size(); at += pieceSize) {
        std::string piece = input.substr(at, pieceSize);
        MD5Update(&context, reinterpret_cast<const unsigned char*>(piece.data()), unsigned(piece.size()));
    }
    u8 digest[16];
    MD5Final(digest, &context);
    return Hex(digest);
}

TEST(Md5, ReferenceVectorsWholeAndInPieces) {
    const struct {
        const char* input;
        const char* digest;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // 1000 is longer than every vector, so each goes in one call; pieces of 7 split the input
    // across block boundaries, for example 80 characters as 11 pieces of 7 and one of 3.
    for (const auto& v : vectors) {
        EXPECT_EQ(Md5(v.input, 1000), v.digest) << v.input;
        EXPECT_EQ(Md5(v.input, 7), v.digest) << v.input;
    }
}

// The identifier goes in as four bytes, lowest first, followed by the password bytes.
TEST(PasswordDigest, IdentifierBytesLowFirstThenThePassword) {
    const struct {
        u32 id;
        const char* password;
        const char* digest;
    } cases[] = {
        // MD5 of 78 56 34 12 alone.
        {0x12345678, "", "f6532621685700b88aecbf202dc8f9d2"},
        {0x12345678, "secret", "3f7b567f01005b988d3b1fff369eb8dd"},
        {KIV_TEMPORARY_ID_BASE + 3, "p\xe4ss word", "7383ce6e9a0e26f8791097593019e012"},
    };
    for (const auto& c : cases) {
        u8 digest[16] = {};
        EXPECT_TRUE(KIV_MD5Password(digest, c.id, c.password));
        EXPECT_EQ(Hex(digest), c.digest) << c.password;
    }
    // 0x12345678 stored low byte first is 78 56 34 12; the plain MD5 of those bytes equals the
    // first case's digest, so an empty password adds nothing.
    EXPECT_EQ(Md5(std::string("\x78\x56\x34\x12", 4), 64), "f6532621685700b88aecbf202dc8f9d2");
}

}  // namespace
