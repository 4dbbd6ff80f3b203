// The sound-library stand-in's paint loops (compat/mss/mss_paint.h): the plain loops and their
// AVX2 twins, chosen through the processor probe.
#include "compat/mss/mss_paint.h"

#include "core/text/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

// Adds voice into the stereo mix with the two gains; the compiler widens this loop.
inline __attribute__((always_inline)) void AddVoice(const float *__restrict voice, float lg, float rg,
                                                    float *__restrict mix, int n) {
    for (int i = 0; i < n; i++) {
        mix[2 * i] += voice[i] * lg;
        mix[2 * i + 1] += voice[i] * rg;
    }
}

// Adds n output frames from cursor (source samples, 32.32 fixed point); every read and its
// successor lie below the end, so the loops have no checks inside. The voice is resampled into
// a block first (linear between neighbours), then added with its gains.
template <int Width>
inline __attribute__((always_inline)) void MixBlock3D(const unsigned char *pcm, uint64_t cursor, uint64_t step,
                                                      float lg, float rg, float *mix, int n) {
    constexpr int kBlock = 256;
    float voice[kBlock];
    for (int done = 0; done < n; done += kBlock) {
        int count = std::min(kBlock, n - done);
        for (int i = 0; i < count; i++, cursor += step) {
            int index = static_cast<int>(cursor >> 32);
            float frac = static_cast<float>(static_cast<uint32_t>(cursor)) * (1.0f / 4294967296.0f);
            float a, b;
            if constexpr (Width == 2) {
                // The data may start at any byte of the image: samples are read with memcpy.
                int16_t pair[2];
                memcpy(pair, pcm + static_cast<size_t>(index) * 2, sizeof pair);
                a = pair[0];
                b = pair[1];
            } else {
                a = static_cast<float>((pcm[index] - 128) * 256);
                b = static_cast<float>((pcm[index + 1] - 128) * 256);
            }
            voice[i] = a + (b - a) * frac;
        }
        AddVoice(voice, lg, rg, mix + 2 * done, count);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MIX_HAVE_AVX2_LOOPS 1
// The wide loops keep eight play cursors, one per output frame of a step, as two vectors of
// 32-bit words: the sample index and the fraction's bits. The fraction's bits carry into the index.
struct WideCursors {
    __m256i index, low;
    __m256i stepLow, stepHigh;
};

__attribute__((target("avx2"))) inline WideCursors StartCursors(uint64_t cursor, uint64_t step) {
    alignas(32) uint32_t index[8], low[8];
    for (int k = 0; k < 8; k++) {
        uint64_t c = cursor + static_cast<uint64_t>(k) * step;
        index[k] = static_cast<uint32_t>(c >> 32);
        low[k] = static_cast<uint32_t>(c);
    }
    WideCursors w;
    w.index = _mm256_load_si256(reinterpret_cast<const __m256i *>(index));
    w.low = _mm256_load_si256(reinterpret_cast<const __m256i *>(low));
    uint64_t step8 = step * 8;
    w.stepLow = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(step8)));
    w.stepHigh = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(step8 >> 32)));
    return w;
}

__attribute__((target("avx2"))) inline void AdvanceCursors(WideCursors &w) {
    const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    __m256i low = _mm256_add_epi32(w.low, w.stepLow);
    // A carry out of the fraction's bits: the new bits are below the old ones (unsigned).
    __m256i carry = _mm256_cmpgt_epi32(_mm256_xor_si256(w.low, sign), _mm256_xor_si256(low, sign));
    w.index = _mm256_sub_epi32(_mm256_add_epi32(w.index, w.stepHigh), carry);
    w.low = low;
}

// For each frame, the four bytes at its index (units of 1 << Shift bytes) without a gather: each
// half of the vector loads the 16 bytes from the index of its first frame and picks its frames'
// bytes with a byte shuffle. The four frames of a half must lie within those 16 bytes: their
// indices rise by at most 6 (two 16-bit samples each) or 3 (16-bit stereo frames).
template <int Shift>
__attribute__((target("avx2"))) inline __m256i PickFromWindow(const unsigned char *data, __m256i index,
                                                              uint64_t first0, uint64_t first1) {
    const __m256i dup = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4,
                                         4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i seq = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0,
                                         1, 2, 3, 0, 1, 2, 3);
    __m256i offset = _mm256_slli_epi32(_mm256_sub_epi32(index, _mm256_shuffle_epi32(index, 0)), Shift);
    __m256i control = _mm256_add_epi8(_mm256_shuffle_epi8(offset, dup), seq);
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + (first0 << Shift)));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + (first1 << Shift)));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), control);
}

