// Renderer start-up and shutdown: the API exchange, R_Init's steps, the console commands, the
// default GL state, GL error checks, registration sequences and the live mode changes.
//
// Console commands: imagelist, shaderlist, skinlist, modellist, modelist, screenshot, gfxinfo.
#include "renderer/tr_local.h"

#include "renderer/gl/glimp_handback.h"
#include "renderer/tr_light.h"
#include "renderer/tr_shadow.h"
#include "renderer/tr_tiki.h"
#include "renderer/tr_world.h"
#include "renderer/tr_shade.h"

#include "core/text/shared_string.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The front end's state. R_Init clears it whole on each start, apart from registrationSequence, so
// a value that must outlive a restart needs the same save and put-back there.
RendererState tr;
BackEndState backEnd;
ShaderInput tess;
// The second block stays null when r_smp is 0, so code that indexes this by frame must be ready
// for a null entry.
BackEndFrameData *backEndData[2];
namespace {
// The zone's blocks are not 8-byte aligned; the frame blocks hold pointers and are aligned here.
void *frameBlockMemory[2];
// Asks for 16 spare bytes and rounds the address up to a multiple of 16: a raw block at 0x1004 is
// used from 0x1010, and the shift is at most 15. The raw pointer is kept because RE_Shutdown has
// to free that one, not the rounded address.
BackEndFrameData *AllocFrameBlock(int index) {
    void *raw = ri.Alloc(static_cast<int>(sizeof(BackEndFrameData) + 16));
    frameBlockMemory[index] = raw;
    auto address = (reinterpret_cast<uintptr_t>(raw) + 15) & ~static_cast<uintptr_t>(15);
    return reinterpret_cast<BackEndFrameData *>(address);
}
}  // namespace
// R_Init fills this with 255, one opaque white colour per vertex of a full batch.
uint8_t constantColor255[SHADER_MAX_VERTEXES][4];
// Stands for the world where an entity pointer is expected. RB_EntityLighting compares against its
// address and gives it white instead of grid light.
SceneEntity worldEntity;
char worldBaseName[64];

namespace {

// R_ExchangeApi hands out the address of this table, so it has static storage, and a second
// exchange rewrites it in place.
RendererExports exportsTable;

struct RendererCommand {
    const char *name;
    CommandHandler handler;
};
constexpr RendererCommand COMMANDS[] = {
    {"imagelist", R_ImageListCommand},
    {"shaderlist", R_ShaderListCommand},
    {"skinlist", R_SkinListCommand},
    {"modellist", R_ModelListCommand},
    {"modelist", R_ListModes},
    {"screenshot", R_ScreenShotCommand},
    {"gfxinfo", R_GfxInfoCommand},
};
// The same seven names as COMMANDS, in another order. A command added there must be added here
// too, or it stays registered after RE_Shutdown.
constexpr const char *DROPPED_COMMANDS[] = {"modellist", "screenshot", "imagelist", "shaderlist",
                                            "skinlist",  "gfxinfo",    "modelist"};

// One period of each wave over the table. The triangle is built from its own earlier quarters:
// entry 256 is 1 - entry 0 = 1, entry 512 is 0, and entry 768 is minus entry 256, so -1. The loop
// must therefore run upwards.
void BuildWaveTables() {
    // The sine step divides by 1023, so index 1023 lands on the full 360 degrees.
    const float step = static_cast<float>(360.0 / 1023.0);
    for (int i = 0; i < FUNCTABLE_SIZE; i++) {
        tr.sinTable[i] = static_cast<float>(std::sin(i * step * M_PI / 180.0));
        tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
        tr.sawToothTable[i] = static_cast<float>(i) / FUNCTABLE_SIZE;
        tr.inverseSawToothTable[i] = 1.0f - tr.sawToothTable[i];
        if (i < 256)
            tr.triangleTable[i] = static_cast<float>(i) / 256.0f;
        else if (i < 512)
            tr.triangleTable[i] = 1.0f - tr.triangleTable[i - 256];
        else
            tr.triangleTable[i] = -tr.triangleTable[i - 512];
    }
}

// Exported with an empty body, so a caller can end a swipe without testing for a null entry.
void SwipeEnd() {}

}  // namespace

