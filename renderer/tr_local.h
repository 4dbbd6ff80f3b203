// The renderer's own state and the routines its areas share: the renderer state record, the
// scene and view copies the command queue carries, the frame blocks and their command queue,
// the back end and its GL state cache, and images as far as this area needs them.
//
// Index of this file
// [SECTION] limits
// [SECTION] scene and view records
// [SECTION] frame blocks and commands
// [SECTION] images
// [SECTION] renderer and back-end state
// [SECTION] routines
#pragma once

#include "abi/r_public.h"

#include "renderer/gl/gl_state.h"
#include "renderer/gl/glimp.h"
#include "renderer/gl/kgl.h"
#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

#include <atomic>
#include <cstdint>

// [SECTION] limits
constexpr int MAX_DRAWSURFS = 65536;           // per list and frame block
constexpr int MAX_SCENE_DLIGHTS = 32;
constexpr int MAX_SCENE_ENTITIES = 1023;
constexpr int MAX_SCENE_POLYS = 768;
constexpr int MAX_SCENE_POLYVERTS = 3072;
constexpr int MAX_SCENE_SPRITES = 1024;
constexpr int MAX_RENDER_COMMANDS = 0x40000;   // bytes of packed commands per frame block
constexpr int SHADER_MAX_VERTEXES = 1000;      // the shader input's vertex limit
constexpr int SHADER_MAX_INDEXES = 6000;
constexpr int FUNCTABLE_SIZE = 1024;           // entries of each wave table
constexpr int MAX_DRAWIMAGES = 2048;
constexpr int GFXINFO_SIZE = 4096;
constexpr int ENTITYNUM_WORLD = 1022;
constexpr int MAX_SCREENSHOT_SIDE = 4096;      // scaled shots are refused beyond this side

constexpr int VIEWFLAG_NO_WORLD = 1;
constexpr int VIEWFLAG_HYPERSPACE = 4;

// [SECTION] scene and view records (the fields the back end reads; later areas add theirs)
struct SceneDef {
    int x, y, width, height;
    float fovX, fovY;
    float viewOrigin[3];
    float viewAxis[3][3];
    int time;          // milliseconds
    int flags;         // VIEWFLAG_
    float floatTime;   // seconds
    int numEntities, firstEntity;
    int numDlights, firstDlight;
    int numPolys, firstPoly;
    int numSprites, firstSprite;
    char texts[8][32];   // the view definition's text slots, for the text deforms
    int skyPortal;       // the sky portal is on for this scene
    float skyAlpha;
    float skyOrigin[3];   // the sky portal's camera: where sky-scene points are seen from
    float skyAxis[3][3];
};

struct Orientation {
    float origin[3];
    float axis[3][3];
    float viewOrigin[3];
    float modelMatrix[16];
};

struct ViewParameters {
    Orientation orientation;
    Orientation world;
    int viewportX, viewportY, viewportWidth, viewportHeight;
    float projectionMatrix[16];
    int isPortal;
    int isMirror;
    float portalPlaneNormal[3];
    float portalPlaneDist;
    float farPlaneDistance;     // 0: no far plane
    float farPlaneColor[3];
    int farPlaneFog;            // the far plane fogs (r_farplane_nofog clear)
    int farPlaneCull;           // the far plane culls too
    int skyPortalDrawn;   // a sky portal view was drawn in this scene
    int portalDrawn;      // a portal view was drawn in this scene
    float zFar;
};

struct SortedSurface {
    uint32_t sort;
    int *surface;  // points at the surface's kind word
};

struct SceneDynamicLight {
    float origin[3];
    float color[3];
    float radius;
    int type;
};
struct SceneEntity {
    uint8_t refEntity[364];
    float shaderTime;
    int lightingCalculated;
    int touchedByDlights;
    int renderFlags;
    // What entity lighting found: the direction in the entity's axes and the colours (0..255).
    float lightDir[3];
    float ambientLight[3];
    uint8_t ambientLightRGBA[4];
    float directedLight[3];
    // Sphere lighting the front end resolved for the back end (SphereLightState), the six axis
    // colours and the model light sphere (centre in the model's space and in the world, radius).
    int sphereLightState;
    float axisLight[6][3];
    float lightSphereLocal[3];
    float lightSphereWorld[3];
    float lightSphereRadius;
};
struct ScenePoly {
    int shader;
    int fogIndex;
    int numVerts;
    int firstVert;
    int renderFlags;
};
struct ScenePolyVertex {
    float xyz[3];
    float st[2];
    uint8_t modulate[4];
};
// A sprite of the scene; its first word is its surface kind, so the sprite list points at it.
struct SceneSprite {
    int surfaceKind;      // 14
    int hModel;
    int shaderIndex;      // the sorted index of the sprite model's shader, set when queued
    float origin[3];
    float scale;
    float axis[3][3];
    uint8_t shaderRGBA[4];
    int frame;            // low byte of the entity's frame
    int renderFlags;
    float shaderTime;
    int fogIndex;         // set when queued
};

