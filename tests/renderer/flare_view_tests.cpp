// Lens flares on demo1: the flare script's sections and warnings, the worldspawn light keys, the
// sun flare and its glare seen from the courtyard and hidden behind a wall, the glare's fade,
// coronas of typed dynamic lights and of RFX_CORONA entities, the entity flare of RFX_LENS_FLARE
// entities, the flare counters, and the same pixels with r_smp.
#include "renderer/renderer_testing.h"
#include "tests/renderer/light_test_env.h"

#include "renderer/gl/r_imports.h"
#include "renderer/tr_image.h"

#include <cstdio>
#include <vector>

namespace {

using light_test::At;
using light_test::CameraAt;
using light_test::LoadDemo;
using light_test::Rgb;
using light_test::Shot;

std::string Flares(const std::string &line, int count) {
    std::string text;
    for (int i = 0; i < count; i++)
        text += line + "\n";
    return text;
}

TEST(FlareScript, SectionsKeysAndWarnings) {
    view::TakeOutput();
    const std::string twentyTwo = "begin sun\nfullscreen g\n" + Flares("flare 0.1 0 a", 22) + "end\n";
    struct Case {
        const char *what;
        const char *text;  // null: the file is missing
        const char *section;
        bool loaded;
        int elements;
        std::vector<std::string> warnings;
    } cases[] = {
        {"no file", nullptr, "sun", false, 0, {"WARNING: Could not open lens flare info file!\n"}},
        {"no such section", "begin dlight\nflare 0.1 0 a\nend\n", "sun", false, 0,
         {"WARNING: could not find begin for section 'sun' in lensflares\n"}},
        {"the name must follow begin on its line", "begin\nsun\nend\n", "sun", false, 0,
         {"WARNING: could not find begin for section 'sun' in lensflares\n"}},
        {"a flare line with only its size", "begin sun\nfullscreen g\nflare 0.2\nend\n", "sun", true, 0,
         {"WARNING: no flare arg 2 for flare '0' in lensflares\n", "WARNING: no lensflares defined!\n"}},
        {"a flare line without its shader", "begin entity\nflare 0.2 0.5 a\nflare 0.2 0.5\nend\n", "entity", true, 1,
         {"WARNING: no flare arg 3 for flare '1' in lensflares\n"}},
        {"a bare flare key", "begin entity\nflare\nflare 0.1 0 a\nend\n", "entity", true, 1,
         {"WARNING: no flare arg 1 for flare '0' in lensflares\n"}},
        {"keys without values", "begin sun\ndot_min\nfullscale\nfullscreen\nfullfade\nflare 0.1 0 a\nend\n", "sun",
         true, 1,
         {"WARNING: invalid dot_min in lensflares\n",
          "WARNING: no arg for fullscale, assuming default (in lensflares)\n",
          "WARNING: no arg for fullsreen in lensflares\n", "WARNING: no arg for fullfade in lensflares\n",
          "WARNING: no full screen blend shader!\n"}},
        {"no end: keys up to the end of the text", "BEGIN Sun\nDOT_MIN 0.9\nflare 0.2 0 a\nfullscreen g\n", "sun", true,
         1, {"WARNING: could not find end for section 'sun' in lensflares\n"}},
        {"more than twenty flare lines", twentyTwo.c_str(), "sun", true, 20,
         {"WARNING: more than 20 flares in section 'sun' of lensflares, flare '20' ignored\n",
          "WARNING: more than 20 flares in section 'sun' of lensflares, flare '21' ignored\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FlareDefinitionInfo info{};
        EXPECT_EQ(R_ParseFlareSection(c.text, c.section, &info), c.loaded);
        std::string out = view::TakeOutput();
        EXPECT_EQ(info.numElements, c.elements);
        for (const std::string &w : c.warnings)
            EXPECT_NE(out.find(w), std::string::npos) << "missing " << w << " in\n" << out;
        if (c.warnings.size() == 1 && std::string(c.what) != "no end: keys up to the end of the text") {
            EXPECT_EQ(out, c.warnings[0]) << "nothing else is printed";
        }
    }
}

TEST(FlareScript, ValuesAndDefaults) {
    FlareDefinitionInfo info{};
    ASSERT_TRUE(R_ParseFlareSection("begin entity\nflare 0.25 0.5 a 0.3\nflare 0.1 1 b\nfullfade 250\n"
                                    "fullscale 0.2\nunknown words 1 2\ndot_min 0.95\nend\n"
                                    "begin entity\ndot_min 0.1\nend\n",
                                    "entity", &info));
    EXPECT_FLOAT_EQ(info.dotMin, 0.95f) << "the first section of the name";
    EXPECT_FLOAT_EQ(info.fullScale, 0.2f);
    EXPECT_EQ(info.fullFade, 250);
    ASSERT_EQ(info.numElements, 2);
    EXPECT_FLOAT_EQ(info.elements[0].size, 0.25f);
    EXPECT_FLOAT_EQ(info.elements[0].offset, 0.5f);
    EXPECT_FLOAT_EQ(info.elements[0].alpha, 0.3f);
    EXPECT_FLOAT_EQ(info.elements[1].alpha, 1.0f);
    ASSERT_TRUE(R_ParseFlareSection("begin dlight\nflare 0.1 0 a\nend\n", "dlight", &info));
    EXPECT_FLOAT_EQ(info.dotMin, 0.8f);
    EXPECT_FLOAT_EQ(info.fullScale, 0.7f);
    EXPECT_EQ(info.fullFade, 0);
    view::TakeOutput();
}

TEST(FlareDemo, TheDemoScriptAndWorldspawnKeysLoad) {
    LoadDemo();
    FlareDefinitionInfo sun = R_FlareInfo(0), entity = R_FlareInfo(1), dlight = R_FlareInfo(2);
    EXPECT_TRUE(sun.loaded && entity.loaded && dlight.loaded);
    EXPECT_EQ(sun.numElements, 3);
    EXPECT_EQ(sun.fullFade, 500);
    EXPECT_NE(sun.fullscreenShader, nullptr);
    for (int i = 0; i < sun.numElements; i++)
        EXPECT_NE(sun.elements[i].shader, nullptr);
    EXPECT_TRUE(worldspawnLight.sunEnabled);
    EXPECT_TRUE(worldspawnLight.sunFlareGiven);
    const float flare[3] = {1020, 1020, 300}, ambient[3] = {24, 24, 28};
    float shift = std::ldexp(1.0f, r_mapOverBrightBits->integer - tr.overbrightShift);
    const float sunColor[3] = {32 * shift, 30 * shift, 24 * shift};
    float forward[3];
    const float angles[3] = {-45, 30, 0};
    Angles_ToVectors(angles, forward, nullptr, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(worldspawnLight.sunFlare[i], flare[i]);
        EXPECT_FLOAT_EQ(worldspawnLight.ambientLight[i], ambient[i]);
        EXPECT_FLOAT_EQ(worldspawnLight.sunColor[i], sunColor[i]);
        EXPECT_NEAR(worldspawnLight.sunDirection[i], forward[i], 1e-6f);
    }
    EXPECT_GT(worldspawnLight.sunDirection[2], 0.5f) << "the sun stands high";
}

const char *testEntityText = "";
const char *TestEntityText() { return testEntityText; }

TEST(FlareDemo, WorldspawnKeysAreExactAndTheLastOneWins) {
    LoadDemo();
    const WorldspawnLight saved = worldspawnLight;
    const char *(*savedText)() = ri.CM_GetEntityText;
    ri.CM_GetEntityText = TestEntityText;
    struct Case {
        const char *what;
        const char *text;
        int sunEnabled;
        float ambient0;
        int flareGiven;
    } cases[] = {
        {"nothing", "{ \"classname\" \"worldspawn\" }", 0, 0, 0},
        {"keys of a later entity count", "{ \"classname\" \"worldspawn\" }\n{ \"ambientlight\" \"7 8 9\" }", 0, 7, 0},
        {"the last occurrence wins", "{ \"ambientlight\" \"1 1 1\" \"ambientlight\" \"5 5 5\" }", 0, 5, 0},
        {"keys are case-sensitive", "{ \"SunColor\" \"1 1 1\" \"AMBIENTLIGHT\" \"4 4 4\" }", 0, 0, 0},
        {"a direction alone enables the sun", "{ \"sundirection\" \"-90 0 0\" }", 1, 0, 0},
        {"a key without its value at the end", "{ \"sunflare\"", 0, 0, 0},
        {"a flare position", "{ \"sunflare\" \"1 2 3\" }", 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        worldspawnLight.sunFlareGiven = 0;
        testEntityText = c.text;
        R_ReadWorldspawnLightKeys();
        EXPECT_EQ(worldspawnLight.sunEnabled, c.sunEnabled);
        EXPECT_FLOAT_EQ(worldspawnLight.ambientLight[0], c.ambient0);
        EXPECT_EQ(worldspawnLight.sunFlareGiven, c.flareGiven);
    }
    EXPECT_NEAR(worldspawnLight.sunDirection[2], 1.0f, 1e-5f) << "pitch -90 looks straight up";
    ri.CM_GetEntityText = savedText;
    worldspawnLight = saved;
}

// [SECTION] pixels
const float SUN_FLARE[3] = {1020, 1020, 300};
const float COURTYARD_EYE[3] = {600, 600, 100};
const float GALLERY_EYE[3] = {700, 256, 64};

// A sun flare no view sees (behind every camera of these tests) with the glare faded out.
void HideSun() {
    view::Exec("set r_sunflare \"-99999 -99999 -99999\"");
    view::Frames(7);
}

view::Image Look(const std::string &name, const float eye[3], const float at[3], int frames = 2) {
    view::Exec("vw_camera " + CameraAt(eye, at));
    view::Frames(frames);
    return Shot(name);
}

TEST(FlareView, TheSunFlareAndGlareShowFromTheCourtyardAndFade) {
    LoadDemo();
    // The clouds move with the scene time: the fast sky keeps the pictures comparable.
    view::Exec("set r_fastsky 1");
    HideSun();
    view::Image none = Look("sun_none", COURTYARD_EYE, SUN_FLARE, 7);
    view::Exec("set r_sunflare 0");  // the worldspawn's flare
    view::Image sun = Look("sun_flare", COURTYARD_EYE, SUN_FLARE);
    // The sun goes (its flare now stands outside the sky): the glare fades over 500 ms.
    view::Exec("set r_sunflare \"3000 3000 1600\"");
    std::vector<view::Image> fading;
    for (int i = 0; i < 6; i++)
        fading.push_back(Shot("sun_fade" + std::to_string(i)));
    view::Exec("set r_sunflare 0; set r_fastsky 0");
    ASSERT_TRUE(none.ok && sun.ok);
    Rgb centre = At(sun, 160, 120), bare = At(none, 160, 120);
    EXPECT_GT(centre.Sum(), bare.Sum() + 150) << "the flare's element at the source";
    // The glare covers the whole view; it is all that brightens a corner.
    int corner = At(sun, 8, 8).Sum() - At(none, 8, 8).Sum();
    EXPECT_GT(corner, 60);
    int previous = corner;
    for (size_t i = 0; i < fading.size(); i++) {
        ASSERT_TRUE(fading[i].ok);
        int left = At(fading[i], 8, 8).Sum() - At(none, 8, 8).Sum();
        if (previous > 3) {
            EXPECT_LT(left, previous) << "frame " << i;
        }
        previous = left;
    }
    EXPECT_EQ(fading.back().bgr, none.bgr) << "after 600 ms the glare is gone";
}

TEST(FlareView, AWallHidesTheSunFlare) {
    LoadDemo();
    HideSun();
    view::Image none = Look("wall_none", GALLERY_EYE, SUN_FLARE, 2);
    view::Exec("set r_sunflare 0");
    view::Image hidden = Look("wall_flare", GALLERY_EYE, SUN_FLARE, 2);
    ASSERT_TRUE(none.ok && hidden.ok);
    EXPECT_EQ(hidden.bgr, none.bgr);
    // r_sunflare's own position is used when set, whatever the worldspawn says: the same point
    // seen from the courtyard draws.
    view::Exec("set r_sunflare \"1020 1020 300\"");
    view::Image shown = Look("wall_courtyard", COURTYARD_EYE, SUN_FLARE, 2);
    HideSun();
    view::Image courtyardNone = Look("wall_courtyard_none", COURTYARD_EYE, SUN_FLARE, 2);
    view::Exec("set r_sunflare 0");
    EXPECT_GT(At(shown, 160, 120).Sum(), At(courtyardNone, 160, 120).Sum() + 150);
}

// The sources stand before the hall's wall, not in its doorway: nothing is drawn in the doorway
// and the colour buffer is not cleared, so a corona of an earlier case would stay there.
TEST(FlareView, CoronasOfTypedLightsAndCoronaEntities) {
    LoadDemo();
    HideSun();
    const float eye[3] = {100, 256, 64}, source[3] = {300, 180, 64};
    view::Exec("vw_camera " + CameraAt(eye, source));
    struct Case {
        const char *what;
        std::string command;
        bool corona;
    } cases[] = {
        {"untyped light", "vw_light 300 180 64 60 1 0.2 0.2 0", false},
        {"type 1", "vw_light 300 180 64 60 1 0.2 0.2 1", true},
        {"type 2", "vw_light 300 180 64 60 1 0.2 0.2 2", true},
        {"type 3", "vw_light 300 180 64 60 1 0.2 0.2 3", true},
        {"RFX_CORONA entity", "vw_corona 300 180 64 1 0.2 0.2", true},
        {"RFX_LENS_FLARE entity: the entity flare", "vw_corona 300 180 64 1 0.2 0.2 8", true},
        {"an entity of neither flag", "vw_corona 300 180 64 1 0.2 0.2 0", false},
    };
    view::Exec("vw_light");
    view::Exec("vw_corona");
    view::Frames(1);
    view::Image bare = Shot("corona_none");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view::Exec(c.command);
        view::Frames(1);
        view::Image lit = Shot(std::string("corona_") + std::to_string(&c - cases));
        view::Exec("vw_light");
        view::Exec("vw_corona");
        ASSERT_TRUE(lit.ok && bare.ok);
        // Sampled beside the source's centre: the light itself brightens the wall behind it
        // either way, so the typed cases are compared with the untyped one.
        Rgb with = At(lit, 160, 120);
        if (c.corona) {
            EXPECT_GT(with.r, At(bare, 160, 120).r + 60) << with.r << " " << with.g << " " << with.b;
        } else {
            EXPECT_LT(with.r, At(bare, 160, 120).r + 60) << with.r;
        }
    }
    view::Exec("vw_clear");
}

TEST(FlareView, TheMidwayElementStandsAtTheScreenCentre) {
    LoadDemo();
    HideSun();
    // Looking 18 degrees to the right of the sun: its flare is on screen right of the centre.
    const std::string camera = "600 600 100 -18.6 27 0";
    view::Exec("vw_camera " + camera);
    view::Frames(2);
    view::Image none = Shot("mid_none");
    view::Exec("set r_sunflare 0");
    view::Frames(1);
    view::Image sun = Shot("mid_sun");
    HideSun();
    ASSERT_TRUE(none.ok && sun.ok);
    auto gain = [&](int x, int y) { return At(sun, x, y).Sum() - At(none, x, y).Sum(); };
    // The glare adds the same everywhere; the element of offset 0.5 adds at the centre only.
    EXPECT_GT(gain(160, 120), gain(8, 8) + 30);
    EXPECT_LT(gain(160, 200), gain(8, 8) + 10) << "below the centre only the glare";
}

// The flare counters r_speeds 6 prints: flare sources added for the view, visibility traces
// made for them (only for sources on screen in the flare's cone, or in front for a corona), and
// flares drawn.
TEST(FlareView, SpeedsCountFlareAddsTestsAndRenders) {
    LoadDemo();
    HideSun();  // the sun flare stays a source, behind every camera below: added, never tested
    const float hall[3] = {100, 256, 64}, ahead[3] = {300, 256, 64};
    struct Case {
        const char *what;
        const float *eye;
        std::vector<std::string> commands;
        int adds, tests, renders;
    } cases[] = {
        {"the sun behind the viewer", hall, {}, 1, 0, 0},
        {"two typed lights ahead and an untyped one",
         hall,
         {"vw_light 300 256 64 60 1 0.2 0.2 1", "vw_light 300 200 64 60 1 0.2 0.2 2", "vw_light 300 300 64 60 1 1 1 0"},
         3, 2, 2},
        {"a corona behind the viewer", hall, {"vw_corona 20 256 64 1 1 1"}, 2, 0, 0},
        {"a corona behind the hall's east wall", hall, {"vw_corona 700 100 64 1 1 1"}, 2, 1, 0},
        {"a lens-flare entity ahead", hall, {"vw_corona 300 256 64 1 1 1 8"}, 2, 1, 1},
        {"a lens-flare entity behind the viewer", hall, {"vw_corona 20 256 64 1 1 1 8"}, 2, 0, 0},
        {"the sun seen from the courtyard", COURTYARD_EYE, {"set r_sunflare 0"}, 1, 1, 1},
    };
    view::Exec("set r_speeds 6");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view::Exec("vw_light; vw_corona; vw_camera " + CameraAt(c.eye, c.eye == hall ? ahead : SUN_FLARE));
        for (const std::string &command : c.commands)
            view::Exec(command);
        view::Frames(2);
        std::string out = view::TakeOutput();
        size_t at = out.rfind("flare adds:");
        ASSERT_NE(at, std::string::npos) << out;
        int adds = -1, tests = -1, renders = -1;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "flare adds:%d tests:%d renders:%d", &adds, &tests, &renders), 3);
        EXPECT_EQ(adds, c.adds);
        EXPECT_EQ(tests, c.tests);
        EXPECT_EQ(renders, c.renders);
        HideSun();
    }
    view::Exec("set r_speeds 0; vw_light; vw_corona");
    view::TakeOutput();
}

