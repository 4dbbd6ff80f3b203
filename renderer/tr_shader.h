// Materials: the shader and stage records, the tables of built shaders, the script name index,
// registration and lookup, finishing, and skins. The records are read by the back end (stage
// iterators, colour and coordinate generation, sky), the world loader (shaders of surfaces and
// fogs) and 2-D drawing.
//
// Index of this file
// [SECTION] limits and markers
// [SECTION] value sets
// [SECTION] records
// [SECTION] tables
// [SECTION] skins
// [SECTION] routines
#pragma once

#include "renderer/tr_local.h"

#include <cstdint>

// [SECTION] limits and markers
constexpr int MAX_SHADERS = 1024;
// The draw list's sort key holds a shader's sorted place plus one in ten bits (1..1023): the
// table takes one shader less than its size, so that every shader it holds can be drawn.
constexpr int MAX_KEYED_SHADERS = MAX_SHADERS - 1;
constexpr int MAX_SHADER_STAGES = 8;
constexpr int MAX_SHADER_DEFORMS = 3;
constexpr int TR_MAX_TEXMODS = 4;             // texture-coordinate modifications per bundle
constexpr int MAX_IMAGE_ANIMATIONS = 64;      // animation frames per bundle
constexpr int NUM_TEXTURE_BUNDLES = 2;
constexpr int SHADER_NAME_SIZE = 64;
constexpr int SHADER_TEXT_HASH_SIZE = 1024;
constexpr int MAX_SHADER_FILES = 1024;
constexpr int MAX_SKINS = 1024;
constexpr int MAX_SKIN_SURFACES = 32;

// A wave or modification number of this value is taken from the current entity.
constexpr float WAVEVALUE_FROM_ENTITY = 1234567.0f;

// Lightmap indexes below 0.
constexpr int LIGHTMAP_NONE = -1;        // lit by the light grid or dynamic lighting
constexpr int LIGHTMAP_WHITEIMAGE = -2;  // the white image stands in for a lightmap
constexpr int LIGHTMAP_BY_VERTEX = -3;   // vertex lit
constexpr int LIGHTMAP_2D = -4;          // menus and the HUD

// The surface and content bits the renderer itself tests.
constexpr int SURFPARM_SKY = 0x4;
constexpr int SURFPARM_NODRAW = 0x80;
constexpr int SURFPARM_NOLIGHTMAP = 0x400;
constexpr int CONTENTSPARM_SOLID = 0x1;
constexpr int CONTENTSPARM_FOG = 0x40;

using ShaderHandle = int32_t;

// [SECTION] value sets
enum WaveFunc : int32_t {
    GF_NONE = 0,
    GF_SIN = 1,
    GF_SQUARE = 2,
    GF_TRIANGLE = 3,
    GF_SAWTOOTH = 4,
    GF_INVERSE_SAWTOOTH = 5,
    GF_NOISE = 8,
};

enum TexModKind : int32_t {
    TMOD_NONE = 0,
    TMOD_TRANSFORM = 1,
    TMOD_TURBULENT = 2,
    TMOD_SCROLL = 3,
    TMOD_SCALE = 4,
    TMOD_STRETCH = 5,
    TMOD_ROTATE = 6,
    TMOD_ENTITY_TRANSLATE = 7,
    TMOD_OFFSET = 9,
    TMOD_PARALLAX = 10,
    TMOD_MACRO = 11,
};

enum DeformKind : int32_t {
    DEFORM_NONE = 0,
    DEFORM_WAVE = 1,
    DEFORM_NORMALS = 2,
    DEFORM_BULGE = 3,
    DEFORM_MOVE = 4,
    DEFORM_PROJECTION_SHADOW = 5,
    DEFORM_AUTOSPRITE = 6,
    DEFORM_AUTOSPRITE2 = 7,
    DEFORM_TEXT0 = 8,   // text0 .. text7 are 8 .. 15
    DEFORM_TEXT7 = 15,
};

// Colour sources of a stage.
enum ColorGen : int32_t {
    CGEN_BAD = 0,
    CGEN_IDENTITY = 1,
    CGEN_IDENTITY_LIGHTING = 2,
    CGEN_ENTITY = 3,
    CGEN_ONE_MINUS_ENTITY = 4,
    CGEN_EXACT_VERTEX = 5,
    CGEN_VERTEX = 6,
    CGEN_ONE_MINUS_VERTEX = 7,
    CGEN_WAVEFORM = 8,
    CGEN_COLOR_WAVEFORM = 9,
    CGEN_LIGHTING_DIFFUSE = 10,
    CGEN_FOG = 11,                // fog pass only
    CGEN_CONST = 12,
    CGEN_COMBINE_IDENTITY = 14,   // combine marker, set by finishing only
    CGEN_GLOBAL = 15,             // the 2-D draw colour
    CGEN_FAR_FOG = 16,            // far-fog pass only
};

