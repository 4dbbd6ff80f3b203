// Entity lighting read back from the picture: a flat-textured cube (an MD3 and a one-bone TIKI
// model with a "lightingDiffuse" stage) drawn on demo1 at 320 x 240, its faces probed where a
// projection done here puts them. Grid-lit faces match this file's own trilinear lookup of the
// map's grid and the diffuse formula; sphere-lit faces are compared between pictures that differ
// in one thing (the sun, a light's sign, a dynamic light, r_light_nolight).
#include "renderer/renderer_testing.h"
#include "tests/renderer/light_test_env.h"

#include "renderer/tr_image.h"
#include "tools/md3_writer.h"
#include "tools/tga_writer.h"
#include "tools/tik_text.h"
#include "tools/tiki_writer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace {

using light_test::At;
using light_test::Rgb;

constexpr int WIDTH = 320, HEIGHT = 240;
constexpr float HALF = 16;                    // the cube's half-size
const uint8_t TEXEL[3] = {240, 200, 160};     // the cube's one texture colour

void Put(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::filesystem::path path = std::filesystem::path(view::GamePath()) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void PutText(const std::string &name, const std::string &text) { Put(name, {text.begin(), text.end()}); }

// The six faces of a cube centred on centre: four vertices each with the face's own normal,
// wound clockwise seen from outside.
struct Face {
    tools::Vec3 normal;
    std::array<tools::Vec3, 4> corners;
};
std::vector<Face> CubeFaces(const tools::Vec3 &centre) {
    std::vector<Face> faces;
    for (int axis = 0; axis < 3; axis++) {
        for (int positive = 0; positive < 2; positive++) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            Face f;
            f.normal = {0, 0, 0};
            f.normal[axis] = positive ? 1.0f : -1.0f;
            const float cu[4] = {-HALF, -HALF, HALF, HALF}, cv[4] = {-HALF, HALF, HALF, -HALF};
            for (int k = 0; k < 4; k++) {
                tools::Vec3 p = centre;
                p[axis] += positive ? HALF : -HALF;
                p[u] += cu[k];
                p[v] += cv[k];
                f.corners[k] = p;
            }
            if (!positive)
                std::swap(f.corners[1], f.corners[3]);
            faces.push_back(f);
        }
    }
    return faces;
}

// An MD3 cube centred on its origin.
std::vector<uint8_t> CubeMd3() {
    tools::Md3ModelDesc model;
    model.name = "cube";
    tools::Md3SurfaceDesc surface;
    surface.name = "cube";
    surface.shaders = {"models/lit/tone"};
    surface.positions.resize(1);
    surface.normals.resize(1);
    for (const Face &f : CubeFaces({0, 0, 0})) {
        int first = static_cast<int>(surface.st.size());
        for (const auto &c : f.corners) {
            surface.positions[0].push_back(c);
            surface.normals[0].push_back(f.normal);
            surface.st.push_back({0.5f, 0.5f});
        }
        surface.triangles.push_back({first, first + 1, first + 2});
        surface.triangles.push_back({first, first + 2, first + 3});
    }
    model.surfaces = {surface};
    return tools::WriteMd3(model);
}

