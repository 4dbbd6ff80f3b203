// Builder fixtures drawn through the whole renderer at 320 x 240 on the software GL driver: a
// coloured polygon seen in a mirror and through a portal camera, a sky portal drawing its sky
// from the sky origin, and a flat wall reading texture times lightmap.
#include "tests/renderer/view_harness.h"

#include "renderer/tr_scene.h"
#include "renderer/tr_world.h"
#include "tools/fixtures.h"
#include "tools/map_format.h"
#include "tools/md3_writer.h"
#include "tools/script_maker.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fx = tools::fixtures;

const tools::Rgba FLAT_COLOUR = {200, 160, 120, 255};

void WriteFile(const std::string &relative, const std::vector<uint8_t> &bytes) {
    std::filesystem::path path = view::GamePath() + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Two squares of half-size 8 facing -x, at local y +30 (green) and -30 (blue): one model drawn in
// two batches.
std::vector<uint8_t> PairMd3() {
    tools::Md3ModelDesc model;
    model.name = "pair";
    struct Square {
        const char *colour;
        float y;
    };
    for (const Square &square : {Square{"green", 30}, Square{"blue", -30}}) {
        const float y = square.y;
        tools::Md3SurfaceDesc surface;
        surface.name = square.colour;
        surface.shaders = {std::string("models/test/") + square.colour};
        surface.st = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        surface.triangles = {{0, 1, 2}, {0, 2, 3}};
        surface.positions = {{{0, y + 8, 8}, {0, y - 8, 8}, {0, y - 8, -8}, {0, y + 8, -8}}};
        model.surfaces.push_back(surface);
    }
    return tools::WriteMd3(model);
}

std::vector<uint8_t> &FlatMap() {
    static std::vector<uint8_t> bytes = fx::MapBytes(fx::FlatWallRoom());
    return bytes;
}

// The fixtures' shaders, textures and maps as loose files; the renderer is restarted to read the
// scripts.
class FixtureViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "320", "+set", "r_customheight", "240", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "r_clear", "1"});
        view::Frames(2);
        std::vector<tools::ShaderDef> shaders = {
            tools::LightmappedShader(fx::WALL_SHADER, "textures/demo/wall.tga"),
            tools::LightmappedShader(fx::FLAT_SHADER, "textures/test/flat.tga"),
            tools::SkyShader(fx::SKY_SHADER, "env/demo_sky", 512, "textures/demo/clouds.tga"),
            // The mirror's own stage leaves the colour behind it as it is.
            {fx::MIRROR_SHADER, {"portal", "surfaceparm nolightmap"}, {{{"map $whiteimage", "blendfunc GL_ZERO GL_ONE"}}}},
            {fx::PORTALSKY_SHADER, {"portalsky", "surfaceparm nolightmap"}, {{{"map $whiteimage"}}}},
            {"textures/test/vertexcolour", {"cull none", "surfaceparm nolightmap"}, {{{"map $whiteimage", "rgbGen vertex"}}}},
            // White at a quarter second of shader time, black at three quarters.
            {"textures/test/pulse", {"cull none", "surfaceparm nolightmap"}, {{{"map $whiteimage", "rgbGen wave sin 0.5 0.5 0 1"}}}},
            // The generated picture's texel (1, 1), whatever the polygon's texture coordinates.
            {"textures/test/spawner", {"cull none", "surfaceparm nolightmap"},
             {{{"map textures/test/spawner.gst", "tcMod transform 0 0 0 0 0.375 0.375"}}}},
        };
        // Sprites of every cull and kind in one blue picture, and the two pictures of a model.
        const std::vector<std::pair<const char *, const char *>> sprites = {
            {"sprites/front", ""}, {"sprites/back", "cull back"}, {"sprites/none", "cull none"},
            {"sprites/parallel_oriented", "spritegen parallel_oriented"}, {"sprites/oriented", "spritegen oriented"},
            {"sprites/upright", "spritegen parallel_upright"}};
        for (const auto &[name, keyword] : sprites)
            shaders.push_back({name, keyword[0] ? std::vector<std::string>{keyword} : std::vector<std::string>{},
                               {{{"map sprites/blue.tga", "rgbGen identity"}}}});
        shaders.push_back({"models/test/green", {"cull none"}, {{{"map models/test/green.tga", "rgbGen identity"}}}});
        shaders.push_back({"models/test/blue", {"cull none"}, {{{"map sprites/blue.tga", "rgbGen identity"}}}});
        WriteFile("sprites/blue.tga", tools::WriteTga(tools::SolidImage(16, 16, {0, 0, 255, 255})));
        // A sprite of a picture that no script names: an implicit shader, culled the default way.
        WriteFile("sprites/plain.tga", tools::WriteTga(tools::SolidImage(16, 16, {0, 0, 255, 255})));
        WriteFile("models/test/green.tga", tools::WriteTga(tools::SolidImage(4, 4, {0, 255, 0, 255})));
        WriteFile("models/test/pair.md3", PairMd3());
        std::string script = tools::WriteShaderScript(shaders);
        WriteFile("scripts/fixtures.shader", std::vector<uint8_t>(script.begin(), script.end()));
        WriteFile("textures/test/flat.tga", tools::WriteTga(tools::SolidImage(16, 16, FLAT_COLOUR)));
        // A 4 x 4 simulation whose one emitter spawns a white particle at (1, 1) once more than
        // 10 s have passed since the last spawn (or the load); the particle stands still and
        // lives for 1 s. Each update fades the picture by 100, so the particle's texel reads 155
        // while it lives and is black two updates after it dies.
        const std::string gst = "gst\n4 4 1\n0 0 1 100\n"
                                "1 1 0 16777215 16777215 0 0 10 10 1 1 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n";
        WriteFile("textures/test/spawner.gst", std::vector<uint8_t>(gst.begin(), gst.end()));
        WriteFile("maps/fx_mirror.bsp", fx::MapBytes(fx::MirrorRooms()));
        WriteFile("maps/fx_skyportal.bsp", fx::MapBytes(fx::SkyPortalRooms()));
        WriteFile("maps/fx_flat.bsp", FlatMap());
        view::Exec("vw_restart");
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new FixtureViewEnvironment);

