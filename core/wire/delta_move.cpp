// Delta coding of the client's move commands and of a snapshot's sound list.
#include "core/wire/delta.h"

#include "core/console/common.h"

#include <cstring>

namespace {

// Codes move commands and sound lists as plain bit fields with no names or lengths, so each reader
// must take them in the very order and widths its writer used. A move command is coded against an
// earlier one that both sides hold: time and aim angles refer to it, while the movement, button
// and flag bytes travel whole. That makes 52 bits at least (9 for time, 3 for angles, 40 for the
// bytes) and 124 at most. The sound list needs no earlier record.
constexpr int MOVE_TIME_DELTA_BITS = 8;
constexpr int MOVE_TIME_DELTA_LIMIT = 1 << MOVE_TIME_DELTA_BITS;  // 256
constexpr int AIM_ANGLE_BITS = 16;
constexpr int SOUND_COUNT_BITS = 6;
constexpr int SOUND_CHANNEL_BITS = 6;
constexpr int SOUND_INDEX_BITS = 8;
constexpr float SOUND_DEFAULT_VALUE = -1.0f;  // volume or distance: the sound's own default

// One bit for the default, 33 bits for any other value. A whole number such as 300 takes the raw
// 32 bits too: the 13-bit form of the delta tables is not used here.
void WriteOptionalFloat(BitMessage *msg, float value) {
    if (value == SOUND_DEFAULT_VALUE) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteFloatBits(msg, value);
}

float TakeRawFloat(BitMessage *msg) {
    int bits = MSG_TakeBits(msg, 32);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

float ReadOptionalFloat(BitMessage *msg) {
    if (MSG_TakeBits(msg, 1) == 0)
        return SOUND_DEFAULT_VALUE;
    return TakeRawFloat(msg);
}

}  // namespace

void MSG_WriteUserCmdDelta(BitMessage *msg, const MoveCommand *from, const MoveCommand *to) {
    // The short form only for time moving forward by less than 256: the reader adds the 8 bits
    // as an unsigned number, so a step back must travel as the full time.
    int64_t diff = static_cast<int64_t>(to->time) - static_cast<int64_t>(from->time);
    // The difference is held in 64 bits so that times far apart cannot wrap into the short range:
    // from 2147483647 to -2147483648 it is -4294967295, which 32 bits would show as 1.
    if (diff >= 0 && diff < MOVE_TIME_DELTA_LIMIT) {
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, static_cast<int>(diff), MOVE_TIME_DELTA_BITS);
    } else {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, to->time, 32);
    }
    for (int i = 0; i < 3; i++)
        MSG_WriteChangedValue(msg, from->aimAngles[i], to->aimAngles[i], AIM_ANGLE_BITS);
    MSG_WriteBits(msg, to->moveForward, 8);
    MSG_WriteBits(msg, to->moveRight, 8);
    MSG_WriteBits(msg, to->moveUp, 8);
    MSG_WriteBits(msg, to->buttonBits, 8);
    MSG_WriteBits(msg, to->moveFlags, 8);
}

void MSG_ParseUserCmdDelta(BitMessage *msg, const MoveCommand *from, MoveCommand *to) {
    int32_t time;
    if (MSG_TakeBits(msg, 1) == 1)
        time = static_cast<int32_t>(static_cast<uint32_t>(from->time) +
                                    static_cast<uint32_t>(MSG_TakeBits(msg, MOVE_TIME_DELTA_BITS)));
    else
        time = MSG_TakeBits(msg, 32);
    // Time and angles are gathered in locals while `from` is still needed; `to` is written only
    // afterwards, so both may be the same record.
    int16_t angles[3];
    for (int i = 0; i < 3; i++)
        angles[i] = static_cast<int16_t>(MSG_ReadChangedValue(msg, from->aimAngles[i], AIM_ANGLE_BITS));
    // The unsent bytes of `to` are left as they are.
    to->time = time;
    std::memcpy(to->aimAngles, angles, sizeof(angles));
    to->moveForward = static_cast<int8_t>(MSG_TakeBits(msg, 8));
    to->moveRight = static_cast<int8_t>(MSG_TakeBits(msg, 8));
    to->moveUp = static_cast<int8_t>(MSG_TakeBits(msg, 8));
    to->buttonBits = static_cast<byte>(MSG_TakeBits(msg, 8));
    to->moveFlags = static_cast<byte>(MSG_TakeBits(msg, 8));
}

