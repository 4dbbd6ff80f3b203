// Images: the named texture table with its hash, the picture readers, the upload path, the colour
// tables, the built-in images, the texture filter, purging and the image list.
#include "renderer/tr_image.h"

#include "renderer/gl/glw_gamma.h"
#include "renderer/tr_shade.h"

#include "core/files/pack.h"
#include "core/text/report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// Turns picture files and generated pixels into GL textures, and keeps their records in a table
// searched by name through a hash. A lookup that misses reads RGBA pixels, resamples and shrinks
// them to a size GL takes, uploads them and links the record; a hit returns the existing record.
// The registration number on a record decides whether a purge frees it, and -1 exempts it. Freed
// records stay in the table with an empty name until a new image takes them. The colour tables
// must be built before images are created, because the upload and the built-in pictures read them.
ImageState trImages;

namespace {

// Only the last characters are compared, so "wall.TGA" matches ".tga" when case is ignored. The
// length test keeps the pointer from starting before the name.
bool EndsWith(const char *name, const char *tail, bool ignoreCase) {
    size_t n = std::strlen(name), t = std::strlen(tail);
    if (n < t)
        return false;
    return ignoreCase ? strcasecmp(name + n - t, tail) == 0 : std::strcmp(name + n - t, tail) == 0;
}

// Gives the smallest power of two not below v: 100 becomes 128, 128 stays 128, and 0 or less gives
// 1.
int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Walks the bucket through the address of each link, so the head and a middle entry are removed
// the same way. The record's name must still be set, as it selects the bucket.
void Unlink(TextureImage *image) {
    TextureImage **link = &trImages.hash[GenerateNameHash(image->name) & (IMAGE_HASH_SIZE - 1)];
    while (*link) {
        if (*link == image) {
            *link = image->hashNext;
            break;
        }
        link = &(*link)->hashNext;
    }
    image->hashNext = nullptr;
}

// Deletes the GL texture, takes the record out of its bucket and clears it; the count stays.
void FreeImage(TextureImage *image) {
    // The detach comes first, while the record still has its contents.
    R_DetachProceduralImage(image);
    GLuint texnum = image->texnum;
    kglDeleteTextures(1, &texnum);
    // A new image in this record gets the same texture number, so a cached binding left behind
    // would look like a binding of the new texture.
    for (int &bound : glState.boundTexture) {
        if (bound == static_cast<int>(texnum))
            bound = -1;
    }
    // Unlinking has to come before the record is cleared, since the clearing erases both the name
    // that is hashed and the link to the next entry.
    Unlink(image);
    *image = {};
}

// The source is RGBA bytes whatever internal format is asked for; GL does the conversion.
void Upload(int level, int format, int width, int height, const uint8_t *pixels) {
    kglTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

// A depth of 16 or 32 in r_texturebits wins; with any other value r_colorbits decides, and if that
// is neither as well, the plain component counts 3 and 4 leave the precision to the driver. With
// r_texturebits 0 and r_colorbits 16, an opaque uncompressed image gets RGB5, or 3 when force32bit
// is set.
int ChooseFormat(const TextureImage &image, int hasAlpha) {
    int bits = r_texturebits->integer;
    if (bits != 16 && bits != 32)
        bits = r_colorbits->integer;
    if (hasAlpha) {
        if (bits == 16)
            return image.force32bit ? IMG_GL_RGBA8 : IMG_GL_RGBA4;
        if (bits == 32)
            return IMG_GL_RGBA8;
        return 4;
    }
    // Alpha was dealt with above, so only opaque images reach the compressed format, and images
    // flagged isLightmapD are kept out of it.
    if (glConfig.textureCompression && !image.isLightmapD)
        return IMG_GL_RGB4_S3TC;
    if (bits == 16)
        return image.force32bit ? 3 : IMG_GL_RGB5;
    if (bits == 32)
        return IMG_GL_RGB8;
    return 3;
}

}  // namespace

// The comparison is exact and depends on case, so two spellings of one file name are two images.
// The mask picks the bucket and must be the same here, in Unlink and in R_CreateImage.
TextureImage *R_FindImageByName(const char *name) {
    for (TextureImage *image = trImages.hash[GenerateNameHash(name) & (IMAGE_HASH_SIZE - 1)]; image;
         image = image->hashNext) {
        if (std::strcmp(image->name, name) == 0)
            return image;
    }
    return nullptr;
}

// [SECTION] resampling and mip levels
void R_ResamplePixels(const uint8_t *in, int inWidth, int inHeight, uint8_t *out, int outWidth, int outHeight) {
    // The column tables are sized by the output, so any target width fits.
    std::vector<int> column1(outWidth), column2(outWidth);
    // The step is the source distance per output pixel in 16.16 fixed point: from 100 to 128
    // columns it is 51200, or about 0.78 of a pixel. The product is formed in 64 bits so that a
    // wide picture does not overflow it.
    unsigned step = static_cast<unsigned>((static_cast<uint64_t>(inWidth) * 65536) / outWidth);
    for (int i = 0; i < outWidth; i++) {
        // Each output pixel samples the source at one quarter and three quarters of its width,
        // stored as byte offsets. With a step of 51200, output column 1 gives 64000 >> 16 = 0 and
        // 89600 >> 16 = 1, so it blends source columns 0 and 1.
        column1[i] = 4 * static_cast<int>((step / 4 + static_cast<uint64_t>(i) * step) >> 16);
        column2[i] = 4 * static_cast<int>((3 * (step / 4) + static_cast<uint64_t>(i) * step) >> 16);
    }
    for (int j = 0; j < outHeight; j++) {
        // The rows are taken at the same quarter points. Since j + 0.75 is less than outHeight,
        // the result stays below inHeight.
        const uint8_t *row1 = in + 4 * inWidth * static_cast<int>(inHeight * (j + 0.25) / outHeight);
        const uint8_t *row2 = in + 4 * inWidth * static_cast<int>(inHeight * (j + 0.75) / outHeight);
        uint8_t *dest = out + 4 * outWidth * j;
        for (int i = 0; i < outWidth; i++) {
            for (int c = 0; c < 4; c++) {
                dest[4 * i + c] = static_cast<uint8_t>(
                    (row1[column1[i] + c] + row1[column2[i] + c] + row2[column1[i] + c] + row2[column2[i] + c]) >> 2);
            }
        }
    }
}

// Halves a picture in place and leaves the result packed at the start of the buffer. The caller
// passes the old size and must halve its own width and height afterwards, keeping them at 1 or
// more. The simple mode averages blocks of 2x2 pixels; the other weights a 4x4 neighbourhood.
void R_ShrinkMipLevel(uint8_t *pixels, int width, int height) {
    if (r_simpleMipMaps->integer) {
        if (width == 1 && height == 1)
            return;
        if (width == 1 || height == 1) {
            // One side is 1 here and its half is 0, so the sum is the length of the new strip: 8x1
            // gives 4 + 0 = 4 pixels, each the mean of a neighbouring pair.
            int count = width / 2 + height / 2;
            for (int i = 0; i < count; i++) {
                for (int c = 0; c < 4; c++)
                    pixels[4 * i + c] = static_cast<uint8_t>((pixels[8 * i + c] + pixels[8 * i + 4 + c]) >> 1);
            }
            return;
        }
        int outWidth = width / 2;
        // Working in place is possible because the pixel written lies at or before the block being
        // read, and blocks already passed are not read again.
        for (int y = 0; y < height / 2; y++) {
            for (int x = 0; x < outWidth; x++) {
                const uint8_t *a = pixels + 4 * ((2 * y) * width + 2 * x);
                const uint8_t *b = a + 4 * width;
                for (int c = 0; c < 4; c++)
                    pixels[4 * (y * outWidth + x) + c] = static_cast<uint8_t>((a[c] + a[4 + c] + b[c] + b[4 + c]) >> 2);
            }
        }
        return;
    }
    if (width == 1 || height == 1)
        return;
    // The weights add up to 36, the divisor used below, so an area of one colour keeps its value.
    static const int weights[4][4] = {{1, 2, 2, 1}, {2, 4, 4, 2}, {2, 4, 4, 2}, {1, 2, 2, 1}};
    // The 4x4 window reaches back to pixels that the in-place output may already have replaced, so
    // the filter reads from a copy.
    std::vector<uint8_t> source(pixels, pixels + static_cast<size_t>(width) * height * 4);
    int outWidth = width / 2;
    for (int y = 0; y < height / 2; y++) {
        for (int x = 0; x < outWidth; x++) {
            int sum[4] = {};
            for (int r = 0; r < 4; r++) {
                // Masking wraps the window round the picture's edges: for y = 0 and r = 0 the row
                // is -1, which becomes height - 1. This works only for power-of-two sizes, which
                // R_CreateImage ensures before it shrinks anything.
                int row = (2 * y - 1 + r) & (height - 1);
                for (int k = 0; k < 4; k++) {
                    int column = (2 * x - 1 + k) & (width - 1);
                    const uint8_t *p = &source[4 * (static_cast<size_t>(row) * width + column)];
                    for (int c = 0; c < 4; c++)
                        sum[c] += weights[r][k] * p[c];
                }
            }
            for (int c = 0; c < 4; c++)
                pixels[4 * (y * outWidth + x) + c] = static_cast<uint8_t>(sum[c] / 36);
        }
    }
}

// Colours the smaller levels so that the one in use can be seen on screen: level 1 is red, 2
// green, 3 blue, 4 red again. The base level and levels above 15 are left alone.
void R_TintMipLevel(uint8_t *pixels, int width, int height, int level) {
    static const uint8_t tints[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    if (level < 1 || level > 15)
        return;
    const uint8_t *tint = tints[(level - 1) % 3];
    for (int i = 0; i < width * height; i++) {
        // The weights 128 and 127 are divided by 512, so the result is also about half as bright.
        // On the red level a channel value of 200 becomes (32640 + 25400) >> 9 = 113 in red and
        // 25400 >> 9 = 49 in green and blue. Alpha is kept.
        for (int c = 0; c < 3; c++)
            pixels[4 * i + c] = static_cast<uint8_t>((tint[c] * 128 + pixels[4 * i + c] * 127) >> 9);
    }
}

// [SECTION] colour tables
void R_ApplyIntensityGamma(uint8_t *pixels, int width, int height, int onlyGamma) {
    // R_BuildColorTables clears this flag when neither the intensity nor a software gamma would
    // change a pixel, which saves the pass.
    if (!trImages.colorScaleNeeded)
        return;
    int count = width * height;
    // Images without mip levels come here with onlyGamma set and take no intensity. With hardware
    // gamma there is nothing left to do, because the display ramp already applies the curve and
    // doing it here too would apply it twice.
    if (onlyGamma) {
        if (glConfig.hardwareGamma)
            return;
        for (int i = 0; i < count; i++) {
            for (int c = 0; c < 3; c++)
                pixels[4 * i + c] = trImages.gammaTable[pixels[4 * i + c]];
        }
        return;
    }
    for (int i = 0; i < count; i++) {
        for (int c = 0; c < 3; c++) {
            // Intensity comes first and gamma works on its result; the tables are not
            // interchangeable, as the intensity table cuts off at 255.
            uint8_t v = trImages.intensityTable[pixels[4 * i + c]];
            pixels[4 * i + c] = glConfig.hardwareGamma ? v : trImages.gammaTable[v];
        }
    }
}

// Settles the overbright shift, puts intensity and gamma within their limits, fills both tables
// and loads the display ramp. The order matters, since the gamma table includes the shift.
// Existing textures are not uploaded again, so values baked into their pixels stay as they were.
void R_BuildColorTables() {
    int shift = r_overBrightBits->integer;
    // Overbright relies on the display ramp to brighten the picture again, so it is dropped
    // without hardware gamma. It is dropped in a window too, where the ramp would affect the rest
    // of the desktop.
    if (!glConfig.hardwareGamma || !glConfig.fullscreen)
        shift = 0;
    // Up to 16 colour bits allow a shift of at most 1 and deeper modes at most 2.
    if (glConfig.colorBits <= 16) {
        if (shift > 1)
            shift = 1;
    } else if (shift > 2) {
        shift = 2;
    }
    if (shift < 0)
        shift = 0;
    tr.overbrightShift = shift;
    // A shift of 1 gives a scale of 0.5 and a byte of 127; a shift of 2 gives 0.25 and 63. Light
    // is darkened by this factor to make room for the ramp's brightening.
    trImages.lightScale = 1.0f / static_cast<float>(1 << shift);
    trImages.lightScaleByte = static_cast<int>(trImages.lightScale * 255);
    tr.identityLight = trImages.lightScale;

    if (r_intensity->value <= 1)
        ri.Cvar_SetForced("r_intensity", "1");
    // The limits are applied before gamma is read below, where its inverse becomes an exponent and
    // 0 would mean a division by zero.
    if (r_gamma->value < 0.5f)
        ri.Cvar_SetForced("r_gamma", "0.5");
    else if (r_gamma->value > 3.0f)
        ri.Cvar_SetForced("r_gamma", "3.0");
    float gamma = r_gamma->value;
    float intensity = r_intensity->value;

    if (!glConfig.hardwareGamma && gamma != 1)
        trImages.colorScaleNeeded = 1;
    else
        trImages.colorScaleNeeded = intensity != 1;

    // For gamma 2 and entry 64 the curve gives 255 * sqrt(64 / 255) + 0.5, cut to 128. With a
    // shift of 1 that doubles to 256 and is held at 255. The intensity table is linear: at 1.5,
    // entry 100 becomes 150 and 200 is held at 255.
    for (int i = 0; i < 256; i++) {
        int v = i;
        if (gamma != 1)
            v = static_cast<int>(255 * std::pow(i / 255.0, 1.0 / gamma) + 0.5);
        v <<= shift;
        trImages.gammaTable[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        int level = static_cast<int>(i * intensity);
        trImages.intensityTable[i] = static_cast<uint8_t>(level > 255 ? 255 : level);
    }
    GLW_LoadGammaRamp(trImages.gammaTable, trImages.gammaTable, trImages.gammaTable);
}

void R_BuildColorMappings() { R_BuildColorTables(); }

// Maps the buffer in place, byte by byte, so the length counts bytes and not pixels, and any alpha
// in the buffer is changed like the colours. The length comes back unchanged.
int R_ApplyGammaTable(uint8_t *buffer, int length) {
    for (int i = 0; i < length; i++)
        buffer[i] = trImages.gammaTable[buffer[i]];
    return length;
}

// The square root makes fog rise quickly at first: entry 64 is already about 0.5.
// MakeBuiltinImages reads this table for the fog picture, so it must be filled before
// R_StartImages runs.
void R_BuildFogFalloff() {
    for (int i = 0; i < 256; i++)
        tr.fogFalloff[i] = std::sqrt(i / 255.0f);
}

// [SECTION] creating images
TextureImage *R_CreateImage(const char *name, uint8_t *pixels, int width, int height, int mipmap,
                            int allowPicmip, int force32bit, int hasAlpha, int wrapMode) {
    // The terminator needs a byte as well, so a name of exactly IMAGE_NAME_SIZE characters is
    // refused. A name cut short would no longer match later lookups or its own hash bucket.
    if (std::strlen(name) >= IMAGE_NAME_SIZE)
        ri.Error(SEVERITY_DROP, "R_CreateImage: \"%s\" is too long\n", name);
    int index = -1;
    for (int i = 0; i < tr.numImages; i++) {
        if (!trImages.table[i].name[0]) {
            index = i;
            break;
        }
    }
    // A freed record is taken first, so the limit stops only a table with no free record.
    if (index < 0) {
        if (tr.numImages >= IMAGE_TABLE_SIZE)
            ri.Error(SEVERITY_DROP, "R_CreateImage: MAX_DRAWIMAGES hit\n");
        index = tr.numImages++;
    }
    TextureImage *image = &trImages.table[index];
    tr.images[index] = image;
    *image = {};
    std::snprintf(image->name, sizeof(image->name), "%s", name);
    image->width = width;
    image->height = height;
    // The texture number follows from the record's place in the table, so index 3 is texture 1027.
    // FreeImage deletes the GL texture before the record can be taken again, so the number is free
    // for reuse.
    image->texnum = static_cast<uint32_t>(index + 1024);
    image->mipmap = mipmap;
    image->allowPicmip = allowPicmip;
    image->force32bit = force32bit;
    image->wrapMode = wrapMode;
    image->hasAlpha = hasAlpha;
    // ChooseFormat reads this flag, so it has to be set before the format is chosen.
    image->isLightmapD = std::strncmp(name, "*lightmapD", 10) == 0;
    bool multitexture = kglActiveTextureARB != nullptr;
    // Names beginning with "*lightmap" are bound on the second texture unit when multitexture is
    // present. The function returns to unit 0 before it ends.
    image->textureUnit = multitexture && std::strncmp(name, "*lightmap", 9) == 0 ? 1 : 0;
    if (multitexture)
        GL_SelectTexture(image->textureUnit);
    GL_Bind(image);

    // A width of 100 is rounded up to 128, or to 64 when r_roundImagesDown is set. An exact power
    // of two is not greater than the original, so the rounding down leaves it alone.
    int scaledWidth = NextPowerOfTwo(width), scaledHeight = NextPowerOfTwo(height);
    if (r_roundImagesDown->integer && scaledWidth > width)
        scaledWidth >>= 1;
    if (r_roundImagesDown->integer && scaledHeight > height)
        scaledHeight >>= 1;
    if (scaledWidth < 1)
        scaledWidth = 1;
    if (scaledHeight < 1)
        scaledHeight = 1;

    // This buffer must live until the last upload, because data may point into it.
    std::vector<uint8_t> resampled;
    // Without resampling, data is the caller's own buffer. The shrinking, colour and tint steps
    // below work in place, so the caller must not count on its pixels being unchanged afterwards.
    uint8_t *data = pixels;
    if (scaledWidth != width || scaledHeight != height) {
        resampled.resize(static_cast<size_t>(scaledWidth) * scaledHeight * 4);
        R_ResamplePixels(pixels, width, height, resampled.data(), scaledWidth, scaledHeight);
        data = resampled.data();
        // From here width and height give the size of the pixels in data, while scaledWidth and
        // scaledHeight give the size wanted for level 0.
        width = scaledWidth;
        height = scaledHeight;
    }
    // Each step of r_picmip halves both sides, so a value of 2 turns 256x64 into 64x16. A side
    // shifted down to 0 is raised to 1.
    if (allowPicmip) {
        scaledWidth >>= r_picmip->integer;
        scaledHeight >>= r_picmip->integer;
        if (scaledWidth < 1)
            scaledWidth = 1;
        if (scaledHeight < 1)
            scaledHeight = 1;
    }
    // A limit that is unset is taken as 256. Both sides are halved together to keep the
    // proportions: 4096x512 under a limit of 2048 becomes 2048x256.
    int maxSize = glConfig.maxTextureSize > 0 ? glConfig.maxTextureSize : 256;
    while (scaledWidth > maxSize || scaledHeight > maxSize) {
        scaledWidth = scaledWidth > 1 ? scaledWidth >> 1 : 1;
        scaledHeight = scaledHeight > 1 ? scaledHeight >> 1 : 1;
    }
    int format = ChooseFormat(*image, hasAlpha);

    // A picture already at its final size and without mip levels goes up as it is; the colour
    // tables are not applied on this path.
    if (width == scaledWidth && height == scaledHeight && !mipmap) {
        Upload(0, format, width, height, data);
        image->uploadWidth = width;
        image->uploadHeight = height;
        image->internalFormat = format;
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        // The shrink needs the old size, so the sizes are halved only after each call. A side that
        // has reached 1 stays there while the other goes on.
        while (width > scaledWidth || height > scaledHeight) {
            R_ShrinkMipLevel(data, width, height);
            width = width > 1 ? width >> 1 : 1;
            height = height > 1 ? height >> 1 : 1;
        }
        // The colour pass runs after the shrinking, when fewer pixels are left, and before the mip
        // levels, so every smaller level is made from corrected pixels and needs no pass of its
        // own.
        R_ApplyIntensityGamma(data, width, height, !mipmap);
        Upload(0, format, width, height, data);
        image->uploadWidth = width;
        image->uploadHeight = height;
        image->internalFormat = format;
        if (mipmap) {
            int level = 0;
            // GL needs the chain down to 1x1 before a mipmap filter works. A 64x16 picture gets
            // the levels 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1.
            while (width > 1 || height > 1) {
                R_ShrinkMipLevel(data, width, height);
                width = width > 1 ? width >> 1 : 1;
                height = height > 1 ? height >> 1 : 1;
                level++;
                // The tint is written into data, from which the next level is made, so smaller
                // levels also carry traces of the earlier colours.
                if (r_colorMipLevels->integer)
                    R_TintMipLevel(data, width, height, level);
                Upload(level, format, width, height, data);
            }
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<float>(trImages.textureFilterMin));
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<float>(trImages.textureFilterMag));
        } else {
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    GL_CheckErrors();
    // The wrap modes belong to the bound texture, so they have to be set before the binding is
    // dropped below.
    kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<float>(wrapMode));
    kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<float>(wrapMode));
    kglBindTexture(GL_TEXTURE_2D, 0);
    // The cached binding becomes -1, a value that no image's texture number has.
    glState.boundTexture[glState.currentUnit] = -1;
    if (image->textureUnit == 1)
        GL_SelectTexture(0);

    image->registration = tr.registrationSequence;
    // The new record goes to the head of its bucket. Names are not checked for duplicates here: a
    // second image with the same name would hide the first from lookups, so callers look the name
    // up or free the old record first.
    TextureImage **bucket = &trImages.hash[GenerateNameHash(name) & (IMAGE_HASH_SIZE - 1)];
    image->hashNext = *bucket;
    *bucket = image;
    return image;
}

// [SECTION] picture files
namespace {

// A damaged picture is refused with a warning and no pixels: its user falls back as for a missing
// file (a shader takes the default image), so one bad file never stops a level or start-up.
void RefusePicture(const char *format, ...) OXIL_PRINTF(1, 2);
void RefusePicture(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // A longer message is cut to the buffer. It is then printed through "%s", so that a percent
    // sign in a file name is not read as a format.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ri.Printf(RPRINT_ALWAYS, "WARNING: %s", text);
}

// Run-length Targa packets into bottom-up rows of RGBA, the pixel size fixed per instance so the
// inner loops are plain shuffles and fills. Packets may run across row ends: the column wraps to
// 0 on the row above. False when the data end before the last row.
template <size_t BPP>
bool DecodeRunLength(const uint8_t *data, size_t position, size_t end, int columns, int rows, uint8_t *out) {
    // The first row in the data is the bottom one, so decoding starts at the last output row and
    // ends when the row falls below 0.
    int row = rows - 1, column = 0;
    while (row >= 0) {
        if (position >= end)
            return false;
        int header = data[position++];
        // The low seven bits hold the run length less one and the top bit marks a repeated pixel:
        // 0x83 is one pixel repeated four times, 0x03 is four separate pixels.
        int run = (header & 0x7f) + 1;
        bool repeated = (header & 0x80) != 0;
        if (run <= columns - column) {
            // The common packet, inside one row.
            uint8_t *dest = out + 4 * (static_cast<size_t>(row) * columns + column);
            const uint8_t *src = data + position;
            if (repeated) {
                // The position does not pass end, so the subtraction cannot wrap round. Comparing
                // what is left also avoids adding a length to the position before it is known to
                // fit.
                if (end - position < BPP)
                    return false;
                // Targa stores blue, green, red and then alpha, so the first and third bytes
                // change places. Three-byte pixels have no alpha and become opaque.
                uint8_t rgba[4] = {src[2], src[1], src[0], BPP == 4 ? src[3] : uint8_t(255)};
                uint32_t colour;
                std::memcpy(&colour, rgba, 4);
                for (int i = 0; i < run; i++)
                    std::memcpy(dest + 4 * i, &colour, 4);
                position += BPP;
            } else {
                if (end - position < BPP * static_cast<size_t>(run))
                    return false;
                for (int i = 0; i < run; i++, src += BPP, dest += 4) {
                    dest[0] = src[2];
                    dest[1] = src[1];
                    dest[2] = src[0];
                    dest[3] = BPP == 4 ? src[3] : uint8_t(255);
                }
                position += BPP * static_cast<size_t>(run);
            }
            column += run;
            if (column == columns) {
                column = 0;
                row--;
            }
            continue;
        }
        // Counts the pixels still to fill from here to the top right corner. With 4 columns, at
        // row 1 and column 3, it is 4 + 1 = 5.
        size_t remaining = static_cast<size_t>(row) * columns + static_cast<size_t>(columns - column);
        // A raw packet that runs past the picture needs data only for the pixels that are used; a
        // repeated one needs a single pixel.
        size_t needed = repeated ? 1 : std::min(static_cast<size_t>(run), remaining);
        if (end - position < needed * BPP)
            return false;
        uint32_t colour = 0;
        if (repeated) {
            const uint8_t *p = data + position;
            uint8_t rgba[4] = {p[2], p[1], p[0], BPP == 4 ? p[3] : uint8_t(255)};
            std::memcpy(&colour, rgba, 4);
            position += BPP;
        }
        // The packet is written in spans that end at row ends, and what is left once the picture
        // is full is dropped. With 4 columns, a run of 6 from row 1, column 3 writes 1 and then 4
        // pixels, and the last is ignored.
        while (run > 0 && row >= 0) {
            int span = std::min(run, columns - column);
            uint8_t *dest = out + 4 * (static_cast<size_t>(row) * columns + column);
            if (repeated) {
                for (int i = 0; i < span; i++)
                    std::memcpy(dest + 4 * i, &colour, 4);
            } else {
                const uint8_t *src = data + position;
                for (int i = 0; i < span; i++, src += BPP, dest += 4) {
                    dest[0] = src[2];
                    dest[1] = src[1];
                    dest[2] = src[0];
                    dest[3] = BPP == 4 ? src[3] : uint8_t(255);
                }
                position += BPP * static_cast<size_t>(span);
            }
            run -= span;
            column += span;
            if (column == columns) {
                column = 0;
                row--;
            }
        }
    }
    return true;
}

}  // namespace

// Checks the header before anything is allocated, then unpacks the pixels into RGBA. The outputs
// are cleared first and set only at the end, so a refused picture leaves a null pointer. The
// caller owns the returned pixels and releases them with ri.Free.
void R_DecodeTGA(const uint8_t *data, int length, const char *name, uint8_t **pixels, int *width,
                 int *height, int *hasAlpha) {
    *pixels = nullptr;
    *width = *height = 0;
    *hasAlpha = 0;
    if (length < 18)
        return RefusePicture("LoadTGA: file '%s' is truncated\n", name);
    int idLength = data[0], colorMapType = data[1], imageType = data[2];
    // The sizes are 16-bit numbers with the low byte first: the bytes 0x40 and 0x01 make 64 + 256
    // = 320.
    int columns = data[12] | (data[13] << 8), rows = data[14] | (data[15] << 8);
    int pixelSize = data[16];
    if (imageType != 2 && imageType != 3 && imageType != 10)
        return RefusePicture("LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n");
    if (colorMapType != 0)
        return RefusePicture("LoadTGA: colormaps not supported\n");
    if (pixelSize != 32 && pixelSize != 24 && imageType != 3)
        return RefusePicture("LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n");
    // One byte per pixel is accepted only for type 3. A type 3 file with 24 or 32 bits passes as
    // well and is read as colour.
    bool gray = pixelSize == 8 && imageType == 3;
    if (pixelSize != 32 && pixelSize != 24 && !gray)
        return RefusePicture("LoadTGA: illegal pixel_size '%d' in file '%s'\n", pixelSize, name);
    // The product is formed in size_t and limited before the allocation, which takes its size as
    // an int.
    size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    if (columns < 1 || rows < 1 || count > IMAGE_MAX_PIXELS)
        return RefusePicture("LoadTGA: bad size %ix%i in file '%s'\n", columns, rows, name);
    size_t bytesPerPixel = static_cast<size_t>(pixelSize / 8);
    // An identification field of variable length lies between the 18-byte header and the pixels.
    size_t position = 18 + static_cast<size_t>(idLength);
    size_t end = static_cast<size_t>(length);
    // The size of uncompressed data is known in advance, so one test covers the loops below. The
    // position is compared first because the unsigned subtraction would wrap if the field ran past
    // the end. Run-length data are checked packet by packet instead.
    if (imageType != 10 && (position > end || end - position < count * bytesPerPixel))
        return RefusePicture("LoadTGA: file '%s' is truncated\n", name);

    auto *out = static_cast<uint8_t *>(ri.Alloc(static_cast<int>(count * 4)));
    if (imageType != 10) {
        // Row by row with the pixel size fixed per loop, so each loop is a plain byte shuffle.
        const uint8_t *src = data + position;
        for (int row = rows - 1; row >= 0; row--) {
            uint8_t *dest = out + 4 * static_cast<size_t>(row) * columns;
            if (bytesPerPixel == 4) {
                for (int x = 0; x < columns; x++, src += 4, dest += 4) {
                    dest[0] = src[2];
                    dest[1] = src[1];
                    dest[2] = src[0];
                    dest[3] = src[3];
                }
            } else if (bytesPerPixel == 3) {
                for (int x = 0; x < columns; x++, src += 3, dest += 4) {
                    dest[0] = src[2];
                    dest[1] = src[1];
                    dest[2] = src[0];
                    dest[3] = 255;
                }
            } else {
                for (int x = 0; x < columns; x++, src++, dest += 4) {
                    dest[0] = dest[1] = dest[2] = src[0];
                    dest[3] = 255;
                }
            }
        }
    } else {
        // Run-length pictures are type 10, which the checks above limit to 24 or 32 bits, so these
        // two instances are enough.
        bool whole = bytesPerPixel == 4 ? DecodeRunLength<4>(data, position, end, columns, rows, out)
                                        : DecodeRunLength<3>(data, position, end, columns, rows, out);
        if (!whole) {
            // The rows decoded so far are thrown away, so a caller does not receive a partly
            // filled picture.
            ri.Free(out);
            return RefusePicture("LoadTGA: file '%s' is truncated\n", name);
        }
    }
    *pixels = out;
    *width = columns;
    *height = rows;
    *hasAlpha = pixelSize == 32;
}

void LoadTGA(const char *name, uint8_t **pixels, int *width, int *height, int *hasAlpha) {
    *pixels = nullptr;
    *width = *height = 0;
    *hasAlpha = 0;
    void *buffer = nullptr;
    int length = ri.FS_ReadFileQuiet(name, &buffer);
    if (length < 0 || !buffer)
        return;
    // With the bytes copied, the file system's buffer can be given back before decoding, and the
    // refusals in the decoder have no file to release.
    std::vector<uint8_t> file(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + length);
    ri.FS_FreeFile(buffer);
    R_DecodeTGA(file.data(), length, name, pixels, width, height, hasAlpha);
}

namespace {

// The raw twin of a Targa name: its pixels, or nothing when it is missing, empty or short.
void ReadRawTwin(const char *name, uint8_t **pixels, int *width, int *height, int *hasAlpha) {
    char rawName[IMAGE_NAME_SIZE];
    size_t n = std::strlen(name);
    std::memcpy(rawName, name, n + 1);
    // Only the last three letters change, so "wall.tga" becomes "wall.ftx". The caller has checked
    // that the name ends in a Targa extension and fits the buffer.
    rawName[n - 3] = 'f';
    rawName[n - 2] = 't';
    rawName[n - 1] = 'x';
    FileHandle f = 0;
    int length = ri.FS_FOpenFileRead(rawName, &f, true, true);
    if (!f)
        return;
    if (length > 12) {
        uint8_t header[12];
        if (ri.FS_Read(header, 12, f) == 12) {
            // The header is three 32-bit numbers, copied out in the machine's own byte order:
            // width, height and an alpha flag. The pixels follow as plain RGBA.
            int32_t w, h, alpha;
            std::memcpy(&w, header, 4);
            std::memcpy(&h, header + 4, 4);
            std::memcpy(&alpha, header + 8, 4);
            // The sides are tested for at least 1 before the casts, where a negative number would
            // become huge. The file must also hold all the pixels the header promises, so nothing
            // is allocated for a short one.
            if (w >= 1 && h >= 1 && static_cast<size_t>(w) * static_cast<size_t>(h) <= IMAGE_MAX_PIXELS &&
                static_cast<size_t>(length) - 12 >= static_cast<size_t>(w) * h * 4) {
                int bytes = w * h * 4;
                auto *out = static_cast<uint8_t *>(ri.Alloc(bytes));
                if (ri.FS_Read(out, bytes, f) == bytes) {
                    *pixels = out;
                    *width = w;
                    *height = h;
                    *hasAlpha = alpha != 0;
                } else {
                    ri.Free(out);
                }
            }
        }
    }
    // Whatever went wrong with the header or the pixels, an opened file reaches this close.
    ri.FS_CloseHandle(f);
}

}  // namespace

// Chooses the reader by the extension, ignoring case. For a Targa name the raw twin is tried
// first, and the Targa itself is read only if that gave no pixels. Any other extension leaves the
// pixels null, which callers treat as a missing picture. Pixels that are returned belong to the
// caller.
void R_ReadImagePixels(const char *name, uint8_t **pixels, int *width, int *height, int *hasAlpha) {
    *pixels = nullptr;
    *width = *height = 0;
    *hasAlpha = 0;
    size_t n = std::strlen(name);
    // Four characters or fewer cannot hold both an extension and a name before it.
    if (n <= 4)
        return;
    if (n >= IMAGE_NAME_SIZE)
        ri.Error(SEVERITY_DROP, "R_CreateImage: \"%s\" is too long\n", name);
    if (EndsWith(name, ".tga", true)) {
        ReadRawTwin(name, pixels, width, height, hasAlpha);
        if (!*pixels)
            LoadTGA(name, pixels, width, height, hasAlpha);
    } else if (EndsWith(name, ".gst", true)) {
        R_LoadProceduralTexture(name, pixels, width, height);
    }
}

TextureImage *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int force32bit, int wrapMode) {
    if (!name)
        return nullptr;
    // A shader stage passes its name in the script parser's token buffer, which reading a
    // procedural texture's own text overwrites: the name is copied before any file is read.
    char copy[IMAGE_NAME_SIZE];
    // A name too long for the copy is passed on as it is; if it is not found, R_ReadImagePixels
    // raises the error for it.
    if (std::strlen(name) < sizeof copy) {
        std::memcpy(copy, name, std::strlen(name) + 1);
        name = copy;
    }
    if (TextureImage *image = R_FindImageByName(name)) {
        // The settings of the first request stay in force and a differing later one only brings a
        // warning. "*white" is exempt from the warnings.
        if (std::strcmp(name, "*white") != 0) {
            if (image->mipmap != mipmap)
                ri.Printf(RPRINT_DEVELOPER, "WARNING: reused image %s with mixed mipmap parm\n", name);
            if (image->allowPicmip != allowPicmip)
                ri.Printf(RPRINT_DEVELOPER, "WARNING: reused image %s with mixed allowPicmip parm\n", name);
            if (image->wrapMode != wrapMode)
                ri.Printf(RPRINT_ALWAYS, "WARNING: reused image %s with mixed glWrapClampMode parm\n", name);
        }
        // Marking the image with the current sequence keeps it through the next purge. The value
        // -1 is left alone, as overwriting it would make a permanent image purgeable.
        if (tr.registering && image->registration != -1)
            image->registration = tr.registrationSequence;
        return image;
    }
    uint8_t *pixels = nullptr;
    int width = 0, height = 0, hasAlpha = 0;
    R_ReadImagePixels(name, &pixels, &width, &height, &hasAlpha);
    // A failure leaves no record behind, so a later request for the same name tries the files
    // again.
    if (!pixels)
        return nullptr;
    // A procedural texture is rewritten in place every frame: one level at its own size.
    bool procedural = EndsWith(name, ".gst", true);
    // Without mip levels and picmip, the texture is not made smaller by r_picmip and has no lower
    // levels that would need rewriting.
    if (procedural)
        mipmap = allowPicmip = 0;
    TextureImage *image = nullptr;
    // R_CreateImage can be left by an exception, so the pixels are released here before it is
    // passed on.
    try {
        image = R_CreateImage(name, pixels, width, height, mipmap, allowPicmip, force32bit, hasAlpha, wrapMode);
    } catch (...) {
        ri.Free(pixels);
        throw;
    }
    ri.Free(pixels);
    // The simulation is attached last because it needs the finished image.
    if (procedural && image)
        R_AttachProceduralImage(name, image);
    return image;
}

