// TIKI models through the whole renderer on the demo map at 320 x 240: the actor's skeletal
// frames and the banner's vertex frames cover the pixels of vertices this file places itself
// (bones from the TIKI system's own tag orientation, TAN positions decoded here), bad frames are
// repaired, the bone display and the level-of-detail number draw, the scene's bone budget holds,
// and the level-of-detail and shader rules on small tables.
#include "renderer/renderer_testing.h"
#include "tests/renderer/tiki_test_mesh.h"
#include "tests/renderer/view_harness.h"

#include "core/text/shared_math.h"
#include "renderer/gl/r_imports.h"
#include "renderer/tr_draw2d.h"
#include "renderer/tr_light.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_tiki.h"
#include "renderer/tr_world.h"
#include "tiki/tiki_public.h"
#include "tools/tik_text.h"
#include "tools/tiki_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;

class TikiViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "320", "+set", "r_customheight", "240", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "r_clear", "1"});
        view::Frames(2);
        view::Exec("vw_map demo1");
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new TikiViewEnvironment);

// The model's handle: through the registry when it loads ".tik" names, else straight into a slot.
int RegisterTiki(const std::string &name) {
    int handle = RE_RegisterModel(name.c_str());
    if (handle && R_GetModelByHandle(handle)->type == MODEL_TIKI)
        return handle;
    for (int i = 1; i < MAX_MOD_KNOWN; i++) {
        ModelRecord *known = R_GetModelByHandle(i);
        if (known->index == i && known->type == MODEL_TIKI && name == known->name)
            return i;
    }
    ModelRecord *model = R_AllocModel();
    if (!model)
        return 0;
    std::snprintf(model->name, sizeof(model->name), "%s", name.c_str());
    if (!R_LoadTikiModel(model, name.c_str())) {
        model->type = MODEL_BAD;
        return 0;
    }
    return model->index;
}

view::Image Shot(const std::string &name) {
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool Empty() const { return x1 < x0; }
    void Add(float x, float y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// The pixels (y from the bottom) where two pictures differ.
Box ChangedPixels(const view::Image &a, const view::Image &b) {
    Box box;
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            int p[3], q[3];
            a.Pixel(x, y, p);
            b.Pixel(x, y, q);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 6)
                box.Add(static_cast<float>(x), static_cast<float>(y));
        }
    }
    return box;
}

struct Camera {
    float origin[3];
    float yaw;
    std::string Command() const {
        char text[128];
        std::snprintf(text, sizeof text, "vw_camera %g %g %g 0 %g 0", origin[0], origin[1], origin[2], yaw);
        return text;
    }
    // Window position (y from the bottom) of a world point, for the harness's 90-degree view.
    void Project(const float p[3], float &x, float &y) const {
        float angles[3] = {0, yaw, 0};
        axis_t axis;
        Angles_ToAxis(angles, axis);
        float d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        float forward = Vec_Dot(d, axis[0]), left = Vec_Dot(d, axis[1]), up = Vec_Dot(d, axis[2]);
        x = WIDTH / 2.0f - left / forward * (WIDTH / 2.0f);
        y = HEIGHT / 2.0f + up / forward * (WIDTH / 2.0f);
    }
};

// A model point placed by an entity at origin turned by yaw.
void ToWorld(const float origin[3], float yaw, const float local[3], float out[3]) {
    float angles[3] = {0, yaw, 0};
    axis_t axis;
    Angles_ToAxis(angles, axis);
    for (int k = 0; k < 3; k++)
        out[k] = origin[k] + local[0] * axis[0][k] + local[1] * axis[1][k] + local[2] * axis[2][k];
}

// The skeletal model's vertices at (anim, frame) in model space.
std::vector<std::array<float, 3>> SkinnedVertices(int handle, int anim, int frame) {
    const float atOrigin[3] = {0, 0, 0};
    return renderer_test::SkinTikiMesh(handle, anim, frame, atOrigin).points;
}

// The vertex model's vertices at a frame of its first animation, decoded from the TAN file.
std::vector<std::array<float, 3>> TanVertices(int handle, int frame) {
    const tikidef_t *def = TIKI_GetTiki(R_GetModelByHandle(handle)->tiki);
    const auto *tan = static_cast<const tanfile_t *>(TIKI_GetAnim(TIKI_DefAnim(def, 0)->animHandle));
    const tanframe_t *f = TIKI_TanFrame(tan, frame);
    std::vector<std::array<float, 3>> out;
    const auto *surface = TIKI_At<tansurface_t>(tan, tan->ofsSurfaces);
    for (int s = 0; s < tan->numSurfaces; s++, surface = TIKI_At<tansurface_t>(surface, surface->ofsEnd)) {
        const auto *xyz = TIKI_At<int16_t>(surface, surface->ofsXyzNormals) + 4 * frame * surface->numVerts;
        for (int v = 0; v < surface->numVerts; v++) {
            std::array<float, 3> p;
            for (int k = 0; k < 3; k++)
                p[k] = def->scale * (def->origin[k] + f->scale[k] * xyz[4 * v + k] + f->offset[k]);
            out.push_back(p);
        }
    }
    return out;
}

Box Projected(const Camera &camera, const float origin[3], float yaw, const std::vector<std::array<float, 3>> &verts) {
    Box box;
    for (const auto &v : verts) {
        float world[3], x, y;
        ToWorld(origin, yaw, v.data(), world);
        camera.Project(world, x, y);
        box.Add(x, y);
    }
    return box;
}

std::string TikiCommand(int handle, const float origin[3], float yaw, int anim, int frame,
                        const std::string &rest = "") {
    char text[160];
    std::snprintf(text, sizeof text, "vw_tiki #%d %g %g %g %g %d %d", handle, origin[0], origin[1], origin[2], yaw,
                  anim, frame);
    return text + (rest.empty() ? "" : " " + rest);
}

