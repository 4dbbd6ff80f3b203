// The MD4 message digest (RFC 1320) and the engine's 32-bit block checksum built on it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MD4_DIGEST_SIZE = 16;

// Incremental MD4: Md4_Init, any number of Md4_Update, then Md4_Final.
struct Md4Context {
    uint32_t state[4];
    uint64_t length;        // bytes hashed so far
    unsigned char buffer[64];
};

void Md4_Init(Md4Context *ctx);
void Md4_Update(Md4Context *ctx, const void *data, size_t length);
void Md4_Final(Md4Context *ctx, unsigned char digest[MD4_DIGEST_SIZE]);
void Md4_Digest(const void *data, size_t length, unsigned char digest[MD4_DIGEST_SIZE]);

// The MD4 digest of the bytes folded to 32 bits by XOR of its four little-endian words.
int Com_BlockChecksum(const void *data, int length);