// A one-bone TIKI cube standing on its origin (centre HALF above it), one frame of rest pose.
void PutCubeTiki() {
    tools::SklModel skeleton;
    skeleton.name = "cube";
    skeleton.bones.push_back({"root", -1, 0});
    tools::SklSurface body;
    body.name = "body";
    for (const Face &f : CubeFaces({0, 0, HALF})) {
        int first = static_cast<int>(body.verts.size());
        for (const auto &c : f.corners) {
            tools::SklVertex vertex;
            vertex.normal = f.normal;
            vertex.st[0] = vertex.st[1] = 0.5f;
            vertex.weights.push_back({0, 1.0f, c});
            body.verts.push_back(vertex);
        }
        body.triangles.push_back({first, first + 1, first + 2});
        body.triangles.push_back({first, first + 2, first + 3});
    }
    body.minLod = static_cast<int>(body.verts.size());
    skeleton.surfaces.push_back(body);
    tools::SkanAnimation idle;
    idle.name = "cube_idle";
    idle.numBones = 1;
    tools::SkanFrame frame;
    frame.mins = {-HALF, -HALF, 0};
    frame.maxs = {HALF, HALF, 2 * HALF};
    frame.radius = HALF * 1.8f;
    frame.bones.resize(1);
    idle.frames = {frame};
    tools::CheckSkeletalSet(skeleton, {&idle});
    Put("models/lit/cube.skl", tools::WriteSkl(skeleton));
    Put("models/lit/cube_idle.skan", tools::WriteSkan(idle));
    tools::TikDefinition def;
    def.path = "models/lit";
    def.skelmodel = "cube.skl";
    def.surfaces.push_back({"body", {"models/lit/tone"}, {}, -1});
    def.animations.push_back({"idle", "cube_idle.skan", 1, 1, -1, {}, {}, {}});
    PutText("models/lit/cube.tik", tools::WriteTik(def));
}

