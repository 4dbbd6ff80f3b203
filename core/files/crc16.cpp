// Table-driven CRC-16 (CCITT polynomial, MSB first); the table is built at compile time.
#include "core/files/crc16.h"

#include <array>

namespace {

// Computes a CRC one table lookup per byte, while the caller keeps the 16-bit accumulator, so a
// stream fed in several pieces ends at the same value as one single call.
constexpr unsigned short kPolynomial = 0x1021;

constexpr std::array<unsigned short, 256> MakeTable() {
    std::array<unsigned short, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // Entry i is byte i shifted out through eight steps: for i = 1 seven shifts reach 0x8000,
        // and the eighth drops that bit and leaves 0x1021.
        unsigned short crc = static_cast<unsigned short>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<unsigned short>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<unsigned short, 256> kTable = MakeTable();

}  // namespace

void Crc16_Start(unsigned short *crc) { *crc = CRC16_INIT; }

void Crc16_Update(unsigned short *crc, const unsigned char *data, int length) {
    unsigned short c = *crc;
    for (int i = 0; i < length; ++i)
        c = static_cast<unsigned short>((c << 8) ^ kTable[((c >> 8) ^ data[i]) & 0xff]);
    *crc = c;
}

unsigned short Crc16_Block(const unsigned char *data, int length) {
    unsigned short crc;
    Crc16_Start(&crc);
    if (data && length > 0) Crc16_Update(&crc, data, length);
    return crc;
}
