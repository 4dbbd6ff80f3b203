// The raw bit reader shared by the message readers and the delta decoders: a cursor copied out
// of the message into locals (so a decoder's many small reads stay in registers) and stored back
// when done, with word loads in place of the byte loop.
#pragma once

#include "core/wire/msg.h"

#include <cstdint>
#include <cstring>

namespace msg_detail {

// The message's read position as one bit count. The message's pair maps onto it one to one:
// `bit` is the position in the current byte, and `readCount` counts every byte touched so far
// (a partly read byte counts), i.e. readCount = (pos + 7) / 8 and bit = pos % 8.
struct BitReader {
    const byte *data;
    int64_t pos;        // bits read
    int64_t readable;   // bits that hold data: min(curSize, maxSize) bytes
    // A read of n bits may load a word when pos + n <= fastLimit: all its bits hold data and
    // eight bytes from its first byte lie inside the caller's array of maxSize bytes.
    int64_t fastLimit;
    bool overflowed;    // a read wanted bits past the data
};

inline BitReader ReaderOf(const BitMessage *msg) {
    BitReader r;
    r.data = msg->data;
    r.pos = msg->bit == 0 ? int64_t{msg->readCount} * 8 : (int64_t{msg->readCount} - 1) * 8 + msg->bit;
    int valid = msg->curSize < msg->maxSize ? msg->curSize : msg->maxSize;
    r.readable = valid > 0 ? int64_t{valid} * 8 : 0;
    int64_t loadEnd = (int64_t{msg->maxSize} - 7) * 8;  // first bit whose byte is too late
    r.fastLimit = r.pos < 0 ? INT64_MIN / 2 : (r.readable < loadEnd ? r.readable : loadEnd);
    r.overflowed = msg->readOverflowed;
    return r;
}

inline void StoreReader(BitMessage *msg, const BitReader &r) {
    msg->readCount = static_cast<int>((r.pos + 7) >> 3);
    msg->bit = static_cast<int>(r.pos & 7);
    msg->readOverflowed = r.overflowed;
}

// Byte-by-byte reader for the end of the data: bits past it read as 0. Returns the value in the
// low 32 bits and bit 32 set when any bit lay past the data.
uint64_t TakeBitsSlow(const byte *data, int64_t pos, int64_t readable, int n);

// Reads n (1..32) bits, least significant first. While the bits lie inside the data and eight
// bytes may be loaded from the first of them (the caller's array holds maxSize bytes), one
// little-endian word load replaces the byte loop.
inline unsigned TakeBits(BitReader &r, int n) {
    if (r.pos + n <= r.fastLimit) {
        uint64_t word;
        std::memcpy(&word, r.data + (r.pos >> 3), sizeof(word));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        word >>= (r.pos & 7);
        r.pos += n;
        return static_cast<unsigned>(word & ((uint64_t{1} << n) - 1));
    }
    uint64_t got = TakeBitsSlow(r.data, r.pos, r.readable, n);
    r.pos += n;
    if (got >> 32)
        r.overflowed = true;
    return static_cast<unsigned>(got);
}

// The next bits without moving: returns how many of the word's low bits are data (at most 57),
// or 0 where no word may be loaded (then read bit by bit).
inline int PeekBits(const BitReader &r, uint64_t *word) {
    int64_t avail = r.fastLimit - r.pos;
    if (avail <= 0)
        return 0;
    uint64_t w;
    std::memcpy(&w, r.data + (r.pos >> 3), sizeof(w));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    *word = w >> (r.pos & 7);
    return avail < 57 ? static_cast<int>(avail) : 57;
}

// A signed field of n (1..31) bits, sign-extended from bit n - 1.
inline int TakeSignedBits(BitReader &r, int n) {
    unsigned value = TakeBits(r, n);
    unsigned sign = 1u << (n - 1);
    return static_cast<int>((value ^ sign) - sign);
}

// One read straight on a message: the same word load, worked out on the message's own pair.
inline unsigned TakeRawBits(BitMessage *msg, int n) {
    int bit = msg->bit;
    int start = bit == 0 ? msg->readCount : msg->readCount - 1;
    int end = bit + n;
    int touched = (end + 7) >> 3;  // bytes from start on that hold some of the bits
    if (start >= 0 && start + touched <= msg->curSize && start <= msg->maxSize - 8) {
        uint64_t word;
        std::memcpy(&word, msg->data + start, sizeof(word));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        msg->readCount = start + touched;
        msg->bit = end & 7;
        return static_cast<unsigned>((word >> bit) & ((uint64_t{1} << n) - 1));
    }
    BitReader r = ReaderOf(msg);
    unsigned value = TakeBits(r, n);
    StoreReader(msg, r);
    return value;
}

// The writer's byte loop (new bytes are zeroed, then the bits OR-ed in), for the end of the array.
void PutBitsSlow(BitMessage *msg, unsigned value, int n);

// Appends the low n (1..32) bits of value; the caller has checked the room rule. While eight
// bytes from the partly filled (or next) byte lie inside the array, one word read-modify-write
// does what the byte loop does: the partly filled byte is OR-ed into, the new bytes it touches
// are cleared first, and every byte past them is left as it was.
inline void PutBitsUnchecked(BitMessage *msg, unsigned value, int n) {
    int bit = msg->bit;
    int start = bit == 0 ? msg->curSize : msg->curSize - 1;
    if (start >= 0 && start <= msg->maxSize - 8) {
        int end = bit + n;
        int touched = (end + 7) >> 3;  // at most 5
        uint64_t fresh = ((uint64_t{1} << (8 * touched)) - 1) & ~uint64_t{bit != 0 ? 0xffu : 0u};
        uint64_t bits = (uint64_t{value} & ((uint64_t{1} << n) - 1)) << bit;
        uint64_t word;
        std::memcpy(&word, msg->data + start, sizeof(word));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64((__builtin_bswap64(word) & ~fresh) | bits);
#else
        word = (word & ~fresh) | bits;
#endif
        std::memcpy(msg->data + start, &word, sizeof(word));
        msg->curSize = start + touched;
        msg->bit = end & 7;
        return;
    }
    PutBitsSlow(msg, value, n);
}

// MSG_WriteBits for a width known to be valid: the same room rule, then the bits.
inline void PutBits(BitMessage *msg, unsigned value, int n) {
    if (msg->maxSize - msg->curSize <= MSG_FULL_MARGIN) {
        msg->overflowed = true;
        return;
    }
    PutBitsUnchecked(msg, value, n);
}

}  // namespace msg_detail