class PixelEnvironment : public light_test::Environment {
public:
    void SetUp() override {
        light_test::Environment::SetUp();
        Put("models/lit/tone.tga", tools::WriteTga(tools::SolidImage(8, 8, {TEXEL[0], TEXEL[1], TEXEL[2], 255})));
        PutText("scripts/littest.shader",
                "models/lit/tone { cull none { map models/lit/tone.tga rgbGen lightingDiffuse } }\n");
        Put("models/lit/cube.md3", CubeMd3());
        PutCubeTiki();
        // The shader scripts are read when the renderer starts.
        view::Exec("vw_restart");
        view::Frames(1);
        view::TakeOutput();
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new PixelEnvironment);

// [SECTION] the camera and the probes
struct Camera {
    float from[3], to[3];
    float axis[3][3];
    std::string Command() const { return "vw_camera " + light_test::CameraAt(from, to); }
    void Aim() {
        float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        float angles[3] = {-std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * 180.0f / static_cast<float>(M_PI),
                           std::atan2(d[1], d[0]) * 180.0f / static_cast<float>(M_PI), 0};
        Angles_ToAxis(angles, axis);
    }
    // The window pixel (y from the bottom) of a world point, for the harness's 90-degree view.
    void Project(const float p[3], int &x, int &y) const {
        float d[3] = {p[0] - from[0], p[1] - from[1], p[2] - from[2]};
        float forward = Vec_Dot(d, axis[0]), left = Vec_Dot(d, axis[1]), up = Vec_Dot(d, axis[2]);
        x = static_cast<int>(std::lround(WIDTH / 2.0f - left / forward * (WIDTH / 2.0f)));
        y = static_cast<int>(std::lround(HEIGHT / 2.0f + up / forward * (WIDTH / 2.0f)));
    }
};

// A camera above and beside the cube, seeing the faces whose normals have the signs sx, sy
// (and the top).
Camera Beside(const float centre[3], float sx, float sy) {
    Camera c{};
    Vec_Copy(centre, c.to);
    Vec_Set(c.from, centre[0] + sx * 80, centre[1] + sy * 60, centre[2] + 70);
    c.Aim();
    return c;
}

enum FaceIndex { PX = 0, NX = 1, PY = 2, NY = 3, PZ = 4, NZ = 5 };
const float NORMALS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// The colour at the middle of a face; the four pixels around it must agree (a flat face).
Rgb FaceColor(const view::Image &image, const Camera &camera, const float centre[3], int face) {
    float p[3];
    Vec_MA(centre, HALF, NORMALS[face], p);
    int x, y;
    camera.Project(p, x, y);
    Rgb c = At(image, x, y);
    for (const auto &o : {std::array<int, 2>{3, 0}, {-3, 0}, {0, 3}, {0, -3}}) {
        Rgb n = At(image, x + o[0], y + o[1]);
        EXPECT_LE(std::abs(n.r - c.r) + std::abs(n.g - c.g) + std::abs(n.b - c.b), 3)
            << "face " << face << " is not flat around (" << x << ", " << y << ")";
    }
    return c;
}

view::Image Draw(const Camera &camera, const std::vector<std::string> &commands, const char *name = "litpix") {
    view::Exec("vw_clear; vw_light; " + camera.Command());
    for (const std::string &command : commands)
        view::Exec(command);
    view::Frames(2);
    view::Image image = light_test::Shot(name);
    EXPECT_TRUE(image.ok);
    return image;
}

std::string ModelCommand(const float origin[3], int flags) {
    char text[160];
    std::snprintf(text, sizeof text, "vw_model models/lit/cube.md3 %g %g %g 0 0 0 0 0x%x", origin[0], origin[1],
                  origin[2], flags);
    return text;
}
std::string TikiCommand(const float origin[3], int flags) {
    char text[160];
    std::snprintf(text, sizeof text, "vw_tiki models/lit/cube.tik %g %g %g 0 0 0 0 0 0x%x", origin[0], origin[1],
                  origin[2], flags);
    return text;
}

int Difference(const Rgb &a, const Rgb &b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// [SECTION] grid lighting
// The face's pixel: the diffuse colour of its normal times the texel.
Rgb DiffusePixel(const light_test::GridLight &g, const float normal[3]) {
    float d = Vec_Dot(normal, g.dir);
    int rgb[3];
    for (int i = 0; i < 3; i++) {
        float c = d > 0 ? std::min(255.0f, std::round(g.ambient[i] + g.directed[i] * d)) : std::round(g.ambient[i]);
        rgb[i] = static_cast<int>(std::lround(c * TEXEL[i] / 255.0f));
    }
    return {rgb[0], rgb[1], rgb[2]};
}

TEST(LitPixels, GridLitFacesMatchALookupOfTheMapGrid) {
    light_test::LoadDemo();
    ASSERT_NE(tr_world, nullptr);
    ASSERT_NE(tr_world->lightGridData, nullptr);
    struct Case {
        const char *what;
        bool tiki;
        float origin[3];
        float lightAt[3];  // the lighting point: the MD3's origin, the TIKI light sphere's centre
        float sx, sy;      // the side the camera stands on
        float dlight;      // a white dynamic light this far above the lighting point (0: none)
    } cases[] = {
        {"an MD3 in the hall, from the north-east", false, {200, 200, 64}, {200, 200, 64}, 1, 1, 0},
        {"an MD3 in the hall, from the south-west", false, {200, 200, 64}, {200, 200, 64}, -1, -1, 0},
        {"an MD3 between grid points of the gallery", false, {700, 120, 50}, {700, 120, 50}, -1, 1, 0},
        {"a TIKI model without sphere lighting", true, {200, 200, 40}, {200, 200, 40 + HALF}, 1, -1, 0},
        // The light pushes the directed light past 255: both colours are scaled back.
        {"an MD3 under a strong dynamic light", false, {200, 200, 64}, {200, 200, 64}, 1, 1, 40},
    };
    int litFaces = 0, shadedFaces = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float centre[3];
        Vec_Copy(c.origin, centre);
        if (c.tiki)
            centre[2] += HALF;
        Camera camera = Beside(centre, c.sx, c.sy);
        const float radius = 100;
        char light[96] = "";
        if (c.dlight > 0)
            std::snprintf(light, sizeof light, "vw_light %g %g %g %g 1 1 1", c.lightAt[0], c.lightAt[1],
                          c.lightAt[2] + c.dlight, radius);
        view::Image image =
            Draw(camera, {c.tiki ? TikiCommand(c.origin, 0) : ModelCommand(c.origin, 0), light});
        light_test::GridLight grid = light_test::LookUpGrid(*tr_world, c.lightAt);
        if (c.dlight > 0) {
            float directed = 0;
            for (float &d : grid.directed) {
                d += radius * 7500 / (c.dlight * c.dlight);
                directed = std::max(directed, d);
            }
            ASSERT_GT(directed, 255.0f);
            for (int i = 0; i < 3; i++) {
                grid.directed[i] *= 255 / directed;
                grid.ambient[i] *= 255 / directed;
            }
        }
        int faces[3] = {c.sx > 0 ? PX : NX, c.sy > 0 ? PY : NY, PZ};
        for (int face : faces) {
            Rgb seen = FaceColor(image, camera, centre, face);
            Rgb expect = DiffusePixel(grid, NORMALS[face]);
            EXPECT_LE(Difference(seen, expect), 4) << "face " << face << ": seen " << seen.r << " " << seen.g << " "
                                                   << seen.b << ", expected " << expect.r << " " << expect.g << " "
                                                   << expect.b;
            float d = Vec_Dot(NORMALS[face], grid.dir);
            (d > 0 ? litFaces : shadedFaces)++;
        }
    }
    // The table holds faces the directed light reaches and faces left to the ambient light.
    EXPECT_GT(litFaces, 0);
    EXPECT_GT(shadedFaces, 0);
}


// [SECTION] sphere lighting
// Sphere-lit cubes; the map's sun and lights are put back after each test.
class SpherePixels : public ::testing::Test {
protected:
    void SetUp() override {
        light_test::LoadDemo();
        ASSERT_NE(tr_world, nullptr);
        savedSun = worldspawnLight;
        savedLights.assign(tr_world->sphereLights, tr_world->sphereLights + tr_world->numSphereLights);
    }
    void TearDown() override {
        worldspawnLight = savedSun;
        std::copy(savedLights.begin(), savedLights.end(), tr_world->sphereLights);
        view::Exec("set r_light_nolight 0; vw_clear; vw_light");
    }
    // The three faces a camera Beside(centre, -1, -1) sees.
    struct Faces {
        Rgb nx, ny, pz;
    };
    Faces Look(const float origin[3], int flags, const std::vector<std::string> &more = {}) {
        float centre[3] = {origin[0], origin[1], origin[2] + HALF};
        Camera camera = Beside(centre, -1, -1);
        std::vector<std::string> commands = {TikiCommand(origin, flags)};
        commands.insert(commands.end(), more.begin(), more.end());
        view::Image image = Draw(camera, commands);
        return {FaceColor(image, camera, centre, NX), FaceColor(image, camera, centre, NY),
                FaceColor(image, camera, centre, PZ)};
    }
    WorldspawnLight savedSun{};
    std::vector<SphereLight> savedLights;
};

TEST_F(SpherePixels, TheSunLightsTheTopInTheCourtyardNotUnderTheGalleryCeiling) {
    ASSERT_TRUE(worldspawnLight.sunEnabled);
    struct Case {
        const char *where;
        float origin[3];
        bool sunny;
    } cases[] = {{"courtyard", {700, 700, 0}, true}, {"gallery", {650, 100, 0}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        worldspawnLight.sunEnabled = 1;
        Faces sun = Look(c.origin, RFX_SPHERE_LIT);
        worldspawnLight.sunEnabled = 0;
        Faces none = Look(c.origin, RFX_SPHERE_LIT);
        worldspawnLight.sunEnabled = 1;
        // The sun stands high in the north-east: the top faces it, the west and south sides do not.
        if (c.sunny) {
            EXPECT_GT(sun.pz.Sum(), none.pz.Sum() + 15);
        } else {
            EXPECT_LE(Difference(sun.pz, none.pz), 1);
        }
        EXPECT_LE(Difference(sun.nx, none.nx), 1);
        EXPECT_LE(Difference(sun.ny, none.ny), 1);
    }
}

TEST_F(SpherePixels, ANegativeLightReachesOnlyNegativeLightEntities) {
    worldspawnLight.sunEnabled = 0;
    const float hall[3] = {220, 220, 0};
    SphereLight &light = tr_world->sphereLights[0];  // the hall's own light, above the cube
    const float strength = std::fabs(savedLights[0].intensity);
    struct Case {
        float intensity;
        int flags;
        bool changes;
    } cases[] = {
        {+strength, RFX_SPHERE_LIT, true},
        {-strength, RFX_SPHERE_LIT, false},
        {-strength, RFX_NEGATIVE_LIGHTS, true},
        {+strength, RFX_NEGATIVE_LIGHTS, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "intensity " << c.intensity << " flags 0x" << std::hex << c.flags);
        light.intensity = 0;
        Faces off = Look(hall, c.flags);
        light.intensity = c.intensity;
        Faces on = Look(hall, c.flags);
        if (c.changes) {
            EXPECT_GT(on.pz.Sum(), off.pz.Sum() + 15);
        } else {
            EXPECT_LE(Difference(on.pz, off.pz), 1);
            EXPECT_LE(Difference(on.nx, off.nx), 1);
        }
    }
}

TEST_F(SpherePixels, NoLightShowsTheBareTextureOfSphereLitModelsOnly) {
    const float hall[3] = {220, 220, 0};
    const Rgb bare = {TEXEL[0], TEXEL[1], TEXEL[2]};
    view::Exec("set r_light_nolight 1");
    struct Case {
        int flags;
        bool bare;
    } cases[] = {{RFX_SPHERE_LIT, true}, {RFX_NEGATIVE_LIGHTS, true}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        Faces f = Look(hall, c.flags);
        for (const Rgb &seen : {f.nx, f.ny, f.pz}) {
            if (c.bare) {
                EXPECT_LE(Difference(seen, bare), 2) << seen.r << " " << seen.g << " " << seen.b;
            } else {
                EXPECT_GT(Difference(seen, bare), 30) << "a grid-lit model keeps its lighting";
            }
        }
    }
}

TEST_F(SpherePixels, ADynamicLightBrightensTheSideFacingItOnly) {
    worldspawnLight.sunEnabled = 0;
    const float hall[3] = {220, 220, 0};
    // The map's lights off, so that the dynamic light's gain is not lost to the clamp at 255.
    for (int i = 0; i < tr_world->numSphereLights; i++)
        tr_world->sphereLights[i].intensity = 0;
    // Both pictures have a dynamic light in the scene; the first one's is out of reach.
    Faces far = Look(hall, RFX_SPHERE_LIT, {"vw_light 100 450 200 10 1 1 1"});
    Faces near = Look(hall, RFX_SPHERE_LIT, {"vw_light 220 220 90 100 0.3 0.3 0.3"});
    EXPECT_GT(near.pz.Sum(), far.pz.Sum() + 30) << "the top faces the light above it";
    // With the map's lights off every face takes demo1's worldspawn ambient light ("24 24 28"),
    // scaled by the map's overbright shift.
    float factor = std::ldexp(1.0f, r_mapOverBrightBits->integer - tr.overbrightShift);
    const float ambient[3] = {24, 24, 28};
    int expect[3];
    for (int i = 0; i < 3; i++)
        expect[i] = static_cast<int>(std::lround(std::min(255.0f, ambient[i] * factor) * TEXEL[i] / 255.0f));
    for (const Rgb &seen : {far.nx, far.ny, far.pz, near.nx})
        EXPECT_LE(Difference(seen, {expect[0], expect[1], expect[2]}), 3) << seen.r << " " << seen.g << " " << seen.b;
    EXPECT_LE(Difference(near.nx, far.nx), 1);
    EXPECT_LE(Difference(near.ny, far.ny), 1);
}


// [SECTION] debug lines
// The lines the last frame's light pass left in its frame block.
std::vector<LightLine> FrameLines() {
    int count = 0;
    const LightLine *lines = R_FrameLightLines(tr.smpFrame, &count);
    return {lines, lines + count};
}

void ExpectVec(const float *seen, const float *expected, float tolerance, const char *what) {
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(seen[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST_F(SpherePixels, TheSunLineRunsFromTheSphereToWhereTheSunTraceEnds) {
    view::Exec("set r_light_sun_line 1");
    struct Case {
        const char *where;
        float origin[3];
        bool sky;
        float endZ;  // the sky over the courtyard, the gallery's ceiling
    } cases[] = {{"courtyard", {700, 700, 0}, true, 320}, {"gallery", {650, 100, 0}, false, 256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        float centre[3] = {c.origin[0], c.origin[1], c.origin[2] + HALF};
        Camera camera = Beside(centre, -1, -1);
        view::Image image = Draw(camera, {TikiCommand(c.origin, RFX_SPHERE_LIT)}, "sunline");
        std::vector<LightLine> lines = FrameLines();
        ASSERT_EQ(lines.size(), 1u);
        const LightLine &line = lines[0];
        ExpectVec(line.start, centre, 0.01f, "start");
        float along[3];
        Vec_Subtract(line.end, line.start, along);
        Vec_Normalize(along);
        EXPECT_GT(Vec_Dot(along, worldspawnLight.sunDirection), 0.9999f) << "towards the sun";
        EXPECT_NEAR(line.end[2], c.endZ, 17.0f);
        const float yellow[3] = {1, 1, 0}, black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
        ExpectVec(line.startColor, c.sky ? yellow : black, 0, "start colour");
        ExpectVec(line.endColor, white, 0, "end colour");
        EXPECT_EQ(line.onTop, 1);
        if (c.sky) {
            // Eight units out the line is still inside the cube, yet drawn over it, nearly
            // yellow.
            float p[3];
            for (int i = 0; i < 3; i++)
                p[i] = line.start[i] + 0.02f * (line.end[i] - line.start[i]);
            int x, y;
            camera.Project(p, x, y);
            bool found = false;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++) {
                    Rgb seen = At(image, x + dx, y + dy);
                    found |= seen.r > 200 && seen.g > 200 && seen.b < seen.r - 80;
                }
            EXPECT_TRUE(found) << "no yellow line pixel around (" << x << ", " << y << ")";
        }
    }
    view::Exec("set r_light_sun_line 0");
    view::Frames(1);
    EXPECT_TRUE(FrameLines().empty());
}

TEST_F(SpherePixels, LightLinesShowLightsAtLeastAsStrongAsTheSetting) {
    worldspawnLight.sunEnabled = 0;
    const float origin[3] = {220, 220, 0};
    const SphereLight &light = tr_world->sphereLights[0];  // the hall's light
    // The light's strength at the cube's light sphere, worked out here.
    const float centre[3] = {origin[0], origin[1], origin[2] + HALF};
    const float radius = HALF * 1.8f / 2;
    float L[3];
    Vec_Subtract(light.origin, centre, L);
    float g = 7500 * std::fabs(light.intensity) / Vec_Dot(L, L);
    ASSERT_GT(g, 2.0f);
    struct Case {
        float setting;
        bool shown;
    } cases[] = {{g - 1, true}, {g + 1, false}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "r_light_lines " << c.setting << ", strength " << g);
        view::Exec("set r_light_lines " + std::to_string(c.setting));
        Draw(Beside(centre, -1, -1), {TikiCommand(origin, RFX_SPHERE_LIT)}, "lightlines");
        std::vector<LightLine> lines = FrameLines();
        std::vector<const LightLine *> mine;
        for (const LightLine &line : lines)
            if (std::fabs(line.start[0] - light.origin[0]) + std::fabs(line.start[1] - light.origin[1]) +
                    std::fabs(line.start[2] - light.origin[2]) <
                0.01f)
                mine.push_back(&line);
        if (!c.shown) {
            EXPECT_TRUE(mine.empty());
            continue;
        }
        ASSERT_EQ(mine.size(), 7u);
        float color[3];
        Vec_Scale(light.color, g / 255, color);
        float largest = std::max(color[0], std::max(color[1], color[2]));
        if (largest > 1)
            Vec_Scale(color, 1 / largest, color);
        ExpectVec(mine[0]->end, centre, 0.01f, "to the centre");
        for (const LightLine *line : mine) {
            ExpectVec(line->startColor, color, 1e-3f, "colour");
            ExpectVec(line->endColor, color, 1e-3f, "colour");
            EXPECT_EQ(line->onTop, 0);
        }
        // One along each axis direction of the model, as long as its light sphere's radius.
        const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (int k = 0; k < 6; k++) {
            float end[3];
            Vec_MA(light.origin, radius, axes[k], end);
            ExpectVec(mine[1 + k]->end, end, 0.01f, "axis line");
        }
    }
    view::Exec("set r_light_lines 0");
}

// [SECTION] the light pass's counter
TEST_F(SpherePixels, LightsGatheredCountOncePerSphereLitEntity) {
    const float hall[3] = {220, 220, 0};
    auto gathered = [](const std::vector<std::string> &commands) {
        view::Exec("vw_clear; vw_light; vw_camera 60 60 80 20 45 0");
        for (const std::string &command : commands)
            view::Exec(command);
        view::Frames(2);
        return backEnd.pc.lightsGathered;
    };
    int one = gathered({TikiCommand(hall, RFX_SPHERE_LIT)});
    EXPECT_GE(one, 1);
    EXPECT_LE(one, tr_world->numSphereLights);
    struct Case {
        const char *what;
        std::vector<std::string> commands;
        int expected;
    } cases[] = {
        {"no entity", {}, 0},
        {"grid-lit entities gather nothing", {TikiCommand(hall, 0), ModelCommand(hall, 0)}, 0},
        {"three sphere-lit entities",
         {TikiCommand(hall, RFX_SPHERE_LIT), TikiCommand(hall, RFX_NEGATIVE_LIGHTS), TikiCommand(hall, RFX_SPHERE_LIT)},
         3 * one},
        {"fixed light gathers nothing", {TikiCommand(hall, RFX_SPHERE_LIT | RFX_FIXED_LIGHT)}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gathered(c.commands), c.expected);
    }
}


// Last: restarts the renderer with the render thread and back. Sphere lighting, the sun line and
// the dynamic light are resolved on the main thread and only read by the back end, so the
// picture is the same either way.
TEST(LitPixelsThreads, TheRenderThreadDrawsTheSameLitPixels) {
    light_test::LoadDemo();
    const float origin[3] = {700, 700, 0}, centre[3] = {700, 700, HALF};
    Camera camera = Beside(centre, -1, -1);
    std::vector<std::string> scene = {TikiCommand(origin, RFX_SPHERE_LIT), ModelCommand(centre, 0),
                                      "vw_light 700 720 60 80 0.4 0.2 0.2", "set r_light_sun_line 1"};
    view::Image single = Draw(camera, scene, "lit_single");
    int gatheredSingle = backEnd.pc.lightsGathered;
    view::Exec("set r_smp 1; vw_restart; vw_map demo1");
    view::Image threaded = Draw(camera, scene, "lit_threaded");
    EXPECT_TRUE(view::Config().smpActive);
    EXPECT_EQ(view::TracesOffMainThread(), 0);
    view::Exec("set r_light_sun_line 0; set r_smp 0; vw_restart; vw_map demo1; vw_clear; vw_light");
    view::TakeOutput();
    ASSERT_TRUE(single.ok && threaded.ok);
    EXPECT_EQ(single.bgr, threaded.bgr);
    EXPECT_GT(gatheredSingle, 0);
}

}  // namespace