// Alpha sources of a stage.
enum AlphaGen : int32_t {
    AGEN_IDENTITY = 0,
    AGEN_SKIP = 1,
    AGEN_ENTITY = 2,
    AGEN_ONE_MINUS_ENTITY = 3,
    AGEN_VERTEX = 4,
    AGEN_ONE_MINUS_VERTEX = 5,
    AGEN_LIGHTING_SPECULAR = 6,
    AGEN_WAVEFORM = 7,
    AGEN_PORTAL = 8,
    AGEN_DOT = 13,
    AGEN_ONE_MINUS_DOT = 14,
    AGEN_CONST = 15,
    AGEN_GLOBAL = 16,
    AGEN_COMBINE_IDENTITY = 17,   // combine marker, set by finishing only
    AGEN_FAR_FOG = 18,            // far-fog pass only
    AGEN_SKY_ALPHA = 19,
    AGEN_ONE_MINUS_SKY_ALPHA = 20,
};

// Texture-coordinate sources of a bundle.
enum TexCoordGen : int32_t {
    TCGEN_BAD = 0,           // not given: finishing makes it lightmap or texture
    TCGEN_IDENTITY = 1,      // all zero
    TCGEN_LIGHTMAP = 2,
    TCGEN_TEXTURE = 3,
    TCGEN_ENVIRONMENT_MAPPED = 4,
    TCGEN_FOG = 5,
    TCGEN_VECTOR = 6,
};

// How a stage's colours follow fog.
enum FogAdjust : int32_t {
    ACFF_NONE = 0,
    ACFF_MODULATE_RGB = 1,
    ACFF_MODULATE_RGBA = 2,
    ACFF_MODULATE_ALPHA = 3,
};

enum CullType : int32_t {
    CT_FRONT_SIDED = 0,
    CT_BACK_SIDED = 1,
    CT_TWO_SIDED = 2,
};

enum SpriteKind : int32_t {
    SPRITE_PARALLEL = 0,
    SPRITE_PARALLEL_ORIENTED = 1,
    SPRITE_ORIENTED = 2,
    SPRITE_PARALLEL_UPRIGHT = 3,
};

// Sort values of a shader (float); the front end keys surfaces by the sorted index.
constexpr float SS_BAD = 0;
constexpr float SS_PORTAL = 1;
constexpr float SS_PORTALSKY = 2;
constexpr float SS_ENVIRONMENT = 3;   // sky
constexpr float SS_OPAQUE = 4;
constexpr float SS_DECAL = 5;
constexpr float SS_SEE_THROUGH = 6;
constexpr float SS_BANNER = 7;
constexpr float SS_FOG = 8;
constexpr float SS_UNDERWATER = 9;
constexpr float SS_BLEND0 = 10;
constexpr float SS_ADDITIVE = 11;
constexpr float SS_STENCIL_SHADOW = 15;
constexpr float SS_NEAREST = 17;

// Low two bits of a stage's mtFlags: how bundle 1 joins bundle 0.
constexpr int MT_NONE = 0;
constexpr int MT_MODULATE = 1;
constexpr int MT_ADD = 2;

// stageSetFlags bits.
constexpr int SSF_FOG_FACTORS = 0x2;       // the fog-volume set carries fog factors
constexpr int SSF_FAR_FOG_FACTORS = 0x4;   // the far-plane set carries fog factors

// animFlags: shader bit 0 (some stage animates), bundle bit 0 (play once).
constexpr int SHADER_ANIM_MAP = 0x1;
constexpr int BUNDLE_ANIM_ONCE = 0x1;

