// [BitFields] The message readers and the bit writer against plain bit-by-bit versions written
// here: random bytes read with mixed widths from every starting alignment, up to and past the end
// of the data, must give the same values and leave the same cursor and end flag after every read;
// random fields written up to the full message must leave the same bytes (those past the written
// ones untouched) and the same size, bit position and overflow flag after every write.
#include "core/wire/msg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The reference: one bit at a time, as the bit order describes it.
struct RefReader {
    const byte *data;
    int curSize, maxSize;
    int readCount = 0, bit = 0;
    bool overflowed = false;

    unsigned Raw(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; i++) {
            if (bit == 0)
                readCount++;
            int index = readCount - 1;
            unsigned b = 0;
            if (index < curSize && index < maxSize)
                b = (data[index] >> bit) & 1u;
            else
                overflowed = true;
            v |= b << i;
            bit = (bit + 1) & 7;
        }
        return v;
    }
    int Bits(int width) {
        if (width > 0)
            return static_cast<int>(Raw(width));
        int n = -width;
        int64_t v = Raw(n);
        if (v & (int64_t{1} << (n - 1)))
            v -= int64_t{1} << n;
        return static_cast<int>(v);
    }
    // Typed reads: -1 without moving when the whole bytes are not there.
    int Typed(int bytes) {
        if (readCount + bytes > curSize) {
            overflowed = true;
            return -1;
        }
        unsigned v = Raw(bytes * 8);
        return bytes == 2 ? static_cast<int16_t>(v) : static_cast<int>(v);
    }
};

enum class Op { Bits, UInt8, Int16, Int32 };
struct Read {
    Op op;
    int width;  // for Op::Bits
};

int Apply(BitMessage *m, const Read &r) {
    switch (r.op) {
    case Op::Bits: return MSG_TakeBits(m, r.width);
    case Op::UInt8: return MSG_ReadUInt8(m);
    case Op::Int16: return MSG_ReadInt16(m);
    case Op::Int32: return MSG_ReadInt32(m);
    }
    return 0;
}

int Apply(RefReader *ref, const Read &r) {
    switch (r.op) {
    case Op::Bits: return ref->Bits(r.width);
    case Op::UInt8: return ref->Typed(1);
    case Op::Int16: return ref->Typed(2);
    case Op::Int32: return ref->Typed(4);
    }
    return 0;
}

Read RandomRead(std::mt19937 &rng) {
    switch (rng() % 8) {
    case 0: return {Op::UInt8, 0};
    case 1: return {Op::Int16, 0};
    case 2: return {Op::Int32, 0};
    case 3: return {Op::Bits, -static_cast<int>(1 + rng() % 31)};
    default: return {Op::Bits, static_cast<int>(1 + rng() % 32)};
    }
}

TEST(BitReader, MatchesABitByBitReaderAtEveryAlignmentAndPastTheEnd) {
    struct Case {
        int size;     // bytes in the caller's array (exactly; a read past it is an ASan fault)
        int written;  // curSize: the data ends here, or at size when larger
    };
    const Case cases[] = {
        {1, 1}, {7, 7}, {8, 8}, {9, 9}, {9, 5}, {16, 16}, {17, 11}, {40, 40}, {64, 3}, {12, 20},
    };
    std::mt19937 rng(2718);
    for (const Case &c : cases) {
        std::vector<byte> bytes(c.size);
        for (byte &b : bytes)
            b = static_cast<byte>(rng());
        for (int lead = 0; lead < 8; lead++) {
            for (int round = 0; round < 20; round++) {
                BitMessage m;
                MSG_Setup(&m, bytes.data(), c.size);
                m.curSize = c.written;
                MSG_StartRead(&m);
                RefReader ref{bytes.data(), c.written, c.size};
                if (lead) {  // start the mixed reads at bit `lead` of the first byte
                    ASSERT_EQ(MSG_TakeBits(&m, lead), ref.Bits(lead));
                }
                // Enough reads to run past the end of the larger cases.
                for (int i = 0; i < 3 * c.size + 4; i++) {
                    Read r = RandomRead(rng);
                    int want = Apply(&ref, r);
                    int got = Apply(&m, r);
                    SCOPED_TRACE(testing::Message() << "size " << c.size << " written " << c.written
                                                    << " lead " << lead << " read " << i
                                                    << " width " << r.width);
                    ASSERT_EQ(got, want);
                    ASSERT_EQ(m.readCount, ref.readCount);
                    ASSERT_EQ(m.bit, ref.bit);
                    ASSERT_EQ(MSG_ReadOverflowed(&m), ref.overflowed);
                }
            }
        }
    }
}