// Replaces an image with a fresh reading of its file. The old record is cleared and the new image
// takes the first free one, which may be another, so the caller must go on with the returned
// pointer and not the one it passed in.
TextureImage *R_RefreshImage(TextureImage *image, int mipmap, int allowPicmip, int force32bit, int wrapMode) {
    // The new picture is read first: when the file is gone the old image stays as it was.
    char name[IMAGE_NAME_SIZE];
    // The name is copied because freeing the image clears the record it is stored in.
    std::snprintf(name, sizeof(name), "%s", image->name);
    uint8_t *pixels = nullptr;
    int width = 0, height = 0, hasAlpha = 0;
    R_ReadImagePixels(name, &pixels, &width, &height, &hasAlpha);
    if (!pixels)
        return R_FindImageByName(name);
    // The old image must go before the new one is made, or two records would carry the same name.
    if (TextureImage *found = R_FindImageByName(name))
        FreeImage(found);
    bool procedural = EndsWith(name, ".gst", true);
    if (procedural)
        mipmap = allowPicmip = 0;
    TextureImage *fresh = nullptr;
    try {
        fresh = R_CreateImage(name, pixels, width, height, mipmap, allowPicmip, force32bit, hasAlpha, wrapMode);
    } catch (...) {
        ri.Free(pixels);
        throw;
    }
    ri.Free(pixels);
    // Freeing the old image detached its simulation; the fresh one takes it (and the new one).
    if (procedural && fresh)
        R_AttachProceduralImage(name, fresh);
    return fresh;
}