// The picture with the entity against the same view without it: the pixels it covers.
Box EntityPixels(const Camera &camera, const std::string &entity, const std::string &name) {
    view::Exec("vw_clear; " + camera.Command());
    view::Frames(1);
    view::Image empty = Shot(name + "_empty");
    view::Exec(entity);
    view::Frames(1);
    view::Image with = Shot(name);
    view::Exec("vw_clear");
    EXPECT_TRUE(empty.ok && with.ok);
    return ChangedPixels(empty, with);
}

void ExpectCovers(const Box &pixels, Box expected, float slack, const std::string &what) {
    ASSERT_FALSE(pixels.Empty()) << what;
    expected.x0 = std::max(expected.x0, 0.0f);
    expected.y0 = std::max(expected.y0, 0.0f);
    expected.x1 = std::min(expected.x1, WIDTH - 1.0f);
    expected.y1 = std::min(expected.y1, HEIGHT - 1.0f);
    EXPECT_NEAR(pixels.x0, expected.x0, slack) << what;
    EXPECT_NEAR(pixels.x1, expected.x1, slack) << what;
    EXPECT_NEAR(pixels.y0, expected.y0, slack) << what;
    EXPECT_NEAR(pixels.y1, expected.y1, slack) << what;
}

const Camera HALL_CAMERA = {{100, 200, 40}, 0};
const float ACTOR_SPOT[3] = {260, 200, 0};

TEST(TikiView, ActorFramesCoverTheirSkinnedVertices) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    struct Case {
        int anim, frame;
        float yaw;
    } cases[] = {{0, 0, 90}, {1, 4, 0}, {1, 12, 0}};  // idle, walk (aliases in name order)
    Box walks[2];
    int walk = 0;
    for (const Case &c : cases) {
        std::string what = "anim " + std::to_string(c.anim) + " frame " + std::to_string(c.frame);
        Box pixels = EntityPixels(HALL_CAMERA, TikiCommand(actor, ACTOR_SPOT, c.yaw, c.anim, c.frame), "actor");
        Box expected = Projected(HALL_CAMERA, ACTOR_SPOT, c.yaw, SkinnedVertices(actor, c.anim, c.frame));
        ExpectCovers(pixels, expected, 2.5f, what);
        if (c.anim == 1)
            walks[walk++] = pixels;
    }
    // The legs swing the other way: the walk's two frames are not the same picture.
    EXPECT_GT(std::fabs(walks[0].x0 - walks[1].x0) + std::fabs(walks[0].x1 - walks[1].x1), 2.0f);
}

// The far plane fogs a diffuse-lit actor through GL fog from the eye to the far distance: 160
// units away a far plane at 3000 leaves its lit colours nearly as they were, one at 200 pulls
// them four fifths of the way to the far colour, and r_farplane_nofog leaves them alone.
TEST(TikiView, FarPlaneFogRunsFromTheEyeToTheFarDistance) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    const std::string entity = TikiCommand(actor, ACTOR_SPOT, 90, 0, 0);
    EntityPixels(HALL_CAMERA, entity, "far_actor");
    view::Image empty = view::ReadTga(view::GamePath() + "/screenshots/far_actor_empty.tga");
    view::Image base = view::ReadTga(view::GamePath() + "/screenshots/far_actor.tga");
    ASSERT_TRUE(empty.ok && base.ok);
    // The mean colour of an image over the pixels the actor covers.
    auto mean = [&](const view::Image &image, double out[3]) {
        int n = 0;
        out[0] = out[1] = out[2] = 0;
        for (int y = 0; y < base.height; y++) {
            for (int x = 0; x < base.width; x++) {
                int p[3], q[3], c[3];
                empty.Pixel(x, y, p);
                base.Pixel(x, y, q);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 6)
                    continue;
                image.Pixel(x, y, c);
                for (int k = 0; k < 3; k++)
                    out[k] += c[k];
                n++;
            }
        }
        ASSERT_GT(n, 50);
        for (int k = 0; k < 3; k++)
            out[k] /= n;
    };
    double lit[3];
    mean(base, lit);
    ASSERT_GT(lit[0] + lit[1] + lit[2], 20);
    struct Case {
        const char *settings;
        double red, green;   // the expected mean red and green
        double slack;
    } cases[] = {
        {"set r_farplane 3000; set r_farplane_color \"1 0 0\"; set r_farplane_nofog 0", lit[0], lit[1], 14},
        {"set r_farplane 200; set r_farplane_color \"1 0 0\"; set r_farplane_nofog 0", -1, 0.2 * lit[1], 12},
        {"set r_farplane 200; set r_farplane_color \"1 0 0\"; set r_farplane_nofog 1", lit[0], lit[1], 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        view::Exec(c.settings + std::string("; vw_clear; ") + HALL_CAMERA.Command() + "; " + entity);
        view::Frames(1);
        view::Image image = Shot("far_actor_fogged");
        ASSERT_TRUE(image.ok);
        double got[3];
        mean(image, got);
        if (c.red < 0)
            EXPECT_GT(got[0], lit[0] + 30) << got[0] << " " << got[1] << " " << got[2];
        else
            EXPECT_NEAR(got[0], c.red, c.slack) << got[0] << " " << got[1] << " " << got[2];
        EXPECT_NEAR(got[1], c.green, c.slack) << got[0] << " " << got[1] << " " << got[2];
    }
    view::Exec("set r_farplane 0; set r_farplane_color \".5 .5 .5\"; set r_farplane_nofog 0; vw_clear");
}

