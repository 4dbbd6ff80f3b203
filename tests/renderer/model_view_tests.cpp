// MD3, MD4 and sprite models drawn through the whole renderer at 320 x 240 on the software GL
// driver, in a view without a world, and read back where a projection done here puts them:
// two MD3 frames blended, frames out of range, levels of detail by distance and r_lodbias,
// MD4 skinning, sprites facing the viewer and upright sprites seen from above.
#include "tests/renderer/view_harness.h"

#include "tools/md3_writer.h"
#include "tools/md4_writer.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr float kFocal = 160;  // half the width over tan(45 degrees)

void Put(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::filesystem::path path = std::filesystem::path(view::GamePath()) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void PutText(const std::string &name, const std::string &text) { Put(name, {text.begin(), text.end()}); }

// A square of half-size h facing -x (the camera looks along +x), centred at local (0, y, z).
void Square(tools::Md3SurfaceDesc &surface, int frame, float y, float z, float h) {
    surface.positions[frame] = {{0, y + h, z + h}, {0, y - h, z + h}, {0, y - h, z - h}, {0, y + h, z - h}};
}

tools::Md3SurfaceDesc SquareSurface(int frames, const char *shader = "models/test/green") {
    tools::Md3SurfaceDesc surface;
    surface.name = "square";
    surface.shaders = {shader};
    surface.st = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    surface.triangles = {{0, 1, 2}, {0, 2, 3}};
    surface.positions.resize(frames);
    return surface;
}

// Two frames: the square left of centre (y +30), then right of it (y -30).
std::vector<uint8_t> TwoFrameMd3(const char *shader = "models/test/green") {
    tools::Md3ModelDesc model;
    model.name = "blend";
    model.numFrames = 2;
    tools::Md3SurfaceDesc surface = SquareSurface(2, shader);
    Square(surface, 0, 30, 0, 8);
    Square(surface, 1, -30, 0, 8);
    model.surfaces = {surface};
    return tools::WriteMd3(model);
}

std::vector<uint8_t> OneSquareMd3(float z) {
    tools::Md3ModelDesc model;
    model.name = "lod";
    tools::Md3SurfaceDesc surface = SquareSurface(1);
    Square(surface, 0, 0, z, 8);
    model.surfaces = {surface};
    return tools::WriteMd3(model);
}

// An MD4 square of weighted vertices: with two bones each vertex hangs half on each.
std::vector<uint8_t> SquareMd4(int bones) {
    tools::Md4ModelDesc model;
    model.name = "skinned";
    model.numBones = bones;
    if (bones == 1)
        model.frames = {{tools::BoneTranslation(0, 30, 0)}, {tools::BoneTranslation(0, -30, 0)}};
    else
        model.frames = {{tools::BoneTranslation(0, 30, 0), tools::BoneTranslation(0, -30, 0)}};
    tools::Md4SurfaceDesc surface;
    surface.name = "square";
    surface.shader = "models/test/green";
    const float corners[4][2] = {{8, 8}, {-8, 8}, {-8, -8}, {8, -8}};
    for (const auto &c : corners) {
        tools::Md4VertexDesc vertex;
        for (int b = 0; b < bones; b++)
            vertex.weights.push_back({b, 1.0f / static_cast<float>(bones), {0, c[0], c[1]}});
        surface.verts.push_back(vertex);
    }
    surface.triangles = {{0, 1, 2}, {0, 2, 3}};
    // A second level that would draw elsewhere: only the first one is drawn.
    tools::Md4SurfaceDesc elsewhere = surface;
    for (auto &vertex : elsewhere.verts)
        for (auto &weight : vertex.weights)
            weight.offset[2] += 60;
    model.lods = {{surface}, {elsewhere}};
    return tools::WriteMd4(model);
}

class ModelViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "320", "+set", "r_customheight", "240", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "r_clear", "1"});
        Put("models/test/green.tga", tools::WriteTga(tools::SolidImage(4, 4, {0, 255, 0, 255})));
        Put("sprites/dot.tga", tools::WriteTga(tools::SolidImage(16, 16, {0, 0, 255, 255})));
        PutText("scripts/modeltest.shader",
                "models/test/green { cull none { map models/test/green.tga rgbGen identity } }\n"
                "sprites/dot { cull none { map sprites/dot.tga rgbGen identity } }\n"
                "sprites/upright { spritegen parallel_upright cull none { map sprites/dot.tga rgbGen identity } }\n"
                // Green for entity frame 0, blue for frame 1.
                "models/test/byframe { cull none entityMergable\n"
                "{ animMap 1 models/test/green.tga sprites/dot.tga\n frameFromEntity\n rgbGen identity } }\n");
        Put("models/test/blend.md3", TwoFrameMd3());
        Put("models/test/byframe.md3", TwoFrameMd3("models/test/byframe"));
        Put("models/test/lod.md3", OneSquareMd3(0));
        Put("models/test/lod_1.md3", OneSquareMd3(20));
        Put("models/test/one.md4", SquareMd4(1));
        Put("models/test/two.md4", SquareMd4(2));
        // The scripts are read when the renderer starts.
        view::Exec("vw_restart");
        view::Frames(1);
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new ModelViewEnvironment);

