// [BitMessage] Bit order, alignment, widths, the full-message rule, strings and the end of data.
#include "core/wire/msg.h"
#include "wire_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the bit-packed message against exact bytes and cursor values, mostly through a small
// holder that owns a buffer and a message set up on it. A typical case writes values, compares
// curSize and the raw bytes, then calls MSG_StartRead to rewind and reads the values back with the
// same widths and order. Other cases set curSize or fill the buffer by hand to reach states the
// writers would not produce, such as stale bytes after the data. Error cases collect printed text
// and compare the wording.
struct Msg {
    // The 0xAA fill makes a byte that no write touched differ from a written zero. The message
    // points into bytes, so the vector must keep its storage while m is in use.
    explicit Msg(int size = 64) : bytes(size, 0xAA) { MSG_Setup(&m, bytes.data(), size); }
    std::vector<byte> bytes;
    BitMessage m;
};

TEST(BitMessage, BitsFillEachByteFromItsLowBitUpwards) {
    // 13 bits at bit 3: bits 3..7 of the first byte, then the whole next byte.
    Msg w;
    MSG_WriteBits(&w.m, 0x5, 3);
    // The low five bits of 0x1ABC are 0x1C, shifted to 0xE0 and joined with 5 to give 0xE5; the
    // remaining eight bits are 0xD5. The 3 + 13 bits end on a byte boundary, so bit is back at 0.
    MSG_WriteBits(&w.m, 0x1ABC, 13);
    ASSERT_EQ(w.m.curSize, 2);
    EXPECT_EQ(w.m.bit, 0);
    EXPECT_EQ(w.bytes[0], static_cast<byte>(0x5 | ((0x1ABC & 0x1f) << 3)));
    EXPECT_EQ(w.bytes[1], static_cast<byte>(0x1ABC >> 5));

    MSG_StartRead(&w.m);
    EXPECT_EQ(MSG_TakeBits(&w.m, 3), 5);
    EXPECT_EQ(MSG_TakeBits(&w.m, 13), 0x1ABC);
    EXPECT_FALSE(MSG_ReadOverflowed(&w.m));
}

TEST(BitMessage, ByteAlignedDataAfterAPartByteSkipsOneByte) {
    Msg w;
    MSG_WriteBits(&w.m, 5, 3);
    MSG_WriteString(&w.m, "hi");
    // One part-filled byte, one skipped byte and three bytes for "hi" with its terminator.
    ASSERT_EQ(w.m.curSize, 5);
    EXPECT_EQ(w.bytes[0], 5);
    EXPECT_EQ(std::memcmp(&w.bytes[2], "hi", 3), 0);  // index 1 is the skipped byte

    MSG_StartRead(&w.m);
    EXPECT_EQ(MSG_TakeBits(&w.m, 3), 5);
    EXPECT_STREQ(MSG_ReadText(&w.m), "hi");
}

TEST(BitMessage, ExactlyEightBitsThenBytesSkipsNothing) {
    Msg w;
    // Eight bits close the byte, so the raw bytes follow at index 1 without a gap.
    MSG_WriteBits(&w.m, 0x7f, 8);
    const byte raw[2] = {0x11, 0x22};
    MSG_WriteBytes(&w.m, raw, 2);
    ASSERT_EQ(w.m.curSize, 3);
    EXPECT_EQ(w.bytes[1], 0x11);
    EXPECT_EQ(w.bytes[2], 0x22);
    MSG_StartRead(&w.m);
    EXPECT_EQ(MSG_ReadUInt8(&w.m), 0x7f);
    byte back[2];
    MSG_ReadBytes(&w.m, back, 2);
    EXPECT_EQ(back[0], 0x11);
    EXPECT_EQ(back[1], 0x22);
}

TEST(BitMessage, SignedWidthsStoreTwosComplementAndSignExtend) {
    Msg w;
    // A negative width marks a signed field: -2 in 16 bits is 0xFFFE, stored low byte first. Read
    // back with width 16, the same bits give 65536 - 2 = 65534.
    MSG_WriteBits(&w.m, -2, -16);
    ASSERT_EQ(w.m.curSize, 2);
    EXPECT_EQ(w.bytes[0], 0xFE);
    EXPECT_EQ(w.bytes[1], 0xFF);
    MSG_StartRead(&w.m);
    EXPECT_EQ(MSG_TakeBits(&w.m, -16), -2);
    MSG_StartRead(&w.m);
    EXPECT_EQ(MSG_TakeBits(&w.m, 16), 65534);
}

