// Entity shadows in pixels: the demo actor standing on the hall floor of demo1 at 320 x 240 on
// the software GL driver, with 32-bit colour, a 24-bit depth buffer and stencil bits. Its stencil
// shadow (cg_shadows 2) darkens the floor to 0.6 where the floor lies in the volume the test
// extrudes from the actor's lit triangles, and nowhere else; its projected shadow (cg_shadows 3)
// lands where the test flattens the actor's vertices onto the shadow plane itself, darkened by the
// projection-shadow shader. The actor's lit pixels stay as they were. The same body under a shader
// that takes no light casts the same shadows: the light direction comes from the entity's
// lighting, whatever its shader. Seen in a mirror, the stencil shadow lands on the reflected floor.
#include "tests/renderer/tiki_test_mesh.h"
#include "tests/renderer/view_harness.h"

#include "core/text/shared_math.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"
#include "tiki/tiki_public.h"
#include "tools/fixtures.h"
#include "tools/tga_writer.h"
#include "tools/tik_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;

class ShadowPixelEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "320", "+set", "r_customheight", "240", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "r_clear", "1"});
        view::Frames(2);
        // The projection-shadow shader joins the game's scripts (the renderer reads them at
        // start), with a shader for the actor that needs no light.
        std::filesystem::path game = view::GamePath();
        std::filesystem::create_directories(game / "scripts");
        namespace fx = tools::fixtures;
        std::ofstream(game / "scripts" / "shadow.shader") << tools::WriteShaderScript(
            {fx::ProjectionShadowShader(),
             {"models/test/unlit_actor", {}, {{{"map models/demo/actor.tga", "rgbGen identity"}}}},
             tools::LightmappedShader(fx::WALL_SHADER, "textures/demo/floor.tga"),
             {fx::MIRROR_SHADER, {"portal", "surfaceparm nolightmap"}, {{{"map $whiteimage", "blendfunc GL_ZERO GL_ONE"}}}}});
        // A room with a mirror on its west wall.
        std::filesystem::create_directories(game / "maps");
        fx::WriteMapFile(fx::MirrorRooms(), (game / "maps" / "fx_mirror.bsp").string());
        // The demo actor's skeleton and animations under that shader.
        tools::TikDefinition unlit;
        unlit.path = "models/demo";
        unlit.skelmodel = "actor.skl";
        unlit.surfaces.push_back({"body", {"models/test/unlit_actor"}, {}, -1});
        unlit.animations.push_back({"idle", "actor_idle.skan", 0, 1, -1, {}, {}, {}});
        unlit.animations.push_back({"walk", "actor_walk.skan", 0, 1, -1, {}, {}, {}});
        std::filesystem::create_directories(game / "models" / "test");
        std::ofstream(game / "models" / "test" / "unlit_actor.tik") << tools::WriteTik(unlit);
        view::Exec("vw_restart");
        view::Exec("vw_map demo1");
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new ShadowPixelEnvironment);