// The blend bits of a state word (source in bits 0-3, destination in bits 4-7).
constexpr uint32_t GSB_SRCBLEND_ZERO = 0x01;
constexpr uint32_t GSB_SRCBLEND_ONE = 0x02;
constexpr uint32_t GSB_SRCBLEND_DST_COLOR = 0x03;
constexpr uint32_t GSB_SRCBLEND_ONE_MINUS_DST_COLOR = 0x04;
constexpr uint32_t GSB_SRCBLEND_SRC_ALPHA = 0x05;
constexpr uint32_t GSB_SRCBLEND_ONE_MINUS_SRC_ALPHA = 0x06;
constexpr uint32_t GSB_SRCBLEND_DST_ALPHA = 0x07;
constexpr uint32_t GSB_SRCBLEND_ONE_MINUS_DST_ALPHA = 0x08;
constexpr uint32_t GSB_SRCBLEND_ALPHA_SATURATE = 0x09;
constexpr uint32_t GSB_DSTBLEND_ZERO = 0x10;
constexpr uint32_t GSB_DSTBLEND_ONE = 0x20;
constexpr uint32_t GSB_DSTBLEND_SRC_COLOR = 0x30;
constexpr uint32_t GSB_DSTBLEND_ONE_MINUS_SRC_COLOR = 0x40;
constexpr uint32_t GSB_DSTBLEND_SRC_ALPHA = 0x50;
constexpr uint32_t GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA = 0x60;
constexpr uint32_t GSB_DSTBLEND_DST_ALPHA = 0x70;
constexpr uint32_t GSB_DSTBLEND_ONE_MINUS_DST_ALPHA = 0x80;
constexpr uint32_t GSB_BLEND_BITS = GSB_SRCBLEND_BITS | GSB_DSTBLEND_BITS;

// The drawing routine finishing picks (the shader list names them "gen ", "sky ", "lmmt", "vlt ").
enum StageIteratorKind : int32_t {
    SITER_NONE = 0,
    SITER_GENERIC = 1,
    SITER_SKY = 2,
    SITER_LIGHTMAPPED_MULTITEXTURE = 3,
    SITER_VERTEX_LIT = 4,
};
using StageIteratorFn = void (*)();

// [SECTION] records
struct WaveForm {
    int32_t func;   // WaveFunc
    float base;
    float amplitude;
    float phase;
    float frequency;
};

struct TexCoordMod {
    int32_t kind;   // TexModKind
    WaveForm wave;
    float matrix[2][2];
    float translate[2];
    float scale[2];
    float rate[2];
    float scroll[2];   // also the offset amounts
    float rotateSpeed;
};

struct VertexDeform {
    int32_t kind;   // DeformKind
    float moveVector[3];
    WaveForm wave;
    float spread;
    float bulgeWidth;
    float bulgeHeight;
    float bulgeSpeed;
};

struct TextureBundle {
    TextureImage *images[MAX_IMAGE_ANIMATIONS];   // image 0, or the animation frames
    int32_t numImages;
    float animSpeed;          // frames per second
    int32_t tcGen;            // TexCoordGen
    float tcGenVectors[2][3];
    int32_t numTexMods;
    TexCoordMod *texMods;     // up to TR_MAX_TEXMODS
    int32_t isLightmap;
    int32_t frameFromEntity;
    uint8_t animFlags;        // BUNDLE_ANIM_ONCE
};

struct ShaderPass {
    int32_t active;
    int32_t usesFogFactors;
    TextureBundle bundles[NUM_TEXTURE_BUNDLES];   // bundle 1 only for multitexture
    int32_t mtFlags;          // low two bits MT_
    WaveForm rgbWave;
    int32_t rgbGen;           // ColorGen
    WaveForm alphaWave;
    int32_t alphaGen;         // AlphaGen
    uint32_t stateBits;       // GSB_ word
    int32_t fogAdjust;        // FogAdjust
    int32_t isFogPass;
    int32_t isDetail;
    int32_t noMipMaps;
    int32_t noPicMip;
    int32_t force32bit;
    float alphaMin;           // dot bounds
    float alphaMax;           // for lightingSpecular the specular scale
    float specularOrigin[3];
    uint8_t constantColor[4];
};

struct RenderShader {
    char name[SHADER_NAME_SIZE];
    int32_t lightmapIndex;
    int32_t index;            // its ShaderHandle
    int32_t sortedIndex;      // its place in sortedShaders
    float sort;
    int32_t defaulted;
    int32_t explicitlyDefined;
    int32_t surfaceFlags;
    int32_t contentFlags;
    int32_t entityMergable;
    int32_t isSky;
    float cloudHeight;
    TextureImage *outerBox[6];
    TextureImage *innerBox[6];
    int32_t spriteKind;       // SpriteKind
    float spriteScale;
    int32_t isPortalSky;
    float subdivisions;
    float portalRange;
    int32_t cullType;         // CullType
    int32_t polygonOffset;
    int32_t needsNormals;
    float fogColor[3];
    float fogDepthForOpaque;
    WaveForm fogWave;
    int32_t numDeforms;
    VertexDeform deforms[MAX_SHADER_DEFORMS];
    int32_t numStages;
    ShaderPass *stages[MAX_SHADER_STAGES];
    int32_t numFogStages;
    ShaderPass *fogStages[MAX_SHADER_STAGES];
    int32_t numFarStages;
    ShaderPass *farStages[MAX_SHADER_STAGES];
    int32_t usesDiffuseLighting;
    int32_t vertexLitSingle;
    int32_t stageSetFlags;    // SSF_
    int32_t animFlags;        // SHADER_ANIM_MAP
    StageIteratorFn stageIterator;
    int32_t iteratorKind;     // StageIteratorKind of stageIterator
    int32_t isFogOnly;        // "fogonly" given
    RenderShader *nextSameName;
};

