// 2-D drawing on the software GL driver: one frame over a mid-grey clear is read back at probe
// pixels (fills, pictures, raw frames, line loops and font strings in the demo's 20-pixel face).
#include "renderer/tr_draw2d.h"

#include "tests/renderer/renderer_test_env.h"
#include "tests/support/mem_game_dir.h"
#include "tools/font_maker.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace renderer_test;

namespace {

constexpr int W = 64, H = 48;

std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }
char **GatherScripts(const char *, const char *, int *count) {
    static char name[] = "fonts.shader";
    static char *list[] = {name, nullptr};
    *count = 1;
    return list;
}
void ReleaseList(char **) {}

// A 4 by 4 picture of four 2 by 2 cells: red, green above blue, yellow.
std::vector<uint8_t> CellsPicture() {
    tools::Image image;
    image.width = image.height = 4;
    image.alpha = true;
    const tools::Rgba cells[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            image.pixels.push_back(cells[(y / 2) * 2 + x / 2]);
    return tools::WriteTga(image);
}

class PixelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        StartKernel();
        Set("r_glDriver", "opengl32");
        Set("r_fullscreen", "0");
        Set("r_mode", "-1");
        Set("r_customwidth", std::to_string(W).c_str());
        Set("r_customheight", std::to_string(H).c_str());
        Set("r_colorbits", "32");
        Set("r_depthbits", "24");
        Set("r_smp", "0");
        Set("r_picmip", "0");
        Set("r_overBrightBits", "0");
        Set("r_ignorehwgamma", "1");
        font = tools::MakeFont(fontStyle);
        // Text files end in a NUL, as the file system hands them out.
        test_support::gameDir = {};
        test_support::gameDir.logReads = false;
        test_support::gameDir.pastTheEnd = '\0';
        auto &files = test_support::gameDir.files;
        files["fonts/oxil.ZelvarFont"] = Bytes(font.fontText);
        files["gfx/fonts/oxil.tga"] = tools::WriteTga(font.atlas);
        files["gfx/2d/cells.tga"] = CellsPicture();
        files["scripts/fonts.shader"] = Bytes("gfx/fonts/oxil\n{\n\tnopicmip\n\tnomipmaps\n\t{\n\t\tclampmap gfx/fonts/oxil.tga\n"
                                        "\t\tblendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA\n\t}\n}\n");
        imports = MakeImports(false);
        imports.FS_ReadFileQuiet = test_support::mem_game_dir::ReadQuiet;
        imports.FS_FreeFile = test_support::mem_game_dir::FreeFile;
        imports.FS_GatherFiles = GatherScripts;
        imports.FS_ReleaseFileList = ReleaseList;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        re->StartRegistration(&config);
        cells = re->RegisterShaderMipped("gfx/2d/cells");
        re->FinishRegistration();
    }
    static void TearDownTestSuite() { re->Shutdown(1); }
    void SetUp() override {
        ASSERT_NE(re, nullptr);
        re->BeginFrame(0);
        re->Set2DWindow(0, 0, W, H, 0, W, H, 0, 0, 1);
        kglClearColor(0.5f, 0.5f, 0.5f, 1);
        kglClear(GL_COLOR_BUFFER_BIT);
        re->SetDrawColor(nullptr);
    }
    void TearDown() override { re->FinishFrame(nullptr, nullptr); }
    // A pixel with y from the top, as the 2-D window counts.
    static std::vector<int> Pixel(int x, int y) {
        R_SubmitCommandList();
        uint8_t rgba[4];
        kglPixelStorei(GL_PACK_ALIGNMENT, 1);
        kglReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    static void ExpectPixel(int x, int y, int r, int g, int b, int tolerance = 1) {
        std::vector<int> p = Pixel(x, y);
        EXPECT_NEAR(p[0], r, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(p[1], g, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(p[2], b, tolerance) << "at " << x << "," << y;
    }
    // A character's first inked atlas pixel, scanning rows from the top of its rectangle: where
    // its ink starts relative to the pen and the line's top.
    static std::pair<int, int> FirstInk(char c) {
        const auto &r = font.rects[static_cast<unsigned char>(c)];
        for (int y = 0; y < r[3]; y++)
            for (int x = 0; x < r[2]; x++)
                if (font.atlas.pixels[static_cast<size_t>((r[1] + y) * 256 + r[0] + x)].a == 255)
                    return {x, y};
        ADD_FAILURE() << "no ink in " << c;
        return {0, 0};
    }
    static int Advance(char c) { return font.rects[static_cast<unsigned char>(c)][2]; }

    static inline const tools::FontStyle fontStyle{20, false, false};
    static inline tools::MadeFont font;
    static inline RendererImports imports{};
    static inline RendererExports *re = nullptr;
    static inline GLDriverInfo config{};
    static inline int cells = 0;
};

TEST_F(PixelTest, BlendedAndAdditiveFills) {
    const float halfRed[4] = {1, 0, 0, 0.5f};
    re->SetDrawColor(halfRed);
    re->FillRectBlended(0, 0, 16, 16);
    const float quarter[4] = {0.25f, 0.25f, 0, 1};
    re->SetDrawColor(quarter);
    re->FillRectAdditive(16, 0, 16, 16);
    ExpectPixel(8, 8, 191, 64, 64);
    ExpectPixel(24, 8, 191, 191, 128);
    ExpectPixel(40, 8, 128, 128, 128);
}

TEST_F(PixelTest, StretchedAndTiledPictures) {
    ASSERT_NE(cells, 0);
    EXPECT_EQ(re->ShaderImageWidth(cells), 4);
    EXPECT_EQ(re->ShaderImageHeight(cells), 4);
    // The top-left cell stretched over 16 by 16, then the blue cell.
    re->DrawPicStretched(0, 0, 16, 16, 0, 0, 0.5f, 0.5f, cells);
    re->DrawPicStretched(16, 0, 16, 16, 0, 0.5f, 0.5f, 1, cells);
    // Tiled at its own size from the screen origin: every 4 pixels the picture again.
    re->DrawPicTiled(32, 16, 16, 16, cells);
    // w 0: the picture at the size of its image.
    re->DrawPicStretched(0, 32, 0, 0, 0, 0, 1, 1, cells);
    ExpectPixel(8, 8, 255, 0, 0);
    ExpectPixel(24, 8, 0, 0, 255);
    const struct {
        int x, y, r, g, b;
    } tiles[] = {{33, 17, 255, 0, 0}, {35, 17, 0, 255, 0}, {33, 19, 0, 0, 255}, {35, 19, 255, 255, 0},
                 {45, 29, 255, 0, 0}, {47, 31, 255, 255, 0}};
    for (const auto &t : tiles)
        ExpectPixel(t.x, t.y, t.r, t.g, t.b);
    ExpectPixel(1, 33, 255, 0, 0);
    ExpectPixel(3, 35, 255, 255, 0);
    ExpectPixel(5, 33, 128, 128, 128);
}

TEST_F(PixelTest, RawFramesAndTheirUpdate) {
    const uint8_t first[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    re->DrawStretchRaw(0, 0, 32, 32, 2, 2, 4, first);
    std::vector<int> topLeft = Pixel(1, 1), bottomRight = Pixel(30, 30);
    EXPECT_GT(topLeft[0], 200);
    EXPECT_LT(topLeft[1], 60);
    EXPECT_GT(bottomRight[1], 200);
    EXPECT_GT(bottomRight[2], 200);
    // The same size again goes through the sub-image update.
    const uint8_t second[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    re->DrawStretchRaw(0, 0, 32, 32, 2, 2, 4, second);
    ExpectPixel(16, 16, 0, 0, 255);
}

TEST_F(PixelTest, StippledLineLoops) {
    auto litInRow = [](int y0, int from, int to) {
        int best = 0;
        for (int y = y0 - 1; y <= y0 + 1; y++) {
            int lit = 0;
            for (int x = from; x < to; x++)
                lit += Pixel(x, y)[0] > 200;
            best = std::max(best, lit);
        }
        return best;
    };
    const float plain[8] = {2, 10, 60, 10, 60, 14, 2, 14};
    re->DrawLineLoop(plain, 4, 0, 0xFFFF);
    const float dashed[8] = {2, 30, 60, 30, 60, 34, 2, 34};
    re->DrawLineLoop(dashed, 4, 1, 0x00FF);
    EXPECT_GE(litInRow(10, 8, 40), 31);
    int dashes = litInRow(30, 8, 40);
    EXPECT_GE(dashes, 12);
    EXPECT_LE(dashes, 20);
}

TEST_F(PixelTest, FontStringsBreakLinesAtTheStartX) {
    RendererFont *face = re->LoadFont("oxil");
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->shader, nullptr);
    re->DrawFontString(face, "AB\nC", 0, 0, -1);
    // A at the pen, B one advance on; C one line (20) below A at the start x.
    auto [ax, ay] = FirstInk('A');
    auto [bx, by] = FirstInk('B');
    auto [cx, cy] = FirstInk('C');
    ExpectPixel(ax, ay, 255, 255, 255);
    ExpectPixel(Advance('A') + bx, by, 255, 255, 255);
    ExpectPixel(cx, 20 + cy, 255, 255, 255);
    // Nothing where C would stand without the line feed.
    ExpectPixel(Advance('A') + Advance('B') + cx, cy, 128, 128, 128);
    // The draw colour tints the text.
    const float red[4] = {1, 0, 0, 1};
    re->SetDrawColor(red);
    re->DrawFontString(face, "C", 30, 20, -1);
    ExpectPixel(30 + cx, 20 + cy, 255, 0, 0);
    re->SetDrawColor(nullptr);
}

// A word drawn in the made face shows ink in exactly the columns where SDL_ttf inks the same
// word set whole in DejaVu Sans; a different word of the same length does not. (The words avoid
// the few glyphs whose ink reaches past their advance, which the font's rectangles cut.)
TEST_F(PixelTest, AWordsInkColumnsAreThoseTheFaceGivesIt) {
    RendererFont *face = re->LoadFont("oxil");
    ASSERT_NE(face, nullptr);
    const int x0 = 2, y0 = 4;
    auto drawnColumns = [&](const char *word) {
        kglClear(GL_COLOR_BUFFER_BIT);
        re->DrawFontString(face, word, x0, y0, -1);
        R_SubmitCommandList();
        std::vector<uint8_t> rgba(W * H * 4);
        kglPixelStorei(GL_PACK_ALIGNMENT, 1);
        kglReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<int> columns;
        for (int x = 0; x < W; x++)
            for (int y = 0; y < H; y++)
                if (rgba[static_cast<size_t>((y * W + x) * 4)] > 200) {
                    columns.push_back(x - x0);
                    break;
                }
        return columns;
    };
    const std::vector<int> oxil = tools::InkColumns(fontStyle, "Oxil");
    ASSERT_FALSE(oxil.empty());
    EXPECT_EQ(drawnColumns("Oxil"), oxil);
    EXPECT_EQ(drawnColumns("Wall"), tools::InkColumns(fontStyle, "Wall"));
    EXPECT_NE(drawnColumns("Wall"), oxil);
}

}  // namespace