TEST(TikiView, BannerClothWavesWithItsFrames) {
    int banner = RegisterTiki("models/demo/banner.tik");
    ASSERT_GT(banner, 0);
    // Three quarters on, so that the cloth's wave moves it across the picture.
    const Camera camera = {{250, 190, 70}, 45};
    const float spot[3] = {300, 256, 0};
    view::Image pictures[2];
    int n = 0;
    for (int frame : {0, 2}) {
        Box seen = EntityPixels(camera, TikiCommand(banner, spot, 0, 0, frame), "banner");
        pictures[n++] = view::ReadTga(view::GamePath() + "/screenshots/banner.tga");
        Box expected = Projected(camera, spot, 0, TanVertices(banner, frame));
        // The cloth's shader also moves it by up to a unit along its normal.
        ExpectCovers(seen, expected, 3.0f, "frame " + std::to_string(frame));
    }
    int moved = 0;
    for (int y = 0; y < HEIGHT; y++) {
        for (int x = 0; x < WIDTH; x++) {
            int p[3], q[3];
            pictures[0].Pixel(x, y, p);
            pictures[1].Pixel(x, y, q);
            moved += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 6;
        }
    }
    EXPECT_GT(moved, 40);
}

// The inventory's item models (one bone, one still frame, unlit textures) are drawn where their
// blocks project, in their own texture colours.
TEST(TikiView, ItemModelsCoverTheirBlocksInTheirColours) {
    struct Case {
        const char *model;
        int r, g, b;  // one of the two colours of its checked texture
    } cases[] = {{"models/items/pistol.tik", 70, 80, 100}, {"models/items/medkit.tik", 210, 40, 40}};
    const float spot[3] = {160, 200, 40};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        int handle = RegisterTiki(c.model);
        ASSERT_GT(handle, 0);
        Box pixels = EntityPixels(HALL_CAMERA, TikiCommand(handle, spot, 60, 0, 0), "item");
        ExpectCovers(pixels, Projected(HALL_CAMERA, spot, 60, SkinnedVertices(handle, 0, 0)), 2.5f, c.model);
        view::Image shot = view::ReadTga(view::GamePath() + "/screenshots/item.tga");
        int coloured = 0;
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                int p[3];
                shot.Pixel(x, y, p);
                coloured += std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b) < 30;
            }
        }
        EXPECT_GT(coloured, 20);
    }
}

TEST(TikiView, FramesOutsideTheAnimationAreRepairedToZero) {
    int actor = RegisterTiki("models/demo/actor.tik"), banner = RegisterTiki("models/demo/banner.tik");
    ASSERT_GT(actor, 0);
    ASSERT_GT(banner, 0);
    struct Case {
        int model, anim, frame;
        const char *message;  // with the frame's or animation's number
    } cases[] = {
        {actor, 1, 16, "R_AddSkelSurfaces: no such frame 16 in anim 1 for 'models/demo/actor.tik'"},
        {actor, 1, 99, "R_AddSkelSurfaces: no such frame 99 in anim 1 for 'models/demo/actor.tik'"},
        {actor, 1, -3, "R_AddSkelSurfaces: no such frame -3 in anim 1 for 'models/demo/actor.tik'"},
        {actor, 7, 3, "R_AddSkelSurfaces: no such anim 7 for 'models/demo/actor.tik'"},
        {banner, 0, 8, "R_AddTikiSurfaces: no such frame 8 in anim 0 for 'models/demo/banner.tik'"},
        {banner, 0, -1, "R_AddTikiSurfaces: no such frame -1 in anim 0 for 'models/demo/banner.tik'"},
        {banner, -2, 1, "R_AddTikiSurfaces: no such anim -2 for 'models/demo/banner.tik'"},
    };
    // The banner's cloth waves with the scene time: one time for both pictures of a case.
    view::Exec("set developer 1; vw_scenetime 1000");
    for (const Case &c : cases) {
        int repairedAnim = c.anim < 0 || c.anim > 1 || (c.model == banner && c.anim != 0) ? 0 : c.anim;
        Box frameZero = EntityPixels(HALL_CAMERA, TikiCommand(c.model, ACTOR_SPOT, 90, repairedAnim, 0), "zero");
        view::TakeOutput();
        Box pixels = EntityPixels(HALL_CAMERA, TikiCommand(c.model, ACTOR_SPOT, 90, c.anim, c.frame), "bad");
        std::string output = view::TakeOutput();
        EXPECT_NE(output.find(c.message), std::string::npos) << c.message << "\n" << output.substr(0, 300);
        EXPECT_EQ(pixels.x0, frameZero.x0) << c.message;
        EXPECT_EQ(pixels.x1, frameZero.x1) << c.message;
        EXPECT_EQ(pixels.y1, frameZero.y1) << c.message;
        // The scene's copy carries the repaired numbers.
        view::Exec(HALL_CAMERA.Command() + "; " + TikiCommand(c.model, ACTOR_SPOT, 90, c.anim, c.frame));
        view::Frames(1);
        const auto *drawn = reinterpret_cast<const RefEntity *>(backEndData[tr.smpFrame]->entities[0].refEntity);
        EXPECT_EQ(drawn->frame, 0) << c.message;
        EXPECT_EQ(drawn->anim, repairedAnim) << c.message;
        view::Exec("vw_clear");
    }
    view::Exec("set developer 0; vw_scenetime -1");
}

