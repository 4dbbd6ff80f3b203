// Entity lighting on demo1: grid lighting against a trilinear lookup of the map's grid written
// here, dynamic lights, the sphere lighting of the sun and the sphere lights (negative ones
// included), r_light_nolight, and the colour callbacks probed in the batch they fill.
#include "tests/renderer/light_test_env.h"

#include "renderer/tr_image.h"
#include "renderer/tr_model.h"
#include "renderer/tr_shade.h"

#include <algorithm>
#include <vector>

namespace {

using light_test::LoadDemo;
using light_test::MakeEntity;

// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// so that the registration runs during static initialization, before the tests start.
const auto *environment = ::testing::AddGlobalTestEnvironment(new light_test::Environment);

// A value-initialised scene has flags 0 and numDlights 0, so it is a view of the world without
// dynamic lights. That is why callers can pass nullptr as the light array along with it.
SceneDef WorldScene() {
    SceneDef scene{};
    return scene;
}

TEST(GridLighting, MatchesATrilinearLookupOfTheMapGrid) {
    LoadDemo();
    ASSERT_NE(tr_world, nullptr);
    ASSERT_NE(tr_world->lightGridData, nullptr);
    const RenderWorld &w = *tr_world;
    // lightGridBounds counts grid points, so the last point lies bounds - 1 steps from the origin:
    // 5 points spaced 64 apart from 0 end at 256, not at 320.
    float top[3];
    for (int i = 0; i < 3; i++)
        top[i] = w.lightGridOrigin[i] + (w.lightGridBounds[i] - 1) * w.lightGridSize[i];
    // The last two cases are built from top and so follow the map's own grid. On or past the
    // border there is no farther grid point to blend with, a situation the first three points do
    // not test.
    struct Case {
        const char *where;
        float point[3];
    } cases[] = {
        {"hall", {256, 256, 64}},
        {"between cells", {300, 430, 150}},
        {"courtyard", {784, 784, 100}},
        {"below and beside the grid", {-500, -500, -200}},
        {"on the last point", {top[0], top[1], top[2]}},
        {"past the far corner", {top[0] + 150, top[1] + 150, top[2] + 250}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        // Each case needs a fresh entity: once lightingCalculated is set, R_LightEntityFromGridAt
        // leaves the values alone and a reused entity would keep the first point's light.
        SceneEntity entity = MakeEntity(c.point, 0);
        R_LightEntityFromGridAt(WorldScene(), nullptr, &entity, c.point);
        light_test::GridLight expect = light_test::LookUpGrid(w, c.point);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(entity.ambientLight[i], expect.ambient[i], 0.01f) << i;
            EXPECT_NEAR(entity.directedLight[i], expect.directed[i], 0.01f) << i;
            EXPECT_NEAR(entity.lightDir[i], expect.dir[i], 1e-4f) << i;
            EXPECT_EQ(entity.ambientLightRGBA[i], std::lround(expect.ambient[i])) << i;
        }
        EXPECT_EQ(entity.ambientLightRGBA[3], 255);
        EXPECT_EQ(entity.lightingCalculated, 1);
    }
}

TEST(GridLighting, FixedLightFlagsAndTheOncePerFrameGuard) {
    LoadDemo();
    const float point[3] = {256, 256, 64};
    // Fixed light is 150 before the renderer's light scale. RFX_MIN_LIGHT adds a further 32,
    // scaled the same way, to the ambient part, and that sum is capped at lightScaleByte; the
    // directed part gets no such addition.
    float fixed = 150 * trImages.lightScale;
    float cap = static_cast<float>(trImages.lightScaleByte);
    SceneEntity entity = MakeEntity(point, RFX_FIXED_LIGHT | RFX_MIN_LIGHT);
    R_LightEntityFromGridAt(WorldScene(), nullptr, &entity, point);
    EXPECT_NEAR(entity.ambientLight[0], std::min(fixed + 32 * trImages.lightScale, cap), 1e-3f);
    EXPECT_NEAR(entity.directedLight[0], fixed, 1e-3f);
    // The dot product of two unit vectors is 1 just when they point the same way, so this checks
    // the whole direction at once.
    EXPECT_NEAR(Vec_Dot(entity.lightDir, defaultSunDirection), 1.0f, 1e-4f);

    // A scene without a world must give the same fixed light as RFX_FIXED_LIGHT, although this
    // entity carries no flag.
    SceneDef noWorld{};
    noWorld.flags = VIEWFLAG_NO_WORLD;
    SceneEntity other = MakeEntity(point, 0);
    R_LightEntityFromGridAt(noWorld, nullptr, &other, point);
    EXPECT_NEAR(other.directedLight[1], fixed, 1e-3f);
    // Computed once: a second call with another scene leaves the values.
    R_LightEntityFromGridAt(WorldScene(), nullptr, &other, point);
    // If the world scene had been used, the grid's light would have replaced the fixed value here.
    EXPECT_NEAR(other.directedLight[1], fixed, 1e-3f);
}

TEST(GridLighting, DynamicLightsAddInverseSquareDirectedLight) {
    LoadDemo();
    const float point[3] = {256, 256, 64};
    // The grid's light alone is the baseline. The cases below add to it, so the test needs no
    // knowledge of the map's values at this point.
    SceneEntity plain = MakeEntity(point, 0);
    R_LightEntityFromGridAt(WorldScene(), nullptr, &plain, point);
    struct Case {
        const char *what;
        float distance;
        // The added light is radius * 7500 / distance² * colour. At distance 100 that is 1500000 /
        // 10000 * 0.1 = 15, at 200 it is 3.75. The radius itself still counts, one unit more gives
        // nothing, and distance 0 is raised to 1 so that the division stays finite.
        float expectedAdd;  // on the red channel, before any rescale
    } cases[] = {
        {"inside the radius", 100, 200 * 7500.0f / (100 * 100) * 0.1f},
        {"exactly at the radius", 200, 200 * 7500.0f / (200 * 200) * 0.1f},
        {"beyond the radius", 201, 0},
        {"on the point: the distance counts as 1", 0, 200 * 7500.0f * 0.1f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SceneDynamicLight light{};
        Vec_Copy(point, light.origin);
        light.origin[0] += c.distance;
        light.radius = 200;
        // Red alone is lit, so the added light shows up in one channel, the one compared below.
        light.color[0] = 0.1f;
        SceneDef scene{};
        scene.numDlights = 1;
        SceneEntity lit = MakeEntity(point, 0);
        R_LightEntityFromGridAt(scene, &light, &lit, point);
        float raw = plain.directedLight[0] + c.expectedAdd;
        // Directed light over 255 is scaled back to 255, and the ambient light shrinks by the same
        // factor. For the light on the point the sum is at least 150000, so the scale is about
        // 0.0017 and the ambient light nearly vanishes.
        float scale = raw > 255 ? 255 / raw : 1;
        EXPECT_NEAR(lit.directedLight[0], raw * scale, 0.05f);
        EXPECT_TRUE(std::isfinite(lit.ambientLight[0]));
        EXPECT_NEAR(lit.ambientLight[0], std::min(plain.ambientLight[0] * scale, 255.0f), 0.05f);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(lit.lightDir[i], plain.lightDir[i], 1e-5f) << "the direction stays the grid's";
    }
}

// [SECTION] sphere lighting
const LightSphere testSphere = {{0, 0, 32}, 32};

// Sphere lighting in the front end with a 32-unit sphere 32 units above the origin, every area
// open and no dynamic lights.
class SphereLighting : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDemo();
        std::memset(feView.areaMask, 0, sizeof feView.areaMask);
        tr.scene.flags = 0;
        tr.scene.numDlights = 0;
        // The tests write the sun and the sphere lights in place, in globals that outlive the
        // fixture. TearDown copies them back, and it also runs when an ASSERT has ended a test
        // early.
        savedSun = worldspawnLight;
        savedLights.assign(tr_world->sphereLights, tr_world->sphereLights + tr_world->numSphereLights);
    }
    void TearDown() override {
        worldspawnLight = savedSun;
        std::copy(savedLights.begin(), savedLights.end(), tr_world->sphereLights);
        view::Exec("set r_light_nolight 0");
    }
    // Resolves a new entity on every call and returns it by value. Tests can therefore change a
    // light between two calls and compare the results without one affecting the other.
    SceneEntity Lit(const float origin[3], int flags) {
        SceneEntity entity = MakeEntity(origin, flags);
        R_ResolveSphereLightingIn(&entity, &testSphere);
        return entity;
    }
    // Sums the colour channels of the axis faces, so light arriving from any side raises the
    // result. It suits tests that ask whether a light counts at all, not where it lands.
    static float Total(const SceneEntity &e) {
        float sum = 0;
        for (const auto &c : e.axisLight)
            sum += c[0] + c[1] + c[2];
        return sum;
    }
    WorldspawnLight savedSun{};
    std::vector<SphereLight> savedLights;
};

