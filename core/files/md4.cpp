// MD4 as RFC 1320 gives it: three rounds of sixteen steps over 64-byte blocks, little-endian
// words, padded with 0x80, zeros and the bit length.
#include "core/files/md4.h"

#include <cstring>

namespace {

// Hashes a byte stream of any length into 16 bytes and can fold that digest into one int.
// Md4_Update passes full 64-byte blocks to Transform and keeps the remainder in the context's
// buffer, so input may be split between calls at any point. The context's length gives both the
// number of buffered bytes (length % 64) and the final bit count. A context needs Md4_Init before
// its first use and again after Md4_Final, which hashes the padding into it.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

constexpr uint32_t kRound2 = 0x5A827999u;
constexpr uint32_t kRound3 = 0x6ED9EBA1u;

inline uint32_t LoadLE32(const unsigned char *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    static constexpr int kS1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        uint32_t t = a + F(b, c, d) + x[i];
        // The roles shift by one each step; after sixteen steps every variable is back in its own
        // role, as the additions to state rely on.
        a = d; d = c; c = b; b = Rotl(t, kS1[i % 4]);
    }
    static constexpr int kS2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        int k = (i % 4) * 4 + i / 4;  // 0 4 8 12 1 5 9 13 ...
        uint32_t t = a + G(b, c, d) + x[k] + kRound2;
        a = d; d = c; c = b; b = Rotl(t, kS2[i % 4]);
    }
    static constexpr int kS3[4] = {3, 9, 11, 15};
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        uint32_t t = a + H(b, c, d) + x[kOrder3[i]] + kRound3;
        a = d; d = c; c = b; b = Rotl(t, kS3[i % 4]);
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
}

}  // namespace

void Md4_Init(Md4Context *ctx) {
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    ctx->length = 0;
}

void Md4_Update(Md4Context *ctx, const void *data, size_t length) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // Must be taken before length grows: it is the count of bytes left over from earlier calls.
    size_t used = size_t(ctx->length % 64);
    ctx->length += length;
    if (used) {
        size_t take = 64 - used;
        if (take > length) take = length;
        std::memcpy(ctx->buffer + used, p, take);
        p += take;
        length -= take;
        if (used + take < 64) return;
        Transform(ctx->state, ctx->buffer);
    }
    for (; length >= 64; p += 64, length -= 64) Transform(ctx->state, p);
    if (length) std::memcpy(ctx->buffer, p, length);
}

void Md4_Final(Md4Context *ctx, unsigned char digest[MD4_DIGEST_SIZE]) {
    // Saved before padding, because the Md4_Update calls below advance length too.
    uint64_t bits = ctx->length * 8;
    static const unsigned char kPad[64] = {0x80};
    size_t used = size_t(ctx->length % 64);
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes: 55 used gives 1, 56 used
    // gives 64, so the 0x80 byte is always written.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    Md4_Update(ctx, kPad, padLength);
    unsigned char tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (8 * i));
    Md4_Update(ctx, tail, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(ctx->state[i] >> (8 * j));
}

void Md4_Digest(const void *data, size_t length, unsigned char digest[MD4_DIGEST_SIZE]) {
    Md4Context ctx;
    Md4_Init(&ctx);
    Md4_Update(&ctx, data, length);
    Md4_Final(&ctx, digest);
}

// A zero or negative length hashes as empty input, and data is then not read.
int Com_BlockChecksum(const void *data, int length) {
    unsigned char digest[MD4_DIGEST_SIZE];
    Md4_Digest(data, length > 0 ? size_t(length) : 0, digest);
    uint32_t folded = LoadLE32(digest) ^ LoadLE32(digest + 4) ^ LoadLE32(digest + 8) ^ LoadLE32(digest + 12);
    return static_cast<int>(folded);
}