void R_RegisterCvars() {
    R_RequestCvars();
    for (const RendererCommand &command : COMMANDS)
        ri.Cmd_AddCommand(command.name, command.handler);
}

// Reading the error also clears GL's flag, so with r_ignoreGLErrors set the error is dropped and
// not left for the next check. A code outside the list is shown as its decimal number.
void GL_CheckErrors() {
    GLenum error = kglGetError();
    if (error == GL_NO_ERROR || r_ignoreGLErrors->integer)
        return;
    char name[64];
    switch (error) {
    case GL_INVALID_ENUM: K_strncpyz(name, "GL_INVALID_ENUM", sizeof(name)); break;
    case GL_INVALID_VALUE: K_strncpyz(name, "GL_INVALID_VALUE", sizeof(name)); break;
    case GL_INVALID_OPERATION: K_strncpyz(name, "GL_INVALID_OPERATION", sizeof(name)); break;
    case GL_STACK_OVERFLOW: K_strncpyz(name, "GL_STACK_OVERFLOW", sizeof(name)); break;
    case GL_STACK_UNDERFLOW: K_strncpyz(name, "GL_STACK_UNDERFLOW", sizeof(name)); break;
    case GL_OUT_OF_MEMORY: K_strncpyz(name, "GL_OUT_OF_MEMORY", sizeof(name)); break;
    default: Com_sprintf(name, sizeof(name), "%i", static_cast<int>(error)); break;
    }
    ri.Error(SEVERITY_FATAL, "GL_CheckErrors: %s", name);
}

// Puts GL into a known state and sets the cached state to match. It needs the context and the
// registered r_textureMode.
void R_ApplyDefaultGLState() {
    kglClearDepth(1.0);
    kglCullFace(GL_FRONT);
    kglColor4f(1, 1, 1, 1);
    if (kglActiveTextureARB) {
        // Unit 1 is set up first and left with texturing off. Unit 0 is selected last, so the
        // calls below, and R_Init's combiner set-up after them, act on unit 0.
        GL_SelectTexture(1);
        R_SetTextureFilter(r_textureMode->string);
        GL_TexEnv(GL_MODULATE);
        kglDisable(GL_TEXTURE_2D);
        GL_SelectTexture(0);
    }
    kglEnable(GL_TEXTURE_2D);
    R_SetTextureFilter(r_textureMode->string);
    GL_TexEnv(GL_MODULATE);
    kglShadeModel(GL_SMOOTH);
    kglDepthFunc(GL_LEQUAL);
    kglEnableClientState(GL_VERTEX_ARRAY);
    // The cached bits say depth writes on and depth test off, which is what the glDepthMask and
    // glDisable calls below establish. Change both together, or the cache and GL disagree.
    glState.stateBits = GSB_DEPTH_WRITE | GSB_NO_DEPTH_TEST;
    kglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    kglDepthMask(1);
    kglDisable(GL_DEPTH_TEST);
    kglEnable(GL_SCISSOR_TEST);
    kglDisable(GL_CULL_FACE);
    kglDisable(GL_BLEND);
    kglFogf(GL_FOG_MODE, GL_LINEAR);
}

