// Delta coding of the entity, player and move records against a record the receiver already
// holds, and of a snapshot's sound list. The tables fix the wire order bit for bit.
#pragma once

#include "abi/net_state.h"
#include "core/wire/msg.h"

// One row of a coding table: bits > 0 unsigned of that width, < 0 signed, 0 a float.
struct DeltaField {
    const char *name;
    int offset;
    int bits;
};

constexpr int ENTITY_FIELD_COUNT = 73;
constexpr int PLAYER_FIELD_COUNT = 49;
constexpr int PLAYER_ARRAY_COUNT = 6;
extern const DeltaField entityFields[ENTITY_FIELD_COUNT];
extern const DeltaField playerFields[PLAYER_FIELD_COUNT];

// The player arrays in wire order, with the labels the trace prints.
struct PlayerArrayField {
    const char *name;
    int offset;
};
extern const PlayerArrayField playerArrays[PLAYER_ARRAY_COUNT];

// Change-mask dictionary: bit i of the mask (from bit 0 of byte 0) stands for entity row i.
constexpr int CHANGE_MASK_BYTES = 10;
constexpr int CHANGE_VECTOR_COUNT = 31;
constexpr int CHANGE_VECTOR_RAW = 31;  // wire index: no entry used, the raw mask follows
constexpr int CHANGE_VECTOR_INDEX_BITS = 5;
struct ChangeVector {
    int hits;
    byte mask[CHANGE_MASK_BYTES];
};
extern ChangeVector changeVectors[CHANGE_VECTOR_COUNT];

// Float form: whole numbers in -4096..4095 travel as bit 0 and 13 bits, others as bit 1 and 32.
constexpr int FLOAT_INT_BITS = 13;
constexpr int FLOAT_INT_BIAS = 1 << (FLOAT_INT_BITS - 1);

float MSG_ReadDeltaFloat(BitMessage *msg, bool *sentRaw);

void MSG_InitEntityNetState(EntityNetState *state);
// from: the record the receiver holds; to null: the entity is removed.
void MSG_WriteDeltaEntity(BitMessage *msg, const EntityNetState *from, const EntityNetState *to,
                          bool force);
// number: the 10-bit entity number the caller read; from null: the default entity record.
void MSG_ParseDeltaEntity(BitMessage *msg, const EntityNetState *from, EntityNetState *to,
                          int number);

// from null: an all-zero record.
void MSG_WritePlayerStateDelta(BitMessage *msg, const PlayerNetState *from,
                               const PlayerNetState *to);
void MSG_ParsePlayerStateDelta(BitMessage *msg, const PlayerNetState *from, PlayerNetState *to);

void MSG_WriteUserCmdDelta(BitMessage *msg, const MoveCommand *from, const MoveCommand *to);
void MSG_ParseUserCmdDelta(BitMessage *msg, const MoveCommand *from, MoveCommand *to);

// A count above MAX_SNAP_SOUNDS is never written; a reader that meets one takes no sounds.
void MSG_WriteSnapSounds(BitMessage *msg, const SnapSound *sounds, int count);
void MSG_ParseSnapSounds(BitMessage *msg, SnapSound *sounds, int *outCount);

// Index of the first dictionary entry equal to the ten mask bytes, or -1.
int MSG_FindChangeVector(const byte mask[CHANGE_MASK_BYTES]);
// Console command "changeVectors".
void MSG_ChangeVectorsCmd();