TEST_F(SphereLighting, TheSunReachesTheCourtyardButNotTheGallery) {
    ASSERT_TRUE(worldspawnLight.sunEnabled) << "demo1's worldspawn gives the sun";
    const float courtyard[3] = {600, 600, 0}, gallery[3] = {650, 100, 0};
    for (const float *where : {courtyard, gallery}) {
        // The same spot is lit with the sun on and then off. The difference is the sun's share
        // alone, whatever lamps also reach the spot.
        worldspawnLight.sunEnabled = 1;
        SceneEntity sunny = Lit(where, RFX_SPHERE_LIT);
        worldspawnLight.sunEnabled = 0;
        SceneEntity dark = Lit(where, RFX_SPHERE_LIT);
        ASSERT_EQ(sunny.sphereLightState, SPHERE_DIRECTIONAL);
        // The sun shines down from the north-east: the up face gains, the down face never does.
        float upGain = sunny.axisLight[4][0] - dark.axisLight[4][0];
        EXPECT_FLOAT_EQ(sunny.axisLight[5][0], dark.axisLight[5][0]);
        // This compares addresses: the list holds pointers to the two arrays, so the test is true
        // for the courtyard's own array and does not look at coordinates.
        if (where == courtyard) {
            EXPECT_GT(upGain, 20.0f);
        } else {
            EXPECT_FLOAT_EQ(upGain, 0.0f);
        }
    }
}

