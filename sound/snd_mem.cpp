// Wav and mp3 loading: the RIFF chunk search, the header parse, the two drivers' loads (whole
// file images for the library, converted samples for the software mixer) and the resampler.
// Every length read from a file is checked against the bytes that are actually there.
#include "core/console/common.h"
#include "core/files/files.h"
#include "core/console/zone.h"
#include "sound/snd_local.h"

#include <cstdint>
#include <cstring>

namespace {

int32_t ReadLong(const unsigned char *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
int ReadShort(const unsigned char *p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// A found chunk: where its content starts and how many bytes of it lie within the image.
struct Chunk {
    int64_t content = -1;
    int64_t length = 0;
};

// Walks the chunks from start to end; the first with the wanted identifier. A chunk whose header
// does not fit, or whose length is negative, ends the search; a length beyond the bytes left is
// cut to them.
Chunk FindChunk(const unsigned char *image, int64_t start, int64_t end, const char *id) {
    int64_t pos = start;
    while (pos + 8 <= end) {
        int64_t length = ReadLong(image + pos + 4);
        if (length < 0)
            return {};
        int64_t left = end - (pos + 8);
        if (!memcmp(image + pos, id, 4))
            return {pos + 8, length < left ? length : left};
        pos += 8 + ((length + 1) & ~int64_t{1});
    }
    return {};
}

}  // namespace

wavformat_t S_ParseWavHeader(const char *name, const unsigned char *image, int length) {
    wavformat_t info{};
    if (!image || length <= 0)
        return info;
    Chunk riff = FindChunk(image, 0, length, "RIFF");
    if (riff.content < 0 || riff.length < 4 || memcmp(image + riff.content, "WAVE", 4)) {
        Com_Print("Missing RIFF/WAVE chunks\n");
        return info;
    }
    Chunk fmt = FindChunk(image, 12, length, "fmt ");
    if (fmt.content < 0) {
        Com_Print("Missing fmt chunk\n");
        return info;
    }
    if (fmt.length < 16) {
        Com_Print("%s: fmt chunk of %d bytes is too short\n", name, static_cast<int>(fmt.length));
        return info;
    }
    const unsigned char *f = image + fmt.content;
    info.format = ReadShort(f);
    info.channels = ReadShort(f + 2);
    info.rate = ReadLong(f + 4);
    int bits = ReadShort(f + 14);
    info.width = bits / 8;
    if (info.format != 1) {
        Com_Print("Microsoft PCM format only\n");
        return info;
    }
    Chunk data = FindChunk(image, 12, length, "data");
    if (data.content < 0) {
        Com_Print("Missing data chunk\n");
        return info;
    }
    if (info.width > 0)
        info.samples = static_cast<int>(data.length / info.width);
    info.dataOffset = static_cast<int>(data.content);
    return info;
}

namespace {

// Rate 0 and widths other than 1 and 2 cannot be played or divided by: a load failure naming the
// file.
bool UsableFormat(const char *name, const wavformat_t &info) {
    if (info.rate <= 0) {
        Com_Print("%s has a sample rate of %d\n", name, info.rate);
        return false;
    }
    if (info.width != 1 && info.width != 2) {
        Com_Print("%s has %d-byte samples (1 or 2 only)\n", name, info.width);
        return false;
    }
    return true;
}

void *ReadWholeIntoBlock(const char *name, int *outLength) {
    FileHandle f = 0;
    int length = FS_FOpenFileRead(name, &f, false, true);
    if (length <= 0) {
        if (f)
            FS_CloseHandle(f);
        return nullptr;
    }
    void *block = Z_TagMalloc(length, ZONE_SOUND);
    int got = FS_Read(block, length, f);
    FS_CloseHandle(f);
    if (got != length) {
        Z_Free(block);
        return nullptr;
    }
    *outLength = length;
    return block;
}

}  // namespace

int S_LoadWholeSoundFile(const char *name, sfx_t *sfx) {
    if (!soundDriverSeam.IsMiles)
        return 0;
    int length = 0;
    void *block = ReadWholeIntoBlock(name, &length);
    if (!block)
        return 0;
    sfx->data = block;
    sfx->length = length;
    sfx->width = 1;
    sfx->imageBytes = length;
    return 1;
}

int S_LoadSoundData(const char *name, sfx_t *sfx) {
    if (name[0] == '*')
        return 0;
    if (soundDriverSeam.IsMiles) {
        if (strstr(name, ".mp3"))
            return S_LoadWholeSoundFile(name, sfx);
        int length = 0;
        void *block = ReadWholeIntoBlock(name, &length);
        if (!block)
            return 0;
        sfx->data = block;
        sfx->imageBytes = length;
        wavformat_t info = S_ParseWavHeader(name, static_cast<unsigned char *>(block), length);
        bool fail = false;
        if (info.channels != 1) {
            Com_Print("%s is a stereo wav file\n", name);
            fail = true;
        } else if (info.format == 1 && !UsableFormat(name, info)) {
            fail = true;
        }
        if (fail) {
            Z_Free(block);
            sfx->data = nullptr;
            return 0;
        }
        // A mono file of another format (ADPCM, 4 bits a sample) loads with no samples and no
        // duration: its image goes to the library whole, like any other wav's.
        sfx->length = info.samples;
        sfx->width = info.width;
        sfx->duration =
            info.format == 1 ? static_cast<float>(info.samples) / static_cast<float>(info.rate) * 1000.0f : 0.0f;
        return 1;
    }

    void *file = nullptr;
    int length = FS_ReadFileQuiet(name, &file);
    if (!file || length <= 0) {
        if (file)
            FS_FreeFile(file);
        return 0;
    }
    const unsigned char *image = static_cast<unsigned char *>(file);
    wavformat_t info = S_ParseWavHeader(name, image, length);
    if (info.channels != 1) {
        Com_Print("%s is a stereo wav file\n", name);
        FS_FreeFile(file);
        return 0;
    }
    if (!UsableFormat(name, info) || info.samples <= 0) {
        if (info.samples <= 0 && info.rate > 0)
            Com_Print("%s has no samples\n", name);
        FS_FreeFile(file);
        return 0;
    }
    sfx->length = info.samples;
    sfx->width = info.width;
    double step = static_cast<double>(info.rate) / dma.speed;
    int outSamples = static_cast<int>(info.samples / step);
    int outWidth = s_loadas8bit && s_loadas8bit->integer ? 1 : info.width;
    sfx->data = Z_TagMalloc(outSamples * outWidth > 0 ? outSamples * outWidth : 1, ZONE_SOUND);
    S_ConvertSamples(sfx, info.rate, info.width, image + info.dataOffset);
    FS_FreeFile(file);
    return 1;
}

void S_ConvertSamples(sfx_t *sfx, int inRate, int inWidth, const unsigned char *samples) {
    double step = static_cast<double>(inRate) / dma.speed;
    int inSamples = sfx->length;
    sfx->length = static_cast<int>(inSamples / step);
    sfx->width = s_loadas8bit && s_loadas8bit->integer ? 1 : inWidth;
    if (step == 1.0 && inWidth == 1 && sfx->width == 1) {
        auto *out = static_cast<signed char *>(sfx->data);
        for (int i = 0; i < sfx->length; i++)
            out[i] = static_cast<signed char>(samples[i] - 128);
        return;
    }
    int advance = static_cast<int>(step * 256);
    int position = 0;
    for (int i = 0; i < sfx->length; i++) {
        int src = position >> 8;
        if (src >= inSamples)
            src = inSamples - 1;
        position += advance;
        int value;
        if (inWidth == 2)
            value = ReadShort(samples + src * 2);
        else
            value = (samples[src] - 128) * 256;
        if (sfx->width == 2)
            static_cast<int16_t *>(sfx->data)[i] = static_cast<int16_t>(value);
        else
            static_cast<signed char *>(sfx->data)[i] = static_cast<signed char>(value >> 8);
    }
}
