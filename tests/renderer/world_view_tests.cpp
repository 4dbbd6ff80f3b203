// The demo map drawn through the whole renderer at 320 x 240 on the software GL driver, read back
// at probe pixels: lit walls, the sky with and without r_fastsky, and the hall's doorway with the
// door's area portal closed and open and with the door's inline model as an entity.
#include "tests/renderer/view_harness.h"

#include "collision/cm_public.h"
#include "core/console/cvar.h"
#include "core/text/cpu_features_testing.h"
#include "core/text/report.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_surface.h"
#include "renderer/tr_world.h"
#include "tools/map_builder.h"
#include "tools/map_scene.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class WorldViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "320", "+set", "r_customheight", "240", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "r_clear", "1"});
        view::Frames(2);
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new WorldViewEnvironment);

view::Image Shot(const std::string &name) {
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

struct Rgb {
    int r, g, b;
};
Rgb At(const view::Image &image, int x, int y) {
    int rgb[3];
    image.Pixel(x, y, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// Loads the demo map once for the suite.
void LoadDemo() {
    static bool loaded = false;
    if (loaded)
        return;
    view::Exec("vw_map demo1");
    std::string output = view::TakeOutput();
    ASSERT_NE(output.find("...loaded "), std::string::npos) << output;
    loaded = true;
}

view::Image Look(const std::string &name, const std::string &camera) {
    view::Exec("vw_camera " + camera);
    view::Frames(2);
    return Shot(name);
}

int Distance(const Rgb &a, const Rgb &b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
bool IsClearColour(const Rgb &c) { return c.r == 255 && c.g == 0 && c.b == 128; }

TEST(WorldView, HallWallsAreLitAndWarm) {
    LoadDemo();
    for (const char *yaw : {"90", "180", "270"}) {
        view::Image image = Look("hall", std::string("256 256 64 0 ") + yaw + " 0");
        ASSERT_TRUE(image.ok);
        ASSERT_EQ(image.width, 320);
        ASSERT_EQ(image.height, 240);
        for (int x : {20, 300}) {
            Rgb c = At(image, x, 120);
            EXPECT_FALSE(IsClearColour(c)) << "yaw " << yaw << " x " << x;
            EXPECT_GT(c.r + c.g + c.b, 45) << "yaw " << yaw << " x " << x;
            EXPECT_GT(c.r, c.b) << "yaw " << yaw << " x " << x;
        }
    }
}

TEST(WorldView, CourtyardSkyIsTheFastSkyColourOrBlue) {
    LoadDemo();
    const std::string up = "784 784 64 -70 0 0";
    view::Exec("set r_fastsky 1");
    view::Image fast = Look("fastsky", up);
    view::Exec("set r_fastsky 0");
    view::Image sky = Look("sky", up);
    ASSERT_TRUE(fast.ok);
    ASSERT_TRUE(sky.ok);
    for (int x : {20, 160, 300}) {
        for (int y : {120, 220}) {
            Rgb f = At(fast, x, y);
            EXPECT_NEAR(f.r, 204, 1) << x << "," << y;
            EXPECT_NEAR(f.g, 178, 1) << x << "," << y;
            EXPECT_NEAR(f.b, 102, 1) << x << "," << y;
            Rgb c = At(sky, x, y);
            EXPECT_GE(c.b - c.r, 40) << x << "," << y << ": " << c.r << " " << c.g << " " << c.b;
        }
    }
}

// A screenshot turns the frame buffer's red-green-blue rows into the file's blue-green-red with
// the processor's wide loops where it has them: with the wide loops forced off the same frame
// gives the same file, byte for byte.
TEST(WorldView, ScreenshotBytesAreTheSameWithThePlainLoops) {
    LoadDemo();
    // A still frame: the clouds and waves wait on the scene time.
    view::Exec("vw_scenetime 500; vw_camera 784 784 64 -20 30 0");
    view::Frames(2);
    view::Image wide = Shot("loops_wide");
    Com_ForcePlainLoops(true);
    view::Image plain = Shot("loops_plain");
    Com_ForcePlainLoops(false);
    view::Exec("vw_scenetime -1");
    ASSERT_TRUE(wide.ok && plain.ok);
    auto bytes = [](const std::string &name) {
        std::ifstream in(view::GamePath() + "/screenshots/" + name + ".tga", std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::vector<char> wideBytes = bytes("loops_wide"), plainBytes = bytes("loops_plain");
    ASSERT_EQ(wideBytes.size(), 18u + 320 * 240 * 3);
    EXPECT_TRUE(wideBytes == plainBytes);
    // The picture is no flat fill, so that a channel or pixel out of place would show.
    Rgb sky = At(wide, 160, 20), ground = At(wide, 160, 230);
    EXPECT_GT(Distance(sky, ground), 30) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_NE(sky.r, sky.b);
}

TEST(WorldView, HallDoorwayShowsTheGalleryOnlyWithItsPortalOpen) {
    LoadDemo();
    const float hall[3] = {256, 256, 64}, gallery[3] = {784, 100, 64};
    int hallArea = CM_LeafArea(CM_LeafForPoint(hall)), galleryArea = CM_LeafArea(CM_LeafForPoint(gallery));
    ASSERT_NE(hallArea, galleryArea);
    std::string areas = std::to_string(hallArea) + " " + std::to_string(galleryArea);
    const std::string doorway = "256 256 64 0 0 0";

    // The portal starts closed (its state counts openings, so it is only closed again after).
    view::Image closed = Look("closed", doorway);
    view::Exec("vw_portal " + areas + " 1");
    view::Image open = Look("open", doorway);
    view::Exec("vw_portal " + areas + " 0");
    // The door's inline model as an entity fills the doorway with its own texture.
    view::Exec("vw_entity *1 0 0 0 0");
    view::Image door = Look("door", doorway);
    view::Exec("vw_clear");
    ASSERT_TRUE(door.ok);
    Rgb shutDoor = At(door, 160, 120);
    EXPECT_FALSE(IsClearColour(shutDoor));
    EXPECT_GT(shutDoor.r + shutDoor.g + shutDoor.b, 30);
    EXPECT_GT(shutDoor.r, shutDoor.b + 10) << "the door lit by the hall's warm light";
    ASSERT_TRUE(closed.ok);
    ASSERT_TRUE(open.ok);
    Rgb shut = At(closed, 160, 120), through = At(open, 160, 120);
    EXPECT_TRUE(IsClearColour(shut)) << shut.r << " " << shut.g << " " << shut.b;
    EXPECT_FALSE(IsClearColour(through));
    EXPECT_GT(through.r + through.g + through.b, 30);
    EXPECT_GT(through.b, through.r) << "the gallery under its blue light";
    // The hall's walls beside the doorway are drawn either way.
    EXPECT_FALSE(IsClearColour(At(closed, 20, 120)));
    EXPECT_FALSE(IsClearColour(At(open, 20, 120)));
}

// The map's scene text with its fog statements taken out, built as maps/<name>.bsp among the
// game directory's loose files.
void BuildDemoWithoutFog(const std::string &name) {
    std::ifstream in(OXIL_DEMO_SCENE);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tools::Scene scene = tools::ParseScene(text, "demo1.scene");
    ASSERT_FALSE(scene.fogs.empty());
    scene.fogs.clear();
    std::filesystem::create_directories(view::GamePath() + "/maps");
    std::vector<uint8_t> bytes = tools::BuildMap(scene);
    std::ofstream(view::GamePath() + "/maps/" + name + ".bsp", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Mean colour of the middle third of a picture.
Rgb MiddleMean(const view::Image &image) {
    long sum[3] = {0, 0, 0};
    int n = 0;
    for (int y = image.height / 3; y < 2 * image.height / 3; y++)
        for (int x = image.width / 3; x < 2 * image.width / 3; x++) {
            Rgb c = At(image, x, y);
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
            n++;
        }
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
}


TEST(WorldView, CryptFloorLiesInItsFog) {
    BuildDemoWithoutFog("demo1nofog");
    const std::string floor = "256 784 120 60 90 0";
    view::Exec("vw_map demo1nofog");
    view::Image clear = Look("crypt_nofog", floor);
    view::Exec("vw_map demo1");
    view::Image fogged = Look("crypt_fog", floor);
    ASSERT_TRUE(clear.ok);
    ASSERT_TRUE(fogged.ok);
    const Rgb fogColour = {89, 77, 102};  // the fog shader's colour (0.35 0.3 0.4)
    Rgb a = MiddleMean(clear), b = MiddleMean(fogged);
    EXPECT_FALSE(IsClearColour(a));
    EXPECT_LT(Distance(b, fogColour) + 10, Distance(a, fogColour))
        << "without fog " << a.r << " " << a.g << " " << a.b << ", with " << b.r << " " << b.g << " " << b.b;
}

// The vertex count of the last "r_speeds 1" line (-1 when none).
int LastVertexCount(const std::string &text) {
    int verts = -1;
    size_t at = 0;
    while ((at = text.find(" verts ", at)) != std::string::npos) {
        size_t start = text.rfind(' ', at - 1);
        verts = std::atoi(text.c_str() + start + 1);
        at += 7;
    }
    return verts;
}

// The vertexes a view from the camera sends, with curves drawn or not.
int ViewVertexes(const std::string &camera, bool curves) {
    view::Exec(std::string("set r_nocurves ") + (curves ? "0" : "1") + "; set r_speeds 1; vw_camera " + camera);
    view::Frames(2);
    view::TakeOutput();
    view::Frames(1);
    return LastVertexCount(view::TakeOutput());
}

TEST(WorldView, ArchLosesVertexesWithDistanceAndGoesWithNocurves) {
    LoadDemo();
    // Looking west along the gallery at the arch (x 720..840): from just east of it and from the
    // gallery's east wall.
    const std::string nearCamera = "870 256 80 0 180 0", farCamera = "1030 256 80 0 180 0";
    // A tighter curve error than the default, so the gallery is deep enough to show levels.
    view::Exec("set r_lodCurveError 25");
    int nearArch = ViewVertexes(nearCamera, true) - ViewVertexes(nearCamera, false);
    int farArch = ViewVertexes(farCamera, true) - ViewVertexes(farCamera, false);
    view::Exec("set r_speeds 0; set r_nocurves 0; set r_lodCurveError 250");
    EXPECT_GT(farArch, 0);
    EXPECT_GT(nearArch, farArch) << "near " << nearArch << ", far " << farArch;

    view::Image arch = Look("arch", nearCamera);
    view::Exec("set r_nocurves 1");
    view::Image none = Look("arch_none", nearCamera);
    view::Exec("set r_nocurves 0");
    view::Frames(1);
    view::TakeOutput();
    ASSERT_TRUE(arch.ok);
    ASSERT_TRUE(none.ok);
    // The arch's crown fills the top middle of the near view; without curves the wall behind shows.
    EXPECT_GT(Distance(At(arch, 160, 200), At(none, 160, 200)), 20);
}

// The hall's pyramid is a triangle soup of 12 vertexes: it keeps them all at the normal detail and
// loses them as the level-of-detail scale makes it small, down to none.
TEST(WorldView, PyramidSoupDropsVertexesWithItsLevelOfDetail) {
    LoadDemo();
    const std::string camera = "256 200 64 0 90 0";
    int counts[3];
    const char *scales[3] = {"5", "0.4", "0.00001"};
    for (int i = 0; i < 3; i++) {
        view::Exec(std::string("set r_lodscale ") + scales[i]);
        counts[i] = ViewVertexes(camera, true);
    }
    view::Exec("set r_lodscale 5; set r_speeds 0");
    EXPECT_EQ(counts[0] - counts[2], 12) << counts[0] << " " << counts[1] << " " << counts[2];
    EXPECT_GT(counts[0], counts[1]);
    EXPECT_GT(counts[1], counts[2]);
}

TEST(WorldView, LockedMarksOfTheHallLeaveTheCryptClear) {
    LoadDemo();
    view::Image hall = Look("lock_hall", "256 256 64 0 90 0");
    view::Exec("set r_lockpvs 1");
    view::Image crypt = Look("lock_crypt", "256 784 64 0 90 0");
    view::Exec("set r_lockpvs 0");
    view::Image unlocked = Look("unlock_crypt", "256 784 64 0 90 0");
    ASSERT_TRUE(crypt.ok);
    ASSERT_TRUE(unlocked.ok);
    int cleared = 0, total = 0;
    for (int y = 0; y < crypt.height; y += 2)
        for (int x = 0; x < crypt.width; x += 2) {
            cleared += IsClearColour(At(crypt, x, y));
            total++;
        }
    EXPECT_GE(cleared * 10, total * 9) << cleared << " of " << total;
    EXPECT_FALSE(IsClearColour(At(unlocked, 160, 120))) << "the crypt's own marks draw it";
}

TEST(WorldView, MarksOnAHallWallLieInsideTheProjectedSquare) {
    LoadDemo();
    // A square of side 32 a little off the hall's west wall (x = 0, facing +x), and one behind it,
    // wound clockwise as seen looking down -x.
    auto square = [](float x) {
        return std::vector<float>{x, 240, 80, x, 272, 80, x, 272, 48, x, 240, 48};
    };
    std::vector<float> front = square(4), behind = square(-4);
    const float toWall[3] = {-16, 0, 0}, awayFromWall[3] = {16, 0, 0};
    float points[3 * 256];
    MarkFragment fragments[32];
    int n = RE_GetMarkFragments(4, front.data(), toWall, 256, points, 32, fragments, 0);
    ASSERT_GT(n, 0);
    for (int f = 0; f < n; f++) {
        ASSERT_GE(fragments[f].numPoints, 3);
        for (int p = 0; p < fragments[f].numPoints; p++) {
            const float *point = &points[3 * (fragments[f].firstPoint + p)];
            EXPECT_NEAR(point[0], 0, 0.5f);
            EXPECT_GE(point[1], 240 - 0.5f);
            EXPECT_LE(point[1], 272 + 0.5f);
            EXPECT_GE(point[2], 48 - 0.5f);
            EXPECT_LE(point[2], 80 + 0.5f);
        }
    }
    // From inside the wall, projected along the wall's own facing: the wall looks away.
    EXPECT_EQ(RE_GetMarkFragments(4, behind.data(), awayFromWall, 256, points, 32, fragments, 0), 0);
}

TEST(WorldView, StencilShadowDarkensTheFloorBeneathItsCaster) {
    LoadDemo();
    // A square 40 units over the hall floor (x 224..288, y 224..288) cast straight down: a
    // polygon of the stencil shadow shader, lit from above through the world entity.
    Vec_Set(worldEntity.lightDir, 0, 0, 1);
    char poly[256];
    std::snprintf(poly, sizeof poly, "vw_poly #%d 0 255 255 255 224 224 40 288 224 40 288 288 40 224 288 40",
                  trShaders.stencilShadowShader->index);
    const std::string camera = "256 100 120 30 90 0";
    view::Image plain = Look("noshadow", camera);
    view::Exec(poly);
    view::Exec("set cg_shadows 2");
    view::Image shadowed = Look("shadow", camera);
    view::Exec("set cg_shadows 1");
    view::Image off = Look("shadow_off", camera);
    view::Exec("vw_clear");
    Vec_Set(worldEntity.lightDir, 0, 0, 0);
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(shadowed.ok);
    ASSERT_TRUE(off.ok);
    ASSERT_GE(glConfig.stencilBits, 4);
    // Under the square (the floor 30 units from its middle, seen through the volume's near side).
    for (int x : {150, 160, 170}) {
        Rgb lit = At(plain, x, 99), dark = At(shadowed, x, 99);
        EXPECT_NEAR(dark.r, lit.r * 0.6, 2) << x << ": " << lit.r << " -> " << dark.r;
        EXPECT_NEAR(dark.g, lit.g * 0.6, 2) << x;
        EXPECT_NEAR(dark.b, lit.b * 0.6, 2) << x;
        EXPECT_GT(lit.r + lit.g + lit.b, 60) << "a lit floor to darken";
    }
    // The floor in front of the shadow and the walls beyond keep their colours.
    for (int y : {20, 200}) {
        Rgb lit = At(plain, 160, y), kept = At(shadowed, 160, y);
        EXPECT_NEAR(kept.r, lit.r, 1) << y;
        EXPECT_NEAR(kept.g, lit.g, 1) << y;
        EXPECT_NEAR(kept.b, lit.b, 1) << y;
    }
    // Without stencil shadows the shadow polygon leaves no mark.
    EXPECT_EQ(off.bgr, plain.bgr);
}

// Tessellation straight into the batch: without a shader an ended batch is only emptied, and the
// guard slots are still checked, so a surface that wrote into them is caught.
class Tessellation : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDemo();
        RB_BeginBatch(nullptr, 0);
    }
    void TearDown() override {
        tess.numVertexes = tess.numIndexes = 0;
    }
};

// The drop error's message, or "" when none was raised.
template <typename F> std::string DropMessage(F &&f) {
    view::TakeOutput();
    try {
        f();
    } catch (const AbortFrame &) {
        return view::TakeOutput();
    }
    return "";
}

TEST_F(Tessellation, OverflowFlushesOrDropsAtTheBatchLimits) {
    struct Case {
        int already, verts, indexes;
        bool flushed;
        const char *error;
    } cases[] = {
        {0, 999, 5997, false, nullptr},
        {1, 998, 6, false, nullptr},
        {1, 999, 6, true, nullptr},
        {0, 3, 6000, true, "RB_CheckOverflow: indices > MAX (6000 > 6000)"},
        {0, 1000, 3, true, "RB_CheckOverflow: verts > MAX (1000 > 1000)"},
    };
    for (const Case &c : cases) {
        RB_BeginBatch(nullptr, 0);
        tess.numVertexes = c.already;
        tess.numIndexes = c.already ? 3 : 0;
        std::string error = DropMessage([&] { RB_CheckOverflow(c.verts, c.indexes); });
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(tess.numVertexes, c.flushed ? 0 : c.already) << c.verts;
    }
}

GridSurface *MakeGrid(std::vector<uint8_t> &storage, int width, int height, std::vector<float> &widthErrors,
                      std::vector<float> &heightErrors) {
    storage.assign(sizeof(GridSurface) + sizeof(WorldVertex) * width * height, 0);
    auto *grid = reinterpret_cast<GridSurface *>(storage.data());
    grid->surfaceKind = SF_GRID;
    grid->width = width;
    grid->height = height;
    grid->widthLodError = widthErrors.data();
    grid->heightLodError = heightErrors.data();
    for (int i = 0; i < width * height; i++) {
        grid->verts[i].xyz[0] = 1.0f + static_cast<float>(i % width);
        grid->verts[i].xyz[1] = static_cast<float>(i / width);
    }
    return grid;
}

TEST_F(Tessellation, GridsKeepColumnsAndRowsByTheirErrors) {
    struct Case {
        int width, height;
        float innerError;
        int verts, indexes;
    } cases[] = {
        {5, 3, 0, 15, 4 * 2 * 6},        // everything within the limit
        {5, 3, 1e9f, 4, 6},              // only the outer columns and rows
        {9, 9, 0, 81, 8 * 8 * 6},
    };
    for (const Case &c : cases) {
        std::vector<float> widthErrors(c.width, c.innerError), heightErrors(c.height, c.innerError);
        std::vector<uint8_t> storage;
        GridSurface *grid = MakeGrid(storage, c.width, c.height, widthErrors, heightErrors);
        RB_BeginBatch(nullptr, 0);
        RB_TessGrid(grid);
        EXPECT_EQ(tess.numVertexes, c.verts) << c.width << "x" << c.height;
        EXPECT_EQ(tess.numIndexes, c.indexes) << c.width << "x" << c.height;
        // Corner indexes of the first cell: (v, v+n, v+1).
        int n = c.innerError > 0 ? 2 : c.width;
        EXPECT_EQ(tess.indexes[1], static_cast<uint32_t>(n));
        EXPECT_EQ(tess.indexes[2], 1u);
    }
}

TEST_F(Tessellation, LargeGridsGoOutInChunksThatSpareTheGuardSlot) {
    // A chunk that wrote the last vertex slot would leave it set (and be caught by the guard check
    // when its batch ends). 5 x 65 after 675 vertices would fill the batch to exactly 1000.
    struct Case {
        int width, height, already;
    } cases[] = {{65, 65, 500}, {5, 65, 675}, {3, 65, 997}};
    for (const Case &c : cases) {
        std::vector<float> widthErrors(c.width, 0), heightErrors(c.height, 0);
        std::vector<uint8_t> storage;
        GridSurface *grid = MakeGrid(storage, c.width, c.height, widthErrors, heightErrors);
        RB_BeginBatch(nullptr, 0);
        tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
        tess.numVertexes = c.already;
        EXPECT_EQ(DropMessage([&] { RB_TessGrid(grid); }), "") << c.width;
        EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0.0f) << c.width;
        EXPECT_GT(tess.numVertexes, 0) << c.width;
        EXPECT_LT(tess.numVertexes, SHADER_MAX_VERTEXES) << c.width;
        EXPECT_EQ(tess.numIndexes % 6, 0) << c.width;
    }
}

TEST_F(Tessellation, SoupsCollapseVerticesThroughTheirMap) {
    // A quad of two triangles; vertex 3 collapses into 2, vertex 2 into 1.
    WorldVertex verts[4] = {};
    int targets[4] = {0, 0, 1, 2};
    for (int i = 0; i < 4; i++) {
        verts[i].xyz[0] = static_cast<float>(i);
        std::memcpy(&verts[i].lightmap[0], &targets[i], sizeof(int));
        verts[i].color[0] = static_cast<uint8_t>(10 * i);
    }
    int indexes[6] = {0, 1, 2, 0, 2, 3};
    SoupSurface soup = {};
    soup.surfaceKind = SF_TRIANGLES;
    soup.numIndexes = 6;
    soup.indexes = indexes;
    soup.numVerts = 4;
    soup.verts = verts;
    struct Case {
        int keep, verts;
        std::vector<uint32_t> indexes;
    } cases[] = {
        {4, 4, {5, 6, 7, 5, 7, 8}},
        {3, 3, {5, 6, 7, 5, 7, 7}},   // the second triangle folds to (0, 2, 2) and is dropped
        {2, 2, {}},
        {0, 0, {}},
    };
    for (const Case &c : cases) {
        RB_BeginBatch(nullptr, 0);
        tess.numVertexes = 5;
        if (c.keep == soup.numVerts)
            RB_TessTriangleSoup(&soup);
        else
            RB_TessTriangleSoupVertices(&soup, c.keep);
        EXPECT_EQ(tess.numVertexes, 5 + c.verts) << c.keep;
        std::vector<uint32_t> got(tess.indexes, tess.indexes + tess.numIndexes);
        std::vector<uint32_t> want = c.indexes;
        if (c.keep == 3)
            want.resize(3);
        EXPECT_EQ(got, want) << c.keep;
        if (c.verts) {
            EXPECT_EQ(tess.vertexColors[5 + c.verts - 1][0], 10 * (c.verts - 1));
        }
    }
}

TEST_F(Tessellation, FacesCopyTheirPointsAndOffsetTheirIndexes) {
    // A triangle face: three points, indexes (0, 1, 2) after the points.
    constexpr int points = 3;
    std::vector<uint8_t> storage(offsetof(FaceSurface, points) + sizeof(float[8]) * points + sizeof(int) * 3, 0);
    auto *face = reinterpret_cast<FaceSurface *>(storage.data());
    face->surfaceKind = SF_FACE;
    face->numPoints = points;
    face->numIndices = 3;
    face->ofsIndices = static_cast<int>(offsetof(FaceSurface, points) + sizeof(float[8]) * points);
    face->dlightBits[0] = face->dlightBits[1] = 0;
    // The points run past the record's one declared point, into the storage behind it.
    auto *facePoints = reinterpret_cast<float(*)[8]>(storage.data() + offsetof(FaceSurface, points));
    for (int p = 0; p < points; p++) {
        facePoints[p][0] = static_cast<float>(p + 1);
        facePoints[p][3] = 0.5f * static_cast<float>(p);
        facePoints[p][6] = 0.25f;
        uint8_t color[4] = {static_cast<uint8_t>(p), 2, 3, 4};
        std::memcpy(&facePoints[p][7], color, 4);
    }
    int *indexes = reinterpret_cast<int *>(storage.data() + face->ofsIndices);
    indexes[0] = 0;
    indexes[1] = 2;
    indexes[2] = 1;
    tess.numVertexes = 7;
    RB_TessFace(face);
    EXPECT_EQ(tess.numVertexes, 10);
    ASSERT_EQ(tess.numIndexes, 3);
    EXPECT_EQ(tess.indexes[0], 7u);
    EXPECT_EQ(tess.indexes[1], 9u);
    EXPECT_EQ(tess.indexes[2], 8u);
    EXPECT_EQ(tess.xyz[9][0], 3.0f);
    EXPECT_EQ(tess.texCoords[8][0][0], 0.5f);
    EXPECT_EQ(tess.texCoords[8][1][1], 0.25f);
    EXPECT_EQ(tess.vertexColors[9][0], 2);
    EXPECT_EQ(tess.vertexColors[9][3], 4);
}

TEST_F(Tessellation, PolygonsFanOutAndOverflowPastABatch) {
    BackEndFrameData *frame = backEndData[backEnd.smpFrame & 1];
    ASSERT_NE(frame, nullptr);
    struct Case {
        int points;
        const char *error;
    } cases[] = {{3, nullptr}, {5, nullptr}, {999, nullptr}, {1000, "RB_CheckOverflow: verts > MAX (1000 > 1000)"}};
    for (const Case &c : cases) {
        frame->polys[0] = {0, 0, c.points, 0, 0};
        for (int i = 0; i < c.points; i++) {
            ScenePolyVertex &v = frame->polyVerts[i];
            v = {};
            v.xyz[0] = static_cast<float>(i + 1);
            v.st[1] = 0.5f;
            v.modulate[0] = static_cast<uint8_t>(i);
            v.modulate[3] = 200;
        }
        int record[2] = {SF_POLY, 0};
        RB_BeginBatch(nullptr, 0);
        tess.vertexColorValid = 0;
        std::string error = DropMessage([&] { RB_TessPolygon(record); });
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(error, "") << c.points;
        EXPECT_EQ(tess.numVertexes, c.points);
        ASSERT_EQ(tess.numIndexes, 3 * (c.points - 2));
        for (int i = 0; i < c.points - 2; i++) {
            EXPECT_EQ(tess.indexes[3 * i], 0u);
            EXPECT_EQ(tess.indexes[3 * i + 1], static_cast<uint32_t>(i + 1));
            EXPECT_EQ(tess.indexes[3 * i + 2], static_cast<uint32_t>(i + 2));
        }
        EXPECT_EQ(tess.xyz[c.points - 1][0], static_cast<float>(c.points));
        EXPECT_EQ(tess.texCoords[1][0][1], 0.5f);
        EXPECT_EQ(tess.vertexColors[2][0], 2);
        EXPECT_EQ(tess.vertexColors[2][3], 200);
        EXPECT_EQ(tess.vertexColorValid, 1);
    }
}

std::string ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With the render thread, the call log of the world view is switched, counted down and closed by
// the main thread (the render thread only flags a frame's end), and holds the scene lines; the
// developer prints go through the main thread as well (the ThreadSanitizer run watches this).
// It restarts the renderer twice, the map loaded again after each restart.
TEST(WorldViewThreads, RenderThreadLeavesTheCallLogToTheMainThread) {
    LoadDemo();
    const std::string log = view::BasePath() + "/gl.log";
    std::filesystem::remove(log);
    view::Exec("set r_smp 1; set developer 1");
    view::Exec("vw_restart");
    view::Exec("vw_map demo1");
    view::Exec("vw_camera 256 256 64 10 200 0");
    view::Frames(2);
    view::Exec("set r_logFile 1");
    // A bound on the frames that the log takes to switch on, count down and close.
    for (int i = 0; i < 20 && Cvar_FloatValue("r_logFile") != 0; i++)
        view::Frames(1);
    view::Frames(2);
    EXPECT_EQ(Cvar_FloatValue("r_logFile"), 0);
    std::string text = ReadWhole(log);
    EXPECT_NE(text.find("====== RE_RenderScene =====\n"), std::string::npos);
    EXPECT_NE(text.find("--- RB_StageIterator"), std::string::npos);
    EXPECT_NE(text.find("***************** RB_SwapBuffers *****************\n"), std::string::npos);
    size_t closing = text.find("*** CLOSING LOG ***\n");
    ASSERT_NE(closing, std::string::npos);
    EXPECT_EQ(closing + 20, text.size()) << "nothing after the closing line";
    view::Exec("set r_smp 0; set developer 0");
    view::Exec("vw_restart");
    view::Exec("vw_map demo1");
    view::TakeOutput();
}

// Last: it restarts the renderer twice, and the map is loaded again after each restart.
TEST(WorldViewThreads, RenderThreadDrawsTheSameWorldPixels) {
    LoadDemo();
    const std::string camera = "256 256 64 10 200 0";
    view::Image single = Look("world_single", camera);
    view::Exec("set r_smp 1");
    view::Exec("vw_restart");
    std::string out = view::TakeOutput();
    EXPECT_NE(out.find("Trying SMP acceleration...\n...succeeded.\n"), std::string::npos) << out;
    view::Exec("vw_map demo1");
    view::Image threaded = Look("world_threaded", camera);
    view::Exec("set r_smp 0");
    view::Exec("vw_restart");
    view::Exec("vw_map demo1");
    view::TakeOutput();
    ASSERT_TRUE(single.ok);
    ASSERT_TRUE(threaded.ok);
    EXPECT_FALSE(IsClearColour(At(single, 160, 120)));
    EXPECT_EQ(single.bgr, threaded.bgr);
}

}  // namespace