TEST_F(SphereLighting, NegativeLightsLightOnlyNegativeLightEntities) {
    const float hall[3] = {256, 200, 0};
    worldspawnLight.sunEnabled = 0;
    // The hall's own light is the first of demo1's lights.
    SphereLight &light = tr_world->sphereLights[0];
    // The magnitude is taken from the saved copy, so the signs in the table hold whatever sign the
    // map gave the light, and the writes to light below do not change it.
    const float strength = std::fabs(savedLights[0].intensity);
    struct Case {
        float intensity;
        int flags;
        bool lit;
    } cases[] = {
        {+strength, RFX_SPHERE_LIT, true},
        {+strength, RFX_NEGATIVE_LIGHTS, false},
        {-strength, RFX_NEGATIVE_LIGHTS, true},
        {-strength, RFX_SPHERE_LIT, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "intensity " << c.intensity << " flags " << c.flags);
        // The baseline uses intensity 0 with the same flags, so the other lights this kind of
        // entity accepts cancel out. In the lit cases the total must rise even for a negative
        // intensity: such a light adds its magnitude and does not subtract.
        light.intensity = 0;
        float base = Total(Lit(hall, c.flags));
        light.intensity = c.intensity;
        float with = Total(Lit(hall, c.flags));
        if (c.lit) {
            EXPECT_GT(with, base + 10);
        } else {
            EXPECT_FLOAT_EQ(with, base);
        }
    }
}

