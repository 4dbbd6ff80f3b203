// Back-end shading: the batch and its stage iterators, the generators of colours and texture
// coordinates, waves and deforms, the sky, the renderer's random generator with its noise table,
// and procedural textures.
//
// Index of this file
// [SECTION] inputs from other areas
// [SECTION] batches and stage iterators
// [SECTION] waves, deforms and generators
// [SECTION] sky
// [SECTION] random numbers and noise
// [SECTION] procedural textures
#pragma once

#include "core/text/shared_math.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader.h"

#include <cmath>
#include <cstdint>

// [SECTION] inputs from other areas
// Byte offsets of the entity values the generators read in a scene entity's record.
constexpr int REFENTITY_SHADER_RGBA = 184;       // four colour bytes
constexpr int REFENTITY_SHADER_TEXCOORD = 188;   // two floats: entity translate speeds
constexpr int REFENTITY_WAVE_BYTES = 204;        // base, amplitude, phase, frequency (/16)
constexpr int REFENTITY_TEXTURE_SHORTS = 236;    // two int16: scroll, offset and rotation values

// What colour and coordinate generation read of a fog volume (the world loader fills the table;
// entry 0 is "no fog").
struct ShadeFog {
    uint32_t colorInt;         // packed RGBA bytes
    float tcScale;             // rewritten from the fog shader's wave when it has one
    const RenderShader *shader;
    float surfaceNormal[3];
    float surfaceDist;
    int hasSurface;
};

// Scene values the generators read that other areas own.
struct ShadeInputs {
    ShadeFog *fogs;            // numFogs entries, 0 unused
    int numFogs;
    float skyAlpha;            // the scene's sky alpha
    const char *text[8];       // the scene's text slots for the text deforms
};
extern ShadeInputs shadeInputs;

// A drop error raised while drawing: the batch is emptied first, and on the render thread the
// error waits for the main thread.
[[noreturn]] void RB_ShadeDropError(const char *format, ...) OXIL_PRINTF(1, 2);

// [SECTION] batches and stage iterators
void RB_BeginBatch(RenderShader *shader, int fogNum);
void RB_EndSurface();
void RB_StageIteratorGLFog();
void ComputeColors(const ShaderPass *pass);
void RB_GenerateTexCoords(const ShaderPass *pass);
void RB_BindBundleImage(const TextureBundle *bundle);
void RB_DrawIndexed(int numIndexes, const uint32_t *indexes);
void RB_ProjectDynamicLights();
void RB_DrawVertexNormals(const Tessellator *input, int depthTested);
// Counts of the last strip drawing: strips begun and vertices sent.
struct StripCounts {
    int strips;
    int vertexes;
};

// [SECTION] waves, deforms and generators
// The floats the shading arithmetic turns into ints come from scripts, scenes and models and may
// be NaN, infinite or far past the int range; each kind of conversion is decided here, and gives
// what a plain conversion gives wherever that is defined.
//
// A table position (waves, bulges, turbulence, rotation, noise) picks the slot of its integer
// part, truncated or rounded, modulo the table's size (mask = size - 1, a power of two): exact for
// every finite float, as a float past 2^63 is a multiple of every table size; NaN and the
// infinities pick slot 0, the table's first entry.
inline int R_TableSlot(float position, int mask) {
    if (!(position > -0x1p63f && position < 0x1p63f))
        return 0;
    return static_cast<int>(static_cast<int64_t>(position) & mask);
}
inline int R_RoundedTableSlot(float position, int mask) {
    if (!(position > -0x1p63f && position < 0x1p63f))
        return 0;
    return static_cast<int>(std::llround(position) & mask);
}
// A value (a colour or alpha byte before its clamp, a frame number) truncated toward 0, NaN
// giving 0 and a value past the int range the nearest int limit.
inline int R_TruncateToInt(float value) { return Math_TruncateToInt(value); }