// A sphere-lit entity is lit through the model light sphere the TIKI area gives: it scales with
// the entity, and an entity the TIKI area did not place has none.
TEST(TikiView, SphereLitActorsGetAModelLightSphereThatScalesWithThem) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    struct Sphere {
        float centre[3], radius;
        bool facesDiffer;
    } spheres[2];
    const float scales[2] = {1, 2};
    for (int i = 0; i < 2; i++) {
        char rest[64];
        std::snprintf(rest, sizeof rest, "4 0 0x%x %g", RFX_SPHERE_LIT, scales[i]);
        view::Exec("vw_clear; " + HALL_CAMERA.Command() + "; " + TikiCommand(actor, ACTOR_SPOT, 0, 1, 4, rest));
        view::Frames(1);
        const SceneEntity &drawn = backEndData[tr.smpFrame]->entities[0];
        ASSERT_TRUE(R_TikiLightSphere(&drawn, spheres[i].centre, &spheres[i].radius));
        spheres[i].facesDiffer = false;
        for (int face = 1; face < 6; face++)
            for (int c = 0; c < 3; c++)
                spheres[i].facesDiffer |= std::fabs(drawn.axisLight[face][c] - drawn.axisLight[0][c]) > 0.5f;
        SceneEntity stranger{};
        float centre[3], radius;
        EXPECT_FALSE(R_TikiLightSphere(&stranger, centre, &radius));
    }
    // The next frame holds another model in the slot the actor held: no TIKI sphere is left there
    // (the actor's state from before would name a definition a registration may have freed).
    view::Exec("vw_clear; " + HALL_CAMERA.Command() + "; vw_entity models/test/missing.md3 100 250 0 0");
    view::Frames(1);
    float centre[3], radius;
    EXPECT_FALSE(R_TikiLightSphere(&backEndData[tr.smpFrame]->entities[0], centre, &radius));
    view::Exec("vw_clear");
    EXPECT_GT(spheres[0].radius, 0.0f);
    EXPECT_NEAR(spheres[1].radius, 2 * spheres[0].radius, 1e-3f);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(spheres[1].centre[k], 2 * spheres[0].centre[k], 1e-3f);
    // With a sphere the hall's lights reach the six faces apart; without one all six would take
    // the same identity colour.
    EXPECT_TRUE(spheres[0].facesDiffer);
}

TEST(TikiView, LerpModelsOffDrawsTheCurrentFrameAlone) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    Box current = EntityPixels(HALL_CAMERA, TikiCommand(actor, ACTOR_SPOT, 0, 1, 4), "lerp_current");
    std::string blended = TikiCommand(actor, ACTOR_SPOT, 0, 1, 4, "12 0.5");
    Box lerped = EntityPixels(HALL_CAMERA, blended, "lerp_on");
    view::Exec("set r_lerpmodels 0");
    Box unlerped = EntityPixels(HALL_CAMERA, blended, "lerp_off");
    view::Exec("set r_lerpmodels 1");
    EXPECT_EQ(unlerped.x0, current.x0);
    EXPECT_EQ(unlerped.x1, current.x1);
    EXPECT_EQ(unlerped.y1, current.y1);
    // Halfway between legs swung forward and back: narrower than either frame.
    EXPECT_GT(std::fabs(lerped.x0 - current.x0) + std::fabs(lerped.x1 - current.x1), 2.0f);
}

TEST(TikiView, BoneControllersTurnTheirBoneAndIgnoreBonesOutsideTheSkeleton) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    std::string entity = TikiCommand(actor, ACTOR_SPOT, 0, 0, 0);
    Box plain = EntityPixels(HALL_CAMERA, entity, "ctrl_plain");
    // A quarter turn about the forward axis on the left arm (bone 3) lifts it sideways.
    Box turned = EntityPixels(HALL_CAMERA, entity + "; vw_tiki_bone 3 0.7071 0 0 0.7071", "ctrl_arm");
    EXPECT_GT(std::fabs(turned.x0 - plain.x0) + std::fabs(turned.x1 - plain.x1), 4.0f);
    for (int bone : {7, 100, 5000, -2}) {
        Box ignored = EntityPixels(HALL_CAMERA, entity + "; vw_tiki_bone " + std::to_string(bone) + " 0.7071 0 0 0.7071",
                                   "ctrl_out");
        EXPECT_EQ(ignored.x0, plain.x0) << bone;
        EXPECT_EQ(ignored.x1, plain.x1) << bone;
        EXPECT_EQ(ignored.y1, plain.y1) << bone;
    }
}

// How many pixels of a picture are a pure line colour of the bone display.
int LineColoured(const view::Image &image, const Box &inside) {
    int n = 0;
    for (int y = static_cast<int>(inside.y0); y <= static_cast<int>(inside.y1); y++) {
        for (int x = static_cast<int>(inside.x0); x <= static_cast<int>(inside.x1); x++) {
            int p[3];
            image.Pixel(x, y, p);
            bool red = p[0] > 200 && p[1] < 40 && p[2] < 40, green = p[1] > 200 && p[0] < 40 && p[2] < 40;
            bool blue = p[2] > 200 && p[0] < 40 && p[1] < 40, cyan = p[1] > 200 && p[2] > 200 && p[0] < 40;
            n += red || green || blue || cyan;
        }
    }
    return n;
}

TEST(TikiView, ShowSkelDrawsTheBonesInsteadOfTheMesh) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    std::string entity = TikiCommand(actor, ACTOR_SPOT, 0, 0, 0);
    Box mesh = EntityPixels(HALL_CAMERA, entity, "mesh");
    view::Exec("set r_showskel 1");
    Box bones = EntityPixels(HALL_CAMERA, entity, "bones");
    view::Image shot = view::ReadTga(view::GamePath() + "/screenshots/bones.tga");
    view::Exec("set r_showskel 0");
    ASSERT_FALSE(bones.Empty());
    // Lines are thinner than the blocks they run through: the display covers less than the mesh.
    EXPECT_LT((bones.x1 - bones.x0), (mesh.x1 - mesh.x0));
    EXPECT_GT(LineColoured(shot, bones), 10);
}

struct Segment {
    float from[3], to[3], r, g, b;
};
std::vector<Segment> segments;
void KeepSegment(const float *from, const float *to, float r, float g, float b, float) {
    segments.push_back({{from[0], from[1], from[2]}, {to[0], to[1], to[2]}, r, g, b});
}