// [SECTION] built-in images and start-up
namespace {

// Marks the image with -1, which R_PurgeUnusedImages skips and R_FindImageFile leaves unchanged.
// Here size is the width.
TextureImage *Builtin(const char *name, uint8_t *pixels, int size, int height, int mipmap, int picmip,
                      int hasAlpha, int wrap) {
    TextureImage *image = R_CreateImage(name, pixels, size, height, mipmap, picmip, 0, hasAlpha, wrap);
    image->registration = -1;
    return image;
}

void MakeBuiltinImages() {
    // One buffer, sized for the largest picture, serves them all in turn. R_CreateImage may change
    // it in place, so the pixels are set afresh whenever the next picture differs.
    uint8_t pixels[256 * 32 * 4];
    std::memset(pixels, 32, 16 * 16 * 4);
    for (int i = 0; i < 16; i++) {
        // These are the matching pixels of the top, bottom, left and right edges, which draw a
        // white frame round a dark square. For i = 3 they are 3, 243, 48 and 63.
        int edges[4] = {i, 15 * 16 + i, i * 16, i * 16 + 15};
        for (int e : edges)
            std::memset(pixels + 4 * e, 255, 4);
    }
    tr.defaultImage = Builtin("*default", pixels, 16, 16, 1, 0, 0, IMG_GL_REPEAT);

    std::memset(pixels, 255, 8 * 8 * 4);
    trImages.whiteImage = Builtin("*white", pixels, 8, 8, 0, 0, 0, IMG_GL_REPEAT);
    for (int i = 0; i < 64; i++) {
        // The grey level is the light scale, so R_BuildColorTables must have run before this
        // picture is made.
        pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = static_cast<uint8_t>(trImages.lightScaleByte);
        pixels[4 * i + 3] = 255;
    }
    trImages.identityLightImage = Builtin("*identityLight", pixels, 8, 8, 0, 0, 0, IMG_GL_REPEAT);
    std::memset(pixels, 0, 16 * 16 * 4);
    trImages.scratchImage = Builtin("*scratch", pixels, 16, 16, 0, 1, 0, IMG_GL_CLAMP);

    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            float dx = 15.5f - x, dy = 15.5f - y;
            // Brightness falls with the square of the distance from the centre. Next to the centre
            // 16000 / 0.5 is far above 255 and is held there; in the middle of an edge 16000 /
            // 240.5 gives 66, which counts as 0. The black border matters because the texture is
            // clamped, and a lit edge would smear outwards.
            int v = static_cast<int>(16000 / (dx * dx + dy * dy));
            v = v >= 256 ? 255 : v <= 74 ? 0 : v;
            uint8_t *p = pixels + 4 * (y * 32 + x);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
            p[3] = 255;
        }
    }
    tr.dlightImage = Builtin("*dlight", pixels, 32, 32, 0, 0, 0, IMG_GL_CLAMP);

    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 256; x++) {
            // The terms cancel so that s is exactly x / 256, while t is the middle of the row. Row
            // 0 has t = 1/64, below 1/32, and so is fully clear.
            float s = (x + 0.5f) / 256 - 1.0f / 512, t = (y + 0.5f) / 32;
            float factor = 0;
            if (s >= 0 && t >= 1.0f / 32) {
                if (t < 255.0f / 256)
                    s = s * (t - 1.0f / 256) * 16 / 127;
                // Limiting s to 1 also keeps the table index below at 255 or less.
                s = std::fmin(8 * s, 1.0f);
                factor = tr.fogFalloff[static_cast<int>(255 * s)];
            }
            uint8_t *p = pixels + 4 * (y * 256 + x);
            // The colour is plain white and the fog's strength is held in alpha alone, so the
            // colour of the fog can come from whoever draws it.
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(static_cast<int>(255 * factor));
        }
    }
    trImages.fogImage = Builtin("*fog", pixels, 256, 32, 0, 0, 1, IMG_GL_CLAMP);
    static const float white[4] = {1, 1, 1, 1};
    kglTexParameterfv(GL_TEXTURE_2D, IMG_GL_TEXTURE_BORDER_COLOR, white);
}

}  // namespace

