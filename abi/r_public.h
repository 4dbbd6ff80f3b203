// The renderer's public surface: the service table the client hands in (RendererImports), the
// table of renderer functions it gets back (RendererExports), the GL configuration record
// (GLDriverInfo) and the one entry, R_ExchangeApi.
//
// Slot order binds (the client and the modules copy slots by position); each table asserts its
// slot count. Signatures of slots whose functions later renderer areas build are those areas'
// own; until they land those slots hold neutral functions.
#pragma once

#include "abi/base_types.h"
#include "abi/console_var.h"
#include "abi/engine_types.h"
#include "abi/ref_scene.h"
#include "abi/tag_orientation.h"
#include "abi/trace_result.h"

#include <cstddef>
#include <cstdint>

constexpr int REF_API_VERSION = 8;

enum RendererPrintLevel : int {
    RPRINT_ALWAYS = 0,
    RPRINT_DEVELOPER = 1,
    RPRINT_VERBOSE = 2,
    RPRINT_WARNING = 3,
};

enum GLCardType : int {
    CARD_GENERIC = 0,
    CARD_VOODOO_2D3D = 1,
    CARD_RIVA128 = 2,
    CARD_RAGEPRO = 3,
    CARD_PERMEDIA2 = 4,
};

enum GLDriverKind : int {
    DRVKIND_ICD = 0,
    DRVKIND_STANDALONE = 1,
    DRVKIND_VOODOO = 2,
};

// The GL configuration the renderer fills and copies to the client: 5188 bytes.
struct GLDriverInfo {
    char rendererString[1024];
    char vendorString[1024];
    char versionString[1024];
    char extensionsString[2048];
    int32_t maxTextureSize;
    int32_t textureUnits;
    int32_t colorBits;
    int32_t depthBits;
    int32_t stencilBits;
    int32_t driverType;     // GLDriverKind
    int32_t hardwareType;   // GLCardType
    int32_t hardwareGamma;
    int32_t textureCompression;
    int32_t textureEnvAdd;
    int32_t width;
    int32_t height;
    float aspect;
    int32_t displayFrequency;
    int32_t fullscreen;
    int32_t stereo;
    int32_t smpActive;
};
static_assert(sizeof(GLDriverInfo) == 5188, "GLDriverInfo is 5188 bytes");
static_assert(offsetof(GLDriverInfo, vendorString) == 1024);
static_assert(offsetof(GLDriverInfo, versionString) == 2048);
static_assert(offsetof(GLDriverInfo, extensionsString) == 3072);
static_assert(offsetof(GLDriverInfo, maxTextureSize) == 5120);
static_assert(offsetof(GLDriverInfo, textureUnits) == 5124);
static_assert(offsetof(GLDriverInfo, colorBits) == 5128);
static_assert(offsetof(GLDriverInfo, depthBits) == 5132);
static_assert(offsetof(GLDriverInfo, stencilBits) == 5136);
static_assert(offsetof(GLDriverInfo, driverType) == 5140);
static_assert(offsetof(GLDriverInfo, hardwareType) == 5144);
static_assert(offsetof(GLDriverInfo, hardwareGamma) == 5148);
static_assert(offsetof(GLDriverInfo, textureCompression) == 5152);
static_assert(offsetof(GLDriverInfo, textureEnvAdd) == 5156);
static_assert(offsetof(GLDriverInfo, width) == 5160);
static_assert(offsetof(GLDriverInfo, height) == 5164);
static_assert(offsetof(GLDriverInfo, aspect) == 5168);
static_assert(offsetof(GLDriverInfo, displayFrequency) == 5172);
static_assert(offsetof(GLDriverInfo, fullscreen) == 5176);
static_assert(offsetof(GLDriverInfo, stereo) == 5180);
static_assert(offsetof(GLDriverInfo, smpActive) == 5184);

// The renderer's own records, handed out and taken back only by pointer.
struct SceneEntity;
struct RendererFont;

// One piece of a projected mark: its points are consecutive in the caller's point buffer.
struct MarkFragment {
    int32_t firstPoint;
    int32_t numPoints;
};