TEST(BitMessage, ValuesWiderThanTheFieldAreTruncated) {
    Msg w;
    MSG_WriteBits(&w.m, 0x1FF, 8);
    EXPECT_EQ(w.m.curSize, 1);
    EXPECT_EQ(w.bytes[0], 0xFF);
}

TEST(BitMessage, FullOnceFewerThanFourBytesRemain) {
    struct Case { int curSize; bool accepted; };
    // With 10 bytes, curSize 7 leaves three and even a single bit is refused; curSize 6 leaves
    // four and it is accepted. A refusal sets overflowed and leaves curSize alone.
    for (Case c : {Case{7, false}, Case{6, true}}) {
        Msg w(10);
        w.m.curSize = c.curSize;
        MSG_WriteBits(&w.m, 1, 1);
        EXPECT_EQ(w.m.overflowed, !c.accepted) << c.curSize;
        EXPECT_EQ(w.m.curSize, c.accepted ? c.curSize + 1 : c.curSize) << c.curSize;
    }
}

TEST(BitMessage, BadWidthIsADropError) {
    Com_ResetErrorState();
    wire_test::PrintCapture capture;
    // Width 32 is legal unsigned, but its signed form -32 is not.
    for (int width : {0, 33, -32}) {
        Msg w;
        EXPECT_THROW(MSG_WriteBits(&w.m, 1, width), AbortFrame) << width;
        EXPECT_THAT(capture.Take(), testing::HasSubstr("MSG_WriteBits: bad bits " + std::to_string(width)));
        Com_ResetErrorState();
    }
}

TEST(BitMessageDeathTest, ByteWritesThatDoNotFitAreFatal) {
    // This style runs the test binary again for the child process, so the fatal exit ends the
    // child and not the suite.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Msg w(8);
            MSG_WriteBytes(&w.m, "0123456789", 10);
        },
        testing::ExitedWithCode(1), "MSG_GetSpace: overflow without allowoverflow set");
    // Allowing overflow does not help here: nine bytes cannot fit an eight-byte buffer even after
    // a restart.
    EXPECT_EXIT(
        {
            Msg w(8);
            w.m.allowOverflow = true;
            MSG_GetSpace(&w.m, 9);
        },
        testing::ExitedWithCode(1), "MSG_GetSpace: 9 is > full buffer size");
}

TEST(BitMessage, GetSpaceWithOverflowAllowedRestartsTheMessage) {
    wire_test::PrintCapture capture;
    Msg w(8);
    w.m.allowOverflow = true;
    MSG_WriteBytes(&w.m, "abcdef", 6);
    // 6 + 4 exceeds 8, so the old contents are given up: the space starts at the front of the
    // buffer, curSize counts the new four bytes, and overflowed records the loss.
    byte *p = MSG_GetSpace(&w.m, 4);
    EXPECT_EQ(p, w.bytes.data());
    EXPECT_EQ(w.m.curSize, 4);
    EXPECT_TRUE(w.m.overflowed);
    EXPECT_EQ(capture.Take(), "MSG_GetSpace: overflow\n");
}

TEST(BitMessage, WriteStringReplacesHighBytesAndRefusesLongTexts) {
    wire_test::PrintCapture capture;
    {
        Msg w;
        MSG_WriteString(&w.m, "caf\xe9");
        ASSERT_EQ(w.m.curSize, 5);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(w.bytes.data())), "caf.");
    }
    {
        // The buffer is far larger than the text, so the string limit decides and not the space.
        std::vector<byte> big(4096);
        BitMessage m;
        MSG_Setup(&m, big.data(), static_cast<int>(big.size()));
        std::string text(1023, 'x');
        MSG_WriteString(&m, text.c_str());
        EXPECT_EQ(m.curSize, 1024);
        MSG_Reset(&m);
        text += 'x';
        // 1023 characters and a terminator fill the limit of 1024. One character more and an empty
        // string is written instead, so a reader still finds a terminated string in its place.
        MSG_WriteString(&m, text.c_str());
        EXPECT_EQ(m.curSize, 1);
        EXPECT_EQ(big[0], 0);
        EXPECT_THAT(capture.Take(), testing::HasSubstr("MSG_WriteString: MAX_STRING_CHARS"));
        MSG_Reset(&m);
        MSG_WriteString(&m, nullptr);
        EXPECT_EQ(m.curSize, 1);
    }
}

