// The renderer's own random generator and the noise table: a linear congruential generator that
// every renderer random draw uses (so results do not depend on the C library), the 256-entry
// value and permutation tables built at start, and four-dimensional value noise sampled from them.
#include "renderer/renderer_testing.h"
#include "renderer/tr_shade.h"

#include <cmath>

namespace {

uint32_t randState = 1;
float noiseValues[NOISE_SIZE];
int noisePerm[NOISE_SIZE];

int Index(int x, int y, int z, int t) {
    return noisePerm[(x + noisePerm[(y + noisePerm[(z + noisePerm[t & NOISE_MASK]) & NOISE_MASK]) & NOISE_MASK]) &
                     NOISE_MASK];
}
float Value(int x, int y, int z, int t) { return noiseValues[Index(x, y, z, t)]; }
float Lerp(float from, float to, float f) { return from + (to - from) * f; }

}  // namespace

void R_SeedRandom(uint32_t seed) { randState = seed; }

int R_Random() {
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7fff);
}

void R_BuildNoiseTable() {
    R_SeedRandom(1001);
    for (int i = 0; i < NOISE_SIZE; i++) {
        noiseValues[i] = static_cast<float>(R_Random()) * (1.0f / 32767.0f) * 2.0f - 1.0f;
        noisePerm[i] = static_cast<int>(R_Random() * 255 / 32767) & NOISE_MASK;
    }
}

void R_BuildNoiseTables() { R_BuildNoiseTable(); }

float R_NoiseValue(int index) { return noiseValues[index & NOISE_MASK]; }
int R_NoisePerm(int index) { return noisePerm[index & NOISE_MASK]; }

float RE_SampleNoise(float x, float y, float z, float t) {
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z), ft = std::floor(t);
    // The tables repeat every NOISE_SIZE cells, so each cell is taken modulo that (whatever the
    // coordinate: a NaN or infinite one reads cell 0).
    int ix = R_TableSlot(fx, NOISE_MASK), iy = R_TableSlot(fy, NOISE_MASK), iz = R_TableSlot(fz, NOISE_MASK),
        it = R_TableSlot(ft, NOISE_MASK);
    fx = x - fx;
    fy = y - fy;
    fz = z - fz;
    ft = t - ft;
    float value[2];
    for (int i = 0; i < 2; i++) {
        int l = it + i;
        float front = Lerp(Lerp(Value(ix, iy, iz, l), Value(ix + 1, iy, iz, l), fx),
                           Lerp(Value(ix, iy + 1, iz, l), Value(ix + 1, iy + 1, iz, l), fx), fy);
        float back = Lerp(Lerp(Value(ix, iy, iz + 1, l), Value(ix + 1, iy, iz + 1, l), fx),
                          Lerp(Value(ix, iy + 1, iz + 1, l), Value(ix + 1, iy + 1, iz + 1, l), fx), fy);
        value[i] = Lerp(front, back, fz);
    }
    return (1.0f - ft) * value[0] + ft * value[1];
}
