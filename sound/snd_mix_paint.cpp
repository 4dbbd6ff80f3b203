// The software mixer's paint loops: channels summed into the paint buffer in chunks of 1024
// sample pairs, then transferred into the output buffer at the painted position.
#include "sound/snd_mix_local.h"

#include "core/text/cpu_features.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

portable_samplepair_t s_paintbuffer[PAINT_BUFFER_PAIRS];

namespace {

int snd_vol;

// The wide loops, picked through the processor probe; the plain loops after them finish each
// run, and do the whole of it where the probe says no (or a test forces the plain loops).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PAINT_HAVE_AVX2 1

// Whether this paint takes the wide loops: asked of the processor probe once a paint, not once a
// run (a paint of 32 channels makes some hundred runs a chunk).
bool paintWide = false;

// Adds four products, two pairs, of the (sample, sample) lanes with (left, right) scales.
template <int Shift>
__attribute__((target("avx2"))) inline void AddScaledPairs(int *out, __m256i doubled, __m256i scales) {
    __m256i v = _mm256_mullo_epi32(doubled, scales);
    if constexpr (Shift)
        v = _mm256_srai_epi32(v, Shift);
    __m256i *o = reinterpret_cast<__m256i *>(out);
    _mm256_storeu_si256(o, _mm256_add_epi32(_mm256_loadu_si256(o), v));
}

// The paint of one run eight samples at a time, the pairs kept interleaved: each sample is
// doubled into its pair's two lanes and multiplied by (left, right). The same integer products
// and shifts as the plain loops; returns the samples done, a multiple of eight.
__attribute__((target("avx2"))) int Paint16Avx2(const int16_t *samples, int lscale, int rscale,
                                                portable_samplepair_t *out, int count) {
    const __m256i scales = _mm256_setr_epi32(lscale, rscale, lscale, rscale, lscale, rscale, lscale, rscale);
    int *o = &out[0].left;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + i));
        AddScaledPairs<8>(o + 2 * i, _mm256_cvtepi16_epi32(_mm_unpacklo_epi16(a, a)), scales);
        AddScaledPairs<8>(o + 2 * i + 8, _mm256_cvtepi16_epi32(_mm_unpackhi_epi16(a, a)), scales);
    }
    return i;
}

__attribute__((target("avx2"))) int Paint8Avx2(const signed char *samples, int lscale, int rscale,
                                               portable_samplepair_t *out, int count) {
    const __m256i scales = _mm256_setr_epi32(lscale, rscale, lscale, rscale, lscale, rscale, lscale, rscale);
    int *o = &out[0].left;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples + i));
        __m128i doubled = _mm_unpacklo_epi8(a, a);
        AddScaledPairs<0>(o + 2 * i, _mm256_cvtepi8_epi32(doubled), scales);
        AddScaledPairs<0>(o + 2 * i + 8, _mm256_cvtepi8_epi32(_mm_srli_si128(doubled, 8)), scales);
    }
    return i;
}
// Up to four 16-bit runs over the same stretch of the paint buffer, eight pairs at a time: each
// run's left and right products are shifted and summed in registers, and the sums are added to
// the buffer once for the group rather than once a run. The same integer products and shifts as
// the plain loop (integer sums do not depend on their order). Returns the pairs done, a multiple
// of eight.
template <int Group>
__attribute__((target("avx2"))) int PaintGroup16Avx2(const int16_t *const *samples, const int *lscale,
                                                     const int *rscale, portable_samplepair_t *out, int count) {
    __m256i left[Group], right[Group];
    for (int g = 0; g < Group; g++) {
        left[g] = _mm256_set1_epi32(lscale[g]);
        right[g] = _mm256_set1_epi32(rscale[g]);
    }
    int *o = &out[0].left;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i l = _mm256_setzero_si256(), r = _mm256_setzero_si256();
        for (int g = 0; g < Group; g++) {
            __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples[g] + i)));
            l = _mm256_add_epi32(l, _mm256_srai_epi32(_mm256_mullo_epi32(a, left[g]), 8));
            r = _mm256_add_epi32(r, _mm256_srai_epi32(_mm256_mullo_epi32(a, right[g]), 8));
        }
        __m256i lo = _mm256_unpacklo_epi32(l, r), hi = _mm256_unpackhi_epi32(l, r);  // pairs 0 1 4 5, 2 3 6 7
        __m256i *p = reinterpret_cast<__m256i *>(o + 2 * i);
        _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), _mm256_permute2x128_si256(lo, hi, 0x20)));
        _mm256_storeu_si256(p + 1,
                            _mm256_add_epi32(_mm256_loadu_si256(p + 1), _mm256_permute2x128_si256(lo, hi, 0x31)));
    }
    return i;
}
#endif