// Adds eight frames of a voice (frame order) into the stereo mix with the two gains: a multiply
// then an add per sample, as the scalar loops do.
__attribute__((target("avx2"))) inline void AddEight(float *out, __m256 voice, __m256 left, __m256 right) {
    __m256 l = _mm256_mul_ps(voice, left), r = _mm256_mul_ps(voice, right);
    __m256 lo = _mm256_unpacklo_ps(l, r), hi = _mm256_unpackhi_ps(l, r);  // frames 0 1 4 5 and 2 3 6 7
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm256_castps256_ps128(lo)));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm256_castps256_ps128(hi)));
    _mm_storeu_ps(out + 8, _mm_add_ps(_mm_loadu_ps(out + 8), _mm256_extractf128_ps(lo, 1)));
    _mm_storeu_ps(out + 12, _mm_add_ps(_mm_loadu_ps(out + 12), _mm256_extractf128_ps(hi, 1)));
}

__attribute__((target("avx2"))) inline __m256 LowHalves(__m256i pair) {
    return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16));
}
__attribute__((target("avx2"))) inline __m256 HighHalves(__m256i pair) {
    return _mm256_cvtepi32_ps(_mm256_srai_epi32(pair, 16));
}

// The 16-bit run eight frames at a time on AVX2, with the scalar loop's arithmetic per frame:
// each sample is read with its successor, the fraction is the cursor's low word rounded once to
// float (its two 16-bit halves are exact, their sum rounds like the scalar conversion), the blend
// and the gains are a multiply then an add, as without fused multiply-add. Steps of up to two
// samples read the pairs from 16-byte windows (a gather is slow on some processors); larger ones
// gather. A window may reach past the last pair read but never past the image's `avail` samples.
// Returns the frames done, a multiple of eight; the caller finishes the rest.
template <bool Window>
__attribute__((target("avx2"))) int MixBlock3D16Wide(const unsigned char *pcm, uint64_t cursor, uint64_t step,
                                                     float lg, float rg, float *mix, int n, int64_t avail) {
    WideCursors w = StartCursors(cursor, step);
    const __m256i low16 = _mm256_set1_epi32(0xffff);
    const __m256 toFrac = _mm256_set1_ps(1.0f / 4294967296.0f);
    const __m256 high16 = _mm256_set1_ps(65536.0f);
    const __m256 left = _mm256_set1_ps(lg), right = _mm256_set1_ps(rg);
    const int *base = reinterpret_cast<const int *>(pcm);
    int done = 0;
    for (; done + 8 <= n; done += 8, cursor += 8 * step) {
        __m256i pair;
        if constexpr (Window) {
            uint64_t first1 = (cursor + 4 * step) >> 32;
            if (static_cast<int64_t>(first1) + 8 > avail)
                break;
            pair = PickFromWindow<1>(pcm, w.index, cursor >> 32, first1);
        } else {
            pair = _mm256_i32gather_epi32(base, w.index, 2);
        }
        __m256 first = LowHalves(pair);
        __m256 second = HighHalves(pair);
        __m256 frac = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w.low, 16)), high16),
                                    _mm256_cvtepi32_ps(_mm256_and_si256(w.low, low16)));
        frac = _mm256_mul_ps(frac, toFrac);
        AdvanceCursors(w);
        __m256 voice = _mm256_add_ps(first, _mm256_mul_ps(_mm256_sub_ps(second, first), frac));
        AddEight(mix + 2 * done, voice, left, right);
    }
    return done;
}

// A 2-D sample's run (no blend between neighbours) eight frames at a time: mono takes one sample
// per frame for both sides, stereo its two. Steps of up to two frames (mono) or one (stereo)
// only; returns the frames done, a multiple of eight, never reading past `shorts` samples.
template <int Channels>
__attribute__((target("avx2"))) int Mix2DWide(const short *pcm, size_t shorts, uint64_t cursor, uint64_t step,
                                              float lg, float rg, float *mix, int n) {
    constexpr int Shift = Channels == 1 ? 1 : 2;
    const auto *bytes = reinterpret_cast<const unsigned char *>(pcm);
    WideCursors w = StartCursors(cursor, step);
    const __m256 left = _mm256_set1_ps(lg), right = _mm256_set1_ps(rg);
    int done = 0;
    for (; done + 8 <= n; done += 8, cursor += 8 * step) {
        uint64_t first1 = (cursor + 4 * step) >> 32;
        if (((first1 << Shift) + 16) / 2 > shorts)
            break;
        __m256i pair = PickFromWindow<Shift>(bytes, w.index, cursor >> 32, first1);
        AdvanceCursors(w);
        float *out = mix + 2 * done;
        if constexpr (Channels == 1) {
            AddEight(out, LowHalves(pair), left, right);
        } else {
            __m256 l = _mm256_mul_ps(LowHalves(pair), left), r = _mm256_mul_ps(HighHalves(pair), right);
            __m256 lo = _mm256_unpacklo_ps(l, r), hi = _mm256_unpackhi_ps(l, r);
            _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm256_castps256_ps128(lo)));
            _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm256_castps256_ps128(hi)));
            _mm_storeu_ps(out + 8, _mm_add_ps(_mm_loadu_ps(out + 8), _mm256_extractf128_ps(lo, 1)));
            _mm_storeu_ps(out + 12, _mm_add_ps(_mm_loadu_ps(out + 12), _mm256_extractf128_ps(hi, 1)));
        }
    }
    return done;
}

