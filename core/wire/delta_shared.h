// Pieces the entity and player delta coders share: reading and writing one table row and the
// level of the client's cl_shownet trace.
#pragma once

#include "core/wire/delta.h"
#include "core/wire/msg_local.h"

#include <cstring>

namespace delta_detail {

// Whole records are copied through the C library's copy: the compiler's inline string move for
// a copy of a few hundred bytes costs several times as much on some processors.
using CopyFn = void *(*)(void *, const void *, size_t);
extern CopyFn volatile copyRecord;

inline uint32_t FieldBits(const void *record, const DeltaField &field) {
    uint32_t v;
    std::memcpy(&v, static_cast<const byte *>(record) + field.offset, sizeof(v));
    return v;
}

inline void SetFieldBits(void *record, const DeltaField &field, uint32_t v) {
    std::memcpy(static_cast<byte *>(record) + field.offset, &v, sizeof(v));
}

// The float form's writer; each piece keeps its own room test, as separate bit writes do.
inline void WriteFloatValue(BitMessage *msg, float value) {
    // Whole numbers in range travel in 13 bits; the range test comes first so the conversion
    // to int is always defined (NaN fails it too).
    if (value >= -FLOAT_INT_BIAS && value < FLOAT_INT_BIAS) {
        int t = static_cast<int>(value);
        if (static_cast<float>(t) == value) {
            msg_detail::PutBits(msg, 0, 1);
            msg_detail::PutBits(msg, static_cast<unsigned>(t + FLOAT_INT_BIAS), FLOAT_INT_BITS);
            return;
        }
    }
    uint32_t raw;
    std::memcpy(&raw, &value, sizeof(raw));
    msg_detail::PutBits(msg, 1, 1);
    msg_detail::PutBits(msg, raw, 32);
}

inline void WriteField(BitMessage *msg, const DeltaField &field, uint32_t v) {
    if (field.bits == 0) {
        float f;
        std::memcpy(&f, &v, sizeof(f));
        WriteFloatValue(msg, f);
    } else {
        msg_detail::PutBits(msg, v, field.bits < 0 ? -field.bits : field.bits);
    }
}

// The float form's reader: bit 0 and a biased 13-bit whole number, or bit 1 and the raw 32 bits.
// Returns the float's bit pattern.
inline uint32_t ReadFloatValue(msg_detail::BitReader &r) {
    // The flag and the whole-number form in one read; for the raw form only the flag counts.
    // (Should the 14 bits pass the end of the data, so do the flag and 32 bits.)
    unsigned head = msg_detail::TakeBits(r, 1 + FLOAT_INT_BITS);
    if ((head & 1) == 0) {
        float f = static_cast<float>(static_cast<int>(head >> 1) - FLOAT_INT_BIAS);
        uint32_t v;
        std::memcpy(&v, &f, sizeof(v));
        return v;
    }
    r.pos -= FLOAT_INT_BITS;
    return msg_detail::TakeBits(r, 32);
}

// Reads one row's value without a trace (the table widths are valid by construction).
inline uint32_t ReadFieldValue(msg_detail::BitReader &r, const DeltaField &field) {
    if (field.bits > 0)
        return msg_detail::TakeBits(r, field.bits);
    if (field.bits < 0)
        return static_cast<uint32_t>(msg_detail::TakeSignedBits(r, -field.bits));
    return ReadFloatValue(r);
}

// Reads one row's value; traces it when `trace` is set.
uint32_t ReadField(BitMessage *msg, const DeltaField &field, bool trace);

// The integer value of cl_shownet, 0 while the client has not created it.
int ShowNetLevel();

}  // namespace delta_detail