view::Image Shot(const std::string &name) {
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

struct Rgb {
    int c[3];
};
Rgb At(const view::Image &image, int x, int y) {
    Rgb rgb;
    image.Pixel(x, y, rgb.c);
    return rgb;
}
bool Same(const Rgb &a, const Rgb &b, int tolerance) {
    for (int i = 0; i < 3; i++)
        if (std::abs(a.c[i] - b.c[i]) > tolerance)
            return false;
    return true;
}

// The harness's camera: 90 degrees across the window, pitch and yaw.
struct Camera {
    float origin[3];
    float pitch, yaw;
    std::string Command() const {
        char text[128];
        std::snprintf(text, sizeof text, "vw_camera %g %g %g %g %g 0", origin[0], origin[1], origin[2], pitch, yaw);
        return text;
    }
    // Window position (y from the bottom) of a world point in front of the camera.
    std::array<float, 2> Project(const float p[3]) const {
        float angles[3] = {pitch, yaw, 0};
        axis_t axis;
        Angles_ToAxis(angles, axis);
        float d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        float forward = Vec_Dot(d, axis[0]), left = Vec_Dot(d, axis[1]), up = Vec_Dot(d, axis[2]);
        return {WIDTH / 2.0f - left / forward * (WIDTH / 2.0f), HEIGHT / 2.0f + up / forward * (WIDTH / 2.0f)};
    }
};

// The actor's mesh in the world at (anim, frame), standing at origin with yaw 0.
using Mesh = renderer_test::TikiTestMesh;
Mesh ActorMesh(int handle, int anim, int frame, const float origin[3]) {
    return renderer_test::SkinTikiMesh(handle, anim, frame, origin);
}

// Triangles in window coordinates.
struct ScreenTriangles {
    std::vector<std::array<std::array<float, 2>, 3>> triangles;
    // The largest signed distance (positive inside) of a point to any triangle.
    float Depth(float x, float y) const {
        float best = -1e9f;
        for (const auto &t : triangles) {
            float area = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[1][1] - t[0][1]) * (t[2][0] - t[0][0]);
            if (std::fabs(area) < 1e-6f)
                continue;
            float sign = area > 0 ? 1.0f : -1.0f, inside = 1e9f;
            for (int e = 0; e < 3; e++) {
                const auto &a = t[e], &b = t[(e + 1) % 3];
                float ex = b[0] - a[0], ey = b[1] - a[1], length = std::sqrt(ex * ex + ey * ey);
                inside = std::min(inside, sign * (ex * (y - a[1]) - ey * (x - a[0])) / length);
            }
            best = std::max(best, inside);
        }
        return best;
    }
    // Whether the whole square of half side `margin` round a point is covered by the triangles
    // together (no one of them need hold it all), checked at its corners, edge middles and centre.
    bool Covers(float x, float y, float margin) const {
        for (float dx : {-margin, 0.0f, margin})
            for (float dy : {-margin, 0.0f, margin})
                if (Depth(x + dx, y + dy) < 0)
                    return false;
        return true;
    }
};

// Where the floor lies in the actor's shadow: each triangle (the lit ones only, for the stencil
// volume) moved down the light onto the plane z = plane, then to the window (seen in a mirror
// standing in the plane x = mirrorX when one is given).
ScreenTriangles ShadowOnPlane(const Mesh &mesh, const float light[3], float plane, bool litOnly, const Camera &camera,
                              const float *mirrorX = nullptr) {
    ScreenTriangles out;
    for (const auto &tri : mesh.triangles) {
        const float *a = mesh.points[tri[0]].data(), *b = mesh.points[tri[1]].data(), *c = mesh.points[tri[2]].data();
        float ab[3], ac[3], normal[3];
        Vec_Subtract(b, a, ab);
        Vec_Subtract(c, a, ac);
        Vec_Cross(ab, ac, normal);
        if (litOnly && Vec_Dot(normal, light) <= 0)
            continue;
        std::array<std::array<float, 2>, 3> screen;
        for (int k = 0; k < 3; k++) {
            const float *p = mesh.points[tri[k]].data();
            float t = (p[2] - plane) / light[2], onPlane[3];
            Vec_MA(p, -t, light, onPlane);
            if (mirrorX)
                onPlane[0] = 2 * *mirrorX - onPlane[0];
            screen[k] = camera.Project(onPlane);
        }
        out.triangles.push_back(screen);
    }
    return out;
}

// The hall floor in front of a camera looking down at the actor's feet, the hall's lamp above:
// from the side the shadow falls to (the actor's faces seen turned from the light), and from the
// sun's side.
const Camera CAMERA = {{180, 200, 60}, 30, 0};
const Camera SUN_SIDE_CAMERA = {{340, 240, 60}, 30, 200};
const float ACTOR_SPOT[3] = {256, 200, 0};
constexpr int FIXED_LIGHT_SHADOWS = RFX_SHADOW_CASTER | RFX_FIXED_LIGHT;