float R_EvalWave(const WaveForm &wave);
WaveForm RB_ResolveWave(const WaveForm &wave);
const uint8_t *RB_EntityBytes();
void RB_EntityShaderColor(uint8_t out[4]);
int16_t RB_EntityShort(int offset);
void RB_ShapeTessGeometry();
void RB_EntityColor(uint8_t (*out)[4]);
void RB_OneMinusEntityColor(uint8_t (*out)[4]);
void RB_ConstantColor(uint8_t (*out)[4], const uint8_t *color);
void RB_ConstantAlpha(uint8_t (*out)[4], uint8_t alpha);
void RB_EntityAlpha(uint8_t (*out)[4]);
void RB_OneMinusEntityAlpha(uint8_t (*out)[4]);
// constantColor null: grey levels (rgbGen wave); else each channel scaled (colorwave).
void RB_WaveColor(uint8_t (*out)[4], const WaveForm &wave, const uint8_t *constantColor);
void RB_WaveAlpha(uint8_t (*out)[4], const WaveForm &wave);
void RB_DotAlpha(uint8_t (*out)[4], float alphaMin, float alphaMax, bool oneMinus);
void RB_PortalAlpha(uint8_t (*out)[4], float portalRange);
void RB_FogPassColor(uint8_t (*out)[4]);
uint32_t RB_FarPlaneColor();
const ShadeFog *RB_BatchFog();
void RB_FarplaneFactors();
void RB_FogFactors();
void RB_FogTexCoords(float (*out)[2]);
void RB_FogModulateRGB(uint8_t (*out)[4]);
void RB_FogModulateAlpha(uint8_t (*out)[4]);
void RB_FogModulateRGBA(uint8_t (*out)[4]);
void RB_FactorModulateRGB(uint8_t (*out)[4]);
void RB_FactorModulateAlpha(uint8_t (*out)[4]);
void RB_FactorModulateRGBA(uint8_t (*out)[4]);
void RB_FogModulate(uint8_t (*out)[4], int adjust);
void RB_FactorModulate(uint8_t (*out)[4], int adjust);
void RB_EnvironmentTexCoords(float (*out)[2]);
void RB_TurbTexCoords(float (*st)[2], const WaveForm &wave);
void RB_ScaleTexCoords(float (*st)[2], const float *scale);
void RB_OffsetTexCoords(float (*st)[2], const float *amounts);
void RB_ParallaxTexCoords(float (*st)[2], const float *rates);
void RB_MacroTexCoords(float (*st)[2], const float *scale);
void RB_ScrollTexCoords(float (*st)[2], const float *speeds);
void RB_TransformTexCoords(float (*st)[2], const TexCoordMod &mod);
void RB_RotateTexCoords(float (*st)[2], float degreesPerSecond);
void RB_StretchTexCoords(float (*st)[2], const WaveForm &wave);
void RB_EntityTranslateTexCoords(float (*st)[2]);
void R_MacroAxes(const float *normal, float sAxis[3], float tAxis[3]);

// [SECTION] sky
constexpr int SKY_SUBDIVISIONS = 8;
constexpr int HALF_SKY_SUBDIVISIONS = SKY_SUBDIVISIONS / 2;
constexpr int SKY_MAX_CLIP_VERTS = 64;
struct SkyBounds {
    float mins[6][2];
    float maxs[6][2];
};
void R_ClipSkyTriangles();
void ClipSkyPolygon(int numPoints, float *points, int stage);
void R_SkyBoxPoint(float s, float t, int side, float *outSt, float *outXyz);
void FillCloudySkySide(const RenderShader *shader, int stage);
// "skyparms": far box, cloud height, near box.
void R_ParseShaderSkyParms(RenderShader *shader, const char **text, int force32bit);

// [SECTION] random numbers and noise
constexpr int NOISE_SIZE = 256;
constexpr int NOISE_MASK = NOISE_SIZE - 1;

// Every random draw of the renderer goes through this generator (state × 214013 + 2531011, 15 bits
// out), so the noise table and procedural textures come out the same on every C library.
void R_SeedRandom(uint32_t seed);
int R_Random();
void R_BuildNoiseTable();
float RE_SampleNoise(float x, float y, float z, float t);

// [SECTION] procedural textures
constexpr int PROC_MAX_SIDE = 1024;     // texture sides are powers of two up to this
constexpr int PROC_MAX_EMITTERS = 256;
constexpr int PROC_MAX_BOLT_DEPTH = 8;  // 2^depth lines per bolt and frame
constexpr int PROC_MAX_PARTICLES = 4096;   // live particles per emitter

// Reads a ".gst" file, keeps its simulation and hands back a black RGBA buffer of its size
// (released with ri.Free); pixels stay null when the file is missing or refused.
void R_LoadProceduralTexture(const char *name, uint8_t **pixels, int *width, int *height);
// Points every procedural texture of that name at the image made for it.
void R_AttachProceduralImage(const char *name, TextureImage *image);
// An image record is being freed: procedural textures that drew into it let go of it.
void R_DetachProceduralImage(const TextureImage *image);
// Advances every procedural texture to the scene time sceneMsec and uploads its pixels.
void R_UpdateProceduralTextures(int sceneMsec);
// Forgets every procedural texture (at program exit, and between tests).
void R_ClearProceduralTextures();
void R_AngleDirection(float degrees, float out[3]);