struct Rgb {
    int r, g, b;
};

view::Image Draw(const std::vector<std::string> &commands, const std::string &camera = "0 0 0 0 0 0") {
    view::Exec("vw_clear");
    view::Exec("vw_camera " + camera);
    for (const std::string &command : commands)
        view::Exec(command);
    view::Frames(2);
    view::Exec("screenshot modelview");
    return view::ReadTga(view::GamePath() + "/screenshots/modelview.tga");
}

Rgb At(const view::Image &image, float x, float y) {
    int rgb[3];
    image.Pixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// Where a point at (distance, y, z) in front of the camera lands (y from the bottom).
float ScreenX(float distance, float y) { return kWidth / 2.0f - kFocal * y / distance; }
float ScreenY(float distance, float z) { return kHeight / 2.0f + kFocal * z / distance; }

bool Green(const Rgb &c) { return c.g > 200 && c.r < 40 && c.b < 40; }
bool Blue(const Rgb &c) { return c.b > 200 && c.r < 40 && c.g < 40; }
bool Clear(const Rgb &c) { return c.r == 255 && c.g == 0 && c.b == 128; }

TEST(ModelView, Md3FramesBlendByBacklerpAndFramesOutOfRangeDrawFrameZero) {
    struct Case {
        const char *frames;  // frame oldframe backlerp
        float y;             // where the square's centre must be
    } cases[] = {
        {"1 0 0.5", 0}, {"1 0 0", -30}, {"0 1 0.25", 15}, {"1 1 0.5", -30},
        {"2 2 0", 30},  // the frame count itself
        {"-1 0 0.5", 30},
    };
    for (const Case &c : cases) {
        view::Image image = Draw({std::string("vw_model models/test/blend.md3 100 0 0 0 ") + c.frames});
        ASSERT_TRUE(image.ok);
        EXPECT_TRUE(Green(At(image, ScreenX(100, c.y), ScreenY(100, 0)))) << c.frames;
        for (float other : {-30.0f, 0.0f, 30.0f}) {
            if (std::fabs(other - c.y) > 20) {
                EXPECT_TRUE(Clear(At(image, ScreenX(100, other), ScreenY(100, 0)))) << c.frames << " at " << other;
            }
        }
    }
    EXPECT_NE(view::TakeOutput().find("R_AddMD3Surfaces: no such frame 2 to 2 for 'models/test/blend.md3'"),
              std::string::npos);
}

// An animated shader that takes its frame from the entity draws each entity with its own frame,
// even where the shader lets entities share a batch: frame 0 (left) green, frame 1 (right) blue.
TEST(ModelView, FrameFromEntityShadersDrawEachEntitysFrame) {
    view::Image image = Draw({"vw_model models/test/byframe.md3 100 0 0 0 0 0 0",
                              "vw_model models/test/byframe.md3 100 0 0 0 1 1 0"});
    ASSERT_TRUE(image.ok);
    Rgb left = At(image, ScreenX(100, 30), ScreenY(100, 0)), right = At(image, ScreenX(100, -30), ScreenY(100, 0));
    EXPECT_TRUE(Green(left)) << left.r << " " << left.g << " " << left.b;
    EXPECT_TRUE(Blue(right)) << right.r << " " << right.g << " " << right.b;
}

TEST(ModelView, Md3LevelsFollowDistanceAndLodBias) {
    struct Case {
        float distance;
        const char *bias;
        float z;  // level 0 at z 0, level 1 at z 20
    } cases[] = {{30, "0", 0}, {200, "0", 20}, {30, "1", 20}};
    for (const Case &c : cases) {
        view::Exec(std::string("set r_lodbias ") + c.bias);
        view::Image image = Draw({"vw_model models/test/lod.md3 " + std::to_string(c.distance) + " 0 0 0 0 0 0"});
        ASSERT_TRUE(image.ok);
        float other = c.z == 0 ? 20.0f : 0.0f;
        EXPECT_TRUE(Green(At(image, kWidth / 2.0f, ScreenY(c.distance, c.z)))) << c.distance << " bias " << c.bias;
        EXPECT_TRUE(Clear(At(image, kWidth / 2.0f, ScreenY(c.distance, other)))) << c.distance << " bias " << c.bias;
    }
    view::Exec("set r_lodbias 0");
}

TEST(ModelView, Md4SkinsTheFirstLevelFromBlendedBones) {
    struct Case {
        const char *command;
        float y;
    } cases[] = {
        {"vw_model models/test/one.md4 100 0 0 0 1 0 0.5", 0},
        {"vw_model models/test/one.md4 100 0 0 0 1 1 0.7", -30},  // the same frame twice: no blend
        {"vw_model models/test/one.md4 100 0 0 0 0 1 0", 30},
        {"vw_model models/test/two.md4 100 0 0 0 0 0 0", 0},     // half on each bone
        {"vw_model models/test/one.md4 100 0 0 0 9 -4 0.5", 0},  // frames clamped
    };
    for (const Case &c : cases) {
        view::Image image = Draw({c.command});
        ASSERT_TRUE(image.ok);
        EXPECT_TRUE(Green(At(image, ScreenX(100, c.y), ScreenY(100, 0)))) << c.command;
        // The second level would put the square 60 units higher.
        EXPECT_FALSE(Green(At(image, ScreenX(100, c.y), ScreenY(100, 60)))) << c.command;
    }
}

// The blue run's width along the row through the sprite's centre.
int RunWidth(const view::Image &image, int y) {
    int width = 0;
    for (int x = 0; x < kWidth; x++)
        width += Blue(At(image, static_cast<float>(x), static_cast<float>(y))) ? 1 : 0;
    return width;
}

TEST(ModelView, SpritesFaceTheViewer) {
    // Seen straight on and from 45 degrees aside at the same distance, a sprite keeps its width
    // (16 units at distance 100: 25.6 pixels); a quad fixed in the world would shrink to 18.
    view::Image ahead = Draw({"vw_sprite sprites/dot.spr 100 0 0 1"});
    view::Image aside = Draw({"vw_sprite sprites/dot.spr 100 0 0 1"}, "29.29 -70.71 0 0 45 0");
    ASSERT_TRUE(ahead.ok && aside.ok);
    EXPECT_NEAR(RunWidth(ahead, kHeight / 2), 25.6, 2.5);
    EXPECT_NEAR(RunWidth(aside, kHeight / 2), 25.6, 2.5);
}

TEST(ModelView, UprightSpritesSeenFromAboveAreSkipped) {
    struct Case {
        const char *model;
        const char *camera;
        bool drawn;
    } cases[] = {
        {"sprites/upright.spr", "100 0 100 89.5 0 0", false},
        {"sprites/upright.spr", "0 0 0 0 0 0", true},
        {"sprites/dot.spr", "100 0 100 89.5 0 0", true},
    };
    for (const Case &c : cases) {
        view::Image image = Draw({std::string("vw_sprite ") + c.model + " 100 0 0 1"}, c.camera);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(Blue(At(image, kWidth / 2.0f, kHeight / 2.0f)), c.drawn) << c.model << " from " << c.camera;
    }
}

}  // namespace
