// Bit-packed messages: packing and unpacking of bit fields, raw bytes and strings.
#include "core/wire/msg.h"
#include "core/wire/msg_local.h"

#include "core/console/common.h"

#include <cstring>

namespace {

// Packs values into a byte buffer bit by bit, lowest bit first, and takes them out again; texts
// and byte runs start on a byte boundary. Writing advances curSize and reading advances readCount,
// but both share `bit`, so a message is written to its end before MSG_StartRead. Lack of room or
// data is recorded in overflowed or readOverflowed; the flag is the sure sign, since the -1 of a
// failed read can also be a real value.
constexpr int READ_TEXT_BYTES = MAX_STRING_CHARS;  // 1023 characters and the terminator

// A negative width means a signed field of that many bits. -32 is not needed: 32 bits converted to
// int already carry their sign.
bool ValidWidth(int width) { return width != 0 && width >= -31 && width <= 32; }

// The byte-aligned writers' step: a partly filled byte is left behind together with one more.
void AlignWrite(BitMessage *msg) {
    // After 3 bits curSize is 1 and `bit` is 3; the step makes curSize 2, so the bytes start at
    // index 2. At a full buffer curSize may go one past maxSize, which the test in MSG_GetSpace
    // then catches.
    if (msg->bit != 0) {
        msg->bit = 0;
        if (msg->curSize < msg->maxSize)
            msg->data[msg->curSize] = 0;  // the skipped byte carries nothing; keep it defined
        msg->curSize++;
    }
}

// True when `bytes` whole bytes can still be read; otherwise marks the message.
bool HaveBytes(BitMessage *msg, int bytes) {
    // On failure readCount stays where it is, so the callers return -1 without consuming anything.
    if (msg->readCount + bytes > msg->curSize) {
        msg->readOverflowed = true;
        return false;
    }
    return true;
}

// The text readers' loop: stops at a zero byte, at the end of the data (a text sent without its
// terminator, as out-of-band texts are, is complete there) or after 1023 characters.
const char *ReadTextInto(BitMessage *msg, char *buffer, bool stopAtNewline) {
    MSG_AlignRead(msg);
    int length = 0;
    while (length < READ_TEXT_BYTES - 1) {
        // Tested here and not left to MSG_ReadUInt8, which would mark the message as overflowed
        // for a text that merely lacks its terminator.
        if (msg->readCount + 1 > msg->curSize)
            break;
        // Aligned: a whole byte inside the data is the next array byte.
        int c = msg->readCount >= 0 && msg->readCount < msg->maxSize ? msg->data[msg->readCount++]
                                                                   : MSG_ReadUInt8(msg);
        if (c <= 0)
            break;
        if (stopAtNewline && c == '\n')
            break;
        // With '%' replaced, the text holds no printf conversions.
        if (c == '%')
            c = '.';
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = 0;
    return buffer;
}

}  // namespace

// Gathers a field that may cross bytes: 10 bits from position 6 are 2 bits of byte 0, then 8 bits
// of byte 1 placed above them. Bits outside the data read as zero, and bit 32 of the result, above
// any value, reports that this happened.
uint64_t msg_detail::TakeBitsSlow(const byte *data, int64_t pos, int64_t readable, int n) {
    uint64_t value = 0;
    bool past = false;
    int got = 0;
    while (got < n) {
        int64_t index = pos >> 3;
        int shift = static_cast<int>(pos & 7);
        int k = 8 - shift;
        if (k > n - got)
            k = n - got;
        if (index >= 0 && index < (readable >> 3))
            value |= static_cast<uint64_t>((data[index] >> shift) & ((1u << k) - 1)) << got;
        else
            past = true;
        got += k;
        pos += k;
    }
    return value | (past ? uint64_t{1} << 32 : 0);
}

// The buffer is not copied: it stays the caller's and must outlive the message.
void MSG_Setup(BitMessage *msg, byte *data, int size) {
    *msg = {};
    msg->data = data;
    msg->maxSize = size;
}

void MSG_Reset(BitMessage *msg) {
    msg->curSize = 0;
    msg->overflowed = false;
    msg->bit = 0;
}

void MSG_StartRead(BitMessage *msg) {
    msg->readCount = 0;
    // Drops the writer's place within its last byte as well, since `bit` serves both directions.
    msg->bit = 0;
    msg->readOverflowed = false;
}

void MSG_AlignRead(BitMessage *msg) {
    // Must step just as AlignWrite does, or texts and byte runs would be read from the wrong
    // index.
    if (msg->bit != 0) {
        msg->bit = 0;
        msg->readCount++;
    }
}

// Makes no room test of its own. Example: value 5 in 3 bits with `bit` at 6 puts 01 in the top of
// the current byte and the remaining 1 in bit 0 of a new one.
void msg_detail::PutBitsSlow(BitMessage *msg, unsigned value, int n) {
    unsigned v = value;
    if (n < 32)
        v &= (1u << n) - 1;
    while (n > 0) {
        if (msg->bit == 0) {
            // A new byte is cleared because its bits are only ORed in.
            msg->data[msg->curSize] = 0;
            msg->curSize++;
        }
        int k = 8 - msg->bit;
        if (k > n)
            k = n;
        msg->data[msg->curSize - 1] |= static_cast<byte>((v & ((1u << k) - 1)) << msg->bit);
        msg->bit = (msg->bit + k) & 7;
        n -= k;
        v >>= k;
    }
}

void MSG_WriteBits(BitMessage *msg, int value, int width) {
    // The test does not depend on the width: a field is written whole or not at all, and after one
    // refusal the later ones are refused too until curSize drops.
    if (msg->maxSize - msg->curSize <= MSG_FULL_MARGIN) {
        msg->overflowed = true;
        return;
    }
    if (!ValidWidth(width))
        Com_RaiseError(SEVERITY_DROP, "MSG_WriteBits: bad bits %i", width);
    msg_detail::PutBitsUnchecked(msg, static_cast<unsigned>(value), width < 0 ? -width : width);
}

// Returns false with nothing written when the end would come too near the margin. Each step loads
// eight bytes of `source`, so that many must be readable from the byte where the last step starts,
// even for a single bit.
bool MSG_AppendBits(BitMessage *msg, const byte *source, int startBit, int count) {
    // The last of the original writes began at or before the end of the copy: when the copy ends
    // with more than the margin to spare, none of them was refused.
    int endBytes = (MSG_BitsWritten(msg) + count + 7) >> 3;
    if (msg->maxSize - endBytes <= MSG_FULL_MARGIN)
        return false;
    while (count > 0) {
        // At most 32 bits a step: after a shift of up to 7 the word still holds 57. A count of 70
        // goes as 32, 32 and 6.
        int n = count < 32 ? count : 32;
        uint64_t word;
        std::memcpy(&word, source + (startBit >> 3), sizeof(word));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        word >>= (startBit & 7);
        msg_detail::PutBitsUnchecked(msg, static_cast<unsigned>(word & ((uint64_t{1} << n) - 1)), n);
        startBit += n;
        count -= n;
    }
    return true;
}

void MSG_WriteInt8(BitMessage *msg, int value) { MSG_WriteBits(msg, value, 8); }
void MSG_WriteInt16(BitMessage *msg, int value) { MSG_WriteBits(msg, value, 16); }
void MSG_WriteInt32(BitMessage *msg, int value) { MSG_WriteBits(msg, value, 32); }

void MSG_WriteFloatBits(BitMessage *msg, float f) {
    int bits;
    std::memcpy(&bits, &f, sizeof(bits));
    MSG_WriteBits(msg, bits, 32);
}

// Unlike the bit writes this keeps no margin and may fill the buffer to its last byte. On overflow
// with allowOverflow set, everything written so far is dropped: with maxSize 100, curSize 90 and
// length 20, the space returned is bytes 0..19 and curSize becomes 20.
byte *MSG_GetSpace(BitMessage *msg, int length) {
    AlignWrite(msg);
    if (msg->curSize + length > msg->maxSize) {
        if (!msg->allowOverflow)
            Com_RaiseError(SEVERITY_FATAL, "MSG_GetSpace: overflow without allowoverflow set");
        if (length > msg->maxSize)
            Com_RaiseError(SEVERITY_FATAL, "MSG_GetSpace: %i is > full buffer size", length);
        Com_Print("MSG_GetSpace: overflow\n");
        msg->curSize = 0;
        msg->bit = 0;
        msg->overflowed = true;
    }
    byte *space = msg->data + msg->curSize;
    msg->curSize += length;
    return space;
}

void MSG_WriteBytes(BitMessage *msg, const void *bytes, int length) {
    byte *space = MSG_GetSpace(msg, length);
    if (length > 0)
        std::memcpy(space, bytes, length);
}

void MSG_WriteString(BitMessage *msg, const char *text) {
    if (!text) {
        // Null and overlong texts still send one zero byte, so the reader finds an empty text in
        // its place.
        MSG_WriteBytes(msg, "", 1);
        return;
    }
    size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(MAX_STRING_CHARS)) {
        Com_Print("MSG_WriteString: MAX_STRING_CHARS");
        MSG_WriteBytes(msg, "", 1);
        return;
    }
    char copy[MAX_STRING_CHARS];
    for (size_t i = 0; i <= length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        copy[i] = c >= 0x80 ? '.' : static_cast<char>(c);
    }
    MSG_WriteBytes(msg, copy, static_cast<int>(length) + 1);
}

