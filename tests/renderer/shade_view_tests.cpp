// Shading in pixels on the software GL driver: test quads drawn through the back end's stage
// iterators and read back from screenshots. Stages are built as records over small textures
// uploaded 1:1 or with GL_NEAREST, so every probe sits in a flat area; blends allow ±1.
#include "tests/renderer/view_harness.h"

#include "renderer/tr_image.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The same 64 is written as text in the start-up arguments below, so the two have to change
// together. The probe positions are worked out for this size as well.
constexpr int SIZE = 64;   // the window is SIZE x SIZE

// Starts the renderer once for the whole test program and removes its files at the end, so the
// tests share one running renderer and have to undo their own changes to it.
class ShadeViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Nearest filtering and no picmip keep the tiny textures as flat blocks of colour, and
        // r_clear gives the pixels that nothing covers a known colour to compare with.
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "64", "+set", "r_customheight", "64", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "r_clear", "1", "+set",
                     "r_textureMode", "GL_NEAREST", "+set", "r_picmip", "0"});
        view::Frames(2);
        // Drops the start-up text, so that a test which searches the output finds only what it
        // caused.
        view::TakeOutput();
    }
    void TearDown() override {
        // With an error code the removal does not throw if some file cannot be deleted.
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment and deletes it.
const auto *environment = ::testing::AddGlobalTestEnvironment(new ShadeViewEnvironment);

// Takes a screenshot of the last frame and reads the file back. Using a name again overwrites the
// earlier picture, and callers check ok before they probe pixels.
view::Image Shot(const std::string &name) {
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

struct Rgb {
    int r, g, b;
};

// y counts upwards from the bottom of the window, so (16, 48) lies in the top left quarter. Flat,
// unblended areas are checked with tolerance 0; the default of 1 absorbs the rounding of blends.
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
// Deques, because adding at the end leaves the existing elements where they are. In a vector the
// pointers handed to the harness would dangle as soon as it grew.
std::deque<RenderShader> shaders;
std::deque<std::vector<TexCoordMod>> mods;

// A texture of w x h pixels given top row first as RGBA.
TextureImage *Texture(const char *name, int w, int h, const std::vector<uint8_t> &rgba, bool hasAlpha = false,
                      int wrap = IMG_GL_REPEAT) {
    // R_CreateImage takes a pointer to writable pixels, so it is given a copy and the caller's
    // list stays unchanged.
    std::vector<uint8_t> copy = rgba;
    // Mip-mapped so that r_textureMode GL_NEAREST applies (single-level images filter linearly).
    return R_CreateImage(name, copy.data(), w, h, 1, 0, 1, hasAlpha ? 1 : 0, wrap);
}

// The images are kept between tests and live outside the functions that make them, so that
// RestartWithScripts can clear the pointers after a renderer restart.
TextureImage *quadrantsImage = nullptr;
TextureImage *columnImages[2] = {nullptr, nullptr};

// Quadrants: red top left, green top right, blue bottom left, white bottom right.
TextureImage *Quadrants() {
    // A reference to the kept pointer, so that the assignment below fills the cache and the next
    // call returns the same image.
    TextureImage *&image = quadrantsImage;
    if (!image)
        image = Texture("*quadrants", 2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    return image;
}

// Builds a stage with one texture and identity colour, so that texels reach the screen unchanged.
// Bundle 1 stays empty, which keeps the stage single-textured until a test fills it.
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

// Builds a shader record without going through the script parser, so everything the back end reads
// has to be set here, including the iterator. SkyShader replaces the iterator afterwards.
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

// Queues a quad, with x and y counted from the bottom left. Nothing is drawn until view::Frames
// runs, and the quad is drawn again on each frame until the harness is reset.
void Draw(RenderShader *shader, float x, float y, float w, float h) { view::AddBatch(view::QuadBatch(shader, x, y, w, h)); }

class ShadeView : public ::testing::Test {
protected:
    void SetUp() override {
        // Queued batches outlive a frame, so each test begins and ends with a reset. Otherwise the
        // quads of one test would show up in the next.
        view::Exec("vw_reset");
        view::SetShaderTime(0);
        view::Frames(1);
    }
    void TearDown() override { view::Exec("vw_reset"); }
};

TEST_F(ShadeView, OpaqueQuadShowsItsTextureCornerForCorner) {
    // Each of the 2 x 2 texels covers 32 x 32 pixels, so the probes at 16 and 48 sit in the middle
    // of a texel, far from the edges.
    Draw(Shader("opaque", {&Pass(Quadrants())}), 0, 0, SIZE, SIZE);
    view::Frames(1);
    view::Image image = Shot("opaque");
    ASSERT_TRUE(image.ok);
    ExpectPixel(image, 16, 48, {255, 0, 0}, 0);
    ExpectPixel(image, 48, 48, {0, 255, 0}, 0);
    ExpectPixel(image, 16, 16, {0, 0, 255}, 0);
    ExpectPixel(image, 48, 16, {255, 255, 255}, 0);
}

// Four columns: red, green, blue, yellow (alpha 0, 100, 200, 255 when asked for).
TextureImage *Columns(bool alpha = false) {
    // The opaque and the alpha version have separate cache slots and names, so that asking for one
    // does not return the other.
    TextureImage *&image = columnImages[alpha ? 1 : 0];
    if (!image)
        image = Texture(alpha ? "*columnsalpha" : "*columns", 4, 1,
                        {255, 0, 0, static_cast<uint8_t>(alpha ? 0 : 255), 0, 255, 0,
                         static_cast<uint8_t>(alpha ? 100 : 255), 0, 0, 255, static_cast<uint8_t>(alpha ? 200 : 255),
                         255, 255, 0, 255},
                        alpha);
    return image;
}
// In the order of the texels: with the texture stretched over the window, each column is 16 pixels
// wide and pixel x shows COLUMN[x / 16].
const Rgb COLUMN[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
// What the screen shows where nothing was drawn; used to prove that a pixel was left out.
const Rgb CLEAR = {255, 0, 128};

// The white texture leaves the constant colour unchanged by the texture step, so the blend input
// is exactly the colour and alpha given here.
ShaderPass &ConstPass(Rgb color, int alpha = 255, uint32_t state = GSB_DEPTH_WRITE) {
    ShaderPass &pass = Pass(trImages.whiteImage, state);
    pass.rgbGen = CGEN_CONST;
    pass.constantColor[0] = static_cast<uint8_t>(color.r);
    pass.constantColor[1] = static_cast<uint8_t>(color.g);
    pass.constantColor[2] = static_cast<uint8_t>(color.b);
    pass.constantColor[3] = static_cast<uint8_t>(alpha);
    pass.alphaGen = AGEN_CONST;
    return pass;
}

// Adds a modification to bundle 0. Each call makes a new list of full size, copies the earlier
// entries into it and points the stage at it. A reference from an earlier call then refers to the
// old list, so finish setting one modification before adding the next, and add no more than
// TR_MAX_TEXMODS.
TexCoordMod &Mod(ShaderPass &pass, int kind) {
    mods.emplace_back(TR_MAX_TEXMODS);
    std::vector<TexCoordMod> &list = mods.back();
    if (pass.bundles[0].texMods) {
        for (int i = 0; i < pass.bundles[0].numTexMods; i++)
            list[i] = pass.bundles[0].texMods[i];
    }
    pass.bundles[0].texMods = list.data();
    TexCoordMod &mod = list[pass.bundles[0].numTexMods++];
    mod = {};
    mod.kind = kind;
    return mod;
}

// A sine wave whose other fields are all 0 stays at its base value at any time, which gives the
// tests a fixed number to calculate with.
WaveForm Constant(float value) { return {GF_SIN, value, 0, 0, 0}; }

TEST_F(ShadeView, BlendsOverMidGreyEqualTheirFormulas) {
    // Worked out over grey 128. Add gives 128 + 64 = 192. Filter gives 128 x 128 / 255 = 64. Blend
    // with alpha 128 gives 255 x 128 / 255 + 128 x 127 / 255 = 192 for red and 64 for the other
    // two.
    struct Case {
        const char *name;
        uint32_t state;
        Rgb color;
        int alpha;
        Rgb want;
    } cases[] = {
        {"add", GSB_SRCBLEND_ONE | GSB_DSTBLEND_ONE, {64, 32, 16}, 255, {192, 160, 144}},
        {"filter", GSB_SRCBLEND_DST_COLOR | GSB_DSTBLEND_ZERO, {128, 255, 0}, 255, {64, 128, 0}},
        {"blend", GSB_SRCBLEND_SRC_ALPHA | GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA, {255, 0, 0}, 128, {192, 64, 64}},
        {"opaque", GSB_DEPTH_WRITE, {10, 200, 30}, 255, {10, 200, 30}},
    };
    RenderShader *grey = Shader("grey", {&ConstPass({128, 128, 128})});
    for (int i = 0; i < 4; i++) {
        const Case &c = cases[i];
        Draw(grey, i * 16.0f, 0, 16, SIZE);
        // The blended quad covers only the lower half of its strip. The upper half keeps the grey,
        // and is probed as well to show that the base was there.
        Draw(Shader(c.name, {&ConstPass(c.color, c.alpha, c.state)}, SS_BLEND0), i * 16.0f, 0, 16, 32);
    }
    view::Frames(1);
    view::Image image = Shot("blends");
    ASSERT_TRUE(image.ok);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(cases[i].name);
        ExpectPixel(image, i * 16 + 8, 16, cases[i].want);
        ExpectPixel(image, i * 16 + 8, 48, {128, 128, 128});
    }
}

TEST_F(ShadeView, AlphaTestsKeepTheirColumnsOfTheGrille) {
    // Column alphas 0, 100, 200, 255; one row of the window per test.
    struct Case {
        // The 80 is hexadecimal, so the limit is 128. Alpha 100 tells this apart from a decimal
        // 80: it passes the less-than test and fails the other.
        uint32_t test;
        bool drawn[4];
    } cases[] = {
        {GSB_ALPHA_GT0, {false, true, true, true}},
        {GSB_ALPHA_LT80, {true, true, false, false}},
        {GSB_ALPHA_GE80, {false, false, true, true}},
    };
    // The tests are drawn as three rows of 20 pixels, from the bottom up, so the probe for row i
    // is at height i x 20 + 10.
    for (int i = 0; i < 3; i++)
        Draw(Shader("grille", {&Pass(Columns(true), GSB_DEPTH_WRITE | cases[i].test)}), 0, i * 20.0f, SIZE, 20);
    view::Frames(1);
    view::Image image = Shot("alphatest");
    ASSERT_TRUE(image.ok);
    for (int i = 0; i < 3; i++)
        for (int column = 0; column < 4; column++)
            ExpectPixel(image, column * 16 + 8, i * 20 + 10, cases[i].drawn[column] ? COLUMN[column] : CLEAR, 0);
}

TEST_F(ShadeView, TextureModificationsMoveTheTexelsAsComputed) {
    // Each row: the columns texture (or quadrants) under one modification at its shader time.
    struct Probe {
        int x, y;
        Rgb want;
    };
    struct Case {
        const char *name;
        int timeMsec;
        bool quadrants;
        void (*setup)(ShaderPass &);
        std::vector<Probe> probes;
    };
    const Rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, WHITE = {255, 255, 255};
    // The stretch case divides by the wave's value around the middle of the texture. Pixel 8 has s
    // = 0.125, which becomes (0.125 - 0.5) / 2 + 0.5 = 0.3125, in column 1, and pixel 56 comes out
    // at 0.6875, in column 2.
    const Case cases[] = {
        {"scroll 0.25 at 5 s", 5000, false,
         [](ShaderPass &p) {
             TexCoordMod &m = Mod(p, TMOD_SCROLL);
             // 0.25 a second for 5 s is 1.25. The whole turn drops out because the texture
             // repeats, and the remaining 0.25 is one column: pixel 8 shows column 1 and pixel 56
             // wraps round to column 0.
             m.scroll[0] = 0.25f;
         },
         {{8, 32, COLUMN[1]}, {24, 32, COLUMN[2]}, {56, 32, COLUMN[0]}}},
        {"rotate 90 at 1 s", 1000, true, [](ShaderPass &p) { Mod(p, TMOD_ROTATE).rotateSpeed = 90; },
         {{16, 48, BLUE}, {48, 48, RED}, {16, 16, WHITE}, {48, 16, GREEN}}},
        {"scale 2", 0, true,
         [](ShaderPass &p) {
             TexCoordMod &m = Mod(p, TMOD_SCALE);
             // The texture repeats twice each way, so a texel is 16 pixels wide: pixels 8, 24 and
             // 40 along the top show red, green and red again.
             m.scale[0] = m.scale[1] = 2;
         },
         {{8, 56, RED}, {24, 56, GREEN}, {40, 56, RED}, {8, 40, BLUE}, {24, 40, WHITE}}},
        {"stretch 2", 0, false, [](ShaderPass &p) { Mod(p, TMOD_STRETCH).wave = Constant(2); },
         {{8, 32, COLUMN[1]}, {56, 32, COLUMN[2]}}},
        {"transform swaps s and t", 0, true,
         [](ShaderPass &p) {
             TexCoordMod &m = Mod(p, TMOD_TRANSFORM);
             // Mod cleared the rest of the matrix, so only the swap remains. The top right corner,
             // s = 0.75 and t = 0.25, reads the texel at s = 0.25 and t = 0.75, which is blue. Red
             // and white on the diagonal keep their places.
             m.matrix[0][1] = m.matrix[1][0] = 1;
         },
         {{48, 48, BLUE}, {16, 16, GREEN}, {16, 48, RED}}},
        {"a modification of kind 0 ends the list", 0, true,
         [](ShaderPass &p) {
             Mod(p, TMOD_NONE);
             Mod(p, TMOD_ROTATE).rotateSpeed = 90;
         },
         {{16, 48, RED}, {48, 48, GREEN}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a reset the quads of earlier cases would still be queued under this one.
        view::Exec("vw_reset");
        view::SetShaderTime(c.timeMsec);
        ShaderPass &pass = Pass(c.quadrants ? Quadrants() : Columns());
        c.setup(pass);
        Draw(Shader(c.name, {&pass}), 0, 0, SIZE, SIZE);
        view::Frames(1);
        view::Image image = Shot("tcmod");
        ASSERT_TRUE(image.ok);
        for (const Probe &p : c.probes)
            ExpectPixel(image, p.x, p.y, p.want, 0);
    }
}

TEST_F(ShadeView, ColourAndAlphaSourcesInPixels) {
    // The wave and constant cases are worked out as products: 0.5 x 255 = 127.5, within one of
    // 128, and 0.5 x (200, 100, 50) = (100, 50, 25). The blended cases mix red with the grey
    // below: alpha 0.25 gives about 64 + 96 for red and 96 for the others.
    struct Case {
        const char *name;
        void (*setup)(ShaderPass &);
        Rgb want;
    };
    const Case cases[] = {
        {"rgbGen entity on the world entity", [](ShaderPass &p) { p.rgbGen = CGEN_ENTITY; }, {255, 0, 255}},
        {"rgbGen oneMinusEntity", [](ShaderPass &p) { p.rgbGen = CGEN_ONE_MINUS_ENTITY; }, {0, 255, 0}},
        {"rgbGen vertex", [](ShaderPass &p) { p.rgbGen = CGEN_VERTEX; }, {50, 100, 150}},
        {"rgbGen exactVertex", [](ShaderPass &p) { p.rgbGen = CGEN_EXACT_VERTEX; }, {50, 100, 150}},
        {"rgbGen wave sin 0.5", [](ShaderPass &p) {
             p.rgbGen = CGEN_WAVEFORM;
             p.rgbWave = Constant(0.5f);
         },
         {128, 128, 128}},
        {"rgbGen colorwave 0.5 of (200, 100, 50)",
         [](ShaderPass &p) {
             p.rgbGen = CGEN_COLOR_WAVEFORM;
             p.rgbWave = Constant(0.5f);
             p.constantColor[0] = 200;
             p.constantColor[1] = 100;
             p.constantColor[2] = 50;
         },
         {100, 50, 25}},
        {"alphaGen const 0.5 blended", [](ShaderPass &p) {
             p.rgbGen = CGEN_CONST;
             p.constantColor[0] = 255;
             p.constantColor[1] = p.constantColor[2] = 0;
             p.alphaGen = AGEN_CONST;
             p.constantColor[3] = 128;
             p.stateBits = GSB_SRCBLEND_SRC_ALPHA | GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA;
         },
         {192, 64, 64}},
        {"alphaGen wave 0.25 blended", [](ShaderPass &p) {
             p.rgbGen = CGEN_CONST;
             p.constantColor[0] = 255;
             p.constantColor[1] = p.constantColor[2] = 0;
             p.alphaGen = AGEN_WAVEFORM;
             p.alphaWave = Constant(0.25f);
             p.stateBits = GSB_SRCBLEND_SRC_ALPHA | GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA;
         },
         {159, 96, 96}},
    };
    RenderShader *grey = Shader("grey", {&ConstPass({128, 128, 128})});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view::Exec("vw_reset");
        view::SetShaderTime(0);
        // Only the two alpha cases blend with this grey. The other stages keep the opaque state
        // from Pass and cover it.
        Draw(grey, 0, 0, SIZE, SIZE);
        ShaderPass &pass = Pass(trImages.whiteImage);
        c.setup(pass);
        view::TestBatch batch = view::QuadBatch(Shader(c.name, {&pass}, SS_BLEND0), 0, 0, SIZE, SIZE);
        // All cases get these vertex colours, but only the two vertex sources expect to see them,
        // so a source that read them by mistake would show up.
        for (view::BatchVertex &v : batch.vertexes) {
            v.color[0] = 50;
            v.color[1] = 100;
            v.color[2] = 150;
        }
        view::AddBatch(batch);
        view::Frames(1);
        view::Image image = Shot("colours");
        ASSERT_TRUE(image.ok);
        ExpectPixel(image, 32, 32, c.want);
    }
}

TEST_F(ShadeView, DeformsShiftTheQuadEdgesAsComputed) {
    // A 32-wide quad at the left edge; move and wave push it right by the wave's value.
    struct Case {
        const char *name;
        VertexDeform deform;
        float normal[3];
        int firstDrawn;   // first column covered after the deform
    };
    // The quad is pushed along the move vector times the wave's value: 16 x 1 = 16 pixels to the
    // right.
    VertexDeform move{};
    move.kind = DEFORM_MOVE;
    move.moveVector[0] = 16;
    move.wave = Constant(1);
    VertexDeform wave{};
    wave.kind = DEFORM_WAVE;
    // The spread would vary the wave from point to point, but with no amplitude each vertex is
    // pushed by the same 8, so the quad keeps its shape.
    wave.spread = 0.01f;
    wave.wave = Constant(8);
    const Case cases[] = {
        {"move 16 along x", move, {0, 0, 1}, 16},
        {"wave of frequency 0 along the normals", wave, {1, 0, 0}, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view::Exec("vw_reset");
        view::SetShaderTime(0);
        RenderShader *shader = Shader(c.name, {&Pass(Quadrants())});
        shader->deforms[0] = c.deform;
        shader->numDeforms = 1;
        view::TestBatch batch = view::QuadBatch(shader, 0, 0, 32, SIZE);
        // The wave deform moves each vertex along its own normal, so the normals have to point
        // along x for the shift to be visible as columns.
        for (view::BatchVertex &v : batch.vertexes)
            std::memcpy(v.normal, c.normal, sizeof(v.normal));
        view::AddBatch(batch);
        view::Frames(1);
        view::Image image = Shot("deform");
        ASSERT_TRUE(image.ok);
        // For the move case the quad covers columns 16 to 47: 15 is clear, 17 shows the left
        // texels, 46 the right ones and 49 is clear again. Checking both edges proves that the
        // quad was shifted and not stretched.
        ExpectPixel(image, c.firstDrawn - 1, 48, CLEAR, 0);
        ExpectPixel(image, c.firstDrawn + 1, 48, {255, 0, 0}, 0);
        ExpectPixel(image, c.firstDrawn + 1, 16, {0, 0, 255}, 0);
        ExpectPixel(image, c.firstDrawn + 30, 16, {255, 255, 255}, 0);
        ExpectPixel(image, c.firstDrawn + 33, 16, CLEAR, 0);
    }
}

TEST_F(ShadeView, PrimitiveModesDrawTheSamePicture) {
    // Two stages (so the arrays are pointed per stage) over two quads sharing an edge.
    ShaderPass &base = Pass(Quadrants());
    ShaderPass &add = ConstPass({0, 0, 64}, 255, GSB_SRCBLEND_ONE | GSB_DSTBLEND_ONE);
    RenderShader *shader = Shader("two stages", {&base, &add});
    Draw(shader, 0, 0, 40, 40);
    Draw(shader, 24, 24, 40, 40);
    std::vector<view::Image> shots;
    // The quads are queued once and drawn again in each mode. Mode 4 is left out because it draws
    // nothing.
    for (int mode = 0; mode < 4; mode++) {
        view::Exec("set r_primitives " + std::to_string(mode));
        view::Frames(1);
        shots.push_back(Shot("primitives" + std::to_string(mode)));
        ASSERT_TRUE(shots.back().ok);
    }
    view::Exec("set r_primitives 0");
    // The second stage adds 64 to blue. In the blue quarter the sum stays at 255, and in the red
    // quarter it becomes (255, 0, 64).
    ExpectPixel(shots[0], 10, 10, {0, 0, 255}, 0);
    ExpectPixel(shots[0], 10, 30, {255, 0, 64}, 0);
    // The whole pictures are compared, not just the probes, so a triangle lost in one mode is
    // found wherever it lies.
    for (int mode = 1; mode < 4; mode++)
        EXPECT_EQ(shots[mode].bgr, shots[0].bgr) << "r_primitives " << mode;
}

// Writes below the game directory and makes the folders it needs. The stream is a temporary and
// closes at the end of its statement, so the file is complete when the renderer reads it.
void WriteGameFile(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::filesystem::path path = std::filesystem::path(view::GamePath()) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A sky shader over a six-colour box, with the given cloud stages.
RenderShader *SkyShader(const char *name, const char *parms, std::initializer_list<ShaderPass *> clouds) {
    // Suffix i goes with colour i, so the colour seen in a direction names the picture that was
    // used there.
    static const char *const SUFFIXES[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    static const tools::Rgba COLOURS[6] = {{200, 0, 0, 255},   {0, 200, 0, 255},  {0, 0, 200, 255},
                                           {200, 200, 0, 255}, {0, 200, 200, 255}, {200, 0, 200, 255}};
    for (int i = 0; i < 6; i++)
        WriteGameFile(std::string("env/six_") + SUFFIXES[i] + ".tga", tools::WriteTga(tools::SolidImage(8, 8, COLOURS[i])));
    RenderShader *shader = Shader(name, clouds, SS_ENVIRONMENT);
    const char *text = parms;
    // The six pictures have to be on disk before the parameters are parsed. The parser is given
    // the address of a local pointer, so the caller's parms is not moved.
    R_ParseShaderSkyParms(shader, &text, 0);
    // Replaces the generic iterator that Shader set; otherwise the cloud stages would be drawn on
    // the cube itself instead of on a sky.
    shader->stageIterator = RB_DrawSkyStages;
    shader->iteratorKind = SITER_SKY;
    return shader;
}

// The twelve triangles of a cube around the origin: a sky surface seen on every side.
view::TestBatch SkyCube(RenderShader *shader) {
    view::TestBatch batch;
    batch.shader = shader;
    // The bits of i choose the corner: bit 0 for x, bit 1 for y and bit 2 for z. Corner 5, for
    // example, is (100, -100, 100). The faces below refer to this numbering.
    for (int i = 0; i < 8; i++) {
        view::BatchVertex v;
        v.xyz[0] = (i & 1) ? 100.0f : -100.0f;
        v.xyz[1] = (i & 2) ? 100.0f : -100.0f;
        v.xyz[2] = (i & 4) ? 100.0f : -100.0f;
        batch.vertexes.push_back(v);
    }
    // Each row goes round one face, so that splitting it into corners 0 1 2 and 0 2 3 covers the
    // whole square.
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto &f : faces)
        batch.indexes.insert(batch.indexes.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    return batch;
}

// Gives a camera at the side's direction. In each row of the table forward x left equals up; a new
// row has to keep this, or the view would be mirrored.
view::Camera Looking(int side) {
    // forward, left, up for +x, -x, +y, -y, +z, -z
    static const float AXES[6][3][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    view::Camera camera;
    camera.perspective = true;
    std::memcpy(camera.axis, AXES[side], sizeof(camera.axis));
    return camera;
}

TEST_F(ShadeView, CameraInASixColourBoxSeesEachSideAndCloudsAdd) {
    // Box sides +x, -x, +y, -y, +z, -z show the pictures rt, lf, bk, ft, up, dn.
    const Rgb SEEN[6] = {{200, 0, 0}, {0, 0, 200}, {0, 200, 0}, {200, 200, 0}, {0, 200, 200}, {200, 0, 200}};
    RenderShader *box = SkyShader("sixbox", "env/six 512 -", {});
    ShaderPass &cloud = ConstPass({0, 0, 40}, 255, GSB_SRCBLEND_ONE | GSB_DSTBLEND_ONE);
    RenderShader *clouded = SkyShader("sixclouds", "env/six 512 -", {&cloud});
    EXPECT_EQ(box->isSky, 1);
    for (int side = 0; side < 6; side++) {
        SCOPED_TRACE(side);
        for (RenderShader *shader : {box, clouded}) {
            view::Exec("vw_reset");
            // The reset comes first and the camera is set after it, for each view anew.
            view::SetCamera(Looking(side));
            view::AddBatch(SkyCube(shader));
            view::Frames(1);
            view::Image image = Shot("sky");
            ASSERT_TRUE(image.ok);
            Rgb want = SEEN[side];
            // The dome covers every side but the bottom.
            if (shader == clouded && side != 5)
                want.b += 40;
            ExpectPixel(image, 32, 32, want);
            // The back end has to note that a sky was drawn in this view, with or without clouds.
            EXPECT_EQ(backEnd.skyRenderedThisView, 1);
        }
    }
    view::Exec("set r_fastsky 1");
    view::Exec("vw_reset");
    view::SetCamera(Looking(0));
    view::AddBatch(SkyCube(clouded));
    // The loop above left the flag at 1, so it is cleared by hand; otherwise the check after the
    // frame could not tell whether the fast sky set it.
    backEnd.skyRenderedThisView = 0;
    view::Frames(1);
    view::Image fast = Shot("fastsky");
    EXPECT_EQ(backEnd.skyRenderedThisView, 0);
    // The cvar is put back before the assertion, which would leave the test on failure and hand
    // r_fastsky 1 to the tests that follow.
    view::Exec("set r_fastsky 0");
    ASSERT_TRUE(fast.ok);
    ExpectPixel(fast, 32, 32, CLEAR, 0);
}

void WriteImage(const std::string &name, const tools::Image &image) { WriteGameFile(name, tools::WriteTga(image)); }

// Scripts and pictures written into the game directory, then the renderer restarted so that it
// reads them; the tests' own images are made again afterwards.
void RestartWithScripts(const std::string &scripts) {
    WriteGameFile("scripts/shadetest.shader", std::vector<uint8_t>(scripts.begin(), scripts.end()));
    tools::Image quadrants;
    quadrants.width = quadrants.height = 2;
    quadrants.pixels = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    WriteImage("textures/shadetest/quadrants.tga", quadrants);
    // The queue is emptied before the restart, since its batches refer to shaders and images that
    // the restart replaces.
    view::Exec("vw_reset");
    view::Exec("vw_restart");
    // Clearing the pointers makes the next Quadrants or Columns call upload its texture again
    // instead of returning an image from before the restart.
    quadrantsImage = columnImages[0] = columnImages[1] = nullptr;
    view::Frames(1);
}

// The scripts cover a single stage, an added constant, and a lightmap stage followed by a filter
// stage that can be joined into one draw. The halfblend shader names just one blend factor on
// purpose: it is there to raise the drop error in the last test.
const char *SCRIPTS = R"(
textures/shadetest/plain
{
    {
        map textures/shadetest/quadrants.tga
    }
}
textures/shadetest/halfblend
{
    {
        map $whiteimage
        blendFunc GL_ONE
    }
}
textures/shadetest/added
{
    {
        map textures/shadetest/quadrants.tga
    }
    {
        map $whiteimage
        rgbGen const 0 0 0.25
        blendFunc add
    }
}
textures/shadetest/lit
{
    {
        map $lightmap
        rgbGen identity
    }
    {
        map textures/shadetest/quadrants.tga
        blendFunc filter
        rgbGen identity
    }
}
)";

TEST_F(ShadeView, ScriptShadersThroughTheQuadCommand) {
    RestartWithScripts(SCRIPTS);
    // The first quad gives no texture coordinates and the second gives 0 0 1 1. Both have to show
    // the whole texture from corner to corner.
    view::Exec("vw_quad textures/shadetest/plain 0 0 32 64");
    view::Exec("vw_quad textures/shadetest/added 32 0 32 64 0 0 1 1");
    view::Frames(1);
    view::Image image = Shot("scripted");
    ASSERT_TRUE(image.ok);
    ExpectPixel(image, 8, 48, {255, 0, 0}, 0);
    ExpectPixel(image, 24, 16, {255, 255, 255}, 0);
    // The constant is (int)(255 x 0.25) = 63.
    ExpectPixel(image, 40, 48, {255, 0, 63}, 0);
    ExpectPixel(image, 56, 48, {0, 255, 63}, 0);
    // Blue is already 255 here, so the added 63 has no effect: the sum stops at 255.
    ExpectPixel(image, 40, 16, {0, 0, 255});
}

TEST_F(ShadeView, DemoLavaShowsItsFrameAtSetTimes) {
    // animMap at 4 frames a second: frame (time x 4) of the checkers of 8, 16, 24 and 32 pixels.
    const int CELLS[4] = {8, 16, 24, 32};
    const Rgb A = {220, 80, 20}, B = {250, 160, 40};
    for (int frame = 0; frame < 4; frame++) {
        SCOPED_TRACE(frame);
        view::Exec("vw_reset");
        // The time is 10 ms past the start of each frame, which keeps rounding from picking the
        // one before: for frame 2, 510 ms x 4 = 2.04.
        view::Exec("vw_time " + std::to_string(frame * 250 + 10));
        view::Exec("vw_quad textures/demo/lava 0 0 64 64");
        view::Frames(1);
        view::Image image = Shot("lava");
        ASSERT_TRUE(image.ok);
        for (int x : {4, 12, 20, 28, 44})
            for (int row : {4, 20}) {
                // Rows count from the top and pixels from the bottom, hence the flip in the probe.
                // At x = 12 and row 4, cells of 8 give 1 + 0, which is odd and so B, while cells
                // of 16 give 0 + 0, so A. The positions are chosen to tell the four sizes apart.
                int cell = CELLS[frame];
                Rgb want = ((x / cell + row / cell) & 1) ? B : A;
                ExpectPixel(image, x, SIZE - 1 - row, want, 0);
            }
    }
}

TEST_F(ShadeView, LightmapPairIsOneDrawEqualToItsTwoStages) {
    const uint8_t LIGHT[4] = {128, 255, 64, 255};
    std::vector<view::Image> shots;
    std::vector<std::string> lists;
    for (const char *multitexture : {"1", "0"}) {
        SCOPED_TRACE(multitexture);
        // The cvar is set before the restart, so that the shader is built again with the new
        // setting.
        view::Exec(std::string("set r_ext_multitexture ") + multitexture);
        RestartWithScripts(SCRIPTS);
        // The lightmap is supplied after the restart and before the quad that uses it.
        view::SetTestLightmap(LIGHT);
        view::Exec("vw_lightmap 0");
        view::Exec("vw_quad textures/shadetest/lit 0 0 64 64");
        // Empties the output so that the text taken after shaderlist holds only the list. The quad
        // comes before it, so that the lit shader is already registered and listed.
        view::TakeOutput();
        view::Exec("shaderlist");
        lists.push_back(view::TakeOutput());
        view::Frames(1);
        shots.push_back(Shot(std::string("lit") + multitexture));
        ASSERT_TRUE(shots.back().ok);
    }
    // Both the cvar and a second restart are needed to give the later tests multitexture again.
    view::Exec("set r_ext_multitexture 1");
    RestartWithScripts(SCRIPTS);
    // The lmmt mark in the list shows that the two stages were joined into the lightmap pair.
    // Without multitexture it must be missing, which proves that the second picture really came
    // from two separate stages.
    EXPECT_NE(lists[0].find("lmmt"), std::string::npos) << lists[0];
    EXPECT_EQ(lists[1].find("lmmt"), std::string::npos) << lists[1];
    // texture x lightmap: red (128, 0, 0), green (0, 255, 0), blue (0, 0, 64), white the light.
    const struct {
        int x, y;
        Rgb want;
    } probes[] = {{16, 48, {128, 0, 0}}, {48, 48, {0, 255, 0}}, {16, 16, {0, 0, 64}}, {48, 16, {128, 255, 64}}};
    for (const auto &p : probes) {
        ExpectPixel(shots[0], p.x, p.y, p.want);
        // The two pictures are compared with each other as well, within one step, since one draw
        // and two blended draws may round differently.
        ExpectPixel(shots[1], p.x, p.y, PixelAt(shots[0], p.x, p.y));
    }
}

// A blend without its destination factor is a drop error at the first draw. The error gives the
// batch up: the next frames, and those after a registration has freed the shader, draw what they
// are given.
TEST_F(ShadeView, ABatchThatRaisedADropErrorIsNotDrawnAgain) {
    RestartWithScripts(SCRIPTS);
    // The four corners lie at x = 100 and reach 40 to each side, so a camera at the origin looking
    // along x has the square in the middle of its view.
    const std::string square = " 0 255 255 255 100 40 40 100 -40 40 100 -40 -40 100 40 -40";
    for (bool registration : {false, true}) {
        SCOPED_TRACE(registration ? "a registration in between" : "the next frame");
        view::Exec("vw_clear; vw_camera 0 0 0 0 0 0");
        view::Exec("vw_poly textures/shadetest/halfblend" + square);
        view::Frames(1);
        // Taking the output also empties it, so the search for GL_State further down sees only
        // what came after this error.
        EXPECT_NE(view::TakeOutput().find("GL_State: invalid dst blend state bits"), std::string::npos);
        // The faulty polygon is taken off the harness's list. If the error still came back, it
        // could only come from a batch that the renderer had kept.
        view::Exec("vw_clear");
        if (registration)
            RestartWithScripts(SCRIPTS);
        // The camera is set again because the clear, and the restart when there is one, come after
        // the first setting.
        view::Exec("vw_camera 0 0 0 0 0 0");
        view::Exec("vw_poly textures/shadetest/plain" + square);
        // Two frames are drawn, so that a batch left over from the error has a chance to be drawn
        // in either of them.
        view::Frames(2);
        EXPECT_EQ(view::TakeOutput().find("GL_State"), std::string::npos);
        view::Image image = Shot("afterdrop");
        ASSERT_TRUE(image.ok);
        ExpectPixel(image, 32, 32, {255, 0, 0}, 0);  // the quadrants' first texel, red
    }
    view::Exec("vw_clear");
}

}  // namespace
