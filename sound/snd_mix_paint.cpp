// The software mixer's paint loops: channels summed into the paint buffer in chunks of 1024
// sample pairs, then transferred into the output buffer at the painted position.
#include "sound/snd_mix_local.h"

#include <cmath>
#include <cstdint>
#include <cstring>

portable_samplepair_t s_paintbuffer[PAINT_BUFFER_PAIRS];

namespace {

// The paint loops are built twice, for AVX2 and for the baseline instruction set, and the
// processor picks at load time: the same integer arithmetic, eight lanes at a time. Not under
// ThreadSanitizer: the loader runs the picking code before that runtime is up, and it crashes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_THREAD__)
#define PAINT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PAINT_VECTOR_CLONES
#endif

int snd_vol;

// 8-bit samples: sample x volume x mix volume, one plain loop as for 16 bits.
PAINT_VECTOR_CLONES void PaintChannelFrom8(const mixchannel_t &ch, const sfx_t *sfx, int count, int sampleOffset,
                                           int bufferOffset) {
    const signed char *__restrict samples = static_cast<const signed char *>(sfx->data) + sampleOffset;
    const int lscale = ch.leftvol * snd_vol;
    const int rscale = ch.rightvol * snd_vol;
    portable_samplepair_t *__restrict out = s_paintbuffer + bufferOffset;
    for (int i = 0; i < count; i++) {
        int a = samples[i];
        out[i].left += a * lscale;
        out[i].right += a * rscale;
    }
}

// 16-bit samples: (sample x volume x mix volume) >> 8. One plain loop over the pairs, which the
// compiler turns into vector code (the sums are the same in any lane width).
PAINT_VECTOR_CLONES void PaintChannelFrom16(const mixchannel_t &ch, const sfx_t *sfx, int count, int sampleOffset,
                                            int bufferOffset) {
    const int16_t *__restrict samples = static_cast<const int16_t *>(sfx->data) + sampleOffset;
    const int lscale = ch.leftvol * snd_vol;
    const int rscale = ch.rightvol * snd_vol;
    portable_samplepair_t *__restrict out = s_paintbuffer + bufferOffset;
    for (int i = 0; i < count; i++) {
        int a = samples[i];
        out[i].left += (a * lscale) >> 8;
        out[i].right += (a * rscale) >> 8;
    }
}

int Clip16(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

// The 16-bit stereo transfer has its own loop: interleaved pairs, wrapping at half the samples.
void TransferStereo16(int endtime) {
    auto *out = reinterpret_cast<int16_t *>(dma.buffer);
    int mask = (dma.samples >> 1) - 1;
    int count = endtime - s_paintedtime;
    const portable_samplepair_t *in = s_paintbuffer;
    int t = s_paintedtime;
    for (int i = 0; i < count; i++, t++) {
        int index = (t & mask) << 1;
        out[index] = static_cast<int16_t>(Clip16(in[i].left >> 8));
        out[index + 1] = static_cast<int16_t>(Clip16(in[i].right >> 8));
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
        TransferPaintBuffer(end);
        s_paintedtime = end;
    }
}