// One 16-bit run: (sample x volume x mix volume) >> 8 into each side of the pairs. One plain
// loop after the wide one (the sums are the same in any lane width).
void PaintRun16(const int16_t *__restrict samples, int lscale, int rscale, portable_samplepair_t *__restrict out,
                int count) {
    int i = 0;
#ifdef PAINT_HAVE_AVX2
    if (paintWide)
        i = Paint16Avx2(samples, lscale, rscale, out, count);
#endif
    for (; i < count; i++) {
        int a = samples[i];
        out[i].left += (a * lscale) >> 8;
        out[i].right += (a * rscale) >> 8;
    }
}

// A 16-bit channel's stretch of the paint buffer, kept so that the wide paint can take several
// channels over the same stretch together.
struct Run16 {
    const int16_t *samples;
    int lscale, rscale;
    int offset, count;  // in pairs of the paint buffer
};
constexpr int RUN_GROUP = 4;
constexpr int KEPT_RUNS = 64;
Run16 keptRuns[KEPT_RUNS];
int keptRunCount = 0;

#ifdef PAINT_HAVE_AVX2
// Paints up to RUN_GROUP runs: the stretch all of them cover together, then each run's parts
// outside it alone (a group with too little in common is painted run by run).
void PaintRunGroup(const Run16 *runs, int n) {
    int start = runs[0].offset, end = runs[0].offset + runs[0].count;
    for (int g = 1; g < n; g++) {
        start = std::max(start, runs[g].offset);
        end = std::min(end, runs[g].offset + runs[g].count);
    }
    if (n == 1 || end - start < 16) {
        for (int g = 0; g < n; g++)
            PaintRun16(runs[g].samples, runs[g].lscale, runs[g].rscale, s_paintbuffer + runs[g].offset, runs[g].count);
        return;
    }
    const int16_t *samples[RUN_GROUP];
    int lscale[RUN_GROUP], rscale[RUN_GROUP];
    for (int g = 0; g < n; g++) {
        const Run16 &r = runs[g];
        PaintRun16(r.samples, r.lscale, r.rscale, s_paintbuffer + r.offset, start - r.offset);
        int after = end - r.offset;
        PaintRun16(r.samples + after, r.lscale, r.rscale, s_paintbuffer + end, r.count - after);
        samples[g] = r.samples + (start - r.offset);
        lscale[g] = r.lscale;
        rscale[g] = r.rscale;
    }
    portable_samplepair_t *out = s_paintbuffer + start;
    int count = end - start;
    int done = n == 4   ? PaintGroup16Avx2<4>(samples, lscale, rscale, out, count)
               : n == 3 ? PaintGroup16Avx2<3>(samples, lscale, rscale, out, count)
                        : PaintGroup16Avx2<2>(samples, lscale, rscale, out, count);
    for (int g = 0; g < n; g++)
        PaintRun16(samples[g] + done, lscale[g], rscale[g], out + done, count - done);
}
#endif

// Paints the kept runs, in groups where the wide loops run. One channel's runs never overlap, so
// the runs are grouped longest first: the channels that cover the whole chunk (or the same part
// of it) come together.
void FlushRuns() {
    int i = 0;
#ifdef PAINT_HAVE_AVX2
    if (paintWide) {
        // An insertion sort: a chunk keeps a few dozen runs, and it takes no memory.
        for (int k = 1; k < keptRunCount; k++) {
            Run16 run = keptRuns[k];
            int j = k;
            for (; j > 0 && (keptRuns[j - 1].count < run.count ||
                             (keptRuns[j - 1].count == run.count && keptRuns[j - 1].offset > run.offset));
                 j--)
                keptRuns[j] = keptRuns[j - 1];
            keptRuns[j] = run;
        }
        for (; i < keptRunCount; i += RUN_GROUP)
            PaintRunGroup(keptRuns + i, std::min(RUN_GROUP, keptRunCount - i));
    }
#endif
    for (; i < keptRunCount; i++) {
        const Run16 &r = keptRuns[i];
        PaintRun16(r.samples, r.lscale, r.rscale, s_paintbuffer + r.offset, r.count);
    }
    keptRunCount = 0;
}

// 8-bit samples: sample x volume x mix volume, one plain loop as for 16 bits.
void PaintChannelFrom8(const mixchannel_t &ch, const sfx_t *sfx, int count, int sampleOffset,
                                           int bufferOffset) {
    const signed char *__restrict samples = static_cast<const signed char *>(sfx->data) + sampleOffset;
    const int lscale = ch.leftvol * snd_vol;
    const int rscale = ch.rightvol * snd_vol;
    portable_samplepair_t *__restrict out = s_paintbuffer + bufferOffset;
    int i = 0;
#ifdef PAINT_HAVE_AVX2
    if (paintWide)
        i = Paint8Avx2(samples, lscale, rscale, out, count);
#endif
    for (; i < count; i++) {
        int a = samples[i];
        out[i].left += a * lscale;
        out[i].right += a * rscale;
    }
}

