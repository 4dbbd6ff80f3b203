// Shading in pixels on the software GL driver: test quads drawn through the back end's stage
// iterators and read back from screenshots. Stages are built as records over small textures
// uploaded 1:1 or with GL_NEAREST, so every probe sits in a flat area; blends allow ±1.
#include "tests/renderer/view_harness.h"

#include "renderer/tr_image.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int SIZE = 64;   // the window is SIZE x SIZE

class ShadeViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "64", "+set", "r_customheight", "64", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "r_clear", "1", "+set",
                     "r_textureMode", "GL_NEAREST", "+set", "r_picmip", "0"});
        view::Frames(2);
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new ShadeViewEnvironment);

view::Image Shot(const std::string &name) {
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

struct Rgb {
    int r, g, b;
};

void ExpectPixel(const view::Image &image, int x, int y, Rgb want, int tolerance = 1) {
    int rgb[3];
    image.Pixel(x, y, rgb);
    EXPECT_NEAR(rgb[0], want.r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(rgb[1], want.g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(rgb[2], want.b, tolerance) << "at " << x << "," << y;
}

Rgb PixelAt(const view::Image &image, int x, int y) {
    int rgb[3];
    image.Pixel(x, y, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// Records built by the tests live here for the whole run (the harness keeps pointers).
std::deque<ShaderPass> passes;
std::deque<RenderShader> shaders;
std::deque<std::vector<TexCoordMod>> mods;

// A texture of w x h pixels given top row first as RGBA.
TextureImage *Texture(const char *name, int w, int h, const std::vector<uint8_t> &rgba, bool hasAlpha = false,
                      int wrap = IMG_GL_REPEAT) {
    std::vector<uint8_t> copy = rgba;
    // Mip-mapped so that r_textureMode GL_NEAREST applies (single-level images filter linearly).
    return R_CreateImage(name, copy.data(), w, h, 1, 0, 1, hasAlpha ? 1 : 0, wrap);
}

// Quadrants: red top left, green top right, blue bottom left, white bottom right.
TextureImage *Quadrants() {
    static TextureImage *image = nullptr;
    if (!image)
        image = Texture("*quadrants", 2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    return image;
}

ShaderPass &Pass(TextureImage *image, uint32_t state = GSB_DEPTH_WRITE) {
    passes.emplace_back();
    ShaderPass &pass = passes.back();
    pass = {};
    pass.active = 1;
    pass.bundles[0].images[0] = image;
    pass.bundles[0].numImages = 1;
    pass.bundles[0].tcGen = TCGEN_TEXTURE;
    pass.rgbGen = CGEN_IDENTITY;
    pass.alphaGen = AGEN_IDENTITY;
    pass.stateBits = state;
    return pass;
}

RenderShader *Shader(const char *name, std::initializer_list<ShaderPass *> stages, float sort = SS_OPAQUE) {
    shaders.emplace_back();
    RenderShader &shader = shaders.back();
    shader = {};
    std::snprintf(shader.name, sizeof(shader.name), "%s", name);
    shader.sort = sort;
    shader.portalRange = 256;
    shader.spriteScale = 1;
    for (ShaderPass *pass : stages)
        shader.stages[shader.numStages++] = pass;
    shader.stageIterator = RB_StageIteratorGeneric;
    shader.iteratorKind = SITER_GENERIC;
    return &shader;
}

void Draw(RenderShader *shader, float x, float y, float w, float h) { view::AddBatch(view::QuadBatch(shader, x, y, w, h)); }

class ShadeView : public ::testing::Test {
protected:
    void SetUp() override {
        view::Exec("vw_reset");
        view::SetShaderTime(0);
        view::Frames(1);
    }
    void TearDown() override { view::Exec("vw_reset"); }
};

TEST_F(ShadeView, OpaqueQuadShowsItsTextureCornerForCorner) {
    Draw(Shader("opaque", {&Pass(Quadrants())}), 0, 0, SIZE, SIZE);
    view::Frames(1);
    view::Image image = Shot("opaque");
    ASSERT_TRUE(image.ok);
    ExpectPixel(image, 16, 48, {255, 0, 0}, 0);
    ExpectPixel(image, 48, 48, {0, 255, 0}, 0);
    ExpectPixel(image, 16, 16, {0, 0, 255}, 0);
    ExpectPixel(image, 48, 16, {255, 255, 255}, 0);
}

}  // namespace