TEST(BitMessage, ReadTextTurnsPercentIntoDotAndStopsAt1023) {
    std::vector<byte> big(4096);
    BitMessage m;
    MSG_Setup(&m, big.data(), static_cast<int>(big.size()));
    MSG_WriteString(&m, "100%");
    std::string longText(1100, 'y');
    // The text is copied in by hand because MSG_WriteString would refuse 1100 characters.
    std::memcpy(big.data() + m.curSize, longText.c_str(), longText.size() + 1);
    m.curSize += static_cast<int>(longText.size()) + 1;

    MSG_StartRead(&m);
    EXPECT_STREQ(MSG_ReadText(&m), "100.");
    EXPECT_EQ(std::strlen(MSG_ReadText(&m)), 1023u);
    EXPECT_EQ(std::strlen(MSG_ReadText(&m)), 77u);  // the rest stayed unread
}

TEST(BitMessage, ReadTextLineEndsAtANewlineAndAtTheEndOfData) {
    Msg w;
    const char text[] = "one\ntwo";  // sent without a terminator, as out-of-band texts are
    MSG_WriteBytes(&w.m, text, 7);
    MSG_StartRead(&w.m);
    EXPECT_STREQ(MSG_ReadTextLine(&w.m), "one");
    EXPECT_STREQ(MSG_ReadTextLine(&w.m), "two");
    EXPECT_FALSE(MSG_ReadOverflowed(&w.m));
}

TEST(BitMessage, TypedReadsAtTheEndAnswerMinusOneWithoutAdvancing) {
    Msg w;
    MSG_WriteInt8(&w.m, 0x42);
    MSG_StartRead(&w.m);
    // An Int16 needs two bytes and one is there. The failed read leaves readCount at 0, which is
    // why the 0x42 can still be read below.
    EXPECT_EQ(MSG_ReadInt16(&w.m), -1);
    EXPECT_EQ(w.m.readCount, 0);
    EXPECT_TRUE(MSG_ReadOverflowed(&w.m));
    EXPECT_EQ(MSG_ReadInt32(&w.m), -1);
    EXPECT_EQ(MSG_ReadFloatBits(&w.m), -1.0f);
    EXPECT_EQ(MSG_ReadUInt8(&w.m), 0x42);
    EXPECT_EQ(MSG_ReadUInt8(&w.m), -1);
}

TEST(BitMessage, BitReadsPastTheDataGiveZeroAndSetTheStickyFlag) {
    // The buffer holds stale bytes past curSize; none of them may be read.
    Msg w(16);
    std::memset(w.bytes.data(), 0xff, 16);
    w.m.curSize = 1;
    MSG_StartRead(&w.m);
    EXPECT_EQ(MSG_TakeBits(&w.m, 4), 0xf);
    EXPECT_FALSE(MSG_ReadOverflowed(&w.m));
    EXPECT_EQ(MSG_TakeBits(&w.m, 12), 0xf);  // four real bits, eight past the end read as 0
    EXPECT_TRUE(MSG_ReadOverflowed(&w.m));
    EXPECT_EQ(MSG_TakeBits(&w.m, 32), 0);
    EXPECT_TRUE(MSG_ReadOverflowed(&w.m));
    // Starting a new read is what clears the flag; further reads leave it set.
    MSG_StartRead(&w.m);
    EXPECT_FALSE(MSG_ReadOverflowed(&w.m));
}

TEST(BitMessage, ReadBytesPastTheEndGiveFF) {
    Msg w;
    MSG_WriteInt8(&w.m, 7);
    MSG_StartRead(&w.m);
    byte out[3];
    MSG_ReadBytes(&w.m, out, 3);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 0xff);
    EXPECT_EQ(out[2], 0xff);
    EXPECT_TRUE(MSG_ReadOverflowed(&w.m));
}

TEST(BitMessage, ChangedValueCostsOneBitWhenEqual) {
    Msg w;
    MSG_WriteChangedValue(&w.m, 10, 10, 16);
    EXPECT_EQ(MSG_BitsWritten(&w.m), 1);
    MSG_WriteChangedValue(&w.m, 10, 300, 16);
    // An equal value costs its flag bit; a changed one costs the flag and 16 value bits, so 1 + 17
    // = 18.
    EXPECT_EQ(MSG_BitsWritten(&w.m), 18);
    MSG_StartRead(&w.m);
    // The reader has to pass the same old value and width as the writer, since an unchanged value
    // is taken from that argument.
    EXPECT_EQ(MSG_ReadChangedValue(&w.m, 10, 16), 10);
    EXPECT_EQ(MSG_ReadChangedValue(&w.m, 10, 16), 300);
}

TEST(BitMessage, FloatBitsRoundTrip) {
    Msg w;
    MSG_WriteFloatBits(&w.m, -3.25f);
    EXPECT_EQ(w.m.curSize, 4);
    MSG_StartRead(&w.m);
    EXPECT_EQ(MSG_ReadFloatBits(&w.m), -3.25f);
}

}  // namespace
