// Images: the table of named textures, picture readers (Targa and the raw ftx format), the
// upload path (power-of-two sizes, picture mip, size cap, formats, colour correction, mip
// chain), the colour tables the back end reads, the built-in images and the texture filter.
#pragma once

#include "renderer/tr_local.h"

#include <cstdint>

constexpr int IMAGE_TABLE_SIZE = 1536;   // records in the image table
constexpr int IMAGE_HASH_SIZE = 1024;
constexpr int IMAGE_NAME_SIZE = 64;
constexpr size_t IMAGE_MAX_PIXELS = size_t{16} << 20;   // largest picture accepted from a file

constexpr int IMG_GL_CLAMP = 0x2900;
constexpr int IMG_GL_REPEAT = 0x2901;
constexpr int IMG_GL_RGB4_S3TC = 0x83A1;
constexpr int IMG_GL_RGB5 = 0x8050;
constexpr int IMG_GL_RGB8 = 0x8051;
constexpr int IMG_GL_RGBA4 = 0x8056;
constexpr int IMG_GL_RGBA8 = 0x8058;
constexpr int IMG_GL_TEXTURE_BORDER_COLOR = 0x1004;

// Colour state and the built-in images.
struct ImageState {
    float lightScale;
    int lightScaleByte;
    int colorScaleNeeded;
    uint8_t gammaTable[256];
    uint8_t intensityTable[256];
    int textureFilterMin;
    int textureFilterMag;
    TextureImage *whiteImage;
    TextureImage *identityLightImage;
    TextureImage *scratchImage;
    TextureImage *fogImage;
    TextureImage *hash[IMAGE_HASH_SIZE];
    TextureImage table[IMAGE_TABLE_SIZE];
};
extern ImageState trImages;

TextureImage *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int force32bit, int wrapMode);
TextureImage *R_CreateImage(const char *name, uint8_t *pixels, int width, int height, int mipmap,
                            int allowPicmip, int force32bit, int hasAlpha, int wrapMode);
TextureImage *R_RefreshImage(TextureImage *image, int mipmap, int allowPicmip, int force32bit, int wrapMode);
// Loads a picture into a new RGBA buffer (released with ri.Free); pixels null when nothing read.
void R_ReadImagePixels(const char *name, uint8_t **pixels, int *width, int *height, int *hasAlpha);
void LoadTGA(const char *name, uint8_t **pixels, int *width, int *height, int *hasAlpha);
// Decodes a Targa file held in memory; a damaged file gives a warning naming it and no pixels.
// Pixels released with ri.Free.
void R_DecodeTGA(const uint8_t *data, int length, const char *name, uint8_t **pixels, int *width,
                 int *height, int *hasAlpha);
void R_ResamplePixels(const uint8_t *in, int inWidth, int inHeight, uint8_t *out, int outWidth, int outHeight);
// One mip level in place: the result is the first (w/2) x (h/2) pixels.
void R_ShrinkMipLevel(uint8_t *pixels, int width, int height);
void R_TintMipLevel(uint8_t *pixels, int width, int height, int level);
void R_ApplyIntensityGamma(uint8_t *pixels, int width, int height, int onlyGamma);
void R_BuildColorTables();
int R_ApplyGammaTable(uint8_t *buffer, int length);
void R_PurgeUnusedImages();
int R_CountUsedTexels();
TextureImage *R_FindImageByName(const char *name);