// Compares the whole ints before the value is cut to `width`. Both sides must hold the same old
// value, as a clear bit tells the reader to keep its own.
void MSG_WriteChangedValue(BitMessage *msg, int oldValue, int newValue, int width) {
    if (oldValue == newValue) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newValue, width);
}

int MSG_TakeBits(BitMessage *msg, int width) {
    if (!ValidWidth(width))
        Com_RaiseError(SEVERITY_DROP, "MSG_TakeBits: bad bits %i", width);
    if (width > 0)
        return static_cast<int>(msg_detail::TakeRawBits(msg, width));
    unsigned value = msg_detail::TakeRawBits(msg, -width);
    // For width -5 the sign bit is 16: a raw 30 gives (30 ^ 16) - 16 = -2, while a raw 3 gives 19
    // - 16 = 3.
    unsigned sign = 1u << (-width - 1);
    return static_cast<int>((value ^ sign) - sign);  // sign-extended from bit -width - 1
}

int MSG_ReadUInt8(BitMessage *msg) {
    if (!HaveBytes(msg, 1))
        return -1;
    return static_cast<int>(msg_detail::TakeRawBits(msg, 8));
}

int MSG_ReadInt16(BitMessage *msg) {
    if (!HaveBytes(msg, 2))
        return -1;
    return static_cast<int16_t>(msg_detail::TakeRawBits(msg, 16));
}