TEST(BitReader, EveryWidthFromEveryBitOfAWord) {
    // A written message read back: each width at each of the eight positions, with the word
    // ending exactly at, one byte before and well before the end of the data.
    for (int width : {1, 2, 7, 8, 9, 13, 16, 17, 24, 25, 31, 32, -1, -2, -8, -13, -16, -31}) {
        for (int lead = 0; lead < 8; lead++) {
            for (int pad : {0, 1, 8}) {
                std::vector<byte> bytes(64);
                BitMessage w;
                MSG_Setup(&w, bytes.data(), 64);
                const int values[] = {0, -1, 1, 0x55555555, static_cast<int>(0xA5A5A5A5u), 0x7fffffff};
                if (lead)
                    MSG_WriteBits(&w, 0x5a, lead);
                for (int v : values)
                    MSG_WriteBits(&w, v, width);
                for (int i = 0; i < pad; i++)
                    MSG_WriteBits(&w, 0xff, 8);
                MSG_StartRead(&w);
                if (lead)
                    MSG_TakeBits(&w, lead);
                int n = width < 0 ? -width : width;
                for (int v : values) {
                    int64_t low = static_cast<uint32_t>(v) & ((uint64_t{1} << n) - 1);
                    if (width < 0 && (low & (int64_t{1} << (n - 1))))
                        low -= int64_t{1} << n;
                    int want = static_cast<int>(static_cast<uint32_t>(low));
                    ASSERT_EQ(MSG_TakeBits(&w, width), want)
                        << "width " << width << " lead " << lead << " pad " << pad;
                }
                EXPECT_EQ(MSG_BitsRead(&w), lead + 6 * n);
                EXPECT_FALSE(MSG_ReadOverflowed(&w));
            }
        }
    }
}

// The reference writer: one bit at a time; a new byte is cleared when it is started.
struct RefWriter {
    std::vector<byte> bytes;
    int maxSize;
    int curSize = 0, bit = 0;
    bool overflowed = false;

    void Bits(int value, int width) {
        if (maxSize - curSize <= MSG_FULL_MARGIN) {
            overflowed = true;
            return;
        }
        int n = width < 0 ? -width : width;
        for (int i = 0; i < n; i++) {
            if (bit == 0)
                bytes[curSize++] = 0;
            bytes[curSize - 1] |= static_cast<byte>(((static_cast<unsigned>(value) >> i) & 1u) << bit);
            bit = (bit + 1) & 7;
        }
    }
};

TEST(BitWriter, MatchesABitByBitWriterUpToAndPastTheFullMessage) {
    std::mt19937 rng(1618);
    for (int size : {4, 5, 8, 9, 12, 16, 33, 64}) {
        for (int round = 0; round < 40; round++) {
            // The array starts with a pattern: bytes past those written must keep it.
            std::vector<byte> bytes(size, 0xA5);
            BitMessage m;
            MSG_Setup(&m, bytes.data(), size);
            RefWriter ref{std::vector<byte>(size, 0xA5), size};
            for (int i = 0; i < 2 * size + 8; i++) {
                int width = rng() % 4 == 0 ? -static_cast<int>(1 + rng() % 31)
                                           : static_cast<int>(1 + rng() % 32);
                int value = static_cast<int>(rng());
                ref.Bits(value, width);
                MSG_WriteBits(&m, value, width);
                SCOPED_TRACE(testing::Message() << "size " << size << " write " << i << " width " << width);
                ASSERT_EQ(bytes, ref.bytes);
                ASSERT_EQ(m.curSize, ref.curSize);
                ASSERT_EQ(m.bit, ref.bit);
                ASSERT_EQ(m.overflowed, ref.overflowed);
            }
        }
    }
}

}  // namespace
