// Back-end shading: the batch and its stage iterators, the generators of colours and texture
// coordinates, waves and deforms, the sky, the renderer's random generator with its noise table,
// and procedural textures.
//
// Index of this file
// [SECTION] random numbers and noise
// [SECTION] procedural textures
#pragma once

#include "renderer/tr_local.h"

#include <cstdint>

// [SECTION] random numbers and noise
constexpr int NOISE_SIZE = 256;
constexpr int NOISE_MASK = NOISE_SIZE - 1;

// Every random draw of the renderer goes through this generator (state × 214013 + 2531011, 15 bits
// out), so the noise table and procedural textures come out the same on every C library.
void R_SeedRandom(uint32_t seed);
int R_Random();
void R_BuildNoiseTable();
float R_NoiseValue(int index);
int R_NoisePerm(int index);
float RE_SampleNoise(float x, float y, float z, float t);

// [SECTION] procedural textures
constexpr int PROC_MAX_SIDE = 1024;     // texture sides are powers of two up to this
constexpr int PROC_MAX_EMITTERS = 256;
constexpr int PROC_MAX_BOLT_DEPTH = 8;  // 2^depth lines per bolt and frame

// Reads a ".gst" file, keeps its simulation and hands back a black RGBA buffer of its size
// (released with ri.Free); pixels stay null when the file is missing or refused.
void R_LoadProceduralTexture(const char *name, uint8_t **pixels, int *width, int *height);
// Points every procedural texture of that name at the image made for it.
void R_AttachProceduralImage(const char *name, TextureImage *image);
// An image record is being freed: procedural textures that drew into it let go of it.
void R_DetachProceduralImage(const TextureImage *image);
// Advances every procedural texture to timeMsec and uploads its pixels.
void R_UpdateProceduralTextures(int timeMsec);
// Forgets every procedural texture (renderer shutdown and tests).
void R_ClearProceduralTextures();

// The pieces the tests look at.
struct ProceduralTexture;
int R_NumProceduralTextures();
ProceduralTexture *R_ProceduralTextureAt(int index);   // 1-based
const uint32_t *R_ProceduralPixels(const ProceduralTexture *texture, int *width, int *height);
TextureImage *R_ProceduralImage(const ProceduralTexture *texture);
void R_ProceduralDrawLine(ProceduralTexture *texture, int x0, int y0, int x1, int y1, uint32_t color);
void R_ProceduralPostProcess(ProceduralTexture *texture);
void R_AngleDirection(float degrees, float out[3]);