int MSG_ReadInt32(BitMessage *msg) {
    if (!HaveBytes(msg, 4))
        return -1;
    return static_cast<int>(msg_detail::TakeRawBits(msg, 32));
}

float MSG_ReadFloatBits(BitMessage *msg) {
    if (!HaveBytes(msg, 4))
        return -1.0f;
    unsigned bits = msg_detail::TakeRawBits(msg, 32);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

const char *MSG_ReadText(BitMessage *msg) {
    // Separate from the buffer of MSG_ReadTextLine, so one result of each can be held at once; the
    // next call here replaces the text.
    static char buffer[READ_TEXT_BYTES];
    return ReadTextInto(msg, buffer, false);
}

const char *MSG_ReadTextLine(BitMessage *msg) {
    static char buffer[READ_TEXT_BYTES];
    return ReadTextInto(msg, buffer, true);
}

void MSG_ReadBytes(BitMessage *msg, void *out, int length) {
    MSG_AlignRead(msg);
    auto *dest = static_cast<byte *>(out);
    // The bytes inside the data in one copy; from the end on, byte by byte (0xff each).
    int limit = msg->curSize < msg->maxSize ? msg->curSize : msg->maxSize;
    // With 6 bytes left and 10 asked for, 6 are copied and the other 4 become 0xff, which also
    // marks the message readOverflowed.
    int whole = limit - msg->readCount;
    if (whole > length)
        whole = length;
    int i = 0;
    if (whole > 0 && msg->readCount >= 0) {
        std::memcpy(dest, msg->data + msg->readCount, whole);
        msg->readCount += whole;
        i = whole;
    }
    for (; i < length; i++)
        dest[i] = static_cast<byte>(MSG_ReadUInt8(msg));  // past the end: 0xff
}

int MSG_ReadChangedValue(BitMessage *msg, int oldValue, int width) {
    if (!MSG_TakeBits(msg, 1))
        return oldValue;
    // A positive width gives an unsigned result: -1 sent in 16 bits returns as 65535, and a caller
    // with signed values must narrow it, as MSG_ParseUserCmdDelta does.
    return MSG_TakeBits(msg, width);
}
