// Pieces the entity and player delta coders share: reading and writing one table row and the
// level of the client's cl_shownet trace.
#pragma once

#include "core/wire/delta.h"

#include <cstring>

namespace delta_detail {

inline uint32_t FieldBits(const void *record, const DeltaField &field) {
    uint32_t v;
    std::memcpy(&v, static_cast<const byte *>(record) + field.offset, sizeof(v));
    return v;
}

inline void SetFieldBits(void *record, const DeltaField &field, uint32_t v) {
    std::memcpy(static_cast<byte *>(record) + field.offset, &v, sizeof(v));
}

inline void WriteField(BitMessage *msg, const DeltaField &field, uint32_t v) {
    if (field.bits == 0) {
        float f;
        std::memcpy(&f, &v, sizeof(f));
        MSG_WriteDeltaFloat(msg, f);
    } else {
        MSG_WriteBits(msg, static_cast<int>(v), field.bits);
    }
}

// Reads one row's value; traces it when `trace` is set.
uint32_t ReadField(BitMessage *msg, const DeltaField &field, bool trace);

// The integer value of cl_shownet, 0 while the client has not created it.
int ShowNetLevel();

}  // namespace delta_detail