struct Pictures {
    view::Image floor, actor, shadowed;
};
// The floor alone, the actor without shadows, the actor with the shadows of cg_shadows `mode`.
// A frame of `before` comes first when given.
Pictures Take(const std::string &name, const std::string &actor, int mode, const Camera &camera = CAMERA,
              const std::string &before = "") {
    Pictures p;
    if (!before.empty()) {
        view::Exec("vw_clear; set cg_shadows " + std::to_string(mode) + "; " + camera.Command() + "; " + before);
        view::Frames(1);
    }
    view::Exec("vw_clear; set cg_shadows 1; " + camera.Command());
    view::Frames(1);
    p.floor = Shot(name + "_floor");
    view::Exec(actor);
    view::Frames(1);
    p.actor = Shot(name + "_actor");
    view::Exec("set cg_shadows " + std::to_string(mode));
    view::Frames(1);
    p.shadowed = Shot(name);
    view::Exec("vw_clear; set cg_shadows 1");
    EXPECT_TRUE(p.floor.ok && p.actor.ok && p.shadowed.ok);
    return p;
}

std::string ActorCommand(int handle, int flags, int anim, int frame, float yaw = 0) {
    char text[160];
    std::snprintf(text, sizeof text, "vw_tiki #%d %g %g %g %g %d %d %d 0 0x%x", handle, ACTOR_SPOT[0], ACTOR_SPOT[1],
                  ACTOR_SPOT[2], yaw, anim, frame, frame, flags);
    return text;
}

// For the unlit actor: a frame of the lit one turned a quarter, which leaves its own light
// direction (in its turned axes) in the scene record the next frame's actor takes.
std::string TurnedLitActor(int lit, int shadowFlag) {
    return ActorCommand(lit, FIXED_LIGHT_SHADOWS | shadowFlag, 0, 0, 90);
}

// The demo actor, or the same body under a shader without light ("unlit": its light direction is
// not needed before its shadow pass).
int Actor(bool unlit = false) {
    int handle = RE_RegisterModel(unlit ? "models/test/unlit_actor.tik" : "models/demo/actor.tik");
    EXPECT_GT(handle, 0);
    EXPECT_EQ(R_GetModelByHandle(handle)->type, MODEL_TIKI);
    return handle;
}

// How far (in pixels) a pixel centre lies inside or outside the expected shadow's edges to be
// judged: the rasterizer may take or leave the pixels along an edge.
constexpr float MARGIN = 1.5f;

// Counts of the pixels a check looked at, so that a test that saw nothing fails.
struct Seen {
    int shadow = 0, clear = 0, actor = 0, actorKept = 0;
};

// Whether a colour is another times one of the factors (within 2 per channel).
bool Scaled(const Rgb &from, const Rgb &to, const std::vector<double> &factors) {
    for (double f : factors) {
        bool match = true;
        for (int i = 0; i < 3; i++)
            match = match && std::fabs(to.c[i] - f * from.c[i]) <= 2;
        if (match)
            return true;
    }
    return false;
}

// Every floor pixel deep inside the expected shadow is the floor times one of `factors`, every
// pixel clear of it keeps its colour, and the actor's pixels are their colour without shadows
// times one of `actorFactors`.
// The actor's own triangles on the window (seen in the mirror x = mirrorX when one is given).
ScreenTriangles ActorOnWindow(const Mesh &mesh, const Camera &camera, const float *mirrorX = nullptr) {
    ScreenTriangles out;
    for (const auto &tri : mesh.triangles) {
        std::array<std::array<float, 2>, 3> screen;
        for (int k = 0; k < 3; k++) {
            float p[3] = {mesh.points[tri[k]][0], mesh.points[tri[k]][1], mesh.points[tri[k]][2]};
            if (mirrorX)
                p[0] = 2 * *mirrorX - p[0];
            screen[k] = camera.Project(p);
        }
        out.triangles.push_back(screen);
    }
    return out;
}

// A window rectangle (y from the bottom) outside which the shadow is not looked for.
struct Window {
    float x0 = 0, y0 = 0, x1 = WIDTH, y1 = HEIGHT;
    bool Inside(int x, int y) const { return x >= x0 + MARGIN && x <= x1 - MARGIN && y >= y0 + MARGIN && y <= y1 - MARGIN; }
};