// One shader name of the scripts (or of a registration without script text).
struct ShaderTextEntry {
    char name[SHADER_NAME_SIZE];
    const char *text;           // just after the name in the joined text, null without script
    RenderShader *firstShader;  // list of the shaders built from this name (nextSameName)
    ShaderTextEntry *next;      // same bucket
    uint32_t nameKey;           // a second hash of the name (letter case folded), checked first
};

// [SECTION] tables
struct ShaderState {
    int numShaders;
    RenderShader *shaders[MAX_SHADERS];
    RenderShader *sortedShaders[MAX_SHADERS];
    RenderShader *defaultShader;
    RenderShader *whiteShader;
    RenderShader *stencilShadowShader;
    RenderShader *projectionShadowShader;
    RenderShader *flareShader;
    ShaderTextEntry *textHash[SHADER_TEXT_HASH_SIZE];
    char *joinedText;
    int joinedLength;
};
extern ShaderState trShaders;

// The world's lightmap images, set by the world loader (count 0 without a world). A shader asked
// for with a lightmap index at or above the count is built vertex lit.
struct ShaderLightmaps {
    TextureImage **images;
    int count;
};
extern ShaderLightmaps shaderLightmaps;

// The default sun direction: reset by the world loader, changed by a parsed "k3map_sun".
extern float defaultSunDirection[3];

// [SECTION] skins
struct SkinSurface {
    char name[SHADER_NAME_SIZE];        // lower case; empty for a one-shader skin
    RenderShader *shader;
    char shaderName[SHADER_NAME_SIZE];  // reacquired at each registration sequence
};

struct SkinRecord {
    char name[SHADER_NAME_SIZE];
    int32_t numSurfaces;
    SkinSurface *surfaces[MAX_SKIN_SURFACES];
};

// [SECTION] routines
// scripts, registration and lookup
void R_InitShaderSystem();
void InitStaticShaders();
void R_FreeShaderText();
// Never null: the default shader at worst.
RenderShader *R_AcquireShader(const char *name, int lightmapIndex, int mipRawImage, int allowPicmip, int wrapRepeat);
// The same as R_AcquireShader.
inline RenderShader *R_FindShader(const char *name, int lightmapIndex, int mipRawImage, int allowPicmip,
                                  int wrapRepeat) {
    return R_AcquireShader(name, lightmapIndex, mipRawImage, allowPicmip, wrapRepeat);
}
ShaderHandle RE_RegisterShaderMipped(const char *name);
ShaderHandle RE_RegisterShaderUnmipped(const char *name);
ShaderHandle RE_RegisterShaderRefresh(const char *name);
RenderShader *R_GetShaderByHandle(ShaderHandle handle);
void R_ApplySurfaceParm(const char *name, int *surfaceFlags, int *contentFlags);
void R_ShaderListCommand();
// Finishes the shader under construction; the permanent shader or the default shader.
RenderShader *R_CompleteShader();

// drawing routines finishing installs (the back end and the sky build them)
void RB_StageIteratorGeneric();
void RB_StageIteratorVertexLitTexturedUnfogged();
void RB_StageIteratorLightmappedMultitextureUnfogged();
void RB_DrawSkyStages();
// Fills the sky's cloud tables for a cloud height (called when "skyparms" is parsed).
void R_BuildCloudTexCoords(float cloudHeight);

// skins
void R_StartSkins();
int RE_RegisterSkin(const char *name);
SkinRecord *R_SkinForHandle(int handle);
// Reads one ".skin" token into token (capacity 1024) and advances the cursor; empty at the end.
void R_SkinToken(const char **cursor, char *token);
void R_SkinListCommand();
int R_SkinCount();
// Reads "skyparms" (far box, cloud height, near box) into the shader; the sky area builds it.
void R_ParseShaderSkyParms(RenderShader *shader, const char **text, int force32bit);

// The renderer's one random generator (the back end's noise area builds it).
void R_SeedRandom(uint32_t seed);
int R_Random();