#endif

#ifdef MIX_HAVE_AVX2_LOOPS
// Whether a wide loop may take the run: the processor has AVX2, the run has eight frames, and
// its last index fits the wide loops' signed 32-bit lanes.
bool WideMayRun(uint64_t cursor, uint64_t step, int n) {
    return Com_CpuHasAvx2() && n >= 8 && ((cursor + static_cast<uint64_t>(n) * step) >> 63) == 0;
}

// Moves the run past the frames a wide loop did.
void PassDone(int done, uint64_t step, uint64_t &cursor, float *&mix, int &n) {
    cursor += static_cast<uint64_t>(done) * step;
    mix += 2 * done;
    n -= done;
}
#endif

// The plain voice loop is built twice, for the baseline instruction set and for AVX2 (where the
// compiler widens it further), and the processor probe picks; both do the same arithmetic in the
// same order per sample.
template <int Width>
void MixBlock3DPlain(const unsigned char *pcm, uint64_t cursor, uint64_t step, float lg, float rg, float *mix,
                     int n) {
    MixBlock3D<Width>(pcm, cursor, step, lg, rg, mix, n);
}
#ifdef MIX_HAVE_AVX2_LOOPS
template <int Width>
__attribute__((target("avx2"))) void MixBlock3DAvx2(const unsigned char *pcm, uint64_t cursor, uint64_t step,
                                                    float lg, float rg, float *mix, int n) {
    MixBlock3D<Width>(pcm, cursor, step, lg, rg, mix, n);
}
#endif
template <int Width>
void MixBlock3DPicked(const unsigned char *pcm, uint64_t cursor, uint64_t step, float lg, float rg, float *mix,
                      int n) {
#ifdef MIX_HAVE_AVX2_LOOPS
    if (Com_CpuHasAvx2()) {
        MixBlock3DAvx2<Width>(pcm, cursor, step, lg, rg, mix, n);
        return;
    }
#endif
    MixBlock3DPlain<Width>(pcm, cursor, step, lg, rg, mix, n);
}

}  // namespace

void Mss_PaintVoice16(const unsigned char *pcm, uint64_t cursor, uint64_t step, float lg, float rg, float *mix,
                      int n, int avail) {
#ifdef MIX_HAVE_AVX2_LOOPS
    if (WideMayRun(cursor, step, n)) {
        int done = step <= (uint64_t{2} << 32) ? MixBlock3D16Wide<true>(pcm, cursor, step, lg, rg, mix, n, avail)
                                               : MixBlock3D16Wide<false>(pcm, cursor, step, lg, rg, mix, n, avail);
        PassDone(done, step, cursor, mix, n);
    }
#else
    (void)avail;
#endif
    MixBlock3DPicked<2>(pcm, cursor, step, lg, rg, mix, n);
}

void Mss_PaintVoice8(const unsigned char *pcm, uint64_t cursor, uint64_t step, float lg, float rg, float *mix,
                     int n) {
    MixBlock3DPicked<1>(pcm, cursor, step, lg, rg, mix, n);
}

uint64_t Mss_PaintStream(const short *pcm, size_t shorts, int channels, uint64_t cursor, uint64_t step, float lg,
                         float rg, float *mix, int n) {
#ifdef MIX_HAVE_AVX2_LOOPS
    if (WideMayRun(cursor, step, n) && step <= (uint64_t{channels == 1 ? 2u : 1u} << 32)) {
        int done = channels == 1 ? Mix2DWide<1>(pcm, shorts, cursor, step, lg, rg, mix, n)
                                 : Mix2DWide<2>(pcm, shorts, cursor, step, lg, rg, mix, n);
        PassDone(done, step, cursor, mix, n);
    }
#else
    (void)shorts;
#endif
    if (channels == 1) {
        for (int i = 0; i < n; i++) {
            float v = pcm[cursor >> 32];
            mix[2 * i] += v * lg;
            mix[2 * i + 1] += v * rg;
            cursor += step;
        }
    } else {
        for (int i = 0; i < n; i++) {
            const short *f = pcm + (cursor >> 32) * 2;
            mix[2 * i] += f[0] * lg;
            mix[2 * i + 1] += f[1] * rg;
            cursor += step;
        }
    }
    return cursor;
}