// [SECTION] frame blocks and commands
struct RenderCommandBuffer {
    alignas(16) uint8_t commands[MAX_RENDER_COMMANDS];
    int32_t used;
};

struct BackEndFrameData {
    SortedSurface drawSurfs[MAX_DRAWSURFS];
    SortedSurface spriteSurfs[MAX_DRAWSURFS];
    SceneDynamicLight dlights[MAX_SCENE_DLIGHTS];
    SceneEntity entities[MAX_SCENE_ENTITIES];
    ScenePoly polys[MAX_SCENE_POLYS];
    ScenePolyVertex polyVerts[MAX_SCENE_POLYVERTS];
    SceneSprite sprites[MAX_SCENE_SPRITES];
    RenderCommandBuffer commands;
};

enum RenderCommandId : int32_t {
    RC_END_OF_LIST = 0,
    RC_DRAW_SURFS = 1,
    RC_DRAW_SPRITE_SURFS = 2,
    RC_DRAW_BUFFER = 3,
    RC_SWAP_BUFFERS = 4,
};

// The flares of one draw-surfaces command as the front end resolved them (traces included).
struct FlareView {
    int drawFlares;       // 0: the pass draws nothing (no sun section, or the sky-portal view)
    int placeSunflare;    // r_place_sunflare was set: no glare
    int first, count;     // into the frame block's flare-source table
    int lightLines;       // the light pass's debug lines are drawn after this view (not a sky-portal view)
};

struct DrawSurfsCommand {
    int32_t commandId;
    SceneDef scene;
    ViewParameters view;
    SortedSurface *drawSurfs;
    int32_t numDrawSurfs;
    FlareView flares;
};
struct DrawBufferCommand {
    int32_t commandId;
    int32_t buffer;
};
struct SwapBuffersCommand {
    int32_t commandId;
};

struct FramePerfCounters {
    int32_t surfaces;
    int32_t shaders;
    int32_t vertexes;
    int32_t indexes;
    int32_t totalIndexes;
    int32_t lightsGathered;
    float overdraw;
    int32_t dlightVertexes;
    int32_t dlightIndexes;
    int32_t flareAdds;
    int32_t flareTests;
    int32_t flareRenders;
};
static_assert(sizeof(FramePerfCounters) == 48, "twelve 32-bit counters");

struct FrontEndCounters {
    int32_t sphereCullPatchIn, sphereCullPatchClip, sphereCullPatchOut;
    int32_t boxCullPatchIn, boxCullPatchClip, boxCullPatchOut;
    int32_t sphereCullMd3In, sphereCullMd3Clip, sphereCullMd3Out;
    int32_t boxCullMd3In, boxCullMd3Clip, boxCullMd3Out;
    int32_t leafs;
    int32_t dlightSurfaces;
    int32_t dlightSurfacesCulled;
    int32_t viewCluster;
    int32_t reserved;
};
static_assert(sizeof(FrontEndCounters) == 17 * 4, "seventeen counters");

// [SECTION] images (the fields this area reads; the image area owns the table)
struct TextureImage {
    char name[64];
    int width, height;
    int uploadWidth, uploadHeight;
    uint32_t texnum;
    int frameUsed;
    int internalFormat;
    int textureUnit;
    int mipmap;
    int isLightmapD;
    int allowPicmip;
    int force32bit;
    int wrapMode;
    int registration;
    int hasAlpha;
    TextureImage *hashNext;
};