void MSG_WriteSnapSounds(BitMessage *msg, const SnapSound *sounds, int count) {
    if (count > MAX_SNAP_SOUNDS) {
        Com_DevPrint("MSG_WriteSnapSounds: %i sounds is more than %i, none sent\n", count,
                     MAX_SNAP_SOUNDS);
        count = 0;
    }
    if (count <= 0) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, count, SOUND_COUNT_BITS);
    for (int i = 0; i < count; i++) {
        const SnapSound &s = sounds[i];
        // A stop entry ends after entity and channel, 17 bits with its flag. The shortest start
        // entry takes 28, and a full origin, volume and distance bring that to 188.
        if (s.stop) {
            MSG_WriteBits(msg, 1, 1);
            MSG_WriteBits(msg, s.entityNum, GENTITYNUM_BITS);
            MSG_WriteBits(msg, s.channel, SOUND_CHANNEL_BITS);
            continue;
        }
        MSG_WriteBits(msg, 0, 1);
        // An all-zero origin is not sent; the reader's zeroed entry already holds it. One nonzero
        // component sends all three.
        if (s.origin[0] != 0.0f || s.origin[1] != 0.0f || s.origin[2] != 0.0f) {
            MSG_WriteBits(msg, 1, 1);
            for (float c : s.origin)
                MSG_WriteFloatBits(msg, c);
        } else {
            MSG_WriteBits(msg, 0, 1);
        }
        MSG_WriteBits(msg, s.entityNum, GENTITYNUM_BITS);
        MSG_WriteBits(msg, s.channel, SOUND_CHANNEL_BITS);
        MSG_WriteBits(msg, s.soundIndex, SOUND_INDEX_BITS);
        WriteOptionalFloat(msg, s.volume);
        WriteOptionalFloat(msg, s.minDist);
    }
}

// The count is set to 0 first and to its real value only after the last entry, so an absent or
// oversized list leaves the caller with no sounds.
void MSG_ParseSnapSounds(BitMessage *msg, SnapSound *sounds, int *outCount) {
    *outCount = 0;
    if (MSG_TakeBits(msg, 1) == 0)
        return;
    int count = MSG_TakeBits(msg, SOUND_COUNT_BITS);
    if (count > MAX_SNAP_SOUNDS)
        return;
    for (int i = 0; i < count; i++) {
        // Starts from zero and the default volume and distance, so whatever an entry does not
        // carry gets a fixed value and nothing stays from the old contents of `sounds[i]`.
        SnapSound s{};
        s.volume = SOUND_DEFAULT_VALUE;
        s.minDist = SOUND_DEFAULT_VALUE;
        if (MSG_TakeBits(msg, 1) == 1) {
            s.stop = 1;
            s.entityNum = MSG_TakeBits(msg, GENTITYNUM_BITS);
            s.channel = MSG_TakeBits(msg, SOUND_CHANNEL_BITS);
        } else {
            if (MSG_TakeBits(msg, 1) == 1) {
                for (float &c : s.origin)
                    c = TakeRawFloat(msg);
            }
            s.entityNum = MSG_TakeBits(msg, GENTITYNUM_BITS);
            s.channel = MSG_TakeBits(msg, SOUND_CHANNEL_BITS);
            s.soundIndex = MSG_TakeBits(msg, SOUND_INDEX_BITS);
            s.volume = ReadOptionalFloat(msg);
            s.minDist = ReadOptionalFloat(msg);
        }
        sounds[i] = s;
    }
    *outCount = count;
}