// The order of the steps matters: the state is cleared first, the cvars come before r_smp and the
// texture mode are read, the window comes before any GL call, and the GL defaults are set before
// images and shaders load.
void R_Init() {
    ri.Printf(RPRINT_ALWAYS, "----- R_Init -----\n");
    // The registration count goes on across restarts: font records outlive the renderer, and a
    // font whose count matches keeps its shader, which the restart freed.
    const int sequence = tr.registrationSequence;
    tr = {};
    tr.registrationSequence = sequence;
    backEnd = {};
    backEndListMsec = 0;
    imageStampFrame = 0;
    tess = {};
    Endian_Setup();
    if (reinterpret_cast<uintptr_t>(tess.xyz) & 15)
        Com_Print("WARNING: tess.xyz not 16 byte aligned\n");
    std::memset(constantColor255, 255, sizeof(constantColor255));
    tr.worldEntityColor[0] = 255;
    tr.worldEntityColor[1] = 0;
    tr.worldEntityColor[2] = 255;
    tr.worldEntityColor[3] = 255;
    tr.identityLight = 1.0f;
    BuildWaveTables();
    R_BuildFogFalloff();
    R_BuildNoiseTables();
    R_ClearSkyPortal();
    R_StartEntityLighting();
    R_RegisterCvars();

    backEndData[0] = AllocFrameBlock(0);
    // Reads r_smp, so it has to follow R_RegisterCvars.
    backEndData[1] = r_smp->integer ? AllocFrameBlock(1) : nullptr;
    R_FlipFrameData();

    // A width already set means that a window from an earlier start is still there, as after
    // RE_Shutdown(0). The context and its texture limit are then kept.
    if (glConfig.width == 0) {
        GLimp_Init();
        GLint size = 0;
        kglGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        glConfig.maxTextureSize = size > 0 ? size : 0;
    }
    R_TryRenderThread();

    R_BuildGfxInfoText();
    ri.Printf(RPRINT_ALWAYS, "%s", gfxInfoText);
    ri.Cvar_SetForced("r_gfxinfo", gfxInfoText);

    R_ApplyDefaultGLState();
    if (textureEnvCombine) {
        glState.combineMarker = 0;
        glState.multitextureMode = 0;
        // The combiner blends by the vertex alpha: colour = vertex colour * alpha + texture * (1 -
        // alpha). Alpha 1 shows the vertex colour, alpha 0 the texture, and 0.25 a quarter of the
        // first with three quarters of the second.
        kglTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_INTERPOLATE_EXT);
        kglTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_EXT, GL_MODULATE);
        kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_EXT, GL_PRIMARY_COLOR_EXT);
        kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_EXT, GL_SRC_COLOR);
        kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_EXT, GL_TEXTURE);
        kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_EXT, GL_SRC_COLOR);
        kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE2_RGB_EXT, GL_PRIMARY_COLOR_EXT);
        kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND2_RGB_EXT, GL_SRC_ALPHA);
    }

    R_StartImages();
    R_InitShaderSystem();
    R_StartSkins();
    R_ModelInit();

    // An error left over from start-up is printed here and start-up goes on, whereas
    // GL_CheckErrors raises a fatal error.
    GLenum error = kglGetError();
    if (error != GL_NO_ERROR)
        ri.Printf(RPRINT_ALWAYS, "glGetError() = 0x%x\n", error);
    ri.Printf(RPRINT_ALWAYS, "----- finished R_Init -----\n");
}

// Queued work is submitted and the render thread stopped before images and frame blocks go, since
// that thread may be using them. With closeWindow 0 the window is left open for the next R_Init.
void RE_Shutdown(int closeWindow) {
    ri.Printf(RPRINT_ALWAYS, "RE_Shutdown( %i )\n", closeWindow);
    for (const char *name : DROPPED_COMMANDS)
        ri.Cmd_DropCommand(name);
    // The render thread is stopped whenever one runs: a renderer shut down before any
    // registration (a video restart in the menus) has one as well.
    if (tr.registered)
        R_SubmitCommandList();
    R_StopRenderThread();
    if (tr.registered)
        R_DestroyAllImages();
    tr.registered = 0;
    R_FreeShaderText();
    for (int i = 0; i < 2; i++) {
        if (backEndData[i]) {
            // The block is freed through its raw address. The pointer in backEndData may have been
            // moved up by the alignment.
            ri.Free(frameBlockMemory[i]);
            frameBlockMemory[i] = nullptr;
            backEndData[i] = nullptr;
        }
    }
    R_ClearNonTikiModels();
    if (closeWindow)
        GLimp_CloseWindow();
    ri.FreeAll();
}