// One line of the engine's debug-line array (the engine owns the array and its count).
struct DebugLine {
    float start[3];
    float end[3];
    float color[3];
    float alpha;
    float width;
    uint16_t stippleFactor;
    uint16_t stipplePattern;
};
static_assert(sizeof(DebugLine) == 48, "the debug-line record");

// The 38 engine services, in slot order.
struct RendererImports {
    // slot 0-2: printing, errors, the clock
    void (*Printf)(int level, const char *format, ...) OXIL_PRINTF(2, 3);
    // Does not return (an attribute a pointer cannot carry).
    void (*Error)(int severity, const char *format, ...) OXIL_PRINTF(2, 3);
    int (*Milliseconds)();
    // slot 3-8: memory
    void (*FreeAll)();
    void *(*AllocCleared)(int size);
    void *(*AllocTemp)(int size);
    void (*FreeMemory)(void *block);
    void *(*Alloc)(int size);
    void (*Free)(void *block);
    // slot 9-15: console variables, commands, the command buffer
    ConsoleVar *(*Cvar_Get)(const char *name, const char *defaultValue, int flags);
    ConsoleVar *(*Cvar_SetForced)(const char *name, const char *value);
    void (*Cmd_AddCommand)(const char *name, CommandHandler handler);
    void (*Cmd_DropCommand)(const char *name);
    int (*Cmd_ArgCount)();
    const char *(*Cmd_ArgAt)(int n);
    void (*Cbuf_ExecuteText)(int when, const char *text);
    // slot 16: collision debug drawing
    void (*CM_DebugDrawPatches)(void (*drawPolygon)(int color, int numPoints, const float *points));
    // slot 17-26: the file system
    int (*FS_FOpenFileRead)(const char *name, FileHandle *out, bool privateZip, bool quiet);
    int (*FS_Read)(void *buffer, int length, FileHandle f);
    void (*FS_CloseHandle)(FileHandle f);
    int (*FS_Seek)(FileHandle f, int offset, FsOrigin origin);
    int (*FS_PackContains)(const char *name);
    int (*FS_ReadFileQuiet)(const char *name, void **buffer);
    void (*FS_FreeFile)(void *buffer);
    char **(*FS_GatherFiles)(const char *directory, const char *extension, int *count);
    void (*FS_ReleaseFileList)(char **list);
    void (*FS_WriteFile)(const char *name, const void *buffer, int length);
    // slot 27-32: TIKI (the loaded .tan or .skan file of an animation handle)
    const void *(*TIKI_GetAnim)(int handle);
    void *(*TIKI_GetTiki)(int handle);
    void (*TIKI_FreeTiki)(int handle);
    int (*TIKI_RegisterTiki)(const char *name);
    void (*TIKI_ScaledBounds)(int handle, float scale, float *mins, float *maxs);
    float (*TIKI_ModelRadius)(int handle);
    // slot 33-34: collision
    void (*CM_TraceBox)(TraceResult *result, const float *start, const float *end, const float *mins,
                        const float *maxs, int model, int contentMask, int capsule);
    const char *(*CM_GetEntityText)();
    // slot 35: the renderer's per-frame counts for the client's display
    void (*SetRenderStats)(int a, int b, int c, int d, int e, int f);
    // slot 36-37: the engine's debug lines and their count (addresses)
    DebugLine **debugLines;
    int *numDebugLines;
    // slot 38: the loaded .skl file of a skeleton handle. The renderer poses skeletal models from
    // it; the TIKI library is reached only through this table, so it has a slot of its own.
    const void *(*TIKI_GetSkel)(int handle);
};
static_assert(sizeof(RendererImports) == 39 * sizeof(void *), "RendererImports has 39 slots");