// A spot light straight above the model's light sphere, pointing down, moved sideways: inside
// its cone it lights the top face fully, in the cone's last 32 units it fades, past the edge it
// adds nothing; an area light (negative cone) shines from its disc's point nearest the model.
TEST_F(SphereLighting, SpotAndAreaLightsLightTheTopByTheirCone) {
    worldspawnLight.sunEnabled = 0;
    const float origin[3] = {256, 200, 0};
    const float centre[3] = {origin[0], origin[1], origin[2] + 32};  // testSphere's centre
    const float height = 200, intensity = 300, shade = 0.05f;
    SphereLight &light = tr_world->sphereLights[0];
    // With slope 0.5 and height 200 the cone's radius is 100. The fade is (100 - aside) / 32, held
    // to 0..1: 84 gives 16 / 32 = 0.5, 50 gives more than 1 and so 1. For the area light of radius
    // 40, an offset of 100 leaves 60 to the disc's nearest point, and 30 leaves 0.
    struct Case {
        float cone;   // spotRadiusByDistance: the slope, or minus the area light's radius
        float aside;  // the light's offset from the model's centre along x
        float edge;   // the expected fade
        float lx;     // the light point's x offset that L keeps
    } cases[] = {
        {0.5f, 0, 1, 0},       {0.5f, 50, 1, 50},        // R = 100 at the centre's depth
        {0.5f, 84, 0.5f, 84},  {0.5f, 100, 0, 100},      // in the fade, at the edge
        {0.5f, 150, 0, 150},   {-40, 100, 1, 60},        // outside; an area light of radius 40
        {-40, 30, 1, 0},                                 // the disc reaches over the centre
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cone " << c.cone << " aside " << c.aside);
        // Starting from the saved light drops what the previous case wrote. The fields set below
        // then differ from the map's light in known ways.
        light = savedLights[0];
        Vec_Set(light.origin, centre[0] + c.aside, centre[1], centre[2] + height);
        Vec_Set(light.color, shade, shade, shade);
        Vec_Set(light.spotDir, 0, 0, -1);
        light.spotLight = 1;
        light.spotRadiusByDistance = c.cone;
        // The light is moved to a place the map did not plan for, so the trace is switched off to
        // keep the map's geometry out of the arithmetic.
        light.needsTrace = 0;
        light.intensity = 0;
        SceneEntity off = Lit(origin, RFX_SPHERE_LIT);
        light.intensity = intensity;
        SceneEntity on = Lit(origin, RFX_SPHERE_LIT);
        // Inverse-square falloff from the light point: straight above it is 2250000 / 40000 =
        // 56.25, and with lx 50 it is 2250000 / 42500, about 52.9. The slant of the ray adds no
        // further cosine factor for the top face.
        float g = 7500 * intensity / (c.lx * c.lx + height * height);
        // ldexp gives 2 to the power of the difference and also works when it is negative: bits 2
        // and shift 1 give a factor of 2, bits 0 and shift 1 give 0.5.
        float factor = std::ldexp(1.0f, r_mapOverBrightBits->integer - tr.overbrightShift);
        float expected = c.edge * g * shade * factor;
        // A face above 255 would be scaled down, and the difference between on and off would no
        // longer be this light's share.
        ASSERT_LT(on.axisLight[4][0], 255.0f) << "no rescale in the way";
        EXPECT_NEAR(on.axisLight[4][0] - off.axisLight[4][0], expected, 0.01f + expected * 1e-4f);
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(on.axisLight[k][1], off.axisLight[k][1]) << "side " << k << " faces across the spot";
        EXPECT_FLOAT_EQ(on.axisLight[5][2], off.axisLight[5][2]) << "the bottom faces away";
    }
}

TEST_F(SphereLighting, FallbacksGiveWhiteOrIdentityLight) {
    const float hall[3] = {256, 200, 0};
    float identity = static_cast<float>(trImages.lightScaleByte);
    EXPECT_EQ(Lit(hall, 0).sphereLightState, SPHERE_UNRESOLVED) << "grid-lit: the back end lights it";
    EXPECT_EQ(Lit(hall, RFX_SPHERE_LIT | RFX_FIXED_LIGHT).sphereLightState, SPHERE_WHITE);
    view::Exec("set r_light_nolight 1");
    EXPECT_EQ(Lit(hall, RFX_SPHERE_LIT).sphereLightState, SPHERE_WHITE);
    view::Exec("set r_light_nolight 0");
    // No sphere (an entity the TIKI models have not placed) and a map without sphere lights:
    // identity light.
    SceneEntity noSphere = MakeEntity(hall, RFX_SPHERE_LIT);
    R_ResolveSphereLighting(&noSphere);
    // TearDown restores the lights but not their count. The count is therefore put back right
    // after the one call that needs it to be 0, before any expectation is checked.
    int saved = tr_world->numSphereLights;
    tr_world->numSphereLights = 0;
    SceneEntity noLights = Lit(hall, RFX_SPHERE_LIT);
    tr_world->numSphereLights = saved;
    for (const SceneEntity *e : {&noSphere, &noLights})
        for (const auto &c : e->axisLight)
            for (float channel : c)
                EXPECT_FLOAT_EQ(channel, identity);
}

