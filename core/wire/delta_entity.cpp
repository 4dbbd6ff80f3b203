// Delta coding of entity records: the change mask with its dictionary, the float form shared
// with the player coder, the derived fields the reader fills and the cl_shownet trace.
#include "core/wire/delta.h"
#include "core/wire/delta_shared.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/shared_math.h"
#include "core/wire/wire_testing.h"

#include <cstring>

namespace {

constexpr int EXTRA_MASK_BITS = 32;
constexpr int RAW_MASK_WHOLE_BYTES = 9;  // bits 0..71 as nine bytes, then bit 72 alone

int changedRead = 0;     // entity deltas read with a change mask
int dictionaryRead = 0;  // of those, the ones whose mask came from the dictionary

// The quaternions of the last angles converted, by a hash of their bit patterns: entities keep
// their angles, or come back to a few, over many snapshots, and the conversion is the costly
// part of a delta. A hit gives the very result the conversion gave.
struct QuatMemo {
    uint32_t key[3];
    bool used;
    quat_t q;
};
constexpr int QUAT_MEMO_BITS = 10;
QuatMemo quatMemo[1 << QUAT_MEMO_BITS];

void MemoQuat(const vec3_t angles, quat_t q) {
    uint32_t key[3];
    std::memcpy(key, angles, sizeof(key));
    uint32_t h = key[0] * 0x9E3779B1u ^ key[1] * 0x85EBCA77u ^ key[2] * 0xC2B2AE3Du;
    QuatMemo &m = quatMemo[h >> (32 - QUAT_MEMO_BITS)];
    if (m.used && m.key[0] == key[0] && m.key[1] == key[1] && m.key[2] == key[2]) {
        std::memcpy(q, m.q, sizeof(m.q));
        return;
    }
    Quat_FromAngles(angles, q);
    std::memcpy(m.key, key, sizeof(key));
    std::memcpy(m.q, q, sizeof(m.q));
    m.used = true;
}

inline void DerivedQuat(const vec3_t angles, quat_t q) {
    // No rotation (every unused bone, most entities): the conversion's own first answer.
    // (Only +0 and -0 compare equal to 0: the bit patterns less their sign bits are all zero.)
    uint32_t bits[3];
    std::memcpy(bits, angles, sizeof(bits));
    if (((bits[0] | bits[1] | bits[2]) & 0x7fffffffu) == 0) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    MemoQuat(angles, q);
}

}  // namespace

namespace delta_detail {

CopyFn volatile copyRecord = std::memcpy;

int ShowNetLevel() {
    // The record is kept between calls (this runs for every entity read) and looked up again
    // when it may have gone: a user-made cl_shownet removed by cvar_restart and set again is a
    // new record.
    static ConsoleVar *showNet = nullptr;
    static int seen = -1;
    if (!showNet || seen != Cvar_Generation()) {
        showNet = Cvar_Lookup("cl_shownet");
        seen = Cvar_Generation();
    }
    return showNet ? showNet->integer : 0;
}

uint32_t ReadField(BitMessage *msg, const DeltaField &field, bool trace) {
    if (field.bits != 0) {
        int v = MSG_TakeBits(msg, field.bits);
        if (trace)
            Com_Print("%s:%i ", field.name, v);
        return static_cast<uint32_t>(v);
    }
    bool raw = false;
    float f = MSG_ReadDeltaFloat(msg, &raw);
    if (trace) {
        if (raw)
            Com_Print("%s:%f ", field.name, f);
        else
            Com_Print("%s:%i ", field.name, static_cast<int>(f));
    }
    uint32_t v;
    std::memcpy(&v, &f, sizeof(v));
    return v;
}

}  // namespace delta_detail

void MSG_WriteDeltaFloat(BitMessage *msg, float value) { delta_detail::WriteFloatValue(msg, value); }