// Begins loading a new set of assets. The queued commands are submitted first because they may
// refer to data that is released below; RE_FinishRegistration closes the bracket.
void RE_StartRegistration(GLDriverInfo *out) {
    R_SubmitCommandList();
    R_ClearRegistrationModels();
    // The pool freed next holds the world and its lightmap list: nothing may point into it.
    R_ClearWorld();
    ri.FreeAll();
    if (out)
        *out = glConfig;
    tr.registering = 1;
    tr.viewCluster = -1;
    tr.registrationSequence++;
    R_ClearFlares();
    RE_ResetScene();
    InitStaticShaders();
    R_LoadFlareDefinitions();
    // Set last. RE_Shutdown reads this flag to decide whether there are commands to submit and
    // images to destroy.
    tr.registered = 1;
}

// Ends what RE_StartRegistration began. The commands are submitted before RB_DrawAllImages runs
// from here, and the leftover models and images are released at the end.
void RE_FinishRegistration() {
    tr.registering = 0;
    R_SubmitCommandList();
    RB_DrawAllImages(1);
    R_FreeOldModels();
    R_FreeUnusedImages();
}

void RE_AnimateGeneratedTextures(int timeMsec) {
    // The texture uploads below and the shader time belong to the back end: it must be idle.
    R_SubmitCommandList();
    // Milliseconds to seconds: 2500 becomes 2.5.
    backEnd.shaderTime = timeMsec * 0.001f;
    // The simulations advance by the scene time, not by the time passed here.
    R_UpdateProceduralTextures(tr.scene.time);
}

// The command list is submitted before the window changes, so no queued drawing is left for the
// old mode. The caller gets the current glConfig whatever the result, and the result is passed on
// as it came.
int RE_ChangeVideoMode(int mode, GLDriverInfo *out) {
    R_SubmitCommandList();
    int result = GLimp_ApplyVideoMode(mode);
    if (out)
        *out = glConfig;
    return result;
}

int RE_SetFullscreen(int fullscreen, GLDriverInfo *out) {
    R_SubmitCommandList();
    int result = GLimp_ApplyFullscreen(fullscreen);
    if (out)
        *out = glConfig;
    return result;
}

const char *RE_GetGfxInfoText() { return gfxInfoText; }

// The entry point: takes the caller's services, starts the renderer and returns its function
// table. A version mismatch returns null before R_Init, so nothing has been started by then.
RendererExports *R_ExchangeApi(int version, const RendererImports *imports) {
    // Copied before the version test because the mismatch message itself is printed through ri.
    ri = *imports;
    GLimp_WrapPrintService();
    exportsTable = {};
    if (version != REF_API_VERSION) {
        ri.Printf(RPRINT_ALWAYS, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, version);
        return nullptr;
    }
    R_Init();
    // Fills the entries of the other renderer areas. The assignments after it set this file's own
    // and would win if both named the same entry.
    R_FillPlaceholderExports(&exportsTable);
    exportsTable.Shutdown = RE_Shutdown;
    exportsTable.StartRegistration = RE_StartRegistration;
    exportsTable.FinishRegistration = RE_FinishRegistration;
    exportsTable.SavePerfCounters = RE_SavePerfCounters;
    exportsTable.BeginFrame = RE_BeginFrame;
    exportsTable.FinishFrame = RE_FinishFrame;
    exportsTable.SwipeEnd = SwipeEnd;
    exportsTable.AnimateGeneratedTextures = RE_AnimateGeneratedTextures;
    exportsTable.SampleNoise = RE_SampleNoise;
    exportsTable.ChangeVideoMode = RE_ChangeVideoMode;
    exportsTable.SetFullscreen = RE_SetFullscreen;
    exportsTable.GetGfxInfoText = RE_GetGfxInfoText;
    return &exportsTable;
}