// [SECTION] renderer and back-end state
struct RendererState {
    int registered;
    int registering;
    int registrationSequence;
    int viewCluster;
    int frameCount;
    int frameSceneNum;
    int smpFrame;                 // the frame block the front end fills
    int overbrightShift;
    float identityLight;
    uint8_t worldEntityColor[4];  // the world entity's shader colour
    TextureImage *images[MAX_DRAWIMAGES];
    int numImages;
    TextureImage *defaultImage;
    TextureImage *dlightImage;
    FrontEndCounters pc;
    int frontEndMsec;
    float sinTable[FUNCTABLE_SIZE];
    float squareTable[FUNCTABLE_SIZE];
    float triangleTable[FUNCTABLE_SIZE];
    float sawToothTable[FUNCTABLE_SIZE];
    float inverseSawToothTable[FUNCTABLE_SIZE];
    float fogFalloff[256];
    int sceneCounts[5];           // entities, sprites, dlights, polys, poly vertexes this frame
    int firstSceneCounts[5];
    int firstSceneDrawSurf;
    int firstSceneSpriteSurf;
    int numDrawSurfs;
    int numSpriteSurfs;
    SceneDef scene;               // the current scene, copied into draw commands
    ViewParameters view;          // the current view, copied into draw commands
};

struct BackEndState {
    int smpFrame;
    SceneDef scene;
    ViewParameters view;
    Orientation orientation;
    FramePerfCounters pc;
    int isHyperspace;
    SceneEntity *currentEntity;
    int skyRenderedThisView;
    int stripStart;
    int projection2D;
    uint8_t color2D[4];
    float shaderTime;             // seconds, set by the generated-texture call
    float floatTime;
    int depthHacked;              // the entity being drawn has the depth range 0..0.3
};

struct RenderShader;
struct ShaderPass;

// The batch of vertices and indexes the surface functions fill and the stage iterators draw.
// The last index and the x of the last position are guards that must stay 0.
struct Tessellator {
    alignas(16) uint32_t indexes[SHADER_MAX_INDEXES];
    alignas(16) float xyz[SHADER_MAX_VERTEXES][4];
    alignas(16) float normal[SHADER_MAX_VERTEXES][4];
    alignas(16) float texCoords[SHADER_MAX_VERTEXES][2][2];  // surface s, t then lightmap s, t
    alignas(16) uint8_t vertexColors[SHADER_MAX_VERTEXES][4];
    int32_t vertexDlightBits[SHADER_MAX_VERTEXES];
    alignas(16) uint8_t stageColors[SHADER_MAX_VERTEXES][4];       // written by colour generation
    alignas(16) float stageTexCoords[2][SHADER_MAX_VERTEXES][2];  // one array per texture bundle
    alignas(16) uint8_t fogColors[SHADER_MAX_VERTEXES][4];
    float fogFactors[SHADER_MAX_VERTEXES];
    RenderShader *shader;
    float shaderTime;        // seconds: the back end's shader time minus the entity's
    int fogNum;              // 0 none, 1.. fog volumes, FOGNUM_FARPLANE far-plane fog
    int dlightBits;
    int numIndexes;
    int numVertexes;
    int numPasses;
    void (*currentStageIteratorFunc)();
    ShaderPass **xstages;    // the chosen stage set of the shader
    int noFarPlaneFog;       // set by the sun and corona pass
    int vertexColorValid;
};
using ShaderInput = Tessellator;
constexpr int FOGNUM_FARPLANE = 9999;

extern RendererState tr;
extern BackEndState backEnd;
extern ShaderInput tess;
extern BackEndFrameData *backEndData[2];
extern uint8_t constantColor255[SHADER_MAX_VERTEXES][4];
extern SceneEntity worldEntity;
extern FramePerfCounters savedPerfCounters;
extern std::atomic<int> backEndActive;
// Milliseconds the back end spent on its lists since the last frame's end: added by the thread
// that runs them (the render thread with r_smp) while the main thread takes the sum.
extern std::atomic<int> backEndListMsec;
// The front end's frame number as the back end reads it when it stamps the images it binds: the
// render thread draws one frame while the main thread counts the next.
extern std::atomic<int> imageStampFrame;
extern char gfxInfoText[GFXINFO_SIZE];