float MSG_ReadDeltaFloat(BitMessage *msg, bool *sentRaw) {
    if (MSG_TakeBits(msg, 1) == 0) {
        *sentRaw = false;
        return static_cast<float>(MSG_TakeBits(msg, FLOAT_INT_BITS) - FLOAT_INT_BIAS);
    }
    *sentRaw = true;
    int bits = MSG_TakeBits(msg, 32);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

void MSG_InitEntityNetState(EntityNetState *state) {
    std::memset(state, 0, sizeof(*state));
    state->scale = 1.0f;
    state->alpha = 1.0f;
    state->parent = ENTITYNUM_NONE;
    state->constantLight = 0xffffff;
    state->renderfx = 16;
    for (int &tag : state->bone_tag)
        tag = -1;
}

int MSG_FindChangeVector(const byte mask[CHANGE_MASK_BYTES]) {
    for (int i = 0; i < CHANGE_VECTOR_COUNT; i++) {
        if (std::memcmp(changeVectors[i].mask, mask, CHANGE_MASK_BYTES) == 0)
            return i;
    }
    return -1;
}

void MSG_WriteDeltaEntity(BitMessage *msg, const EntityNetState *from, const EntityNetState *to,
                          bool force) {
    using msg_detail::PutBits;
    if (!to) {
        if (!from)
            return;
        MSG_WriteBits(msg, from->number, GENTITYNUM_BITS);
        PutBits(msg, 1, 1);
        return;
    }
    if (to->number < 0 || to->number >= MAX_GENTITIES)
        Com_RaiseError(SEVERITY_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
    EntityNetState defaultFrom;
    if (!from) {  // callers always pass one; the default record is the reader's choice too
        MSG_InitEntityNetState(&defaultFrom);
        from = &defaultFrom;
    }

    // The change mask as rows 0..63 and 64..72.
    uint64_t low = 0, high = 0;
    for (int i = 0; i < 64; i++)
        low |= uint64_t{delta_detail::FieldBits(from, entityFields[i]) !=
                        delta_detail::FieldBits(to, entityFields[i])}
               << i;
    for (int i = 64; i < ENTITY_FIELD_COUNT; i++)
        high |= uint64_t{delta_detail::FieldBits(from, entityFields[i]) !=
                         delta_detail::FieldBits(to, entityFields[i])}
                << (i - 64);
    uint32_t extraMask = 0;
    if (std::memcmp(from->extraBytes, to->extraBytes, NUM_EXTRA_BYTES) != 0) {
        for (int i = 0; i < NUM_EXTRA_BYTES; i++) {
            if (from->extraBytes[i] != to->extraBytes[i])
                extraMask |= 1u << i;
        }
    }

    if (low == 0 && high == 0 && extraMask == 0) {
        if (force) {
            PutBits(msg, static_cast<unsigned>(to->number), GENTITYNUM_BITS);
            PutBits(msg, 0, 1);
            PutBits(msg, 0, 1);
        }
        return;
    }

    byte mask[CHANGE_MASK_BYTES];
    for (int i = 0; i < 8; i++)
        mask[i] = static_cast<byte>(low >> (8 * i));
    mask[8] = static_cast<byte>(high);
    mask[9] = static_cast<byte>(high >> 8);

    PutBits(msg, static_cast<unsigned>(to->number), GENTITYNUM_BITS);
    PutBits(msg, 0, 1);
    PutBits(msg, 1, 1);
    int index = MSG_FindChangeVector(mask);
    if (index >= 0) {
        changeVectors[index].hits++;
        PutBits(msg, static_cast<unsigned>(index), CHANGE_VECTOR_INDEX_BITS);
    } else {
        PutBits(msg, CHANGE_VECTOR_RAW, CHANGE_VECTOR_INDEX_BITS);
        for (int i = 0; i < RAW_MASK_WHOLE_BYTES; i++)
            PutBits(msg, mask[i], 8);
        PutBits(msg, mask[RAW_MASK_WHOLE_BYTES] & 1, 1);
    }

    for (int base = 0; base < ENTITY_FIELD_COUNT; base += 64) {
        uint64_t rows = base == 0 ? low : high;
        while (rows) {
            const DeltaField &field = entityFields[base + __builtin_ctzll(rows)];
            rows &= rows - 1;
            delta_detail::WriteField(msg, field, delta_detail::FieldBits(to, field));
        }
    }

    if (extraMask == 0) {
        PutBits(msg, 0, 1);
        return;
    }
    PutBits(msg, 1, 1);
    PutBits(msg, extraMask, EXTRA_MASK_BITS);
    for (int i = 0; i < NUM_EXTRA_BYTES; i++) {
        if (extraMask & (1u << i))
            PutBits(msg, to->extraBytes[i], 8);
    }
}

void MSG_ParseDeltaEntity(BitMessage *msg, const EntityNetState *from, EntityNetState *to,
                          int number) {
    if (number < 0 || number >= MAX_GENTITIES)
        Com_RaiseError(SEVERITY_DROP, "Bad delta entity number: %i", number);

    int level = delta_detail::ShowNetLevel();
    bool trace = level >= 2 || level == -1;
    int startBit = MSG_BitsRead(msg);

    msg_detail::BitReader r = msg_detail::ReaderOf(msg);
    if (msg_detail::TakeBits(r, 1) == 1) {
        msg_detail::StoreReader(msg, r);
        std::memset(to, 0, sizeof(*to));
        to->number = ENTITYNUM_NONE;
        if (trace)
            Com_Print("%3i: #%-3i remove\n", msg->readCount, number);
        return;
    }
    // The record is built in place: it starts as a copy of `from` (nothing is read from `from`
    // after that, so `to` may be `from` itself) and the rows read replace their fields.
    if (!from)
        MSG_InitEntityNetState(to);
    else if (to != from)
        delta_detail::copyRecord(to, from, sizeof(*to));
    to->number = number;
    if (msg_detail::TakeBits(r, 1) == 0) {
        msg_detail::StoreReader(msg, r);
        return;
    }

    // The change mask as rows 0..63 and 64..72; dictionary bits above row 72 name no row.
    uint64_t low, high;
    int index = static_cast<int>(msg_detail::TakeBits(r, CHANGE_VECTOR_INDEX_BITS));
    changedRead++;
    if (index == CHANGE_VECTOR_RAW) {
        // Nine bytes and one bit, least significant first: the same bits in wider reads.
        low = msg_detail::TakeBits(r, 32);
        low |= uint64_t{msg_detail::TakeBits(r, 32)} << 32;
        high = msg_detail::TakeBits(r, 8);
        high |= uint64_t{msg_detail::TakeBits(r, 1)} << 8;
    } else {
        dictionaryRead++;
        const byte *entry = changeVectors[index].mask;
        low = 0;
        for (int i = 0; i < 8; i++)
            low |= uint64_t{entry[i]} << (8 * i);
        high = entry[8] | uint64_t{entry[9]} << 8;
    }
    high &= (uint64_t{1} << (ENTITY_FIELD_COUNT - 64)) - 1;

    if (trace) {
        msg_detail::StoreReader(msg, r);
        Com_Print("%3i: #%-3i ", msg->readCount, number);
        if (index == CHANGE_VECTOR_RAW)
            Com_Print("<uc> ");
        else
            Com_Print("<%2i> ", index);
        for (int i = 0; i < ENTITY_FIELD_COUNT; i++) {
            if ((i < 64 ? low >> i : high >> (i - 64)) & 1)
                delta_detail::SetFieldBits(to, entityFields[i],
                                           delta_detail::ReadField(msg, entityFields[i], true));
        }
        r = msg_detail::ReaderOf(msg);
    } else {
        // Walked set bit by set bit.
        for (int base = 0; base < ENTITY_FIELD_COUNT; base += 64) {
            uint64_t rows = base == 0 ? low : high;
            while (rows) {
                const DeltaField &field = entityFields[base + __builtin_ctzll(rows)];
                rows &= rows - 1;
                delta_detail::SetFieldBits(to, field, delta_detail::ReadFieldValue(r, field));
            }
        }
    }
    if (msg_detail::TakeBits(r, 1) == 1) {
        uint32_t extraMask = msg_detail::TakeBits(r, EXTRA_MASK_BITS);
        while (extraMask) {
            int i = __builtin_ctz(extraMask);
            extraMask &= extraMask - 1;
            to->extraBytes[i] = static_cast<byte>(msg_detail::TakeBits(r, 8));
        }
    }
    msg_detail::StoreReader(msg, r);

    // Derived fields the sender never transmits.
    for (int k = 0; k < 3; k++) {
        to->origin[k] = to->netorigin[k];
        to->angles[k] = to->netangles[k];
    }
    DerivedQuat(to->angles, to->quat);
    for (int b = 0; b < NUM_BONE_CONTROLLERS; b++) {
        if (to->bone_tag[b] >= 0)
            DerivedQuat(to->bone_angles[b], to->bone_quat[b]);
    }

    if (trace)
        Com_Print(" (%i bits)\n", MSG_BitsRead(msg) - startBit);
}

void MSG_ChangeVectorStats(int *changed, int *dictionary) {
    *changed = changedRead;
    *dictionary = dictionaryRead;
}

void MSG_ResetChangeVectorStats() {
    changedRead = 0;
    dictionaryRead = 0;
    for (ChangeVector &v : changeVectors)
        v.hits = 0;
}

void MSG_ChangeVectorsCmd() {
    Com_Print("FIND_NEW_CHANGE_VECTORS not defined.\n");
    int share = changedRead > 0 ? static_cast<int>(static_cast<long long>(dictionaryRead) * 100 /
                                                   changedRead)
                                : 0;
    Com_Print("%i%% of vectors compressed\n", share);
}