// Last: restarts the renderer for r_smp 1 and back.
TEST(FlareViewThreads, TheRenderThreadDrawsTheSameFlarePixels) {
    LoadDemo();
    HideSun();
    view::Exec("set r_sunflare 0");
    view::Image single = Look("flare_single", COURTYARD_EYE, SUN_FLARE);
    view::Exec("set r_smp 1");
    view::Exec("vw_restart");
    view::Exec("vw_map demo1");
    HideSun();
    view::Exec("set r_sunflare 0");
    view::Image threaded = Look("flare_threaded", COURTYARD_EYE, SUN_FLARE);
    // The placement aid traces along the view and writes r_sunflare, from the front end.
    view::Exec("set r_place_sunflare 1");
    view::Frames(1);
    view::Exec("set r_place_sunflare 0");
    float placed[3] = {0, 0, 0};
    ConsoleVar *sunflare = Cvar_Get("r_sunflare", "0", 0);
    ASSERT_EQ(std::sscanf(sunflare->string, "%f %f %f", &placed[0], &placed[1], &placed[2]), 3) << sunflare->string;
    float toFlare[3], toPlaced[3];
    Vec_Subtract(SUN_FLARE, COURTYARD_EYE, toFlare);
    Vec_Subtract(placed, COURTYARD_EYE, toPlaced);
    Vec_Normalize(toFlare);
    float distance = Vec_Normalize(toPlaced);
    EXPECT_GT(Vec_Dot(toFlare, toPlaced), 0.999f) << "along the view";
    EXPECT_GT(distance, 400.0f) << "at the courtyard's far wall, not at the eye";
    EXPECT_LT(distance, 1100.0f);
    EXPECT_EQ(view::TracesOffMainThread(), 0);
    view::Exec("set r_sunflare 0");
    view::Exec("set r_smp 0");
    view::Exec("vw_restart");
    view::Exec("vw_map demo1");
    view::TakeOutput();
    ASSERT_TRUE(single.ok && threaded.ok);
    EXPECT_EQ(single.bgr, threaded.bgr);
}

}  // namespace