// [SECTION] the colour callbacks, probed in the batch
class ColorCallbacks : public SphereLighting {
protected:
    void SetUp() override {
        SphereLighting::SetUp();
        savedEntity = backEnd.currentEntity;
        savedScene = backEnd.scene;
        // UseDlight writes its light into backEndData[0], so the back end must be reading frame 0
        // for the callbacks to find it.
        backEnd.smpFrame = 0;
        backEnd.scene = SceneDef{};
        tess.numVertexes = 0;
    }
    void TearDown() override {
        // The tests point currentEntity at entities on their own stack. Without this the back end
        // would keep a dangling pointer after the test.
        backEnd.currentEntity = savedEntity;
        backEnd.scene = savedScene;
        tess.numVertexes = 0;
        SphereLighting::TearDown();
    }
    // Appends one vertex to the batch; its index is the count before the call. Its colour is
    // zeroed, so a value read later comes from the callback and not from an earlier batch.
    void AddVertex(const float xyz[3], const float normal[3]) {
        int n = tess.numVertexes++;
        Vec_Copy(xyz, tess.xyz[n]);
        Vec_Copy(normal, tess.normal[n]);
        std::memset(tess.stageColors[n], 0, 4);
    }
    // Puts one white light in slot 0 and makes the scene refer to it. Strength 0 still leaves
    // numDlights at 1, so a dark run and a lit run differ in the light's colour alone.
    void UseDlight(const float origin[3], float strength) {
        SceneDynamicLight &light = backEndData[0]->dlights[0];
        light = {};
        Vec_Copy(origin, light.origin);
        light.radius = 300;
        light.color[0] = light.color[1] = light.color[2] = strength;
        backEnd.scene.firstDlight = 0;
        backEnd.scene.numDlights = 1;
    }
    SceneEntity *savedEntity = nullptr;
    SceneDef savedScene{};
};

TEST_F(ColorCallbacks, DiffuseLightingOfAModelWithoutSkeletalLighting) {
    const float point[3] = {256, 256, 64};
    SceneEntity entity = MakeEntity(point, 0);
    backEnd.currentEntity = &entity;
    const float zero[3] = {0, 0, 0};
    // No callback was installed for this entity (an MD3 whose shader asks for diffuse light):
    // the slot lights it from the grid and blends by the normal.
    AddVertex(zero, zero);  // normal set below, once the direction is known
    AddVertex(zero, zero);
    RB_EntityLighting();
    ASSERT_EQ(entity.lightingCalculated, 1);
    // The first call computed the light direction, which could not be known earlier. One normal
    // now points along it and the other against it, so the second call must give full light and
    // ambient light only.
    Vec_Copy(entity.lightDir, tess.normal[0]);
    Vec_Scale(entity.lightDir, -1, tess.normal[1]);
    RB_EntityLighting();
    for (int i = 0; i < 3; i++) {
        int facing = std::min(255, static_cast<int>(std::lround(entity.ambientLight[i] + entity.directedLight[i])));
        EXPECT_EQ(tess.stageColors[0][i], facing) << i;
        EXPECT_EQ(tess.stageColors[1][i], entity.ambientLightRGBA[i]) << i;
    }
    EXPECT_EQ(tess.stageColors[0][3], 255);
}