// 16-bit samples: kept for the grouped paint, which runs once the chunk's runs are all known
// or the list is full.
void PaintChannelFrom16(const mixchannel_t &ch, const sfx_t *sfx, int count, int sampleOffset, int bufferOffset) {
    if (keptRunCount == KEPT_RUNS)
        FlushRuns();
    keptRuns[keptRunCount++] = Run16{static_cast<const int16_t *>(sfx->data) + sampleOffset, ch.leftvol * snd_vol,
                                     ch.rightvol * snd_vol, bufferOffset, count};
}

int Clip16(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

// The 16-bit stereo transfer has its own loop: interleaved pairs, wrapping at half the samples.
// Each stretch up to the wrap is shifted and clipped four sums at a time (a saturating pack is
// the clip to 16 bits).
void TransferStereo16(int endtime) {
    auto *out = reinterpret_cast<int16_t *>(dma.buffer);
    int mask = (dma.samples >> 1) - 1;
    int count = endtime - s_paintedtime;
    const int *in = &s_paintbuffer[0].left;
    int t = s_paintedtime;
    while (count > 0) {
        int start = t & mask;
        int run = std::min(count, mask + 1 - start);
        int16_t *o = out + (start << 1);
        int values = run * 2, j = 0;
#if defined(__SSE2__)
        for (; j + 8 <= values; j += 8) {
            __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + j)), 8);
            __m128i b = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + j + 4)), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + j), _mm_packs_epi32(a, b));
        }
#endif
        for (; j < values; j++)
            o[j] = static_cast<int16_t>(Clip16(in[j] >> 8));
        in += values;
        t += run;
        count -= run;
    }
}

void TransferPaintBuffer(int endtime) {
    if (s_testsound->integer) {
        int count = endtime - s_paintedtime;
        for (int i = 0; i < count; i++) {
            int v = static_cast<int>(std::sin((s_paintedtime + i) * 0.1) * 5120000);
            s_paintbuffer[i].left = s_paintbuffer[i].right = v;
        }
    }
    if (!dma.buffer)
        return;
    if (dma.sampleBits == 16 && dma.channels == 2) {
        TransferStereo16(endtime);
        return;
    }
    const int *p = reinterpret_cast<const int *>(s_paintbuffer);
    int count = (endtime - s_paintedtime) * dma.channels;
    int outMask = dma.samples - 1;
    int outIndex = (s_paintedtime * dma.channels) & outMask;
    int step = 3 - dma.channels;  // mono takes every second sum (left only)
    if (dma.sampleBits == 16) {
        auto *out = reinterpret_cast<int16_t *>(dma.buffer);
        while (count--) {
            out[outIndex] = static_cast<int16_t>(Clip16(*p >> 8));
            p += step;
            outIndex = (outIndex + 1) & outMask;
        }
    } else {
        auto *out = dma.buffer;
        while (count--) {
            out[outIndex] = static_cast<unsigned char>((Clip16(*p >> 8) >> 8) + 128);
            p += step;
            outIndex = (outIndex + 1) & outMask;
        }
    }
}

}  // namespace

void S_PaintChannels(int endtime) {
    snd_vol = static_cast<int>(s_volume->value * 256);
#ifdef PAINT_HAVE_AVX2
    paintWide = Com_CpuHasAvx2();
#endif
    while (s_paintedtime < endtime) {
        int end = endtime;
        if (end - s_paintedtime > PAINT_BUFFER_PAIRS)
            end = s_paintedtime + PAINT_BUFFER_PAIRS;
        memset(s_paintbuffer, 0, (end - s_paintedtime) * sizeof(portable_samplepair_t));

        for (const mixchannel_t &ch : s_channels) {
            const sfx_t *sfx = ch.sfx;
            if (!sfx || (!ch.leftvol && !ch.rightvol) || !sfx->data || sfx->length <= 0)
                continue;
            int ltime = s_paintedtime;
            while (ltime < end) {
                int offset = ch.looping ? ltime % sfx->length : ltime - ch.start;
                if (offset < 0 || offset >= sfx->length)
                    break;
                int count = end - ltime;
                if (offset + count > sfx->length)
                    count = sfx->length - offset;
                if (count <= 0)
                    break;
                if (sfx->width == 1)
                    PaintChannelFrom8(ch, sfx, count, offset, ltime - s_paintedtime);
                else
                    PaintChannelFrom16(ch, sfx, count, offset, ltime - s_paintedtime);
                ltime += count;
                if (!ch.looping)
                    break;
            }
        }
        FlushRuns();
        TransferPaintBuffer(end);
        s_paintedtime = end;
    }
}