// The 51 renderer functions, in slot order.
struct RendererExports {
    // slot 0-9: shutdown, registration, the world
    void (*Shutdown)(int closeWindow);
    void (*StartRegistration)(GLDriverInfo *out);
    int (*RegisterModel)(const char *name);
    int (*RegisterSkin)(const char *name);
    int (*RegisterShaderMipped)(const char *name);
    int (*RegisterShaderUnmipped)(const char *name);
    int (*RegisterShaderRefresh)(const char *name);
    void (*FinishRegistration)();
    void (*SetWorldVisibility)(const uint8_t *visibility);
    void (*LoadWorldMap)(const char *name);
    // slot 10-17: scenes
    void (*ResetScene)();
    void (*AddRefEntityToScene)(const RefEntity *entity);
    void (*AddSpriteToScene)(const RefEntity *entity);
    void (*AddPolygonToScene)(int shader, int vertexCount, const PolyVertex *vertices, int renderFlags);
    void (*AddDynamicLightToScene)(const float *origin, float intensity, float r, float g, float b, int type);
    void (*RenderScene)(const RefViewDef *view);
    SceneEntity *(*GetSceneEntity)(int entityNumber);
    void (*SavePerfCounters)();
    // slot 18-29: 2-D drawing and frames
    void (*SetDrawColor)(const float *rgba);
    void (*Set2DWindow)(int x, int y, int w, int h, float left, float right, float bottom, float top, float zNear,
                        float zFar);
    void (*DrawPicStretched)(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int shader);
    void (*DrawPicTiled)(float x, float y, float w, float h, int shader);
    void (*DrawPicTiledOffset)(float x, float y, float w, float h, int shader, int offsetX, int offsetY);
    void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, int components, const uint8_t *data);
    void (*DebugLine)(const float *start, const float *end, float r, float g, float b, float alpha);
    void (*FillRectBlended)(float x, float y, float w, float h);
    void (*FillRectAdditive)(float x, float y, float w, float h);
    void (*BeginFrame)(int stereoFrame);
    void (*SetScissor)(int x, int y, int w, int h);
    void (*DrawLineLoop)(const float *points, int count, int stippleFactor, int stippleMask);
    // slot 30-36: frames, marks, models
    void (*FinishFrame)(int *frontEndMsec, int *backEndMsec);
    int (*GetMarkFragments)(int numPoints, const float *points, const float *projection, int maxPoints,
                            float *pointBuffer, int maxFragments, MarkFragment *fragmentBuffer, float radius);
    void (*LerpModelTag)(TagOrientation *tag, int handle, int startFrame, int endFrame, float fraction,
                         const char *tagName);
    void (*ModelBoundingBox)(int handle, float *mins, float *maxs);
    float (*ModelBoundingRadius)(int handle);
    int (*GetModelTiki)(int handle);
    void (*ReloadTikiModels)();
    // slot 37-43: fonts and swipes
    void (*DrawFontString)(const RendererFont *font, const char *text, float x, float y, int maxLength);
    float (*MeasureFontHeight)(const RendererFont *font);
    float (*MeasureFontString)(const RendererFont *font, const char *text, int maxLength);
    RendererFont *(*LoadFont)(const char *name);
    void (*SwipeBegin)(float time, float life, int shader);
    void (*SwipeAddPoint)(const float *first, const float *second, float time);
    void (*SwipeEnd)();
    // slot 44-50: generated textures, noise, modes, images, information
    void (*AnimateGeneratedTextures)(int timeMsec);
    float (*SampleNoise)(float x, float y, float z, float t);
    int (*ChangeVideoMode)(int mode, GLDriverInfo *out);
    int (*SetFullscreen)(int fullscreen, GLDriverInfo *out);
    int (*ShaderImageWidth)(int shader);
    int (*ShaderImageHeight)(int shader);
    const char *(*GetGfxInfoText)();
};
static_assert(sizeof(RendererExports) == 51 * sizeof(void *), "RendererExports has 51 slots");
static_assert(offsetof(RendererExports, BeginFrame) == 27 * sizeof(void *));
static_assert(offsetof(RendererExports, FinishFrame) == 30 * sizeof(void *));
static_assert(offsetof(RendererExports, AnimateGeneratedTextures) == 44 * sizeof(void *));
static_assert(offsetof(RendererExports, GetGfxInfoText) == 50 * sizeof(void *));

// The one entry: copies the imports, starts the renderer and hands back its functions; null when
// the version is not REF_API_VERSION.
RendererExports *R_ExchangeApi(int version, const RendererImports *imports);
