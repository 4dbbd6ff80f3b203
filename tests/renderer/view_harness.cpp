// oxil_view's harness: start-up, frame loop and the stand-in client.
#include "tests/renderer/view_harness.h"
#include "client/cl_renderer_imports.h"

#include "renderer/tr_local.h"
#include "renderer/tr_scene.h"

#include "collision/cm_public.h"
#include "core/text/shared_math.h"
#include "renderer/tr_image.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "tiki/tiki_public.h"

#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/startup/com_startup.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_sys.h"
#include "core/startup/seam_sys_events.h"
#include "core/console/zone.h"
#include "platform/win32/sys_clock.h"
#include "platform/win32/sys_console.h"
#include "platform/win32/sys_dirs.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_fatal.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace view {

namespace {

// A screen rectangle and a scene time in milliseconds, as given to vw_hyper. QueueHyper turns the
// time into seconds with a factor of 0.001, and the entry is queued again every frame until
// vw_reset.
struct Hyper {
    int x, y, w, h, time;
};
// A flat coloured rectangle in pixels, measured from the bottom left corner of the screen, since
// DrawFills projects 0..height upwards. The state word goes to GL_State unchanged, so blending and
// depth behaviour are chosen by whoever queues the fill.
struct Fill {
    float x, y, w, h, r, g, b, a, z;
    uint32_t state;
};

struct ClientState {
    RendererExports exports{};
    bool rendererStarted = false;
    GLDriverInfo config{};
    std::vector<Hyper> hypers;
    std::vector<Fill> fills;
    // Guards output: CollectConsole appends and TakeOutput drains under this lock, so a print from
    // another thread cannot touch the string while a test is taking it.
    std::mutex outputLock;
    std::string output;
    std::string basePath;
    bool started = false;
} cl;

// Console sink installed by Start. Text gathers in cl.output until TakeOutput collects it; setting
// OXIL_VIEW_ECHO to anything, even an empty value, also copies it to stdout as it arrives.
void CollectConsole(const char *text) {
    std::lock_guard<std::mutex> hold(cl.outputLock);
    cl.output += text;
    if (std::getenv("OXIL_VIEW_ECHO"))
        std::fputs(text, stdout);
}

// Ends the process at once with status 1. _Exit runs no atexit handlers, so the scratch directory
// removal registered in Start does not happen on this path and the directory stays behind for
// inspection. The explicit flush is there because _Exit need not flush streams.
void FatalHook(const char *text) {
    std::fprintf(stderr, "oxil_view fatal: %s\n", text);
    std::fflush(stderr);
    std::_Exit(1);
}

// Traces belong to the main thread: the ones made from another (the render thread) are counted.
std::thread::id mainThread = std::this_thread::get_id();
// Atomic because the threads that raise it are by definition not the main one, while the main
// thread reads it through TracesOffMainThread.
std::atomic<int> tracesOffMainThread{0};
// Stands in for the client's trace import. An off-thread call is counted but still carried out, so
// the picture does not depend on the counting; a test decides what to make of the number.
void MapTrace(TraceResult *result, const float *start, const float *end, const float *mins, const float *maxs,
              int model, int contentMask, int capsule) {
    if (std::this_thread::get_id() != mainThread)
        tracesOffMainThread++;
    CM_TraceBox(result, start, end, mins, maxs, model, contentMask, capsule);
}

// The debug lines the renderer adds, emptied at the start of every client frame as the client's
// screen does.
std::vector<DebugLine> debugLineStore(4096);
// The import table takes the address of this pointer, not the pointer itself, so it has to be a
// variable of static lifetime. The store behind it must not be resized without setting the pointer
// again.
DebugLine *debugLineArray = debugLineStore.data();
int numDebugLines = 0;

// Starts from the client's real import table and replaces only the clock, the box trace and the
// debug line storage, so the renderer otherwise runs against the same functions as in the client.
RendererImports FillImports() {
    // The client's table; the harness counts the traces made off the main thread.
    RendererImports ri = CL_RendererImports();
    ri.Milliseconds = Sys_ClockMsec;
    ri.CM_TraceBox = MapTrace;
    ri.debugLines = &debugLineArray;
    ri.numDebugLines = &numDebugLines;
    return ri;
}

// Brings the renderer up and copies its export table into cl.exports, through which the rest of
// the harness calls it. The copy dereferences the returned pointer, so it relies on the fatal
// error above it not returning. Registration is opened and closed once here, which also fills
// cl.config.
void StartRenderer() {
    Com_Print("----- Initializing Renderer ----\n");
    RendererImports imports = FillImports();
    RendererExports *exports = R_ExchangeApi(REF_API_VERSION, &imports);
    Com_Print("-------------------------------\n");
    if (!exports)
        Com_RaiseError(SEVERITY_FATAL, "Couldn't initialize refresh");
    cl.exports = *exports;
    cl.rendererStarted = true;
    Cvar_SetForced("paused", "0");
    cl.exports.StartRegistration(&cl.config);
    cl.exports.FinishRegistration();
}

// Does nothing when the renderer is not running, so repeated calls are harmless. Emptying the
// table leaves no pointers into a renderer that has been shut down, and the cleared flag makes
// ClientFrame skip its drawing until StartRenderer runs again.
void ShutdownRenderer() {
    if (!cl.rendererStarted)
        return;
    cl.exports.Shutdown(1);
    cl.exports = {};
    cl.rendererStarted = false;
}

// Argument 0 is the command's own name, here as in the other handlers, so five numbers make a
// count of six.
void HyperCommand() {
    if (Cmd_ArgCount() < 6) {
        Com_Print("usage: vw_hyper x y w h time\n");
        return;
    }
    cl.hypers.push_back({std::atoi(Cmd_ArgAt(1)), std::atoi(Cmd_ArgAt(2)), std::atoi(Cmd_ArgAt(3)),
                         std::atoi(Cmd_ArgAt(4)), std::atoi(Cmd_ArgAt(5))});
}

void FillCommand() {
    if (Cmd_ArgCount() < 10) {
        Com_Print("usage: vw_fill x y w h r g b a state [z]\n");
        return;
    }
    Fill fill{};
    // Maps arguments 1 to 8 onto the fields in command order, so this list must keep the order
    // printed in the usage text.
    float *values[] = {&fill.x, &fill.y, &fill.w, &fill.h, &fill.r, &fill.g, &fill.b, &fill.a};
    for (int i = 0; i < 8; i++)
        *values[i] = static_cast<float>(std::atof(Cmd_ArgAt(i + 1)));
    // Base 0 lets the state be written in decimal or as 0x hexadecimal, and the unsigned parse
    // keeps a set top bit intact.
    fill.state = static_cast<uint32_t>(std::strtoul(Cmd_ArgAt(9), nullptr, 0));
    fill.z = Cmd_ArgCount() > 10 ? static_cast<float>(std::atof(Cmd_ArgAt(10))) : 0.0f;
    cl.fills.push_back(fill);
}

// [SECTION] the shading commands: test batches through the stage iterators
struct ShadingState {
    std::vector<TestBatch> batches;
    int lightmapIndex = LIGHTMAP_2D;
    // Set by vw_lightmap and cleared by vw_reset. It decides which way QuadCommand obtains its
    // shader, because LIGHTMAP_2D in lightmapIndex could also have been asked for explicitly.
    bool lightmapSet = false;
    // Milliseconds handed to AnimateGeneratedTextures before each frame; a negative value means
    // that the call is not made.
    int shaderTime = -1;
    Camera camera;
    // One entity shared by all batches that ask for one. DrawTestBatches rewrites it before each
    // such batch, and it has to outlive the batch because backEnd.currentEntity points at it.
    SceneEntity entity{};
} shading;

void QuadCommand() {
    if (Cmd_ArgCount() < 6) {
        Com_Print("usage: vw_quad <shader> x y w h [s0 t0 s1 t1]\n");
        return;
    }
    RenderShader *shader = nullptr;
    // The exported registration call takes only a name, so a quad that needs a particular lightmap
    // index goes to R_AcquireShader directly.
    if (shading.lightmapSet) {
        shader = R_AcquireShader(Cmd_ArgAt(1), shading.lightmapIndex, 1, 1, 1);
    } else {
        int handle = cl.exports.RegisterShaderMipped ? cl.exports.RegisterShaderMipped(Cmd_ArgAt(1)) : 0;
        shader = R_GetShaderByHandle(handle);
    }
    // Holds x y w h s0 t0 s1 t1, with texture coordinates that span the whole image by default.
    // For "vw_quad name 0 0 64 64" the count is 6, the loop stops after i = 3, and the last four
    // values stay 0 0 1 1.
    float v[8] = {0, 0, 0, 0, 0, 0, 1, 1};
    for (int i = 0; i < 8 && i + 2 < Cmd_ArgCount(); i++)
        v[i] = static_cast<float>(std::atof(Cmd_ArgAt(i + 2)));
    cl.exports.FinishRegistration();
    shading.batches.push_back(QuadBatch(shader, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

// Affects only quads queued afterwards, because QuadCommand picks the shader when the command
// runs, not when the batch is drawn.
void LightmapCommand() {
    shading.lightmapIndex = std::atoi(Cmd_ArgAt(1));
    shading.lightmapSet = true;
}

void TimeCommand() { shading.shaderTime = std::atoi(Cmd_ArgAt(1)); }

// Returns the batch settings to their initial values. The shared entity is left alone, since
// DrawTestBatches fills in what it needs before each batch that uses it.
void ResetShading() {
    shading.batches.clear();
    shading.lightmapSet = false;
    shading.lightmapIndex = LIGHTMAP_2D;
    shading.shaderTime = -1;
    shading.camera = Camera();
}

// Column-major model-view matrix of the camera: forward, left, up to GL's -z, -x, +y.
void CameraMatrix(const Camera &camera, float *m) {
    const float(*a)[3] = camera.axis;
    const float *o = camera.origin;
    auto dot = [](const float *x, const float *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    float rows[3][3];
    // The rows are the camera's right (left negated), up and backward (forward negated), which is
    // the basis GL expects of eye space.
    for (int k = 0; k < 3; k++) {
        rows[0][k] = -a[1][k];
        rows[1][k] = a[2][k];
        rows[2][k] = -a[0][k];
    }
    for (int r = 0; r < 3; r++) {
        m[r] = rows[r][0];
        m[4 + r] = rows[r][1];
        m[8 + r] = rows[r][2];
        // The translation is the origin rotated into eye space and negated, so the camera itself
        // maps to zero. With identity axes and the camera at (10, 0, 0), the third row is (-1, 0,
        // 0) and m[14] is 10; the point (15, 0, 0) gets z = -15 + 10 = -5, five units in front.
        m[12 + r] = -dot(rows[r], o);
    }
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
}

// Draws the queued batches by driving the back end directly: it sets the projection, fills the
// back end's view, scene and orientation by hand, then pushes each batch through RB_BeginBatch and
// RB_EndSurface. Nothing here passes through the command list, so the calling thread must be the
// one that owns the GL context.
void DrawTestBatches() {
    if (shading.batches.empty())
        return;
    // Commands queued earlier in the frame are submitted first, so these batches land on top of
    // the world scene and not underneath it.
    R_SubmitCommandList();
    int width = glConfig.width, height = glConfig.height;
    const Camera &camera = shading.camera;
    kglViewport(0, 0, width, height);
    kglScissor(0, 0, width, height);
    kglMatrixMode(GL_PROJECTION);
    kglLoadIdentity();
    Orientation orientation{};
    for (int k = 0; k < 3; k++)
        orientation.axis[k][k] = 1;
    float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (camera.perspective) {
        float zNear = 4, zFar = camera.zFar;
        // The field of view is a full angle in degrees, so dividing by 360 instead of 180 gives
        // half of it in radians. For 90 degrees the tangent is 1 and the near plane reaches from
        // -4 to 4.
        float x = zNear * std::tan(camera.fovX * 3.14159265f / 360.0f);
        float y = zNear * std::tan(camera.fovY * 3.14159265f / 360.0f);
        kglFrustum(-x, x, -y, y, zNear, zFar);
        CameraMatrix(camera, model);
        for (int k = 0; k < 3; k++)
            orientation.viewOrigin[k] = camera.origin[k];
    } else {
        // One unit is one pixel with the origin at the bottom left. The eye position set below
        // sits over the middle of the screen, for shader stages that depend on the viewer.
        kglOrtho(0, width, 0, height, -1, 1);
        orientation.viewOrigin[0] = width * 0.5f;
        orientation.viewOrigin[1] = height * 0.5f;
        orientation.viewOrigin[2] = 1000;
    }
    std::memcpy(orientation.modelMatrix, model, sizeof(model));
    kglMatrixMode(GL_MODELVIEW);
    kglLoadMatrixf(model);

    ViewParameters &view = backEnd.view;
    view = {};
    view.orientation = orientation;
    if (camera.perspective) {
        std::memcpy(view.orientation.origin, camera.origin, sizeof(camera.origin));
        std::memcpy(view.orientation.axis, camera.axis, sizeof(camera.axis));
    }
    view.world = orientation;
    view.viewportWidth = width;
    view.viewportHeight = height;
    view.zFar = camera.zFar;
    backEnd.orientation = orientation;
    backEnd.projection2D = 0;
    backEnd.scene = {};
    // The back end keeps its shader time in seconds while the scene wants both forms: 1.5 becomes
    // 1500 here and stays 1.5 in floatTime.
    backEnd.scene.time = static_cast<int>(backEnd.shaderTime * 1000);
    backEnd.scene.floatTime = backEnd.shaderTime;
    glState.faceCulling = -1;
    // The depth mask also applies to glClear, so depth writing has to be on before the clear below
    // or the old depth values would remain.
    GL_State(GSB_DEPTH_WRITE);
    kglClear(GL_DEPTH_BUFFER_BIT);
    for (const TestBatch &batch : shading.batches) {
        // A batch may carry a null shader; it is passed over and the others are still drawn.
        if (!batch.shader)
            continue;
        if (batch.useEntity) {
            std::memcpy(shading.entity.refEntity, batch.entity, sizeof(batch.entity));
            shading.entity.shaderTime = batch.entityShaderTime;
            backEnd.currentEntity = &shading.entity;
            // Time within an entity's shader runs from the entity's own start: with the scene at
            // 5.0 and a start of 2.0 the stages see 3.0. World batches below use the scene time
            // unchanged.
            backEnd.floatTime = backEnd.scene.floatTime - batch.entityShaderTime;
        } else {
            backEnd.currentEntity = &worldEntity;
            backEnd.floatTime = backEnd.scene.floatTime;
        }
        RB_BeginBatch(batch.shader, batch.fogNum);
        // The copy stops one short of the tessellator's arrays, and the rest is dropped without a
        // message. Indexes are copied as they are, so a batch should fit whole for its triangles
        // to refer to vertexes that were copied.
        size_t count = std::min(batch.vertexes.size(), static_cast<size_t>(SHADER_MAX_VERTEXES - 1));
        for (size_t i = 0; i < count; i++) {
            const BatchVertex &v = batch.vertexes[i];
            for (int k = 0; k < 3; k++) {
                tess.xyz[i][k] = v.xyz[k];
                tess.normal[i][k] = v.normal[k];
            }
            // Texture coordinate set 0 belongs to the surface texture and set 1 to the lightmap.
            tess.texCoords[i][0][0] = v.st[0];
            tess.texCoords[i][0][1] = v.st[1];
            tess.texCoords[i][1][0] = v.lightmap[0];
            tess.texCoords[i][1][1] = v.lightmap[1];
            std::memcpy(tess.vertexColors[i], v.color, 4);
        }
        tess.numVertexes = static_cast<int>(count);
        size_t indexes = std::min(batch.indexes.size(), static_cast<size_t>(SHADER_MAX_INDEXES - 1));
        for (size_t i = 0; i < indexes; i++)
            tess.indexes[i] = batch.indexes[i];
        tess.numIndexes = static_cast<int>(indexes);
        tess.vertexColorValid = 1;   // the batch brings its own vertex colours
        RB_EndSurface();
    }
    // Puts back a neutral state for whatever draws next: the world as current entity, no depth
    // test, no colour or texture coordinate arrays, and white as the current colour.
    backEnd.currentEntity = &worldEntity;
    GL_State(GSB_DEPTH_WRITE | GSB_NO_DEPTH_TEST);
    kglDisableClientState(GL_COLOR_ARRAY);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    kglColor4f(1, 1, 1, 1);
}

// Clears the screen-space and batch drawing only. The world scene has its own vw_clear, so a case
// that used both kinds needs both commands.
void ResetCommand() {
    cl.hypers.clear();
    cl.fills.clear();
    ResetShading();
}

void ModeCommand() {
    if (cl.rendererStarted)
        cl.exports.ChangeVideoMode(std::atoi(Cmd_ArgAt(1)), &cl.config);
}

// Cycles the renderer alone. The queued draws and the world scene settings are kept, and the
// client's commands stay registered.
void RestartCommand() {
    ShutdownRenderer();
    StartRenderer();
}

// Queues a view with no draw surfaces at all: the flags in tr.scene carry the request. It writes
// the front end's scene and view directly, so it runs after DrawWorldScene and replaces what that
// left in them.
void QueueHyper(const Hyper &hyper) {
    SceneDef &scene = tr.scene;
    scene = {};
    scene.x = hyper.x;
    scene.y = hyper.y;
    scene.width = hyper.w;
    scene.height = hyper.h;
    scene.time = hyper.time;
    scene.floatTime = hyper.time * 0.001f;
    scene.flags = VIEWFLAG_HYPERSPACE | VIEWFLAG_NO_WORLD;
    ViewParameters &view = tr.view;
    view = {};
    view.viewportX = hyper.x;
    view.viewportY = hyper.y;
    view.viewportWidth = hyper.w;
    view.viewportHeight = hyper.h;
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, which makes the cleared
    // projection an identity.
    for (int i = 0; i < 4; i++)
        view.projectionMatrix[i * 5] = 1.0f;
    // The surface pointer is the current frame's buffer, but with a count of zero no entry of it
    // belongs to this view.
    R_AddDrawSurfsCmd(backEndData[tr.smpFrame]->drawSurfs, 0);
}

void DrawFills() {
    if (cl.fills.empty())
        return;
    R_SubmitCommandList();
    int width = glConfig.width, height = glConfig.height;
    kglViewport(0, 0, width, height);
    kglScissor(0, 0, width, height);
    kglMatrixMode(GL_PROJECTION);
    kglLoadIdentity();
    // With near 0 and far -1 a fill's z maps to 2z - 1 in clip space: z = 0 lies on the near
    // plane, 0.5 in the middle and 1 on the far plane. Values outside 0..1 are clipped away.
    kglOrtho(0, width, 0, height, 0, -1);
    kglMatrixMode(GL_MODELVIEW);
    kglLoadIdentity();
    // Without this the fills would be tinted by whatever texture is bound. It is turned on again
    // after the loop, because the drawing that follows expects texturing.
    kglDisable(GL_TEXTURE_2D);
    for (const Fill &fill : cl.fills) {
        GL_State(fill.state);
        kglColor4f(fill.r, fill.g, fill.b, fill.a);
        kglBegin(GL_QUADS);
        kglVertex3f(fill.x, fill.y, fill.z);
        kglVertex3f(fill.x + fill.w, fill.y, fill.z);
        kglVertex3f(fill.x + fill.w, fill.y + fill.h, fill.z);
        kglVertex3f(fill.x, fill.y + fill.h, fill.z);
        kglEnd();
    }
    kglEnable(GL_TEXTURE_2D);
    kglColor4f(1, 1, 1, 1);
}

// [SECTION] the world: a map, a camera and entities drawn as one scene each frame
struct WorldEntity {
    // Handle from RegisterModel, taken when the command runs. DrawWorldScene builds a fresh
    // RefEntity from this record every frame, so the record holds only what the commands can set.
    int model;
    float origin[3];
    float yaw;
    int anim, frame, flags;
    // vw_model and vw_sprite: the frames blended, the skin number, a sprite instead of an entity.
    bool lerp = false;
    int oldFrame = 0;
    float backlerp = 0;
    int skinNum = 0;
    bool sprite = false;
    int reType = 0;
    float scale = 1;
    float pitch = 0;
};
struct WorldPoly {
    int shader;
    int flags;
    std::vector<PolyVertex> vertexes;
};
struct WorldMarker {
    float origin[3], camera[3];
    float yaw;
};
// A swipe trail begun anew in every scene at the scene time, its points at that time.
struct WorldSwipe {
    int shader;
    float life;
    // Each entry is a pair of points, x y z then x y z, passed as the two positions of one
    // SwipeAddPoint call.
    std::vector<std::array<float, 6>> points;
};
// Everything DrawWorldScene needs to rebuild the scene each frame. Nothing is drawn until
// vw_camera sets the camera flag; without a loaded map the scene is drawn with no world.
struct WorldScene {
    bool map = false, camera = false;
    float origin[3] = {}, angles[3] = {}, fov = 90;
    std::vector<WorldEntity> entities;
    std::vector<WorldPoly> polys;
    std::vector<WorldMarker> markers;
    std::vector<WorldSwipe> swipes;
    bool skyPortal = false;
    float skyOrigin[3] = {};
    int time = 0;  // summed frame time, milliseconds
    int fixedTime = -1;  // vw_scenetime's, when not negative
    // Only ever raised, and fixed times count too, so StartFromSettledTime can move past every
    // time that a scene has been drawn at.
    int latestTime = 0;  // the latest scene time any scene was drawn at
};
WorldScene worldScene;
std::vector<RefEntity> tikiEntities;  // vw_tiki's, added to every scene as given
std::vector<RefEntity> beamEntities;  // vw_beam's, likewise
FrameTimes lastFrameTimes;

void WorldMapCommand() {
    if (Cmd_ArgCount() < 2) {
        Com_Print("usage: vw_map <name>\n");
        return;
    }
    std::string path = std::string("maps/") + Cmd_ArgAt(1) + ".bsp";
    int checksum = 0;
    // As the client loads a level: the collision map first, its visibility handed over.
    CM_LoadMap(path.c_str(), 1, &checksum);
    cl.exports.StartRegistration(&cl.config);
    // The visibility data comes from the collision map loaded above, so CM_LoadMap has to come
    // first. It is handed over before LoadWorldMap so that the renderer has it when it reads the
    // level.
    cl.exports.SetWorldVisibility(CM_GetVisData());
    cl.exports.LoadWorldMap(path.c_str());
    cl.exports.FinishRegistration();
    worldScene.map = true;
}

void WorldCameraCommand() {
    if (Cmd_ArgCount() < 7) {
        Com_Print("usage: vw_camera x y z pitch yaw roll [fov]\n");
        return;
    }
    for (int i = 0; i < 3; i++) {
        worldScene.origin[i] = static_cast<float>(std::atof(Cmd_ArgAt(1 + i)));
        worldScene.angles[i] = static_cast<float>(std::atof(Cmd_ArgAt(4 + i)));
    }
    worldScene.fov = Cmd_ArgCount() > 7 ? static_cast<float>(std::atof(Cmd_ArgAt(7))) : 90.0f;
    worldScene.camera = true;
}

void WorldPortalCommand() {
    if (Cmd_ArgCount() < 4) {
        Com_Print("usage: vw_portal <area> <area> <0|1>\n");
        return;
    }
    // The change lives in the collision map, and DrawWorldScene sees it through
    // CM_AreaMaskForArea. vw_clear does not undo it, so a test that opens a portal must close it
    // again itself.
    CM_ChangeAreaPortalState(std::atoi(Cmd_ArgAt(1)), std::atoi(Cmd_ArgAt(2)), std::atoi(Cmd_ArgAt(3)));
}

void WorldEntityCommand() {
    if (Cmd_ArgCount() < 6) {
        Com_Print("usage: vw_entity <model> x y z yaw [anim frame flags]\n");
        return;
    }
    WorldEntity e{};
    e.model = cl.exports.RegisterModel(Cmd_ArgAt(1));
    for (int i = 0; i < 3; i++)
        e.origin[i] = static_cast<float>(std::atof(Cmd_ArgAt(2 + i)));
    e.yaw = static_cast<float>(std::atof(Cmd_ArgAt(5)));
    e.anim = Cmd_ArgCount() > 6 ? std::atoi(Cmd_ArgAt(6)) : 0;
    e.frame = Cmd_ArgCount() > 7 ? std::atoi(Cmd_ArgAt(7)) : 0;
    e.flags = Cmd_ArgCount() > 8 ? static_cast<int>(std::strtol(Cmd_ArgAt(8), nullptr, 0)) : 0;
    worldScene.entities.push_back(e);
}

// vw_tiki <model|#handle> x y z yaw anim frame [oldframe backlerp [flags [scale [skin]]]]: a TIKI
// entity with its legs channel on (the previous frame in the same animation).
void TikiEntityCommand() {
    if (Cmd_ArgCount() < 8) {
        Com_Print("usage: vw_tiki <model|#handle> x y z yaw anim frame [oldframe backlerp [flags [scale [skin]]]]\n");
        return;
    }
    RefEntity e{};
    const char *model = Cmd_ArgAt(1);
    // A leading # gives a model handle directly, without registering a name.
    e.hModel = model[0] == '#' ? std::atoi(model + 1) : cl.exports.RegisterModel(model);
    // Both origins start equal, so the entity stands still unless vw_tiki_from later moves the old
    // one.
    for (int i = 0; i < 3; i++)
        e.origin[i] = e.oldorigin[i] = static_cast<float>(std::atof(Cmd_ArgAt(2 + i)));
    float angles[3] = {0, static_cast<float>(std::atof(Cmd_ArgAt(5))), 0};
    Angles_ToAxis(angles, e.axis);
    // Yields the argument's text or a default text, so that given and omitted values go through
    // the same parsing. The old frame defaults to the text of the current frame, which means no
    // movement between frames.
    auto arg = [](int n, const char *otherwise) { return Cmd_ArgCount() > n ? Cmd_ArgAt(n) : otherwise; };
    e.anim = e.oldAnim = std::atoi(Cmd_ArgAt(6));
    e.frame = static_cast<int16_t>(std::atoi(Cmd_ArgAt(7)));
    e.oldFrame = static_cast<int16_t>(std::atoi(arg(8, Cmd_ArgAt(7))));
    e.backlerp = static_cast<float>(std::atof(arg(9, "0")));
    e.renderfx = static_cast<int>(std::strtol(arg(10, "0"), nullptr, 0));
    e.scale = static_cast<float>(std::atof(arg(11, "1")));
    e.skinNum = std::atoi(arg(12, "0"));
    e.hasLegsAnim = 1;
    e.crossblendLerp = e.torsoCrossblendLerp = -1;
    // -1 marks a free slot; TikiBoneCommand looks for that value when it adds a controller.
    for (int &bone : e.boneControllerBones)
        bone = -1;
    tikiEntities.push_back(e);
}

// vw_tiki_bone bone qx qy qz qw: one more bone controller on the last vw_tiki entity.
void TikiBoneCommand() {
    if (Cmd_ArgCount() < 6 || tikiEntities.empty()) {
        Com_Print("usage: vw_tiki_bone bone qx qy qz qw (after vw_tiki)\n");
        return;
    }
    RefEntity &e = tikiEntities.back();
    // Takes the first free of the five slots. Until useBoneControllers is set, slot 0 is taken
    // whatever it holds; after that a slot is free when its bone is -1. When all five are in use
    // the loop ends and the entity is left unchanged.
    for (int i = 0; i < 5; i++) {
        if (e.useBoneControllers && e.boneControllerBones[i] != -1)
            continue;
        e.useBoneControllers = 1;
        e.boneControllerBones[i] = std::atoi(Cmd_ArgAt(1));
        for (int k = 0; k < 4; k++)
            e.boneControllerQuats[i][k] = static_cast<float>(std::atof(Cmd_ArgAt(2 + k)));
        return;
    }
}

// vw_tiki_from x y z: where the last vw_tiki entity moves from during the frame (its old origin).
void TikiFromCommand() {
    if (Cmd_ArgCount() < 4 || tikiEntities.empty()) {
        Com_Print("usage: vw_tiki_from x y z (after vw_tiki)\n");
        return;
    }
    for (int i = 0; i < 3; i++)
        tikiEntities.back().oldorigin[i] = static_cast<float>(std::atof(Cmd_ArgAt(1 + i)));
}

// vw_tiki_shadow plane: the height of the ground plane the last vw_tiki entity's projected
// shadow lands on.
void TikiShadowCommand() {
    if (Cmd_ArgCount() < 2 || tikiEntities.empty()) {
        Com_Print("usage: vw_tiki_shadow plane (after vw_tiki)\n");
        return;
    }
    tikiEntities.back().shadowPlane = static_cast<float>(std::atof(Cmd_ArgAt(1)));
}

// vw_model <model> x y z yaw frame oldframe backlerp [flags skin pitch]
void WorldModelCommand() {
    if (Cmd_ArgCount() < 9) {
        Com_Print("usage: vw_model <model> x y z yaw frame oldframe backlerp [flags skin pitch]\n");
        return;
    }
    WorldEntity e{};
    e.model = cl.exports.RegisterModel(Cmd_ArgAt(1));
    for (int i = 0; i < 3; i++)
        e.origin[i] = static_cast<float>(std::atof(Cmd_ArgAt(2 + i)));
    e.yaw = static_cast<float>(std::atof(Cmd_ArgAt(5)));
    e.frame = std::atoi(Cmd_ArgAt(6));
    // Makes DrawWorldScene call ApplyModelFields, which copies the old frame, blend and skin.
    // Entities from vw_entity leave it false and keep the zeroes of a fresh RefEntity.
    e.lerp = true;
    e.oldFrame = std::atoi(Cmd_ArgAt(7));
    e.backlerp = static_cast<float>(std::atof(Cmd_ArgAt(8)));
    e.flags = Cmd_ArgCount() > 9 ? static_cast<int>(std::strtol(Cmd_ArgAt(9), nullptr, 0)) : 0;
    e.skinNum = Cmd_ArgCount() > 10 ? std::atoi(Cmd_ArgAt(10)) : 0;
    e.pitch = Cmd_ArgCount() > 11 ? static_cast<float>(std::atof(Cmd_ArgAt(11))) : 0;
    worldScene.entities.push_back(e);
}

// vw_sprite <model> x y z scale [yaw pitch [flags]]: a sprite with that axis.
void WorldSpriteCommand() {
    if (Cmd_ArgCount() < 6) {
        Com_Print("usage: vw_sprite <model> x y z scale [yaw pitch [flags]]\n");
        return;
    }
    WorldEntity e{};
    e.model = cl.exports.RegisterModel(Cmd_ArgAt(1));
    for (int i = 0; i < 3; i++)
        e.origin[i] = static_cast<float>(std::atof(Cmd_ArgAt(2 + i)));
    e.scale = static_cast<float>(std::atof(Cmd_ArgAt(5)));
    e.yaw = Cmd_ArgCount() > 6 ? static_cast<float>(std::atof(Cmd_ArgAt(6))) : 0;
    e.pitch = Cmd_ArgCount() > 7 ? static_cast<float>(std::atof(Cmd_ArgAt(7))) : 0;
    e.flags = Cmd_ArgCount() > 8 ? static_cast<int>(std::strtol(Cmd_ArgAt(8), nullptr, 0)) : 0;
    // Sends the entity through AddSpriteToScene instead of AddRefEntityToScene. The lerp flag
    // stays false, so ApplyModelFields gives a sprite its axis, scale and colour but no frame
    // blending.
    e.sprite = true;
    e.reType = 2;
    worldScene.entities.push_back(e);
}

// The fields vw_model and vw_sprite give beyond vw_entity's.
void ApplyModelFields(const WorldEntity &w, RefEntity &e) {
    // Replaces the axis that DrawWorldScene built from yaw alone, so this has to run after it for
    // pitch to count.
    float angles[3] = {w.pitch, w.yaw, 0};
    Angles_ToAxis(angles, e.axis);
    e.scale = w.scale;
    if (w.lerp) {
        e.oldFrame = static_cast<int16_t>(w.oldFrame);
        e.backlerp = w.backlerp;
        e.skinNum = w.skinNum;
    }
    // White leaves shaders that use the entity colour untinted; without it the zeroed entity would
    // give them black with no alpha.
    std::memset(e.shaderRGBA, 255, sizeof e.shaderRGBA);
}

// vw_poly <shader> <flags> r g b x y z x y z x y z [x y z ...]
void WorldPolyCommand() {
    // Six arguments come before the points: the name, shader, flags and three colour values. The
    // smallest polygon has three points, so 15 arguments, and (15 - 6) / 3 = 3. A remainder means
    // an incomplete point and is refused below.
    int points = (Cmd_ArgCount() - 6) / 3;
    if (Cmd_ArgCount() < 15 || (Cmd_ArgCount() - 6) % 3 != 0) {
        Com_Print("usage: vw_poly <shader> <flags> r g b x y z x y z x y z [x y z ...]\n");
        return;
    }
    WorldPoly poly;
    // "#N" names a shader by its handle (the built-in ones have no name to register).
    const char *shader = Cmd_ArgAt(1);
    poly.shader = shader[0] == '#' ? std::atoi(shader + 1) : cl.exports.RegisterShaderMipped(shader);
    poly.flags = static_cast<int>(std::strtol(Cmd_ArgAt(2), nullptr, 0));
    for (int p = 0; p < points; p++) {
        PolyVertex v{};
        for (int k = 0; k < 3; k++) {
            v.xyz[k] = static_cast<float>(std::atof(Cmd_ArgAt(6 + 3 * p + k)));
            // The same three colour arguments are read for every vertex, so a polygon has one flat
            // colour, with full alpha set after the loop.
            v.modulate[k] = static_cast<uint8_t>(std::atoi(Cmd_ArgAt(3 + k)));
        }
        v.modulate[3] = 255;
        poly.vertexes.push_back(v);
    }
    worldScene.polys.push_back(poly);
}

// vw_swipe <shader> <life> x y z x y z [x y z x y z ...]: a trail through those point pairs
void WorldSwipeCommand() {
    // Three leading arguments and six for each point pair: one pair makes 9, two make 15. Any
    // other count is refused, so the loop below never reads half a pair.
    if (Cmd_ArgCount() < 9 || (Cmd_ArgCount() - 3) % 6 != 0) {
        Com_Print("usage: vw_swipe <shader> <life> x y z x y z [x y z x y z ...]\n");
        return;
    }
    WorldSwipe swipe;
    const char *shader = Cmd_ArgAt(1);
    swipe.shader = shader[0] == '#' ? std::atoi(shader + 1) : cl.exports.RegisterShaderMipped(shader);
    swipe.life = static_cast<float>(std::atof(Cmd_ArgAt(2)));
    for (int p = 3; p + 6 <= Cmd_ArgCount(); p += 6) {
        std::array<float, 6> point{};
        for (int k = 0; k < 6; k++)
            point[k] = static_cast<float>(std::atof(Cmd_ArgAt(p + k)));
        swipe.points.push_back(point);
    }
    worldScene.swipes.push_back(swipe);
}

// vw_beam <kind> <shader|#handle> x y z x y z [r g b]: a beam (kind 3), rail core (4), rail rings
// (5) or lightning (6) from the first point to the second, in world coordinates, in that shader
// colour (0..255, white by default). Its axis is left zero, as a client leaves it.
void WorldBeamCommand() {
    if (Cmd_ArgCount() < 9) {
        Com_Print("usage: vw_beam <kind> <shader|#handle> x y z x y z [r g b]\n");
        return;
    }
    RefEntity e{};
    e.reType = std::atoi(Cmd_ArgAt(1));
    const char *shader = Cmd_ArgAt(2);
    e.customShader = shader[0] == '#' ? std::atoi(shader + 1) : cl.exports.RegisterShaderMipped(shader);
    for (int k = 0; k < 3; k++) {
        e.origin[k] = static_cast<float>(std::atof(Cmd_ArgAt(3 + k)));
        // The second end of the beam travels in the old origin, the only other position the
        // command sets on the entity.
        e.oldorigin[k] = static_cast<float>(std::atof(Cmd_ArgAt(6 + k)));
    }
    // The colour counts only when all three values are given, which makes 12 arguments; with one
    // or two of them the beam stays white.
    for (int k = 0; k < 3; k++)
        e.shaderRGBA[k] = static_cast<uint8_t>(Cmd_ArgCount() > 11 ? std::atoi(Cmd_ArgAt(9 + k)) : 255);
    e.shaderRGBA[3] = 255;
    e.radius = 8;
    e.scale = 1;
    beamEntities.push_back(e);
}

// vw_scenetime ms: the scenes' time from now on (negative: the summed frame time again)
void WorldSceneTimeCommand() { worldScene.fixedTime = std::atoi(Cmd_ArgAt(1)); }

// vw_marker x y z cx cy cz [yaw]: a portal surface marker (the camera at the marker: a mirror)
void WorldMarkerCommand() {
    if (Cmd_ArgCount() < 7) {
        Com_Print("usage: vw_marker x y z cx cy cz [yaw]\n");
        return;
    }
    WorldMarker m{};
    for (int k = 0; k < 3; k++) {
        m.origin[k] = static_cast<float>(std::atof(Cmd_ArgAt(1 + k)));
        m.camera[k] = static_cast<float>(std::atof(Cmd_ArgAt(4 + k)));
    }
    m.yaw = Cmd_ArgCount() > 7 ? static_cast<float>(std::atof(Cmd_ArgAt(7))) : 0.0f;
    worldScene.markers.push_back(m);
}

// vw_skyportal [x y z]: the scene's sky portal from that origin; no numbers turn it off
void WorldSkyPortalCommand() {
    // Fewer than three numbers turn the portal off, not only none. The loop condition below then
    // skips the parsing, so the old origin stays stored but unused.
    worldScene.skyPortal = Cmd_ArgCount() >= 4;
    for (int k = 0; k < 3 && worldScene.skyPortal; k++)
        worldScene.skyOrigin[k] = static_cast<float>(std::atof(Cmd_ArgAt(1 + k)));
}

// Empties the scene but keeps the loaded map, the clock and any fixed scene time. Lights and
// coronas stay as well; vw_light and vw_corona without arguments remove those. With the camera
// cleared, DrawWorldScene only advances time until the next vw_camera.
void WorldClearCommand() {
    worldScene.camera = false;
    tikiEntities.clear();
    beamEntities.clear();
    worldScene.entities.clear();
    worldScene.polys.clear();
    worldScene.markers.clear();
    worldScene.swipes.clear();
    worldScene.skyPortal = false;
}

// [SECTION] dynamic lights added to every world scene
struct WorldLight {
    float origin[3];
    float radius;
    float color[3];
    int type;
};
std::vector<WorldLight> worldLights;

// Each call adds one more light, and the list is sent with every world scene until the command is
// given without arguments.
void WorldLightCommand() {
    if (Cmd_ArgCount() == 1) {
        worldLights.clear();
        return;
    }
    if (Cmd_ArgCount() < 8) {
        Com_Print("usage: vw_light x y z radius r g b [type] (no arguments: no lights)\n");
        return;
    }
    WorldLight light{};
    for (int i = 0; i < 3; i++) {
        light.origin[i] = static_cast<float>(std::atof(Cmd_ArgAt(1 + i)));
        light.color[i] = static_cast<float>(std::atof(Cmd_ArgAt(5 + i)));
    }
    light.radius = static_cast<float>(std::atof(Cmd_ArgAt(4)));
    light.type = Cmd_ArgCount() > 8 ? std::atoi(Cmd_ArgAt(8)) : 0;
    worldLights.push_back(light);
}

// Entities that show only a corona (render flag 0x100), or another flag's flare (0x8: the entity
// lens flare), in their shader colour.
struct WorldCorona {
    float origin[3];
    uint8_t rgb[3];
    int renderfx;
};
std::vector<WorldCorona> worldCoronas;

void WorldCoronaCommand() {
    if (Cmd_ArgCount() == 1) {
        worldCoronas.clear();
        return;
    }
    if (Cmd_ArgCount() < 7) {
        Com_Print("usage: vw_corona x y z r g b [renderfx] (colour 0..1; no arguments: none)\n");
        return;
    }
    WorldCorona corona{};
    corona.renderfx = Cmd_ArgCount() > 7 ? static_cast<int>(std::strtol(Cmd_ArgAt(7), nullptr, 0)) : 0x100;
    for (int i = 0; i < 3; i++) {
        corona.origin[i] = static_cast<float>(std::atof(Cmd_ArgAt(1 + i)));
        float c = static_cast<float>(std::atof(Cmd_ArgAt(4 + i)));
        // Clamping first keeps the product within a byte, and lround rounds halves away from zero:
        // 0.5 gives 127.5 and is stored as 128, while 1.7 is cut to 1 and stored as 255.
        corona.rgb[i] = static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
    }
    worldCoronas.push_back(corona);
}

// Called between ResetScene and RenderScene, since a reset would drop what is added here. Coronas
// go in as entities with a zero model handle, an identity axis and the light's colour as shader
// colour.
void AddWorldLights() {
    for (const WorldLight &l : worldLights)
        cl.exports.AddDynamicLightToScene(l.origin, l.radius, l.color[0], l.color[1], l.color[2], l.type);
    for (const WorldCorona &c : worldCoronas) {
        RefEntity e{};
        Vec_Copy(c.origin, e.origin);
        for (int i = 0; i < 3; i++) {
            e.axis[i][i] = 1;
            e.shaderRGBA[i] = c.rgb[i];
        }
        e.shaderRGBA[3] = 255;
        e.renderfx = c.renderfx;
        e.scale = 1;
        cl.exports.AddRefEntityToScene(&e);
    }
}

void AddWorldCommands() {
    Cmd_AddCommand("vw_light", WorldLightCommand);
    Cmd_AddCommand("vw_corona", WorldCoronaCommand);
    Cmd_AddCommand("vw_map", WorldMapCommand);
    Cmd_AddCommand("vw_camera", WorldCameraCommand);
    Cmd_AddCommand("vw_portal", WorldPortalCommand);
    Cmd_AddCommand("vw_entity", WorldEntityCommand);
    Cmd_AddCommand("vw_clear", WorldClearCommand);
    Cmd_AddCommand("vw_tiki", TikiEntityCommand);
    Cmd_AddCommand("vw_tiki_bone", TikiBoneCommand);
    Cmd_AddCommand("vw_tiki_from", TikiFromCommand);
    Cmd_AddCommand("vw_model", WorldModelCommand);
    Cmd_AddCommand("vw_sprite", WorldSpriteCommand);
    Cmd_AddCommand("vw_poly", WorldPolyCommand);
    Cmd_AddCommand("vw_marker", WorldMarkerCommand);
    Cmd_AddCommand("vw_swipe", WorldSwipeCommand);
    Cmd_AddCommand("vw_beam", WorldBeamCommand);
    Cmd_AddCommand("vw_scenetime", WorldSceneTimeCommand);
    Cmd_AddCommand("vw_skyportal", WorldSkyPortalCommand);
}

// The shader names of the entity surfaces (not the world's) the last world scene queued, in
// every view it drew.
const std::vector<std::string> NOT_DRAWN = {"not drawn"};
// The "not drawn" entry tells a test that no world scene has been rendered since the start or
// since ForgetEntitySurfaces. An empty list means something else: a scene was rendered and queued
// no entity surfaces.
std::vector<std::string> entitySurfaceShaders = NOT_DRAWN;
void RememberEntitySurfaces(int firstQueued) {
    entitySurfaceShaders.clear();
    const SortedSurface *queued = backEndData[tr.smpFrame]->drawSurfs;
    for (int i = firstQueued; i < tr.numDrawSurfs; i++) {
        // The sort key holds the entity number in the ten bits from 12 to 21 and the shader's
        // sorted position above them. The world's number is masked to the same ten bits before the
        // comparison, so both sides have the same width.
        int entityNum = static_cast<int>((queued[i].sort >> 12) & 0x3ff);
        if (entityNum == (ENTITYNUM_WORLD & 0x3ff))
            continue;
        // Positions are counted from 1 here: a value of 5 names sortedShaders[4], and 0 has no
        // entry and is recorded as "?".
        int key = static_cast<int>(queued[i].sort >> 22);
        entitySurfaceShaders.push_back(key > 0 ? trShaders.sortedShaders[key - 1]->name : "?");
    }
}

// Builds the view from worldScene, refills the renderer's scene from the stored lists and renders
// it. The summed clock advances even when there is no camera or a fixed time is in force, so
// returning to summed time does not resume where it stopped.
void DrawWorldScene(int msec) {
    worldScene.time += msec;
    if (!worldScene.camera)
        return;
    RefViewDef def{};
    def.width = glConfig.width;
    def.height = glConfig.height;
    def.fovX = worldScene.fov;
    // This is the distance, in units of half pixels, at which the screen width fills the
    // horizontal angle; the vertical angle follows from it. For 640 x 480 at 90 degrees x is 640,
    // atan2(480, 640) is 0.6435 radians, and fovY comes to about 73.7 degrees.
    float x = def.width / std::tan(def.fovX / 360.0f * static_cast<float>(M_PI));
    def.fovY = std::atan2(static_cast<float>(def.height), x) * 360.0f / static_cast<float>(M_PI);
    Vec_Copy(worldScene.origin, def.viewOrigin);
    Angles_ToAxis(worldScene.angles, def.viewAxis);
    def.time = worldScene.fixedTime >= 0 ? worldScene.fixedTime : worldScene.time;
    worldScene.latestTime = std::max(worldScene.latestTime, def.time);
    def.skyAlpha = 1;
    def.skyPortal = worldScene.skyPortal;
    Vec_Copy(worldScene.skyOrigin, def.skyOrigin);
    Axis_SetIdentity(def.skyAxis);
    if (worldScene.map) {
        // The areas the camera's area reaches are drawn: the mask is the complement of theirs.
        int area = CM_LeafArea(CM_LeafForPoint(worldScene.origin));
        // For a point in no area the mask stays zero. As set bits mark areas to leave out, that
        // means nothing is hidden.
        if (area >= 0) {
            CM_AreaMaskForArea(def.areaMask, area);
            // With a sky portal the areas its origin reaches are drawn as well.
            int skyArea = worldScene.skyPortal ? CM_LeafArea(CM_LeafForPoint(worldScene.skyOrigin)) : -1;
            if (skyArea >= 0) {
                uint8_t sky[32];
                CM_AreaMaskForArea(sky, skyArea);
                for (int i = 0; i < 32; i++)
                    def.areaMask[i] |= sky[i];
            }
            // The inversion must come after the sky portal's areas are merged in. If the camera
            // reaches areas 0 and 1 and the sky origin area 2, the first byte goes from 0x03 to
            // 0x07 and ends as 0xF8.
            for (uint8_t &b : def.areaMask)
                b = static_cast<uint8_t>(~b);
        }
    } else {
        def.flags = VIEWFLAG_NO_WORLD;
    }
    cl.exports.ResetScene();
    for (const WorldEntity &w : worldScene.entities) {
        RefEntity e{};
        e.hModel = w.model;
        Vec_Copy(w.origin, e.origin);
        float angles[3] = {0, w.yaw, 0};
        Angles_ToAxis(angles, e.axis);
        e.anim = w.anim;
        e.frame = static_cast<int16_t>(w.frame);
        e.renderfx = w.flags;
        e.scale = 1;
        if (w.lerp || w.sprite)
            ApplyModelFields(w, e);
        e.reType = w.reType;
        if (w.sprite)
            cl.exports.AddSpriteToScene(&e);
        else
            cl.exports.AddRefEntityToScene(&e);
    }
    for (const RefEntity &e : tikiEntities)
        cl.exports.AddRefEntityToScene(&e);
    for (const RefEntity &e : beamEntities)
        cl.exports.AddRefEntityToScene(&e);
    AddWorldLights();
    for (const WorldMarker &m : worldScene.markers) {
        RefEntity e{};
        // A portal marker: its old origin is the point the portal looks from, and its axis comes
        // from yaw alone.
        e.reType = 7;
        Vec_Copy(m.origin, e.origin);
        Vec_Copy(m.camera, e.oldorigin);
        float angles[3] = {0, m.yaw, 0};
        Angles_ToAxis(angles, e.axis);
        cl.exports.AddRefEntityToScene(&e);
    }
    for (const WorldPoly &p : worldScene.polys)
        cl.exports.AddPolygonToScene(p.shader, static_cast<int>(p.vertexes.size()), p.vertexes.data(), p.flags);
    // Swipe times are floats in milliseconds on the same clock as the scene, so every point is
    // brand new at the moment it is drawn and the trail looks the same in each frame.
    const float now = static_cast<float>(def.time);
    for (const WorldSwipe &swipe : worldScene.swipes) {
        cl.exports.SwipeBegin(now, swipe.life, swipe.shader);
        for (const std::array<float, 6> &point : swipe.points)
            cl.exports.SwipeAddPoint(point.data(), point.data() + 3, now);
    }
    // Taken before RenderScene so that RememberEntitySurfaces reads only the surfaces this scene
    // adds, not ones already queued in the same frame.
    int firstQueued = tr.numDrawSurfs;
    cl.exports.RenderScene(&def);
    RememberEntitySurfaces(firstQueued);
}

// The screenshot's notice goes to the client game's centre print; the harness has no client game
// and shows it as a console line.
void CenterPrintCommand() { Com_Print("%s\n", Cmd_ArgAt(1)); }

// Client start hook, run from Com_Startup through the seam. Commands are registered before the
// renderer starts, and cl_running is raised only once it is up; Cvar_Get creates the variable
// first so that the forced set has something to change.
void ClientStartup() {
    Cmd_AddCommand("centerprint", CenterPrintCommand);
    Cmd_AddCommand("vw_hyper", HyperCommand);
    Cmd_AddCommand("vw_fill", FillCommand);
    Cmd_AddCommand("vw_reset", ResetCommand);
    Cmd_AddCommand("vw_quad", QuadCommand);
    Cmd_AddCommand("vw_lightmap", LightmapCommand);
    Cmd_AddCommand("vw_time", TimeCommand);
    Cmd_AddCommand("vw_mode", ModeCommand);
    Cmd_AddCommand("vw_restart", RestartCommand);
    AddWorldCommands();
    Cmd_AddCommand("vw_tiki_shadow", TikiShadowCommand);
    StartRenderer();
    Cvar_Get("cl_running", "0", 0);
    Cvar_SetForced("cl_running", "1");
}

// The flag stops recursion: if shutting the renderer down leads back here, for instance through an
// error, the inner call returns at once. It is lowered at the end so that a later start can be
// followed by a proper shutdown.
void ClientShutdown() {
    static bool inside = false;
    if (inside)
        return;
    inside = true;
    Com_Print("----- CL_Shutdown -----\n");
    ShutdownRenderer();
    Cvar_SetForced("cl_running", "0");
    inside = false;
}

// One client frame: world scene first, then the hyperspace views, then the fills and test batches
// drawn directly with GL, and last FinishFrame. This order decides what covers what on screen.
void ClientFrame(int msec) {
    if (!cl.rendererStarted)
        return;
    if (shading.shaderTime >= 0)
        cl.exports.AnimateGeneratedTextures(shading.shaderTime);
    numDebugLines = 0;
    cl.exports.BeginFrame(0);
    // The front end time covers DrawWorldScene alone and the back end time FinishFrame alone.
    // Fills and test batches fall between the two and are counted in neither.
    auto frontStart = std::chrono::steady_clock::now();
    DrawWorldScene(msec);
    auto frontEnd = std::chrono::steady_clock::now();
    for (const Hyper &hyper : cl.hypers)
        QueueHyper(hyper);
    DrawFills();
    DrawTestBatches();
    auto backStart = std::chrono::steady_clock::now();
    cl.exports.FinishFrame(nullptr, nullptr);
    // This local hides the renderer's global backEnd for the rest of the function, so back end
    // state has to be reached before this line.
    auto backEnd = std::chrono::steady_clock::now();
    lastFrameTimes.frontEndMs = std::chrono::duration<double, std::milli>(frontEnd - frontStart).count();
    lastFrameTimes.backEndMs = std::chrono::duration<double, std::milli>(backEnd - backStart).count();
}

void InitPlatform() {
    Cvar_Get("sys_cpustring", "", 0);
    Cvar_SetForced("sys_cpustring", "generic");
    Cvar_Get("win_hinstance", "0", CVF_READONLY);
    Cvar_Get("win_wndproc", "0", CVF_READONLY);
}

std::string MakeBase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "oxil-view-XXXXXX").string();
    // mkdtemp replaces the X's in the pattern with a unique suffix and creates the directory. If
    // it fails, /tmp itself becomes the base, and the exit handler in Start leaves that alone
    // because its name lacks the oxil-view- prefix.
    char *made = mkdtemp(pattern.data());
    std::filesystem::path base = made ? made : "/tmp";
    std::filesystem::create_directories(base / "oxil");
    std::filesystem::path demo = OXIL_DEMO_DIR;
    std::error_code ec;
    if (std::filesystem::exists(demo / "default.cfg"))
        std::filesystem::copy_file(demo / "default.cfg", base / "oxil" / "default.cfg", ec);
    else
        std::ofstream(base / "oxil" / "default.cfg") << "\n";
    // A link avoids copying the archive for every run. remove_all deletes links without following
    // them, so the cleanup at exit leaves the real archive in place.
    if (std::filesystem::exists(demo / "pak0.pk3"))
        std::filesystem::create_symlink(demo / "pak0.pk3", base / "oxil" / "pak0.pk3", ec);
    return base.string();
}

}  // namespace

// Puts the harness in the client's place in the engine's start, shutdown and frame hooks. It has
// to happen before Com_Startup, which is where Start calls it.
void InstallClient() {
    clientSeam.Startup = ClientStartup;
    clientSeam.Shutdown = ClientShutdown;
    clientSeam.RunFrame = ClientFrame;
}

// Starts the engine once per process. A later call returns at once and its arguments are ignored,
// so options such as +set must be in the first call.
void Start(const std::vector<std::string> &arguments) {
    if (cl.started)
        return;
    cl.started = true;
    // The last argument, 0, keeps a value already in the environment, so a run can be shown in a
    // real window by setting the variable beforehand.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    cl.basePath = MakeBase();
    // The scratch base goes when the program ends, "quit" included (it ends through exit); only
    // a directory the harness made itself is removed.
    std::atexit([] {
        std::error_code ec;
        if (std::filesystem::path(cl.basePath).filename().string().rfind("oxil-view-", 0) == 0)
            std::filesystem::remove_all(cl.basePath, ec);
    });
    std::string line = "+set fs_basepath " + cl.basePath + " +set r_fullscreen 0 +set developer 1";
    for (const std::string &word : arguments)
        line += " " + word;
    // Static so that the text outlives this call, in case the engine keeps pointers into it.
    // Anything past 1023 characters is cut off by snprintf.
    static char commandLine[1024];
    std::snprintf(commandLine, sizeof(commandLine), "%s", line.c_str());

    Sys_ClockMsec();
    // The seams are filled before Com_Startup, which already prints, reads the clock and starts
    // the client through them.
    sysSeam.ClockMsec = Sys_ClockMsec;
    sysSeam.FatalError = FatalHook;
    sysSeam.WriteConsole = CollectConsole;
    sysEventSeam.FetchEvent = Sys_FetchEvent;
    sysEventSeam.InitPlatform = InitPlatform;
    sysEventSeam.Terminate = Sys_Terminate;
    Sys_FillSysFilesSeam();
    InstallClient();
    Com_Startup(commandLine);
}

void Frames(int n) {
    for (int i = 0; i < n; i++)
        Com_RunFrame();
}

// The text is only buffered here; the one frame that follows executes it and also draws, so the
// command's effect and its output are there when this returns.
void Exec(const std::string &text) {
    Cbuf_AddText((text + "\n").c_str());
    Frames(1);
}

// Hands over everything printed since the last call and leaves the buffer empty. Swapping keeps
// the time under the lock short.
std::string TakeOutput() {
    std::lock_guard<std::mutex> hold(cl.outputLock);
    std::string out;
    out.swap(cl.output);
    return out;
}

TestBatch QuadBatch(RenderShader *shader, float x, float y, float w, float h, float s0, float t0, float s1, float t1) {
    TestBatch batch;
    batch.shader = shader;
    // Clockwise on the screen: the front side for shaders culled the engine's way.
    const float corners[4][4] = {
        {x, y + h, s0, t0}, {x + w, y + h, s1, t0}, {x + w, y, s1, t1}, {x, y, s0, t1}};
    for (const auto &c : corners) {
        BatchVertex v;
        v.xyz[0] = c[0];
        v.xyz[1] = c[1];
        // The lightmap uses the same coordinates as the texture, so a quad covers both from corner
        // to corner by default.
        v.st[0] = v.lightmap[0] = c[2];
        v.st[1] = v.lightmap[1] = c[3];
        batch.vertexes.push_back(v);
    }
    batch.indexes = {0, 1, 2, 0, 2, 3};
    return batch;
}

void AddBatch(const TestBatch &batch) { shading.batches.push_back(batch); }

void SetTestLightmap(const uint8_t rgba[4]) {
    // Static because shaderLightmaps keeps a pointer to this array after the call returns. It has
    // one entry, so 0 is the only valid lightmap index while it is installed.
    static TextureImage *lightmaps[1];
    // 8 x 8, so that the clamped border reaches no probe in the middle of a quadrant.
    uint8_t pixels[8 * 8 * 4];
    for (int i = 0; i < 64; i++)
        std::memcpy(pixels + 4 * i, rgba, 4);
    TextureImage *image = R_FindImageByName("*testlightmap");
    if (!image)
        image = R_CreateImage("*testlightmap", pixels, 8, 8, 0, 0, 0, 0, IMG_GL_CLAMP);
    lightmaps[0] = image;
    shaderLightmaps.images = lightmaps;
    shaderLightmaps.count = 1;
}
void SetCamera(const Camera &camera) { shading.camera = camera; }
void SetShaderTime(int msec) { shading.shaderTime = msec; }

// Drops any fixed time and puts the summed clock SETTLE_MSEC beyond the latest time drawn. If the
// last scene was at 5000, the next starts from 5000 + SETTLE_MSEC plus its own frame time, even if
// the summed clock was far behind a fixed time.
void StartFromSettledTime() {
    worldScene.fixedTime = -1;
    worldScene.time = worldScene.latestTime + SETTLE_MSEC;
}

FrameTimes LastFrameTimes() { return lastFrameTimes; }
std::string BasePath() { return cl.basePath; }
std::string GamePath() { return cl.basePath + "/oxil"; }
// A reference to the live record, which StartRegistration and ChangeVideoMode are given to fill,
// so a size read before a mode change should not be kept.
const GLDriverInfo &Config() { return cl.config; }

const std::vector<std::string> &EntitySurfaceShaders() { return entitySurfaceShaders; }
void ForgetEntitySurfaces() { entitySurfaceShaders = NOT_DRAWN; }

int TracesOffMainThread() { return tracesOffMainThread; }

// Swaps the stored blue, green, red order into red, green, blue. Rows count in the order the file
// stores them, and x and y must lie inside the image, as nothing here checks them.
void Image::Pixel(int x, int y, int rgb[3]) const {
    const uint8_t *p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

Image ReadTga(const std::string &path) {
    Image image;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Accepts only uncompressed true-colour files (type 2) with 24 bits per pixel. A file that
    // cannot be opened gives no bytes and fails the size test, so callers see ok left false rather
    // than an error.
    if (bytes.size() < 18 || bytes[2] != 2 || bytes[16] != 24)
        return image;
    // The dimensions are stored low byte first: 0x80 and 0x02 give 640.
    image.width = bytes[12] | (bytes[13] << 8);
    image.height = bytes[14] | (bytes[15] << 8);
    size_t size = static_cast<size_t>(image.width) * image.height * 3;
    // The size must match exactly, which also refuses truncated files and ones with an
    // identification field or a footer. For 640 x 480 that is 18 + 921600 = 921618 bytes. On a
    // mismatch width and height are already set, so ok is the field to test.
    if (bytes.size() != 18 + size)
        return image;
    image.bgr.assign(bytes.begin() + 18, bytes.end());
    image.ok = true;
    return image;
}

}  // namespace view