TEST(TikiView, ShowLodDrawsANumberAboveEachEntity) {
    int actor = RegisterTiki("models/demo/actor.tik"), banner = RegisterTiki("models/demo/banner.tik");
    ASSERT_GT(actor, 0);
    ASSERT_GT(banner, 0);
    DebugSegmentFn previous = debugNumberLine;
    debugNumberLine = KeepSegment;
    for (int showlod : {0, 1}) {
        for (int model : {actor, banner}) {
            segments.clear();
            view::Exec("set r_showlod " + std::to_string(showlod) + "; " + HALL_CAMERA.Command() + "; " +
                       TikiCommand(model, ACTOR_SPOT, 0, 0, 0));
            view::Frames(1);
            view::Exec("vw_clear");
            if (!showlod) {
                EXPECT_TRUE(segments.empty());
                continue;
            }
            ASSERT_FALSE(segments.empty()) << model;
            for (const Segment &s : segments) {
                EXPECT_EQ(s.r, 1);
                EXPECT_EQ(s.g, 1);
                EXPECT_EQ(s.b, 0);
                // Near the entity's origin raised by 100.
                EXPECT_NEAR(s.from[2], ACTOR_SPOT[2] + 100, 40);
                EXPECT_NEAR(s.from[0], ACTOR_SPOT[0], 60);
            }
        }
    }
    debugNumberLine = previous;
    view::Exec("set r_showlod 0");
}

// The level-of-detail number reaches the picture: yellow line segments above the actor.
TEST(TikiView, ShowLodNumbersAreDrawnAsYellowLines) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    const Camera camera = {{40, 200, 60}, 0};
    int yellow[2] = {0, 0};
    for (int showlod : {0, 1}) {
        view::Exec("set r_showlod " + std::to_string(showlod) + "; vw_clear; " + camera.Command() + "; " +
                   TikiCommand(actor, ACTOR_SPOT, 90, 0, 0));
        view::Frames(1);
        view::Image image = Shot("showlod");
        ASSERT_TRUE(image.ok);
        for (int y = HEIGHT / 2; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                int p[3];
                image.Pixel(x, y, p);
                yellow[showlod] += p[0] > 200 && p[1] > 200 && p[2] < 60;
            }
        }
    }
    view::Exec("set r_showlod 0; vw_clear");
    EXPECT_EQ(yellow[0], 0);
    EXPECT_GT(yellow[1], 20);
}

TEST(TikiView, CullBoxStretchesAlongTheMoveWithLerpOrigin) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    // Left of the view's left edge: the actor's sphere (radius 42 at its feet) crosses the edge,
    // its box (32 wide) lies wholly outside it; moving in from 40 units nearer stretches the box
    // forwards, over the edge.
    const Camera camera = {{0, 0, 40}, 0};
    const float spot[3] = {100, 135, 0};
    struct Case {
        const char *what;
        int flags;
        float fromX;
        bool drawn;
    } cases[] = {
        {"box outside", 0, 100, false},
        {"stretched forwards over the edge", RFX_LERP_ORIGIN, 60, true},
        {"stretched backwards, still outside", RFX_LERP_ORIGIN, 140, false},
        {"the move counts only with the flag", 0, 60, false},
    };
    for (const Case &c : cases) {
        view::ForgetEntitySurfaces();
        char from[64], flags[32];
        std::snprintf(from, sizeof from, "; vw_tiki_from %g %g %g", c.fromX, spot[1], spot[2]);
        std::snprintf(flags, sizeof flags, "0 0 0x%x", c.flags);
        view::Exec(camera.Command() + "; " + TikiCommand(actor, spot, 0, 0, 0, flags) + from);
        view::Frames(1);
        view::Exec("vw_clear");
        // The scene's one entity is the actor: its surfaces are the entity surfaces queued.
        EXPECT_EQ(view::EntitySurfaceShaders().empty(), !c.drawn) << c.what;
        EXPECT_NE(view::EntitySurfaceShaders(), std::vector<std::string>{"not drawn"}) << c.what;
    }
}

// [SECTION] fixtures: small skeletal models written into the game directory

// A chain of bones, each a short step up, with one surface of two upright triangles weighted to
// the root.
std::string WriteChainModel(const std::string &name, int bones, int minLod,
                            const std::vector<std::string> &shaders = {"models/demo/pole"},
                            const std::vector<std::string> &flags = {}) {
    tools::SklModel skel;
    skel.name = name;
    for (int b = 0; b < bones; b++)
        skel.bones.push_back({"bone" + std::to_string(b), b - 1, 0});
    tools::SklSurface surface;
    surface.name = "body";
    // Two triangles: the first three vertices a low one, the last three a high one.
    const float corners[6][3] = {{0, -8, 0}, {0, 8, 0}, {0, 0, 16}, {0, -8, 30}, {0, 8, 30}, {0, 0, 46}};
    for (const auto &c : corners) {
        tools::SklVertex v;
        v.normal = {-1, 0, 0};
        v.weights.push_back({0, 1.0f, {c[0], c[1], c[2]}});
        surface.verts.push_back(v);
    }
    // Both windings, so that the face shows from either side.
    surface.triangles = {{0, 2, 1}, {0, 1, 2}, {3, 5, 4}, {3, 4, 5}};
    surface.collapse = {0, 0, 1, 0, 1, 2};
    surface.minLod = minLod;
    skel.surfaces.push_back(surface);
    tools::SkanAnimation anim;
    anim.name = name + "_idle";
    anim.numBones = bones;
    tools::SkanFrame frame;
    frame.mins = {-8, -8, 0};
    frame.maxs = {8, 8, 46};
    frame.radius = 48;
    for (int b = 0; b < bones; b++) {
        tools::SkanBonePose pose;
        pose.offset = {0, 0, b ? 1.0f : 0.0f};
        frame.bones.push_back(pose);
    }
    anim.frames.push_back(frame);
    tools::TikDefinition def;
    def.path = "models/fixture";
    def.skelmodel = name + ".skl";
    def.surfaces.push_back({"body", shaders, flags, -1});
    def.animations.push_back({"idle", name + "_idle.skan", 1, 1, -1, {}, {}, {}});
    std::filesystem::path dir = std::filesystem::path(view::GamePath()) / "models" / "fixture";
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string &file, const std::vector<uint8_t> &data) {
        std::ofstream(dir / file, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                           static_cast<std::streamsize>(data.size()));
    };
    write(name + ".skl", tools::WriteSkl(skel));
    write(name + "_idle.skan", tools::WriteSkan(anim));
    std::string text = tools::WriteTik(def);
    write(name + ".tik", std::vector<uint8_t>(text.begin(), text.end()));
    return "models/fixture/" + name + ".tik";
}