// The actor's pixels are those that change when it is added, and those well inside its triangles
// (its colour may match what lies behind it); pixels along its outline are not judged.
Seen CheckShadow(const Pictures &p, const ScreenTriangles &expected, const ScreenTriangles &actorShape,
                 const std::vector<double> &factors, const std::vector<double> &actorFactors, const std::string &what,
                 const Window &window = {}) {
    Seen seen;
    int faults = 0;
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            Rgb floor = At(p.floor, x, y), actor = At(p.actor, x, y), shadowed = At(p.shadowed, x, y);
            float inActor = actorShape.Depth(static_cast<float>(x), static_cast<float>(y));
            bool onActor = !Same(floor, actor, 3) ||
                           (inActor >= 0 && actorShape.Covers(static_cast<float>(x), static_cast<float>(y), MARGIN));
            if (!onActor && inActor > -MARGIN)
                continue;  // along the actor's outline
            if (onActor) {
                seen.actor++;
                seen.actorKept += Same(actor, shadowed, 1);
                if (!Scaled(actor, shadowed, actorFactors) && faults++ < 5)
                    ADD_FAILURE() << what << ": the actor changed at " << x << "," << y;
                continue;
            }
            float depth = expected.Depth(static_cast<float>(x), static_cast<float>(y));
            if (depth <= -MARGIN) {
                seen.clear++;
                if (!Same(floor, shadowed, 1) && faults++ < 5)
                    ADD_FAILURE() << what << ": outside the shadow at " << x << "," << y << " " << floor.c[0] << " -> "
                                  << shadowed.c[0];
            } else if (depth >= 0 && window.Inside(x, y) &&
                       expected.Covers(static_cast<float>(x), static_cast<float>(y), MARGIN)) {
                seen.shadow++;
                if (!Scaled(floor, shadowed, factors) && faults++ < 5)
                    ADD_FAILURE() << what << ": in the shadow at " << x << "," << y << " " << floor.c[0] << " "
                                  << floor.c[1] << " " << floor.c[2] << " -> " << shadowed.c[0] << " "
                                  << shadowed.c[1] << " " << shadowed.c[2];
            }
        }
    }
    EXPECT_EQ(faults, 0) << what;
    return seen;
}

TEST(ShadowPixels, StencilShadowDarkensTheActorsFloorShadowOnly) {
    ASSERT_GE(view::Config().stencilBits, 4);
    int lit = Actor(), unlit = Actor(true);
    ASSERT_GT(lit, 0);
    ASSERT_GT(unlit, 0);
    struct Case {
        int actor, anim, frame;
        const Camera &camera;
        int shadowPixels, litPixels;  // at least
    } cases[] = {{lit, 0, 0, CAMERA, 1000, 0},
                 {lit, 1, 4, CAMERA, 1000, 0},
                 {lit, 0, 0, SUN_SIDE_CAMERA, 0, 2000},
                 {unlit, 1, 4, CAMERA, 1000, 0}};
    for (const Case &c : cases) {
        const int actor = c.actor;
        std::string what = std::string(actor == unlit ? "unlit " : "") + "anim " + std::to_string(c.anim) + " frame " +
                           std::to_string(c.frame) + (&c.camera == &CAMERA ? "" : " from the sun's side");
        Pictures p = Take("stencil", ActorCommand(actor, FIXED_LIGHT_SHADOWS | RFX_STENCIL_SHADOW, c.anim, c.frame), 2,
                          c.camera, actor == unlit ? TurnedLitActor(lit, RFX_STENCIL_SHADOW) : "");
        // With a fixed light the volume runs down the map's sun direction.
        Mesh mesh = ActorMesh(actor, c.anim, c.frame, ACTOR_SPOT);
        // The volume also covers the actor's own faces turned from the light: those darken too.
        Seen seen = CheckShadow(p, ShadowOnPlane(mesh, defaultSunDirection, 0, true, c.camera),
                                ActorOnWindow(mesh, c.camera), {0.6}, {1, 0.6}, what);
        EXPECT_GE(seen.shadow, c.shadowPixels) << what;
        EXPECT_GT(seen.clear, 10000) << what;
        EXPECT_GT(seen.actor, 100) << what;
        EXPECT_GE(seen.actorKept, c.litPixels) << what << ": the lit side keeps its colour";
    }
}