// The GL state word's bits.
constexpr uint32_t GSB_SRCBLEND_BITS = 0x0000000f;
constexpr uint32_t GSB_DSTBLEND_BITS = 0x000000f0;
constexpr uint32_t GSB_DEPTH_WRITE = 0x00000100;
constexpr uint32_t GSB_LINE_MODE = 0x00000200;
constexpr uint32_t GSB_NO_DEPTH_TEST = 0x00000400;
constexpr uint32_t GSB_DEPTH_EQUAL = 0x00000800;
constexpr uint32_t GSB_CLAMP = 0x00001000;
constexpr uint32_t GSB_ENV_INTERPOLATE = 0x00002000;
constexpr uint32_t GSB_ENV_COMBINE4 = 0x00004000;
constexpr uint32_t GSB_GL_FOG = 0x00008000;
constexpr uint32_t GSB_ALPHA_GT0 = 0x10000000;
constexpr uint32_t GSB_ALPHA_LT80 = 0x20000000;
constexpr uint32_t GSB_ALPHA_GE80 = 0x40000000;
constexpr uint32_t GSB_ALPHA_BITS = 0x70000000;

// [SECTION] routines
// start-up and shutdown
void R_Init();
void RE_Shutdown(int closeWindow);
void R_RegisterCvars();
void R_ApplyDefaultGLState();
void GL_CheckErrors();
void R_BuildGfxInfoText();
void R_AppendFormatted(char *text, int capacity, const char *format, ...) OXIL_PRINTF(3, 4);
void R_GfxInfoCommand();
void R_ListModes();
void RE_StartRegistration(GLDriverInfo *out);
void RE_FinishRegistration();
void RE_AnimateGeneratedTextures(int timeMsec);
int RE_ChangeVideoMode(int mode, GLDriverInfo *out);
int RE_SetFullscreen(int fullscreen, GLDriverInfo *out);
const char *RE_GetGfxInfoText();

// frames and the command queue
void RE_BeginFrame(int stereoFrame);
void RE_FinishFrame(int *frontEndMsec, int *backEndMsec);
void R_SubmitCommandList();
void R_AddDrawSurfsCmd(SortedSurface *drawSurfs, int numDrawSurfs);
void R_AddSpriteSurfsCmd(SortedSurface *drawSurfs, int numDrawSurfs);
void RE_SavePerfCounters();
void R_TryRenderThread();
void R_StopRenderThread();
void R_FlipFrameData();

// the back end
void GL_Bind(TextureImage *image);
void GL_SelectTexture(int unit);
void GL_CullFace(int mode);
void GL_TexEnv(int mode);
void GL_State(uint32_t stateBits);
void RB_RunCommandList(const void *data);
void RB_ThreadMain();
void RB_BeginView();
void RB_DrawSurfaceList(SortedSurface *surfs, int count);
void RB_DrawSpriteList(SortedSurface *surfs, int count);
// Puts back the depth range of the entity being drawn (after debug lines drawn over everything).
void RB_RestoreDepthRange();
void RB_SwapBuffers(const void *data);
void RB_DrawAllImages(int quiet);
// A drop error of the back end: raised at once on the main thread; on the render thread the list
// ends and the error is raised on the main thread after its next wait.
OXIL_NORETURN void RB_DropError(const char *format, ...) OXIL_PRINTF(1, 2);
// Raises a drop error the render thread left behind (main thread, after a wait).
void RB_RaisePendingError();

// screenshots
void R_ScreenShotCommand();
// Both answer whether the file was written whole (a failure is printed).
bool R_CaptureScreen(int x, int y, int width, int height, const char *name);
bool R_CaptureScaledShot(const char *name, int width, int height);
// The loaded map's base name ("" when none); the world area sets it.
extern char worldBaseName[64];

// later areas, neutral until they land
void R_StartImages();
void R_DestroyAllImages();
void R_FreeUnusedImages();
void R_SetTextureFilter(const char *mode);
void R_BuildColorMappings();
void R_BuildFogFalloff();
void R_InitShaderSystem();
void R_FreeShaderText();
void R_StartSkins();
void R_ModelInit();
void R_ClearNonTikiModels();
void R_FreeOldModels();
void R_BuildNoiseTables();
void R_ClearSkyPortal();
void R_ClearFlares();
void R_LoadFlareDefinitions();
void InitStaticShaders();
void RE_ResetScene();
void RB_EndOpenBatch();
void RB_DrawSurface(const SortedSurface &surface);
void R_ImageListCommand();
void R_ShaderListCommand();
void R_SkinListCommand();
void R_ModelListCommand();
void R_FillPlaceholderExports(RendererExports *exports);
int R_TexelsBoundThisFrame();