TEST(TikiView, SceneBoneBudgetTakesTenMoreBonesAfter1990NotEleven) {
    int ten = RegisterTiki(WriteChainModel("chain10", 10, 0));
    int eleven = RegisterTiki(WriteChainModel("chain11", 11, 0));
    ASSERT_GT(ten, 0);
    ASSERT_GT(eleven, 0);
    view::Exec("set developer 1");
    const float spot[3] = {200, 200, 0};
    for (int last : {ten, eleven}) {
        view::Exec("vw_clear; " + HALL_CAMERA.Command());
        // 199 ten-bone models in commands short enough for the command buffer, then the last one.
        for (int chunk = 0; chunk < 10; chunk++) {
            std::string commands = TikiCommand(ten, spot, 0, 0, 0);
            for (int i = 1; i < (chunk < 9 ? 20 : 19); i++)
                commands += "; " + TikiCommand(ten, spot, 0, 0, 0);
            view::Exec(commands);
        }
        view::Exec(TikiCommand(last, spot, 0, 0, 0));
        view::TakeOutput();
        view::Frames(1);
        std::string output = view::TakeOutput();
        EXPECT_EQ(R_TikiSceneBoneCount(), last == ten ? 2000 : 1990);
        bool refused = output.find("R_AddSkelSurfaces: too many skeleton models visible on 'models/fixture/chain11.tik'") !=
                       std::string::npos;
        EXPECT_EQ(refused, last == eleven) << output.substr(0, 400);
        view::Exec("vw_clear");
    }
    view::Exec("set developer 0");
}

TEST(TikiView, LowestDetailKeepsTheSurfacesMinLodVertices) {
    // minLod 3: with the fraction near 0 only the first triangle stays.
    int kept = RegisterTiki(WriteChainModel("lod3", 2, 3));
    ASSERT_GT(kept, 0);
    const Camera camera = {{100, 200, 20}, 0};
    const float spot[3] = {200, 200, 0};
    std::vector<std::array<float, 3>> low = {{{0, -8, 0}}, {{0, 8, 0}}, {{0, 0, 16}}},
                                      all = {{{0, -8, 0}}, {{0, 8, 0}}, {{0, 0, 46}}};
    // A triangle's apex may miss the pixel centres next to it: two pixels of slack.
    Box full = EntityPixels(camera, TikiCommand(kept, spot, 0, 0, 0), "lodfull");
    ExpectCovers(full, Projected(camera, spot, 0, all), 2.5f, "full detail");
    view::Exec("set r_lodscale 0.01");
    Box reduced = EntityPixels(camera, TikiCommand(kept, spot, 0, 0, 0), "lodmin");
    view::Exec("set r_lodscale 5");
    ExpectCovers(reduced, Projected(camera, spot, 0, low), 2.5f, "minLod");
}

TEST(TikiView, ShaderChoiceAndPasses) {
    const std::vector<std::string> four = {"models/demo/actor", "models/demo/banner", "models/demo/pole",
                                           "textures/demo/wall"};
    int skin2Four = RegisterTiki(WriteChainModel("skin2four", 2, 0, four, {"skin2"}));
    int skin2Two = RegisterTiki(WriteChainModel("skin2two", 2, 0, {four[0], four[1]}, {"skin2"}));
    int fade = RegisterTiki(WriteChainModel("fade", 2, 0, {four[0], four[1]}, {"crossfade"}));
    ASSERT_GT(skin2Four, 0);
    ASSERT_GT(skin2Two, 0);
    ASSERT_GT(fade, 0);
    const std::string stencil = trShaders.stencilShadowShader->name, projected = trShaders.projectionShadowShader->name;
    const int shadowed = RFX_SHADOW_CASTER | RFX_STENCIL_SHADOW, projecting = RFX_SHADOW_CASTER | RFX_PROJECTED_SHADOW;
    struct Case {
        const char *what;
        int model, skin, flags, shadows;
        std::vector<std::string> queued;
    } cases[] = {
        {"skin2 with skin 1 of four", skin2Four, 1, 0, 1, {four[3]}},
        {"skin2 with skin 1 of two: past the skins", skin2Two, 1, 0, 1, {four[0]}},
        {"negative skin", skin2Two, -9, 0, 1, {four[0]}},
        {"crossfade: the skin and the next", fade, 0, 0, 1, {four[0], four[1]}},
        {"crossfade partner past the skins", fade, 1, 0, 1, {four[1], four[0]}},
        {"stencil shadow", skin2Two, 0, shadowed, 2, {stencil, four[0]}},
        {"no stencil shadow with the depth hack", skin2Two, 0, shadowed | RFX_DEPTH_HACK, 2, {four[0]}},
        {"personal model: its projected shadow only", skin2Two, 0, projecting | RFX_MIRROR_ONLY, 3, {projected}},
        {"personal model casts no stencil shadow", skin2Two, 0, shadowed | RFX_MIRROR_ONLY, 2, {}},
    };
    const float spot[3] = {200, 200, 0};
    for (const Case &c : cases) {
        view::ForgetEntitySurfaces();
        char extra[96];
        std::snprintf(extra, sizeof extra, "0 0 0x%x 1 %d", c.flags, c.skin);
        view::Exec("set cg_shadows " + std::to_string(c.shadows) + "; " + HALL_CAMERA.Command() + "; " +
                   TikiCommand(c.model, spot, 0, 0, 0, extra));
        view::Frames(1);
        view::Exec("vw_clear");
        std::vector<std::string> queued = view::EntitySurfaceShaders();
        std::sort(queued.begin(), queued.end());
        std::vector<std::string> expected = c.queued;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(queued, expected) << c.what;
    }
    view::Exec("set cg_shadows 1");
}