TEST(ShadowPixels, ProjectedShadowLandsWhereTheActorIsFlattened) {
    int lit = Actor(), unlit = Actor(true);
    ASSERT_GT(lit, 0);
    ASSERT_GT(unlit, 0);
    const float *sun = defaultSunDirection;
    // The flattening direction: the light, raised first when it runs closer than 0.5 to the
    // ground, then scaled to unit height.
    float light[3] = {sun[0], sun[1], sun[2]};
    if (light[2] < 0.5f)
        light[2] = 0.5f;
    const double f = tools::fixtures::PROJECTION_SHADOW_DARKEN;
    struct Case {
        int actor, anim, frame;
        float plane;
    } cases[] = {{lit, 0, 0, 0}, {lit, 1, 12, 0}, {lit, 0, 0, 8}, {unlit, 1, 12, 0}};
    for (const Case &c : cases) {
        const int actor = c.actor;
        std::string what = std::string(actor == unlit ? "unlit " : "") + "anim " + std::to_string(c.anim) + " frame " +
                           std::to_string(c.frame) + " plane " + std::to_string(static_cast<int>(c.plane));
        Pictures p =
            Take("projected", ActorCommand(actor, FIXED_LIGHT_SHADOWS | RFX_PROJECTED_SHADOW, c.anim, c.frame) +
                                  "; vw_tiki_shadow " + std::to_string(static_cast<int>(c.plane)), 3, CAMERA,
                 actor == unlit ? TurnedLitActor(lit, RFX_PROJECTED_SHADOW) : "");
        Mesh mesh = ActorMesh(actor, c.anim, c.frame, ACTOR_SPOT);
        // Where parts of the flattened body overlap the floor is darkened once per layer.
        const std::vector<double> layers = {f, f * f, f * f * f, f * f * f * f};
        // A plane above the floor lies over the actor's feet: those darken like the floor.
        std::vector<double> onActor = {1};
        if (c.plane > 0)
            onActor.insert(onActor.end(), layers.begin(), layers.end());
        Seen seen = CheckShadow(p, ShadowOnPlane(mesh, light, c.plane, false, CAMERA), ActorOnWindow(mesh, CAMERA),
                                layers, onActor, what);
        EXPECT_GT(seen.shadow, 1000) << what;
        EXPECT_GT(seen.clear, 10000) << what;
        EXPECT_GT(seen.actor, 100) << what;
        if (c.plane == 0) {
            EXPECT_EQ(seen.actorKept, seen.actor) << what;
        }
    }
}

// Last: it leaves demo1 for the mirror room. The actor stands behind the camera, seen only in the
// mirror, where its volume is counted with the culled sides swapped; its shadow darkens the
// mirrored floor to 0.6 as the floor's reflection through the mirror plane puts it.
TEST(ShadowPixels, StencilShadowSeenInAMirror) {
    ASSERT_GE(view::Config().stencilBits, 4);
    view::Exec("vw_clear; vw_map fx_mirror");
    ASSERT_NE(view::TakeOutput().find("...loaded "), std::string::npos);
    int actor = Actor();
    ASSERT_GT(actor, 0);
    const Camera camera = {{100, 128, 100}, 24, 180};
    const float spot[3] = {150, 128, 0}, mirrorX = 4;
    const std::string marker = "vw_marker 4 128 64 4 128 64 0";
    char command[160];
    std::snprintf(command, sizeof command, "vw_tiki #%d %g %g %g 0 1 4 4 0 0x%x; %s", actor, spot[0], spot[1], spot[2],
                  FIXED_LIGHT_SHADOWS | RFX_STENCIL_SHADOW | RFX_IN_PORTALS, marker.c_str());
    Pictures p;
    view::Exec("vw_clear; set cg_shadows 1; " + camera.Command() + "; " + marker);
    view::Frames(2);
    p.floor = Shot("mirror_floor");
    view::Exec(command);
    view::Frames(2);
    p.actor = Shot("mirror_actor");
    view::Exec("set cg_shadows 2");
    view::Frames(2);
    p.shadowed = Shot("mirror");
    view::Exec("vw_clear; set cg_shadows 1");
    ASSERT_TRUE(p.floor.ok && p.actor.ok && p.shadowed.ok);
    // The mirror's face on the window.
    Window mirror{1e9f, 1e9f, -1e9f, -1e9f};
    for (float y : {64.0f, 192.0f})
        for (float z : {16.0f, 112.0f}) {
            const float corner[3] = {mirrorX, y, z};
            auto w = camera.Project(corner);
            mirror = {std::min(mirror.x0, w[0]), std::min(mirror.y0, w[1]), std::max(mirror.x1, w[0]),
                      std::max(mirror.y1, w[1])};
        }
    Mesh mesh = ActorMesh(actor, 1, 4, spot);
    Seen seen = CheckShadow(p, ShadowOnPlane(mesh, defaultSunDirection, 0, true, camera, &mirrorX),
                            ActorOnWindow(mesh, camera, &mirrorX), {0.6}, {1, 0.6}, "mirror", mirror);
    // The mirrored floor is seen at a slant: a narrow shadow.
    EXPECT_GT(seen.shadow, 10);
    EXPECT_GT(seen.clear, 10000);
    EXPECT_GT(seen.actor, 50) << "the actor in the mirror";
}

}  // namespace