struct Rgb {
    int r, g, b;
};
Rgb At(const view::Image &image, int x, int y) {
    int rgb[3];
    image.Pixel(x, y, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}
std::string Text(const Rgb &c) { return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b); }
bool IsClearColour(const Rgb &c) { return c.r == 255 && c.g == 0 && c.b == 128; }

view::Image Look(const std::string &name, const std::string &camera) {
    view::Exec("vw_camera " + camera);
    view::Frames(2);
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

void LoadMap(const std::string &name) {
    view::Exec("vw_clear");
    view::Exec("vw_map " + name);
    std::string output = view::TakeOutput();
    ASSERT_NE(output.find("...loaded "), std::string::npos) << output;
}

// A square of one colour in the plane x = constant, centred on (y, z), 40 units wide.
std::string Square(const char *colour, int flags, float x, float y, float z,
                   const char *shader = "textures/test/vertexcolour") {
    char text[320];
    std::snprintf(text, sizeof text, "vw_poly %s %d %s %g %g %g %g %g %g %g %g %g %g %g %g", shader, flags, colour, x,
                  y - 20, z - 20, x, y + 20, z - 20, x, y + 20, z + 20, x, y - 20, z + 20);
    return text;
}

TEST(FixtureView, PolygonsInAMirrorAndThroughAPortalCamera) {
    LoadMap("fx_mirror");
    // Facing the mirror (its face x = 4) from x = 200; the square hangs behind the viewer.
    const std::string facingMirror = "200 128 64 0 180 0";
    struct Case {
        const char *what;
        bool marker;
        float cameraX;    // the marker's camera; at the marker itself it marks a mirror
        int flags;
        float squareX;
        bool shown;
    } cases[] = {
        {"mirror, portal-only square behind the viewer", true, 4, RFX_PORTAL_ONLY, 240, true},
        {"mirror, square of normal views", true, 4, 0, 240, false},
        {"no marker: the surface shows no view", false, 4, RFX_PORTAL_ONLY, 240, false},
        {"portal camera in the far room, square before it", true, 1100, RFX_IN_PORTALS, 1200, true},
        {"portal camera, portal-only square", true, 1100, RFX_PORTAL_ONLY, 1200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view::Exec("vw_clear");
        view::Exec(Square("255 0 0", c.flags, c.squareX, 128, 64));
        if (c.marker) {
            char marker[128];
            std::snprintf(marker, sizeof marker, "vw_marker 4 128 64 %g 128 64 0", c.cameraX);
            view::Exec(marker);
        }
        view::Image image = Look("fx_mirror", facingMirror);
        ASSERT_TRUE(image.ok);
        Rgb middle = At(image, 160, 120);
        bool red = middle.r > 200 && middle.g < 40 && middle.b < 40;
        EXPECT_EQ(red, c.shown) << Text(middle);
        // The room's walls beside the mirror are drawn either way.
        EXPECT_FALSE(IsClearColour(At(image, 10, 120)));
    }
    view::Exec("vw_clear");
}

TEST(FixtureView, SkyPortalDrawsTheSkyFromTheSkyOrigin) {
    LoadMap("fx_skyportal");
    const std::string lookingUp = "128 128 64 -70 0 0";
    view::Exec("vw_skyportal 1152 128 64");
    view::Image sky = Look("fx_sky", lookingUp);
    view::Exec("vw_skyportal");
    view::Image none = Look("fx_nosky", lookingUp);
    view::Exec("vw_clear");
    ASSERT_TRUE(sky.ok);
    ASSERT_TRUE(none.ok);
    for (int x : {80, 160, 240}) {
        Rgb c = At(sky, x, 160);
        EXPECT_GE(c.b - c.r, 40) << x << ": " << Text(c);
        EXPECT_TRUE(IsClearColour(At(none, x, 160))) << x << ": the portalsky ceiling itself is never drawn";
    }
}

TEST(FixtureView, FlatWallReadsTextureTimesItsLightmap) {
    LoadMap("fx_flat");
    view::Image image = Look("fx_flat", "128 128 64 0 0 0");
    view::Exec("vw_clear");
    ASSERT_TRUE(image.ok);
    // The ambient-lit lightmap holds one value; the first texel of the first page.
    const std::vector<uint8_t> &map = FlatMap();
    int32_t offset, length;
    std::memcpy(&offset, &map[12 + 8 * tools::bsp::LUMP_LIGHTMAPS], 4);
    std::memcpy(&length, &map[16 + 8 * tools::bsp::LUMP_LIGHTMAPS], 4);
    ASSERT_GE(length, 3);
    uint8_t lightmap[4] = {map[offset], map[offset + 1], map[offset + 2], 255}, shifted[4];
    R_ColorShiftLightingBytes(lightmap, shifted);
    const int texture[3] = {FLAT_COLOUR.r, FLAT_COLOUR.g, FLAT_COLOUR.b};
    for (int x : {100, 160, 220}) {
        int rgb[3];
        image.Pixel(x, 120, rgb);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rgb[k], texture[k] * shifted[k] / 255, 3)
                << "channel " << k << " at " << x << ", lightmap byte " << int(lightmap[k]);
    }
}

// Two swipe trails begun through the export table 14 units before the camera, side by side over
// the middle of the picture: the view queues them, and their white ribbons cover the wall.
TEST(FixtureView, SwipeTrailsAreDrawnInTheView) {
    LoadMap("fx_flat");
    view::Image bare = Look("fx_swipe_bare", "128 128 64 0 0 0");
    view::Exec("vw_swipe textures/test/vertexcolour 500 142 132 68 142 132 60 142 128 68 142 128 60");
    view::Exec("vw_swipe textures/test/vertexcolour 500 142 128 68 142 128 60 142 124 68 142 124 60");
    view::Image swiped = Look("fx_swipe", "128 128 64 0 0 0");
    view::Exec("vw_clear");
    ASSERT_TRUE(bare.ok && swiped.ok);
    for (int x : {130, 160, 190}) {
        Rgb wall = At(bare, x, 120), trail = At(swiped, x, 120);
        EXPECT_GT(wall.r, wall.b + 20) << x << ": " << Text(wall);
        // The immediate colour is white at full alpha, times the identity light.
        EXPECT_NEAR(trail.r, trail.b, 2) << x << ": " << Text(trail);
        EXPECT_NEAR(trail.g, trail.b, 2) << x << ": " << Text(trail);
        EXPECT_GT(trail.b, wall.b + 30) << x << ": " << Text(trail);
    }
    // Far from the trails the wall is untouched.
    EXPECT_EQ(Text(At(swiped, 20, 120)), Text(At(bare, 20, 120)));
}

// The far plane through r_farplane: the wall about 112 units away takes the far colour in
// proportion to its distance over the far distance, unless r_farplane_nofog; past the plane the
// view is cleared to that colour.
TEST(FixtureView, FarPlaneFogsTheWallTowardsItsColour) {
    LoadMap("fx_flat");
    const std::string camera = "128 128 64 0 0 0";
    view::Image bare = Look("fx_far_bare", camera);
    ASSERT_TRUE(bare.ok);
    Rgb wall = At(bare, 160, 120);
    struct Case {
        const char *what, *settings;
        bool fogged;
    } cases[] = {
        {"blue far colour", "set r_farplane 150; set r_farplane_color \"0 0 1\"; set r_farplane_nofog 0", true},
        {"far plane without fog", "set r_farplane 150; set r_farplane_color \"0 0 1\"; set r_farplane_nofog 1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view::Exec(c.settings);
        view::Image image = Look("fx_far", camera);
        ASSERT_TRUE(image.ok);
        Rgb at = At(image, 160, 120);
        if (c.fogged) {
            EXPECT_GT(at.b, wall.b + 40) << Text(at) << " from " << Text(wall);
            EXPECT_LT(at.r, wall.r - 40) << Text(at) << " from " << Text(wall);
        } else {
            EXPECT_NEAR(at.r, wall.r, 2) << Text(at) << " from " << Text(wall);
            EXPECT_NEAR(at.b, wall.b, 2) << Text(at) << " from " << Text(wall);
        }
    }
    // Past a near far plane only the clear colour (the far colour) is left.
    view::Exec("set r_farplane 40; set r_farplane_color \"0 1 0\"; set r_farplane_nofog 0");
    view::Image culled = Look("fx_far_culled", camera);
    view::Exec("set r_farplane 0; set r_farplane_color \".5 .5 .5\"; set r_farplane_nofog 0");
    ASSERT_TRUE(culled.ok);
    Rgb clear = At(culled, 160, 120);
    EXPECT_LT(clear.r, 10) << Text(clear);
    EXPECT_GT(clear.g, 100) << Text(clear);
    EXPECT_LT(clear.b, 10) << Text(clear);
}

// Renders the scene at a scene time and a real time (the generated-texture call's) and finds the
// centre of the square lit or dark.
static void ExpectSquareAtTimes(const char *shot, int scene, int real, bool lit) {
    SCOPED_TRACE("scene " + std::to_string(scene) + " real " + std::to_string(real));
    view::Exec("vw_scenetime " + std::to_string(scene) + "; vw_time " + std::to_string(real));
    view::Image image = Look(shot, "128 128 64 0 0 0");
    ASSERT_TRUE(image.ok);
    Rgb at = At(image, 160, 120);
    if (lit)
        EXPECT_GT(at.r + at.g + at.b, 3 * 100) << Text(at);
    else
        EXPECT_LT(at.r + at.g + at.b, 3 * 20) << Text(at);
}

// A wave shader runs on the scene's time: two scene times a half period apart at one real time
// (the generated-texture call's) differ, two real times at one scene time do not.
TEST(FixtureView, WaveShadersRunOnTheSceneTime) {
    LoadMap("fx_flat");
    view::Exec(Square("255 255 255", 0, 200, 128, 64, "textures/test/pulse"));
    struct Case {
        int scene, real;
        bool bright;
    } cases[] = {{250, 1000, true}, {750, 1000, false}, {250, 5750, true}, {750, 30250, false}};
    for (const Case &c : cases)
        ExpectSquareAtTimes("fx_pulse", c.scene, c.real, c.bright);
    view::Exec("vw_scenetime -1; vw_time -1; vw_clear");
}

// A procedural picture runs on the scene time too: its particle comes and goes with the scene
// time, and a later real time (the generated-texture call's) neither spawns nor ends it.
TEST(FixtureView, ProceduralTexturesRunOnTheSceneTime) {
    LoadMap("fx_flat");
    // The picture is loaded with the scene at 1 s.
    view::Exec("vw_camera 128 128 64 0 0 0; vw_scenetime 1000; vw_time 1000");
    view::Frames(1);
    view::Exec(Square("255 255 255", 0, 200, 128, 64, "textures/test/spawner"));
    struct Case {
        int scene, real;
        bool lit;
    } cases[] = {
        {1000, 1000, false},  {1000, 9000, false}, {1000, 60000, false},
        {12000, 60000, true},  // 11 s after the load: spawned, for 1 s
        {12000, 1000, true},   {14000, 1000, false},  // dead, and faded out
    };
    for (const Case &c : cases)
        ExpectSquareAtTimes("fx_spawner", c.scene, c.real, c.lit);
    view::Exec("vw_scenetime -1; vw_time -1; vw_clear");
}

// With a far plane that culls, the sky takes the far fog: looking up at the sky ceiling of the
// second room, the box shows the far colour where it showed its pictures; a far plane that does
// not cull leaves the sky alone.
TEST(FixtureView, TheSkyTakesTheFarColourWhenTheFarPlaneCulls) {
    LoadMap("fx_skyportal");
    const std::string lookingUp = "1152 128 64 -70 0 0";
    view::Exec("vw_scenetime 500");  // the clouds stand still
    view::Image plain = Look("fx_sky_plain", lookingUp);
    view::Exec("set r_farplane 400; set r_farplane_color \"0 1 0\"; set r_farplane_nofog 0; set r_farplane_nocull 0");
    view::Image culling = Look("fx_sky_far", lookingUp);
    view::Exec("set r_farplane_nocull 1");
    view::Image notCulling = Look("fx_sky_far_nocull", lookingUp);
    view::Exec("set r_farplane 0; set r_farplane_color \".5 .5 .5\"; set r_farplane_nocull 0; vw_scenetime -1; vw_clear");
    ASSERT_TRUE(plain.ok && culling.ok && notCulling.ok);
    for (int x : {80, 160, 240}) {
        Rgb sky = At(plain, x, 160), fogged = At(culling, x, 160), kept = At(notCulling, x, 160);
        // The fogged sky has lost its pictures' red and blue.
        EXPECT_GT(sky.r, fogged.r + 60) << x << ": " << Text(sky) << " then " << Text(fogged);
        EXPECT_GT(sky.b, fogged.b + 60) << x << ": " << Text(sky) << " then " << Text(fogged);
        EXPECT_GT(fogged.g, fogged.r + 60) << x << ": " << Text(fogged);
        EXPECT_GT(fogged.g, fogged.b + 60) << x << ": " << Text(fogged);
        EXPECT_EQ(Text(kept), Text(sky)) << x;
    }
}

// The window position (y from the bottom) of a world point before a camera looking along +x
// from `eye` with a 90 degree field.
struct Spot {
    int x, y;
};
Spot OnWindow(const float eye[3], float x, float y, float z) {
    float d = x - eye[0];
    return {static_cast<int>(std::lround(160 - 160 * (y - eye[1]) / d)),
            static_cast<int>(std::lround(120 + 160 * (z - eye[2]) / d))};
}
int Distance(const Rgb &a, const Rgb &b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
bool IsBlue(const Rgb &c) { return c.b > 200 && c.r < 40 && c.g < 40; }

// A sprite faces the viewer and is drawn whatever its shader culls and whatever its kind, seen
// directly and in a mirror (where the picture turns over and with it the culled side): blue at
// the sprite's middle. The picture without a script gets an implicit shader with the default
// cull and lighting: it changes the pixel there.
TEST(FixtureView, SpritesOfEveryCullAndKindAreDrawnInAMirrorToo) {
    LoadMap("fx_mirror");
    struct Look_ {
        const char *what, *camera;
        bool mirror;
    } looks[] = {{"seen directly", "100 128 64 0 0 0", false}, {"in the mirror", "200 128 64 0 180 0", true}};
    struct Sprite {
        const char *model;
        bool scripted;
    } sprites[] = {{"sprites/front.spr", true},   {"sprites/back.spr", true},
                   {"sprites/none.spr", true},    {"sprites/parallel_oriented.spr", true},
                   {"sprites/oriented.spr", true}, {"sprites/upright.spr", true},
                   {"sprites/plain.spr", false}};
    const std::string mirrorMarker = "vw_marker 4 128 64 4 128 64 0";
    for (const Look_ &look : looks) {
        SCOPED_TRACE(look.what);
        view::Exec("vw_clear");
        if (look.mirror)
            view::Exec(mirrorMarker);
        view::Image bare = Look("fx_sprite_bare", look.camera);
        ASSERT_TRUE(bare.ok);
        for (const Sprite &sprite : sprites) {
            SCOPED_TRACE(sprite.model);
            view::Exec("vw_clear");
            if (look.mirror)
                view::Exec(mirrorMarker);
            // Behind the viewer at the mirror, in front of the direct one; turned towards -x.
            view::Exec(std::string("vw_sprite ") + sprite.model + " 240 128 64 2 180 0 " +
                       std::to_string(RFX_IN_PORTALS));
            view::Image image = Look("fx_sprite", look.camera);
            ASSERT_TRUE(image.ok);
            Rgb before = At(bare, 160, 120), middle = At(image, 160, 120);
            if (sprite.scripted)
                EXPECT_TRUE(IsBlue(middle)) << Text(middle);
            else
                EXPECT_GT(Distance(before, middle), 30) << Text(before) << " then " << Text(middle);
            // Well beside the sprite the room is as it was.
            EXPECT_EQ(Text(At(image, 160, 60)), Text(At(bare, 160, 60)));
        }
    }
    view::Exec("vw_clear");
}

// Beams, rail cores, rail rings and lightning are given in world coordinates (their axis left
// zero, as a client leaves it) and drawn where their points are: the wall changes along the
// segment on the window and stays as it was past its ends.
TEST(FixtureView, BeamsAndRailsAreDrawnWhereTheirPointsAre) {
    LoadMap("fx_flat");
    const float eye[3] = {20, 128, 64};
    const std::string camera = "20 128 64 0 0 0";
    view::Image bare = Look("fx_beam_bare", camera);
    ASSERT_TRUE(bare.ok);
    // Upright at y 148, z 44..84, 100 units before the camera; the rings run away from it.
    const char *upright = "120 148 44 120 148 84";
    const std::vector<Spot> along = {OnWindow(eye, 120, 148, 50), OnWindow(eye, 120, 148, 64),
                                     OnWindow(eye, 120, 148, 78)};
    const std::vector<Spot> past = {OnWindow(eye, 120, 148, 32), OnWindow(eye, 120, 148, 96)};
    struct Case {
        const char *what;
        int kind;
        const char *points;
        std::vector<Spot> drawn, clear;
    } cases[] = {
        {"beam", 3, upright, along, past},
        {"rail core", 4, upright, along, past},
        {"lightning", 6, upright, along, past},
        {"rail rings", 5, "120 128 64 220 128 64", {OnWindow(eye, 120, 128, 64)},
         {OnWindow(eye, 120, 128, 76), OnWindow(eye, 120, 116, 64)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view::Exec("vw_clear");
        view::Exec(std::string("vw_beam ") + std::to_string(c.kind) + " textures/test/vertexcolour " + c.points +
                   " 0 255 0");
        view::Image image = Look("fx_beam", camera);
        ASSERT_TRUE(image.ok);
        for (const Spot &spot : c.drawn) {
            Rgb wall = At(bare, spot.x, spot.y), at = At(image, spot.x, spot.y);
            EXPECT_GT(Distance(wall, at), 40) << spot.x << "," << spot.y << ": " << Text(wall) << " then " << Text(at);
        }
        for (const Spot &spot : c.clear)
            EXPECT_EQ(Text(At(image, spot.x, spot.y)), Text(At(bare, spot.x, spot.y))) << spot.x << "," << spot.y;
    }
    view::Exec("vw_clear");
}

// Whether most pixels of the 5 x 5 block round a spot pass a test (debug lines may cross it).
template <typename Test> bool MostlyAround(const view::Image &image, Spot spot, Test test) {
    int passed = 0;
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++)
            passed += test(At(image, spot.x + dx, spot.y + dy)) ? 1 : 0;
    return passed >= 15;
}

// A depth-hacked model of two batches (a green and a blue square) stands behind a red polygon and
// is drawn over it. The debug drawing after each batch (the axis cross, the vertex normals, the
// triangles over everything) leaves the model's depth range as it was: its second batch is drawn
// over the polygon too.
TEST(FixtureView, DebugDrawingKeepsADepthHackedModelsRange) {
    LoadMap("fx_flat");
    const float eye[3] = {20, 128, 64};
    // The squares' middles, off the diagonals the triangle lines run along.
    const Spot green = OnWindow(eye, 120, 158 - 2.5f, 64 + 2.5f), blue = OnWindow(eye, 120, 98 - 2.5f, 64 + 2.5f);
    struct Case {
        const char *settings;
    } cases[] = {{""}, {"set r_showtris 3"}, {"set r_showtris 2"}, {"set r_shownormals 1"}, {"set r_shownormals 2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings[0] ? c.settings : "no debug drawing");
        view::Exec("vw_clear");
        view::Exec("vw_poly textures/test/vertexcolour 0 255 0 0 70 68 34 70 188 34 70 188 94 70 68 94");
        view::Exec(std::string("vw_model models/test/pair.md3 120 128 64 0 0 0 0 ") + std::to_string(RFX_DEPTH_HACK));
        if (c.settings[0])
            view::Exec(c.settings);
        view::Image image = Look("fx_depthhack", "20 128 64 0 0 0");
        view::Exec("set r_showtris 0; set r_shownormals 0");
        ASSERT_TRUE(image.ok);
        EXPECT_TRUE(MostlyAround(image, green, [](const Rgb &p) { return p.g > 200 && p.r < 40 && p.b < 40; }))
            << Text(At(image, green.x, green.y));
        EXPECT_TRUE(MostlyAround(image, blue, IsBlue)) << Text(At(image, blue.x, blue.y));
    }
    view::Exec("vw_clear");
}

}  // namespace
