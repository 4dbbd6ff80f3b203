// oxil_view's harness: the engine's start-up and frame loop with a stand-in client that fills the
// renderer's service table, starts and registers the renderer, and draws one renderer frame per
// client frame. Two console commands put test pictures into every frame:
//   vw_hyper x y w h time          a hyperspace view over that rectangle (window coordinates,
//                                  origin bottom left) at that scene time
//   vw_fill x y w h r g b a state [z]   a quad drawn through the GL call pointers after the
//                                  queue has run, its state word applied by GL_State (colour
//                                  0..1, depth z 0..1, default 0)
// and vw_reset (forget them), vw_mode N (a live mode change), vw_restart (the client's video
// restart: the renderer is shut down with its window and started again).
// A world scene is drawn each frame once a camera is set:
//   vw_map <name>                  loads maps/<name>.bsp as the client does (collision map,
//                                  its visibility handed to the renderer, the world load, in a
//                                  registration)
//   vw_camera x y z pitch yaw roll [fov]   the camera (without a map a view with no world)
//   vw_portal <area> <area> <0|1>  opens or closes an area portal
//   vw_entity <model> x y z yaw [anim frame flags]   adds an entity to every scene
//   vw_tiki <model|#handle> x y z yaw anim frame [oldframe backlerp [flags [scale [skin]]]]
//                                  adds a TIKI entity (legs channel on) to every scene
//   vw_tiki_bone bone qx qy qz qw  a bone controller on the last vw_tiki entity
//   vw_tiki_from x y z             the last vw_tiki entity's old origin
//   vw_tiki_shadow plane           the last vw_tiki entity's shadow plane (ground height of its
//                                  projected shadow)
//   vw_model <model> x y z yaw frame oldframe backlerp [flags skin pitch]   an entity blending
//                                  two frames
//   vw_sprite <model> x y z scale [yaw pitch [flags]]   a sprite with that axis (and render
//                                  flags)
//   vw_beam <kind> <shader|#N> x y z x y z [r g b]   a beam, rail core, rail rings or lightning
//                                  (reType 3 to 6) between two world points, its axis zero
//   vw_light x y z radius r g b [type]   adds a dynamic light to every scene (no arguments:
//                                  none); type bits 0 and 1 give it a corona
//   vw_corona x y z r g b [renderfx]   adds a corona entity (RFX_CORONA, or the render
//                                  flags given) in that colour (no arguments: none)
//   vw_poly <shader> <flags> r g b x y z x y z x y z [...]   adds a polygon of one colour
//                                  ("#N" names the shader by its handle)
//   vw_marker x y z cx cy cz [yaw] adds a portal marker looking from (cx cy cz); at its own
//                                  origin it marks a mirror
//   vw_swipe <shader> life x y z x y z [...]   a swipe trail begun in every scene at the scene
//                                  time, through those point pairs (all at the scene time)
//   vw_skyportal [x y z]           the scene's sky portal from that origin (none: off); the
//                                  areas that origin reaches join the view's area mask
//   vw_clear                       forgets the camera, entities, polygons, markers, swipes, sky
//                                  portal
//   vw_scenetime ms                the scenes' time from now on (negative: the summed frame time)
// Scene time is the summed frame time.
// The shading commands draw test quads through the back end's stage iterators every frame:
//   vw_quad <shader> x y w h [s0 t0 s1 t1]   the shader registered (slot 4, or with the
//                                  lightmap index vw_lightmap set) on a window rectangle (origin
//                                  bottom left), texture coordinates from the top-left corner
//   vw_lightmap n                  the lightmap index of the next vw_quad registrations
//   vw_time ms                     slot 44 is called with ms before each frame
// vw_reset forgets these too.
#pragma once

#include "abi/r_public.h"

struct RenderShader;

#include <cstdint>
#include <string>
#include <vector>

namespace view {

// Starts the engine once per process with these command-line words (e.g. "+set", "r_mode",
// "3"); the base directory is a fresh scratch folder with the demo game's default.cfg.
void Start(const std::vector<std::string> &arguments);
// Runs n frames of the engine's loop.
void Frames(int n);
// The scenes' time from now on: the summed frame time again, moved SETTLE_MSEC past the latest
// scene time drawn, so that nothing that fades with the scene time (the sun's glare) is left of
// what was looked at before. Each view suite's case starts with it (view_case_start.cpp).
constexpr int SETTLE_MSEC = 60000;
void StartFromSettledTime();
// Runs console text and then one frame.
void Exec(const std::string &text);
// Console text printed since the last call.
std::string TakeOutput();
// The base directory (fs_basepath) and the game directory's folder under it.
// How long the last client frame spent in the world scene (the front end) and in finishing the
// frame (the back end with r_smp 0, the buffer swap included), in milliseconds.
struct FrameTimes {
    double frontEndMs = 0, backEndMs = 0;
};
FrameTimes LastFrameTimes();
std::string BasePath();
std::string GamePath();
// The renderer's current configuration.
const GLDriverInfo &Config();
// Collision traces the renderer asked for from a thread other than the main one.
int TracesOffMainThread();
// The shader names of the entity surfaces the last world scene queued (in every view it drew);
// {"not drawn"} when no world scene was drawn since ForgetEntitySurfaces.
const std::vector<std::string> &EntitySurfaceShaders();
void ForgetEntitySurfaces();

// A Targa file as the renderer writes it: 24-bit, rows from the bottom.
struct Image {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
    // Red, green, blue of a pixel, with y counted from the bottom.
    void Pixel(int x, int y, int rgb[3]) const;
};
Image ReadTga(const std::string &path);

// The stand-in client's hooks (the executable and the suites use the same ones).
void InstallClient();

// Test batches for the shading suites: drawn every frame after the queued commands, through
// RB_BeginBatch and RB_EndSurface with the world entity.
struct BatchVertex {
    float xyz[3] = {0, 0, 0};
    float st[2] = {0, 0};
    float lightmap[2] = {0, 0};
    float normal[3] = {0, 0, 1};
    uint8_t color[4] = {255, 255, 255, 255};
};
struct TestBatch {
    RenderShader *shader = nullptr;
    std::vector<BatchVertex> vertexes;
    std::vector<uint32_t> indexes;
    int fogNum = 0;
    bool useEntity = false;            // draw with the entity below instead of the world entity
    uint8_t entity[364] = {};          // the entity's record bytes
    float entityShaderTime = 0;
};
// A window rectangle (origin bottom left) with the corners' texture coordinates from the top
// left, normals to the viewer, wound so that front-sided shaders draw it.
TestBatch QuadBatch(RenderShader *shader, float x, float y, float w, float h, float s0 = 0, float t0 = 0,
                    float s1 = 1, float t1 = 1);
void AddBatch(const TestBatch &batch);
// The camera of the test batches: orthographic over the window unless perspective is set.
struct Camera {
    bool perspective = false;
    float origin[3] = {0, 0, 0};
    float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};   // forward, left, up
    float fovX = 90, fovY = 90;
    float zFar = 4096;
};
void SetCamera(const Camera &camera);
// Slot 44 is called with this time before each frame (negative: not called).
void SetShaderTime(int msec);
// A world lightmap for shaders registered with lightmap index 0: an 8 x 8 image of one colour
// (made again after a renderer restart by calling this again).
void SetTestLightmap(const uint8_t rgba[4]);

}  // namespace view