// Empties the table and the hash without deleting any GL textures, so images from an earlier run
// must have gone through R_DestroyAllImages first.
void R_StartImages() {
    std::memset(trImages.hash, 0, sizeof(trImages.hash));
    for (TextureImage &image : trImages.table)
        image = {};
    for (int i = 0; i < IMAGE_TABLE_SIZE; i++)
        tr.images[i] = &trImages.table[i];
    tr.numImages = 0;
    // The default applies only when no filter is set, so one chosen earlier with
    // R_SetTextureFilter survives a restart of the images.
    if (trImages.textureFilterMin == 0) {
        trImages.textureFilterMin = GL_LINEAR_MIPMAP_NEAREST;
        trImages.textureFilterMag = GL_LINEAR;
    }
    // The tables come first: the built-in images take their grey level and, where it applies,
    // their colour correction from them.
    R_BuildColorTables();
    MakeBuiltinImages();
}

// [SECTION] filters, purging, destroying, listing
void R_SetTextureFilter(const char *mode) {
    static const struct {
        const char *name;
        int min, mag;
    } modes[] = {
        {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
        {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
        {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
        {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
        {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
    };
    // The request is replaced by the nearest mode without blending between levels, and the search
    // below then finds that one.
    if (glConfig.hardwareType == CARD_VOODOO_2D3D && strcasecmp(mode, "GL_LINEAR_MIPMAP_LINEAR") == 0) {
        ri.Printf(RPRINT_ALWAYS, "Refusing to set trilinear on a voodoo.\n");
        mode = "GL_LINEAR_MIPMAP_NEAREST";
    }
    int chosen = -1;
    for (int i = 0; i < 6; i++) {
        if (strcasecmp(mode, modes[i].name) == 0)
            chosen = i;
    }
    // An unknown name leaves the current filter and the textures untouched.
    if (chosen < 0) {
        ri.Printf(RPRINT_ALWAYS, "bad filter name\n");
        return;
    }
    trImages.textureFilterMin = modes[chosen].min;
    trImages.textureFilterMag = modes[chosen].mag;
    // Uploaded images take the new filter too, but only those with mip levels, since a texture
    // without them is incomplete under a mipmap filter. Freed records are passed over by their
    // empty name.
    for (int i = 0; i < tr.numImages; i++) {
        TextureImage *image = &trImages.table[i];
        if (image->name[0] && image->mipmap && image->texnum) {
            GL_Bind(image);
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<float>(trImages.textureFilterMin));
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<float>(trImages.textureFilterMag));
        }
    }
}

// Run this after the new level's images have been requested, since those requests renew the
// numbers. At sequence 5 a record marked 4 is freed, while 5 and -1 stay. The count does not
// shrink, so the indexes of the remaining images hold.
void R_PurgeUnusedImages() {
    for (int i = 0; i < tr.numImages; i++) {
        TextureImage *image = &trImages.table[i];
        if (image->name[0] && image->registration != tr.registrationSequence && image->registration != -1)
            FreeImage(image);
    }
}

void R_FreeUnusedImages() { R_PurgeUnusedImages(); }

void R_DestroyAllImages() {
    // Images are freed singly before the table is wiped, because FreeImage needs each record's
    // texture number and name.
    for (int i = 0; i < tr.numImages; i++) {
        if (trImages.table[i].name[0])
            FreeImage(&trImages.table[i]);
    }
    for (TextureImage &image : trImages.table)
        image = {};
    std::memset(trImages.hash, 0, sizeof(trImages.hash));
    for (int i = 0; i < IMAGE_TABLE_SIZE; i++)
        tr.images[i] = &trImages.table[i];
    tr.numImages = 0;
    // These pointers led into the table and would otherwise refer to cleared records.
    tr.defaultImage = tr.dlightImage = nullptr;
    trImages.whiteImage = trImages.identityLightImage = trImages.scratchImage = trImages.fogImage = nullptr;
    // The cache is set to 0 to agree with the calls below, which bind texture 0 on both units, or
    // on the single one without multitexture.
    glState.boundTexture[0] = glState.boundTexture[1] = 0;
    if (kglActiveTextureARB) {
        GL_SelectTexture(1);
        kglBindTexture(GL_TEXTURE_2D, 0);
        GL_SelectTexture(0);
    }
    kglBindTexture(GL_TEXTURE_2D, 0);
}

// Adds up the images whose frameUsed equals the current frame count, taking level 0 at its
// uploaded size. Mip levels are not counted.
int R_CountUsedTexels() {
    int texels = 0;
    for (int i = 0; i < tr.numImages; i++) {
        const TextureImage &image = trImages.table[i];
        if (image.name[0] && image.frameUsed == tr.frameCount)
            texels += image.uploadWidth * image.uploadHeight;
    }
    return texels;
}

int R_TexelsBoundThisFrame() { return R_CountUsedTexels(); }

void R_ImageListCommand() {
    ri.Printf(RPRINT_ALWAYS, "\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n");
    int texels = 0;
    for (int i = 0; i < tr.numImages; i++) {
        const TextureImage &image = trImages.table[i];
        // A freed record adds nothing to the sum, as its sizes are 0, but it still gets a row and
        // is part of the total count of images.
        texels += image.uploadWidth * image.uploadHeight;
        ri.Printf(RPRINT_ALWAYS, "%4i: %4i %4i  %s   %d   ", i, image.uploadWidth, image.uploadHeight,
                  image.mipmap ? "yes" : "no ", image.textureUnit);
        const char *format = "???? ";
        // The values 3 and 4 are the plain component counts ChooseFormat returns when no depth is
        // set.
        switch (image.internalFormat) {
        case 1: format = "I    "; break;
        case 2: format = "IA   "; break;
        case 3: format = "RGB  "; break;
        case 4: format = "RGBA "; break;
        case IMG_GL_RGB5: format = "RGB5 "; break;
        case IMG_GL_RGB8: format = "RGB8"; break;
        case IMG_GL_RGBA4: format = "RGBA4"; break;
        case IMG_GL_RGBA8: format = "RGBA8"; break;
        case IMG_GL_RGB4_S3TC: format = "S3TC "; break;
        default: break;
        }
        ri.Printf(RPRINT_ALWAYS, "%s", format);
        if (image.wrapMode == IMG_GL_CLAMP)
            ri.Printf(RPRINT_ALWAYS, "clmp ");
        else if (image.wrapMode == IMG_GL_REPEAT)
            ri.Printf(RPRINT_ALWAYS, "rept ");
        else
            ri.Printf(RPRINT_ALWAYS, "%4i ", image.wrapMode);
        ri.Printf(RPRINT_ALWAYS, " %s\n", image.name);
    }
    ri.Printf(RPRINT_ALWAYS, " ---------\n");
    ri.Printf(RPRINT_ALWAYS, " %i total texels (not including mipmaps)\n", texels);
    ri.Printf(RPRINT_ALWAYS, " %i total images\n\n", tr.numImages);
}