TEST_F(ColorCallbacks, DirectionalBlendsTheAxisColoursByTheNormal) {
    const float hall[3] = {256, 200, 0};
    SceneEntity entity = Lit(hall, RFX_SPHERE_LIT);
    for (int k = 0; k < 6; k++)
        Vec_Set(entity.axisLight[k], 10.0f * (k + 1), 5, 300);
    backEnd.currentEntity = &entity;
    // R_LightSkeletalEntity prepares the entity's lighting, and RB_EntityLighting then applies it
    // to the vertices in the batch. The test's axis colours have to be in place before both.
    R_LightSkeletalEntity(&entity);
    const float zero[3] = {0, 0, 0}, px[3] = {1, 0, 0}, tilted[3] = {-0.6f, 0, -0.8f};
    AddVertex(zero, px);
    AddVertex(zero, tilted);
    RB_EntityLighting();
    EXPECT_EQ(tess.stageColors[0][0], 10);                    // +x colour
    // Each axis colour is weighted by the normal's component on that side: 0.6 * 20 + 0.8 * 60 =
    // 60. The weights are not normalised to 1, so green becomes 5 * 1.4 = 7 and blue 300 * 1.4 =
    // 420, which is clamped.
    EXPECT_EQ(tess.stageColors[1][0], std::lround(0.6 * 20 + 0.8 * 60));  // -x and -z colours
    EXPECT_EQ(tess.stageColors[1][1], 7);
    EXPECT_EQ(tess.stageColors[1][2], 255) << "clamped";
}

TEST_F(ColorCallbacks, ADynamicLightBrightensTheSideFacingIt) {
    const float hall[3] = {256, 200, 0};
    // The front end sees a dynamic light just while Lit resolves the entity. The light that
    // brightens the vertices is the back end's own, set by UseDlight.
    tr.scene.numDlights = 1;
    SceneEntity entity = Lit(hall, RFX_SPHERE_LIT);
    tr.scene.numDlights = 0;
    // Dim colours, so that the map's overbright scale the callback applies leaves room.
    for (auto &c : entity.axisLight)
        Vec_Set(c, 10, 10, 10);
    backEnd.currentEntity = &entity;
    const float center[3] = {0, 0, 32}, px[3] = {1, 0, 0}, nx[3] = {-1, 0, 0};
    // The light is 120 units along +x at the vertices' height. It therefore shines straight onto
    // the +x normal and from behind onto the -x normal.
    const float lightAt[3] = {hall[0] + 120, hall[1], hall[2] + 32};
    uint8_t dark[2][4], lit[2][4];
    for (float strength : {0.0f, 1.0f}) {
        UseDlight(lightAt, strength);
        R_LightSkeletalEntity(&entity);
        // Emptying the batch makes both passes use slots 0 and 1, so the copies taken below line
        // up.
        tess.numVertexes = 0;
        AddVertex(center, px);
        AddVertex(center, nx);
        RB_EntityLighting();
        std::memcpy(strength > 0 ? lit : dark, tess.stageColors, sizeof dark);
    }
    int gained = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(lit[0][i], dark[0][i]) << i;
        gained += lit[0][i] - dark[0][i];
        EXPECT_EQ(lit[1][i], dark[1][i]) << "the far side stays as it was, channel " << i;
    }
    EXPECT_GT(gained, 150);
}

TEST_F(ColorCallbacks, NoLightDrawsSphereLitModelsWhite) {
    const float hall[3] = {256, 200, 0};
    view::Exec("set r_light_nolight 1");
    SceneEntity entity = Lit(hall, RFX_SPHERE_LIT);
    backEnd.currentEntity = &entity;
    R_LightSkeletalEntity(&entity);
    const float zero[3] = {0, 0, 0}, pz[3] = {0, 0, 1};
    AddVertex(zero, pz);
    RB_EntityLighting();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(tess.stageColors[0][i], 255);
}

TEST_F(ColorCallbacks, SpecularAlphaPeaksWhereTheReflectionMeetsTheEye) {
    backEnd.orientation = {};
    Vec_Set(backEnd.orientation.viewOrigin, 0, 0, 100);
    const float onAxis[3] = {0, 0, 0}, aside[3] = {300, 0, 0}, up[3] = {0, 0, 1};
    AddVertex(onAxis, up);
    AddVertex(aside, up);
    uint8_t alpha[2][4] = {};
    const float light[3] = {0, 0, 50};
    // For the vertex at x 300 the light's reflection leaves towards +x, while the eye lies back
    // towards -x. The angle is far too wide for a highlight, so its alpha must stay low.
    R_SpecularAlphaFromPoint(alpha, 255, light);
    EXPECT_EQ(alpha[0][3], 255) << "light and eye straight above: full";
    EXPECT_LT(alpha[1][3], 40) << "far to the side the reflection misses the eye";
}

}  // namespace