namespace {

// A sealed room whose far corner holds `soups` small triangles, each of a shader of its own (a
// picture of the same name): the map names more shaders than the draw list's key can tell apart.
tools::Scene RoomOfManyShaders(int soups) {
    tools::Scene scene = tools::fixtures::SealedBoxRoom();
    std::filesystem::path textures = std::filesystem::path(view::GamePath()) / "textures" / "test" / "many";
    std::filesystem::create_directories(textures);
    const std::vector<uint8_t> picture = tools::WriteTga(tools::SolidImage(2, 2, {90, 90, 90, 255}));
    for (int i = 0; i < soups; i++) {
        std::string name = "textures/test/many/s" + std::to_string(i);
        std::ofstream(textures / ("s" + std::to_string(i) + ".tga"), std::ios::binary)
            .write(reinterpret_cast<const char *>(picture.data()), static_cast<std::streamsize>(picture.size()));
        scene.DeclareShader(name, 0, tools::bsp::CONTENTS_SOLID);
        float z = 100 + static_cast<float>(i % 20);
        scene.soups.push_back({{{8, 8, z}, {8, 10, z}, {10, 8, z}}, {0, 1, 2}, name});
    }
    return scene;
}

}  // namespace

// After the demo1 cases: it loads a map of its own. A map of more shaders than the sort key holds
// fills the shader table (the rest get the default shader), and the stencil shadow, sorted after
// every other shader, is still queued and darkens the floor.
TEST(ShadowPixels, StencilShadowSurvivesAMapThatFillsTheShaderTable) {
    ASSERT_GE(view::Config().stencilBits, 4);
    std::filesystem::path maps = std::filesystem::path(view::GamePath()) / "maps";
    tools::fixtures::WriteMapFile(RoomOfManyShaders(1100), (maps / "fx_manyshaders.bsp").string());
    view::TakeOutput();
    view::Exec("vw_clear; vw_map fx_manyshaders");
    std::string output = view::TakeOutput();
    ASSERT_NE(output.find("...loaded "), std::string::npos) << output.substr(0, 2000);
    EXPECT_NE(output.find("WARNING: GeneratePermanentShader - MAX_SHADERS hit"), std::string::npos);
    int actor = Actor();
    ASSERT_GT(actor, 0);
    const Camera camera = {{52, 128, 60}, 30, 0};
    const float spot[3] = {128, 128, 0};
    char command[160];
    std::snprintf(command, sizeof command, "vw_tiki #%d %g %g %g 0 1 4 4 0 0x%x", actor, spot[0], spot[1], spot[2],
                  FIXED_LIGHT_SHADOWS | RFX_STENCIL_SHADOW);
    Pictures p = Take("manyshaders", command, 2, camera);
    EXPECT_EQ(view::TakeOutput().find("does not fit the sort key"), std::string::npos);
    Mesh mesh = ActorMesh(actor, 1, 4, spot);
    Seen seen = CheckShadow(p, ShadowOnPlane(mesh, defaultSunDirection, 0, true, camera), ActorOnWindow(mesh, camera),
                            {0.6}, {1, 0.6}, "many shaders");
    EXPECT_GT(seen.shadow, 1000);
    EXPECT_GT(seen.clear, 10000);
}