// A skeletal model whose one surface has 1000 vertices: more than one batch holds.
std::string WriteOversizedModel() {
    tools::SklModel skel;
    skel.name = "big";
    skel.bones.push_back({"root", -1, 0});
    tools::SklSurface surface;
    surface.name = "body";
    for (int i = 0; i < tools::tiki::MAX_SURFACE_VERTS; i++) {
        tools::SklVertex v;
        v.weights.push_back({0, 1.0f, {0, static_cast<float>(i % 10) - 5, static_cast<float>(i / 10) * 0.5f}});
        surface.verts.push_back(v);
    }
    surface.triangles = {{0, 9, 990}, {0, 990, 9}};
    skel.surfaces.push_back(surface);
    tools::SkanAnimation anim;
    anim.name = "big_idle";
    anim.numBones = 1;
    tools::SkanFrame frame;
    frame.mins = {-5, -5, 0};
    frame.maxs = {5, 5, 50};
    frame.radius = 50;
    frame.bones.resize(1);
    anim.frames.push_back(frame);
    tools::TikDefinition def;
    def.path = "models/fixture";
    def.skelmodel = "big.skl";
    def.surfaces.push_back({"body", {"models/demo/pole"}, {}, -1});
    def.animations.push_back({"idle", "big_idle.skan", 1, 1, -1, {}, {}, {}});
    std::filesystem::path dir = std::filesystem::path(view::GamePath()) / "models" / "fixture";
    std::filesystem::create_directories(dir);
    for (const auto &[file, data] : {std::pair{"big.skl", tools::WriteSkl(skel)}, {"big_idle.skan", tools::WriteSkan(anim)}})
        std::ofstream(dir / file, std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    std::ofstream(dir / "big.tik") << tools::WriteTik(def);
    return "models/fixture/big.tik";
}

TEST(TikiView, ASurfaceLargerThanABatchIsSkippedWithAWarning) {
    int big = RegisterTiki(WriteOversizedModel()), actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(big, 0);
    ASSERT_GT(actor, 0);
    const float beside[3] = {260, 150, 0};
    Box alone = EntityPixels(HALL_CAMERA, TikiCommand(actor, ACTOR_SPOT, 0, 0, 0), "big_alone");
    view::Exec("set developer 1");
    view::TakeOutput();
    Box both = EntityPixels(HALL_CAMERA, TikiCommand(actor, ACTOR_SPOT, 0, 0, 0) + "; " + TikiCommand(big, beside, 0, 0, 0),
                            "big_both");
    view::Exec("set developer 0");
    std::string output = view::TakeOutput();
    EXPECT_NE(output.find("WARNING: skipping a TIKI surface: more vertices or triangles than a batch holds"),
              std::string::npos)
        << output.substr(0, 400);
    EXPECT_EQ(output.find("RB_CheckOverflow"), std::string::npos) << output.substr(0, 400);
    // The frame went on: the actor is drawn as it is alone, and the big model not at all.
    EXPECT_EQ(both.x0, alone.x0);
    EXPECT_EQ(both.x1, alone.x1);
    EXPECT_EQ(both.y1, alone.y1);
}

// A vertex model of three one-triangle surfaces, one frame.
std::string WriteThreeSurfaceModel() {
    tools::TanModel tan;
    tan.name = "three";
    tan.numFrames = 1;
    tools::TikDefinition def;
    def.path = "models/fixture";
    for (int s = 0; s < 3; s++) {
        tools::TanSurface surface;
        surface.name = "part" + std::to_string(s);
        surface.triangles = {{0, 1, 2}, {0, 2, 1}};
        surface.st = {{0, 0}, {1, 0}, {0, 1}};
        float z = 10.0f * s;
        surface.positions.push_back({{0, -4, z}, {0, 4, z}, {0, 0, z + 8}});
        tan.surfaces.push_back(surface);
        def.surfaces.push_back({surface.name, {"models/demo/pole"}, {}, -1});
    }
    def.animations.push_back({"idle", "three.tan", 1, 1, -1, {}, {}, {}});
    std::filesystem::path dir = std::filesystem::path(view::GamePath()) / "models" / "fixture";
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> data = tools::WriteTan(tan);
    std::ofstream(dir / "three.tan", std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    std::ofstream(dir / "three.tik") << tools::WriteTik(def);
    return "models/fixture/three.tik";
}

TEST(TikiView, SurfaceRecordsOfAFrameAreNotReusedWithinIt) {
    int banner = RegisterTiki("models/demo/banner.tik"), three = RegisterTiki(WriteThreeSurfaceModel());
    ASSERT_GT(banner, 0);
    ASSERT_GT(three, 0);
    const Camera camera = {{250, 190, 70}, 45};
    const float spot[3] = {300, 256, 0}, hidden[3] = {800, 300, 0};  // in the gallery, behind the hall's wall
    Box alone = EntityPixels(camera, TikiCommand(banner, spot, 0, 0, 0), "records_alone");
    // The banner takes 2 records, 682 hidden models 3 each: 2048, all there are; one more does not fit.
    for (int extra : {682, 683}) {
        view::Exec("vw_clear; " + camera.Command() + "; " + TikiCommand(banner, spot, 0, 0, 0));
        for (int added = 0; added < extra;) {
            std::string commands;
            for (int i = 0; i < 20 && added < extra; i++, added++)
                commands += TikiCommand(three, hidden, 0, 0, 0) + "; ";
            view::Exec(commands);
        }
        view::TakeOutput();
        view::Exec("set developer 1");
        view::Image shot = Shot("records_full");
        view::Exec("set developer 0");
        std::string output = view::TakeOutput();
        EXPECT_EQ(output.find("R_AddTikiSurfaces: more than 2048 surfaces this frame") != std::string::npos, extra == 683)
            << extra;
        view::Exec("vw_clear; " + camera.Command());
        view::Frames(1);
        Box seen = ChangedPixels(Shot("records_empty"), shot);
        // The banner is drawn as itself (its cloth's shader moves it a little with time): its
        // records were not taken over by the later models.
        EXPECT_NEAR(seen.x0, alone.x0, 1.0f) << extra;
        EXPECT_NEAR(seen.x1, alone.x1, 1.0f) << extra;
        EXPECT_NEAR(seen.y0, alone.y0, 1.0f) << extra;
        EXPECT_NEAR(seen.y1, alone.y1, 1.0f) << extra;
    }
    view::Exec("vw_clear");
}

// [SECTION] the level-of-detail rules on their own

// The renderer reaches the TIKI library only through its service table: with recording TIKI
// slots in the table it copied, a frame with the skeletal actor asks for the definition, the
// animation file and the skeleton through them (the skeleton also from the back end, which may
// be the render thread, hence the atomic counts).
std::atomic<int> tikiAsked{0}, animAsked{0}, skelAsked{0};
RendererImports tableBefore;
void *RecordGetTiki(int handle) {
    tikiAsked++;
    return tableBefore.TIKI_GetTiki(handle);
}
const void *RecordGetAnim(int handle) {
    animAsked++;
    return tableBefore.TIKI_GetAnim(handle);
}
const void *RecordGetSkel(int handle) {
    skelAsked++;
    return tableBefore.TIKI_GetSkel(handle);
}

TEST(TikiView, TheTikiLibraryIsReachedThroughTheServiceTable) {
    int actor = RegisterTiki("models/demo/actor.tik");
    ASSERT_GT(actor, 0);
    tableBefore = ri;
    tikiAsked = animAsked = skelAsked = 0;
    ri.TIKI_GetTiki = RecordGetTiki;
    ri.TIKI_GetAnim = RecordGetAnim;
    ri.TIKI_GetSkel = RecordGetSkel;
    Box pixels = EntityPixels(HALL_CAMERA, TikiCommand(actor, ACTOR_SPOT, 90, 0, 0), "actor");
    ri.TIKI_GetTiki = tableBefore.TIKI_GetTiki;
    ri.TIKI_GetAnim = tableBefore.TIKI_GetAnim;
    ri.TIKI_GetSkel = tableBefore.TIKI_GetSkel;
    EXPECT_FALSE(pixels.Empty()) << "the actor was drawn";
    EXPECT_GT(tikiAsked.load(), 0);
    EXPECT_GT(animAsked.load(), 0);
    EXPECT_GE(skelAsked.load(), 2) << "the front end's pose and the back end's skinning";
}

TEST(TikiLod, VertexCountAndCollapsedTriangles) {
    // Six vertices: a fan of four triangles around vertex 0; each later vertex collapses lower.
    const int32_t triangles[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
    const int32_t collapse[] = {0, 0, 1, 2, 3, 1};
    struct Case {
        int minLod;
        float fraction;
        int vertices;
        std::vector<uint32_t> indexes;  // base 10
    } cases[] = {
        {2, 1.0f, 6, {10, 11, 12, 10, 12, 13, 10, 13, 14, 10, 14, 15}},  // whole: file order
        {2, 0.5f, 3, {10, 11, 12, 10, 12, 11}},  // 3 -> 2, 4 -> 3 -> 2, 5 -> 1: (0,2,2) dropped
        {2, 0.0f, 2, {}},                         // minLod: everything falls on an edge
        {4, 0.34f, 4, {10, 11, 12, 10, 12, 13, 10, 13, 11}},
        {0, 0.0f, 0, {}},                         // no minLod: not drawn
        {9, 0.1f, 6, {10, 11, 12, 10, 12, 13, 10, 13, 14, 10, 14, 15}},  // at most numVerts
    };
    for (const Case &c : cases) {
        int n = R_TikiLodVertexCount(6, c.minLod, c.fraction);
        EXPECT_EQ(n, c.vertices) << c.minLod << " " << c.fraction;
        if (n <= 0)
            continue;
        uint32_t out[12];
        int written = R_TikiCollapseIndexes(triangles, 4, collapse, 6, n, 10, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + std::max(written, 0)), c.indexes) << c.minLod << " " << c.fraction;
    }
    // Bad data is refused, not followed: a collapse entry upwards, a triangle past the vertices.
    const int32_t upward[] = {0, 0, 1, 5, 3, 1};
    uint32_t out[12];
    EXPECT_EQ(R_TikiCollapseIndexes(triangles, 4, upward, 6, 3, 0, out), -1);
    const int32_t outside[] = {0, 1, 7};
    EXPECT_EQ(R_TikiCollapseIndexes(outside, 1, collapse, 6, 6, 0, out), -1);
}

}  // namespace
