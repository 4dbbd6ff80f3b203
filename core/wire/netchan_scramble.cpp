// The keyless scramble of a sequenced packet's body: XORed with one xorshift32 stream a word at a
// time, then shuffled by a Fisher-Yates pass whose partners come from a second stream. Both
// streams are seeded from the plain header word and the length, so the receiver rebuilds them.
// It is obfuscation, not protection, and its bytes are fixed by what every peer undoes.
#include "core/wire/netchan.h"

#include "core/console/common.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t XOR_SALT = 0x5bd1e995u;
constexpr uint32_t SWAP_SALT = 0xc2b2ae35u;

constexpr uint32_t XorShiftStep(uint32_t state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

uint32_t Seed(const byte *packet, int length, uint32_t salt) {
    uint32_t word;
    std::memcpy(&word, packet, sizeof(word));
    uint32_t state = word * 0x9E3779B1u ^ static_cast<uint32_t>(length) * 0x85EBCA77u ^ salt;
    return state ? state : 0x6D2B79F5u;
}

// Four steps of the stream as one table lookup per byte of the state: the step only shifts and
// XORs, so four steps are a linear map of the state's bits, the XOR of its bytes' images.
constexpr int LANES = 4;
using StepTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr StepTables MakeFourStepTables() {
    StepTables tables{};
    for (int b = 0; b < 4; b++)
        for (uint32_t v = 0; v < 256; v++) {
            uint32_t x = v << (8 * b);
            for (int step = 0; step < LANES; step++)
                x = XorShiftStep(x);
            tables[b][v] = x;
        }
    return tables;
}

constexpr StepTables FOUR_STEPS = MakeFourStepTables();

inline uint32_t FourSteps(uint32_t x) {
    return FOUR_STEPS[0][x & 0xff] ^ FOUR_STEPS[1][(x >> 8) & 0xff] ^ FOUR_STEPS[2][(x >> 16) & 0xff] ^
           FOUR_STEPS[3][x >> 24];
}

// Calls use(k, value) with the stream's values 1..count after the seed, in order. One step
// waits on the one before it, six operations deep; four copies of the stream, each a value
// ahead of the next and moved on four steps at a time, let the values come without that wait.
template <class Use>
void ForEachDraw(uint32_t seed, int count, Use use) {
    uint32_t lane[LANES];
    uint32_t x = seed;
    for (uint32_t &l : lane)
        l = x = XorShiftStep(x);
    int k = 0;
    for (; k + LANES <= count; k += LANES) {
        for (int j = 0; j < LANES; j++)
            use(k + j, lane[j]);
        for (uint32_t &l : lane)
            l = FourSteps(l);
    }
    for (int j = 0; k < count; k++, j++)
        use(k, lane[j]);
}

// The Fisher-Yates partner of position i (from the end down to 1) for the value drawn for it.
inline int Partner(uint32_t value, int i) {
    return static_cast<int>((static_cast<uint64_t>(value) * static_cast<uint64_t>(i + 1)) >> 32);
}

void XorBody(byte *packet, int length) {
    int words = (length - NETCHAN_PLAIN_BYTES + 3) / 4;
    ForEachDraw(Seed(packet, length, XOR_SALT), words, [packet, length](int k, uint32_t value) {
        int at = NETCHAN_PLAIN_BYTES + 4 * k;
        if (at + 4 <= length) {
            uint32_t v;
            std::memcpy(&v, packet + at, 4);
            v ^= value;  // the stream's low byte on the first body byte
            std::memcpy(packet + at, &v, 4);
        } else {
            for (; at < length; at++, value >>= 8)
                packet[at] ^= static_cast<byte>(value);
        }
    });
}

void Scramble(byte *packet, int length, bool undo) {
    if (length <= NETCHAN_PLAIN_BYTES)
        return;
    byte *body = packet + NETCHAN_PLAIN_BYTES;
    int last = length - NETCHAN_PLAIN_BYTES - 1;  // the pass runs from here down to 1
    if (!undo) {
        // The swaps are made as they are drawn: the draw reads only the plain header, which no
        // swap touches.
        XorBody(packet, length);
        ForEachDraw(Seed(packet, length, SWAP_SALT), last,
                    [body, last](int k, uint32_t value) { std::swap(body[last - k], body[Partner(value, last - k)]); });
        return;
    }
    // Undone in the reverse order, so the partners are drawn first.
    uint16_t partner[MAX_PACKETLEN];
    ForEachDraw(Seed(packet, length, SWAP_SALT), last, [&partner, last](int k, uint32_t value) {
        partner[last - k] = static_cast<uint16_t>(Partner(value, last - k));
    });
    for (int i = 1; i <= last; i++)
        std::swap(body[i], body[partner[i]]);
    XorBody(packet, length);
}

}  // namespace

void Netchan_Scramble(byte *packet, int length) {
    if (length > MAX_PACKETLEN)
        Com_RaiseError(SEVERITY_DROP, "MAX_PACKETLEN");
    Scramble(packet, length, false);
}

void Netchan_Unscramble(byte *packet, int length) {
    if (length > MAX_PACKETLEN)
        Com_RaiseError(SEVERITY_DROP, "MAX_PACKETLEN");
    Scramble(packet, length, true);
}
