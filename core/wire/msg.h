// Bit-packed messages: a cursor over a caller-owned byte array into which values of 1 to 32 bits
// are packed least significant bit first, with byte-aligned raw bytes and strings on the same
// cursor. Every network and demo message is built and read through these operations.
#pragma once

#include "core/text/shared.h"

// Alignment: a byte-aligned write or read that finds a partly used byte first skips one more
// whole byte (the partly used byte is already counted), so writer and reader stay in step.
struct BitMessage {
    bool allowOverflow;  // running out of room empties the message instead of a fatal error
    bool overflowed;     // a write did not fit
    byte *data;          // the caller's array; never allocated or freed here
    int maxSize;         // size of data in bytes
    int curSize;         // bytes written; a partly filled last byte counts
    int readCount;       // bytes read; a partly read byte counts
    int bit;             // bit position 0..7 in the current byte; 0 starts a new byte
    // Sticky: set when any read wanted data past curSize. No read result depends on bytes past
    // curSize (bit reads give 0 bits there, typed reads their end value; the word loads of the
    // bit reader may load array bytes up to maxSize and mask them off), and packet parsers drop
    // the message when the flag is set.
    bool readOverflowed;
};

constexpr int MSG_FULL_MARGIN = 3;  // bit writes are refused once this many bytes or fewer remain

// Set-up and cursor.
void MSG_Setup(BitMessage *msg, byte *data, int size);
void MSG_Reset(BitMessage *msg);
void MSG_StartRead(BitMessage *msg);
void MSG_AlignRead(BitMessage *msg);
inline bool MSG_ReadOverflowed(const BitMessage *msg) { return msg->readOverflowed; }

// Writing.
void MSG_WriteBits(BitMessage *msg, int value, int width);
void MSG_WriteInt8(BitMessage *msg, int value);
void MSG_WriteInt16(BitMessage *msg, int value);
void MSG_WriteInt32(BitMessage *msg, int value);
void MSG_WriteFloatBits(BitMessage *msg, float f);
byte *MSG_GetSpace(BitMessage *msg, int length);
void MSG_WriteBytes(BitMessage *msg, const void *bytes, int length);
void MSG_WriteString(BitMessage *msg, const char *text);
void MSG_WriteChangedValue(BitMessage *msg, int oldValue, int newValue, int width);
// Appends `count` bits of another message's array from bit `startBit` on, as the bit writes that
// put them there would (the array must hold 8 readable bytes from every byte the bits touch).
// Refuses, writing nothing, when one of those writes could have met the room rule: the caller
// then writes the values one by one and the rule applies as it always does.
bool MSG_AppendBits(BitMessage *msg, const byte *source, int startBit, int count);

// Reading. The typed readers answer -1 (-1.0f) at the end of the data and do not advance.
int MSG_TakeBits(BitMessage *msg, int width);
int MSG_ReadUInt8(BitMessage *msg);
int MSG_ReadInt16(BitMessage *msg);
int MSG_ReadInt32(BitMessage *msg);
float MSG_ReadFloatBits(BitMessage *msg);
const char *MSG_ReadText(BitMessage *msg);      // static buffer, valid until the next call
const char *MSG_ReadTextLine(BitMessage *msg);  // a second static buffer
void MSG_ReadBytes(BitMessage *msg, void *out, int length);
int MSG_ReadChangedValue(BitMessage *msg, int oldValue, int width);

// Bits written so far (curSize counts whole bytes; this counts the bits of a partial one).
inline int MSG_BitsWritten(const BitMessage *msg) {
    return msg->bit == 0 ? msg->curSize * 8 : (msg->curSize - 1) * 8 + msg->bit;
}
// Bits read so far.
inline int MSG_BitsRead(const BitMessage *msg) {
    return msg->bit == 0 ? msg->readCount * 8 : (msg->readCount - 1) * 8 + msg->bit;
}
