// Delta coding of the player record: one change bit per table row, then the six 32-element
// arrays each with a change mask and 16-bit elements.
#include "core/wire/delta.h"
#include "core/wire/delta_shared.h"

#include "core/console/common.h"

#include <cstring>

namespace {

// Carries the player record as changes against one both sides hold: the writer marks each table
// row and each array with one bit, and the reader copies the old record and overwrites what was
// marked. Both walk playerFields and then playerArrays in table order, so order and widths must
// change on both sides together. A record without changes costs 49 + 6 = 55 bits. The reader's
// traced and untraced row loops take the same bits, and the arrays follow from there.
const int *ArrayOf(const PlayerNetState *ps, int a) {
    return reinterpret_cast<const int *>(reinterpret_cast<const byte *>(ps) + playerArrays[a].offset);
}

int *ArrayOf(PlayerNetState *ps, int a) {
    return reinterpret_cast<int *>(reinterpret_cast<byte *>(ps) + playerArrays[a].offset);
}

}  // namespace

void MSG_WritePlayerStateDelta(BitMessage *msg, const PlayerNetState *from,
                               const PlayerNetState *to) {
    static const PlayerNetState zero{};
    if (!from)
        from = &zero;

    using msg_detail::PutBits;
    for (const DeltaField &field : playerFields) {
        uint32_t now = delta_detail::FieldBits(to, field);
        // Compares bit patterns, not numbers, so an unchanged NaN is not sent again.
        if (delta_detail::FieldBits(from, field) == now) {
            PutBits(msg, 0, 1);
            continue;
        }
        PutBits(msg, 1, 1);
        delta_detail::WriteField(msg, field, now);
    }

    for (int a = 0; a < PLAYER_ARRAY_COUNT; a++) {
        const int *oldValues = ArrayOf(from, a);
        const int *newValues = ArrayOf(to, a);
        // The comparison uses whole ints, but an element travels as its low 16 bits and is
        // sign-extended by the reader: only -32768..32767 comes back unchanged. Three changed
        // elements cost 1 + 32 + 48 = 81 bits.
        uint32_t mask = 0;
        for (int i = 0; i < MAX_PLAYER_ARRAY; i++)
            mask |= static_cast<uint32_t>(oldValues[i] != newValues[i]) << i;
        if (mask == 0) {
            PutBits(msg, 0, 1);
            continue;
        }
        PutBits(msg, 1, 1);
        PutBits(msg, mask, 32);
        for (int i = 0; i < MAX_PLAYER_ARRAY; i++) {
            if (mask & (1u << i))
                PutBits(msg, static_cast<unsigned>(newValues[i]), 16);
        }
    }
}

void MSG_ParsePlayerStateDelta(BitMessage *msg, const PlayerNetState *from, PlayerNetState *to) {
    // Built in place from a copy of `from` (or zero), which is not read again: `to` may be
    // `from` itself.
    if (!from)
        std::memset(static_cast<void *>(to), 0, sizeof(*to));
    else if (to != from)
        delta_detail::copyRecord(to, from, sizeof(*to));

    int level = delta_detail::ShowNetLevel();
    // -2 traces player records alone; the entity reader answers to -1 in the same way.
    bool trace = level >= 2 || level == -2;
    int startBit = MSG_BitsRead(msg);
    if (trace)
        Com_Print("%3i: playerstate ", msg->readCount);

    if (trace) {
        for (const DeltaField &field : playerFields) {
            if (MSG_TakeBits(msg, 1) == 0)
                continue;
            delta_detail::SetFieldBits(to, field, delta_detail::ReadField(msg, field, true));
        }
    } else {
        // Most rows do not change: a run of clear change bits is passed over at once.
        msg_detail::BitReader r = msg_detail::ReaderOf(msg);
        int row = 0;
        while (row < PLAYER_FIELD_COUNT) {
            uint64_t word;
            int avail = msg_detail::PeekBits(r, &word);
            if (avail > 0) {
                // The count of trailing zeros is undefined for a zero word, hence the fixed 64.
                // The run is then cut to the bits really available.
                int zeros = word ? __builtin_ctzll(word) : 64;
                int skip = zeros < avail ? zeros : avail;
                // Clear bits past the last row belong to the arrays: at row 47 with ten zeros
                // ahead, only two may be skipped.
                if (skip > PLAYER_FIELD_COUNT - row)
                    skip = PLAYER_FIELD_COUNT - row;
                r.pos += skip;
                row += skip;
                if (row == PLAYER_FIELD_COUNT)
                    break;
            }
            // Not certain to be a set bit: the run may have been cut short by `avail`, or nothing
            // could be peeked.
            if (msg_detail::TakeBits(r, 1) == 1)
                delta_detail::SetFieldBits(to, playerFields[row],
                                           delta_detail::ReadFieldValue(r, playerFields[row]));
            ++row;
        }
        // The arrays are read through `msg`, so the local position must be stored back first.
        msg_detail::StoreReader(msg, r);
    }

    for (int a = 0; a < PLAYER_ARRAY_COUNT; a++) {
        if (msg_detail::TakeRawBits(msg, 1) == 0)
            continue;
        if (level == 4)
            Com_Print("%s ", playerArrays[a].name);
        // With fewer than four bytes left this gives -1, a mask with all 32 bits set, and the
        // message is marked readOverflowed.
        uint32_t mask = static_cast<uint32_t>(MSG_ReadInt32(msg));
        int *values = ArrayOf(to, a);
        for (int i = 0; i < MAX_PLAYER_ARRAY; i++) {
            if (mask & (1u << i))
                values[i] = MSG_ReadInt16(msg);
        }
    }

    if (trace)
        Com_Print(" (%i bits)\n", MSG_BitsRead(msg) - startBit);
}
