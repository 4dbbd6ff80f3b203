// Whole frames on the software GL driver through oxil_view's harness: start-up, pictures read
// back from the renderer's own screenshots, live mode changes, the call log and the render
// thread. The engine starts once per test program run, with r_clear 1; each case stands alone,
// so that ctest may run them one process each.
#include "tests/renderer/view_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Kept apart because later cases call TakeOutput themselves; only the start-up case reads this
// copy.
std::string startOutput;

class ViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // At three bytes a pixel a row of 66 is 198 bytes, not a multiple of four, so a readback
        // that mishandles GL's default row padding shows up as a skewed picture.
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "66", "+set", "r_customheight", "50", "+set",
                     "r_ignoreGLErrors", "0", "+set", "r_colorbits", "32", "+set", "r_depthbits", "24", "+set",
                     "r_clear", "1"});
        view::Frames(2);
        startOutput = view::TakeOutput();
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
// Registered during static initialisation, before the tests run; googletest takes ownership of the
// object, so nothing here deletes it.
const auto *environment = ::testing::AddGlobalTestEnvironment(new ViewEnvironment);

// Captures what the last frames drew, so callers run view::Frames first. The file is read straight
// after the command, which must have written it by then.
view::Image Shot(const std::string &name) {
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

// The default tolerance of 1 allows for rounding in blended colours; callers pass 0 where the
// colour must come through exactly.
void ExpectPixel(const view::Image &image, int x, int y, int r, int g, int b, int tolerance = 1) {
    int rgb[3];
    image.Pixel(x, y, rgb);
    EXPECT_NEAR(rgb[0], r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(rgb[1], g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(rgb[2], b, tolerance) << "at " << x << "," << y;
}

TEST(View, StartsOnTheSoftwareDriverWithItsRealBits) {
    EXPECT_TRUE(Contains(startOutput, "----- R_Init -----\n")) << startOutput;
    EXPECT_TRUE(Contains(startOutput, "...calling LoadLibrary( '/usr/lib\\opengl32.dll' ): succeeded\n"));
    EXPECT_TRUE(Contains(startOutput, "...using GL_ARB_multitexture\n")) << startOutput;
    EXPECT_TRUE(Contains(startOutput, "----- finished R_Init -----\n"));
    EXPECT_TRUE(Contains(startOutput, "GL_EXTENSIONS: GL_ARB_multitexture\n"));
    EXPECT_FALSE(Contains(startOutput, "GL_EXTENSIONS: \n"));
    EXPECT_FALSE(Contains(startOutput, "fatal"));
    const GLDriverInfo &config = view::Config();
    EXPECT_EQ(config.width, 66);
    EXPECT_EQ(config.height, 50);
    // 32 bits were asked for, but 24 is accepted; the pixel format line below is therefore built
    // from the values the config reports.
    EXPECT_GE(config.colorBits, 24);
    EXPECT_EQ(config.depthBits, 24);
    std::string pixelFormat = "PIXELFORMAT: color(" + std::to_string(config.colorBits) + "-bits) Z(24-bit) stencil(" +
                              std::to_string(config.stencilBits) + "-bits)\n";
    EXPECT_TRUE(Contains(startOutput, pixelFormat)) << startOutput;
    EXPECT_TRUE(Contains(startOutput, "GL_RENDERER: llvmpipe")) << startOutput;
}

TEST(View, ClearColourFillsTheWholeShotAtTheOddWidth) {
    view::Frames(1);
    view::Image image = Shot("clear");
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, 66);
    ASSERT_EQ(image.height, 50);
    // First, middle and last columns and rows: a shifted or short row would miss the clear colour
    // at one of them.
    for (int y : {0, 25, 49})
        for (int x : {0, 33, 65})
            ExpectPixel(image, x, y, 255, 0, 128, 0);
}

TEST(View, HyperspaceIsGreyInsideItsRectangleOnly) {
    view::Exec("vw_hyper 10 10 20 20 1100");  // 1100 & 255 = 76
    view::Frames(1);
    view::Image image = Shot("hyper");
    ASSERT_TRUE(image.ok);
    // The rectangle covers 10 to 29 both ways, its far edge exclusive. Measured from the opposite
    // edge of the 50 rows it would cover 20 to 39, and this pixel would fail.
    ExpectPixel(image, 10, 10, 76, 76, 76);
    ExpectPixel(image, 29, 29, 76, 76, 76);
    ExpectPixel(image, 9, 10, 255, 0, 128, 0);
    ExpectPixel(image, 30, 29, 255, 0, 128, 0);
    ExpectPixel(image, 20, 30, 255, 0, 128, 0);
    view::Exec("vw_reset");
}

TEST(View, FillsBlendAlphaTestAndDepthTestAsComputed) {
    // Over the (255, 0, 128) clear:
    //  a: half-transparent green, src alpha / one minus src alpha -> (128, 128, 64)
    //  b: alpha 0.4 with the alpha test >= 0.5 -> not drawn
    //  c: opaque blue at depth 0.25 writing depth, then d: white at depth 0.5 with the depth
    //     test on -> hidden where c is, drawn where it is not
    view::Exec("vw_fill 0 0 20 20 0 1 0 0.5 0x165");
    view::Exec("vw_fill 20 0 20 20 1 1 1 0.4 0x40000100");
    view::Exec("vw_fill 40 0 10 20 0 0 1 1 0x100 0.25");
    // Has to follow c: drawn first, it would be covered by c with or without a depth test, and the
    // case would prove nothing.
    view::Exec("vw_fill 40 0 20 20 1 1 1 1 0x100 0.5");
    view::Frames(1);
    view::Image image = Shot("fills");
    ASSERT_TRUE(image.ok);
    // Half of 255 is 127.5 for red and for green, and half of the clear's 128 is 64.
    ExpectPixel(image, 10, 10, 128, 128, 64);
    ExpectPixel(image, 30, 10, 255, 0, 128, 0);
    ExpectPixel(image, 45, 10, 0, 0, 255, 0);
    ExpectPixel(image, 55, 10, 255, 255, 255, 0);
    ExpectPixel(image, 10, 30, 255, 0, 128, 0);
    view::Exec("vw_reset");
}

TEST(View, ScaledShotEqualsAnIndependentBoxFilter) {
    // Black in one corner, white in the opposite one and the clear colour elsewhere, so a flipped
    // result cannot match.
    view::Exec("vw_fill 0 0 33 25 0 0 0 1 0x400");
    view::Exec("vw_fill 33 25 33 25 1 1 1 1 0x400");
    view::Frames(1);
    view::Image full = Shot("boxsource");
    // No frame runs between the two shots, so both are taken of the same picture.
    view::Exec("screenshot boxsmall 64 48");
    view::Image small = view::ReadTga(view::GamePath() + "/screenshots/boxsmall.tga");
    ASSERT_TRUE(full.ok);
    ASSERT_TRUE(small.ok);
    ASSERT_EQ(small.width, 64);
    ASSERT_EQ(small.height, 48);
    // Source pixels per sample, with 4 x 3 samples to each small pixel: 66 / 256 = 0.2578 across.
    // The last sample, 255, lands at 65.7 and so reads column 65, the last one.
    double xs = 66.0 / (4 * 64), ys = 50.0 / (3 * 48);
    for (int r = 0; r < 48; r++) {
        for (int c = 0; c < 64; c++) {
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 4; i++) {
                    int rgb[3];
                    // Single precision matters before the truncation: sample row 72 falls at 72 *
                    // 50 / 144 = 25, where a tiny rounding difference picks row 24 instead.
                    full.Pixel(static_cast<int>((4 * c + i) * static_cast<float>(xs)),
                               static_cast<int>((3 * r + j) * static_cast<float>(ys)), rgb);
                    for (int k = 0; k < 3; k++)
                        sum[k] += rgb[k];
                }
            int got[3];
            small.Pixel(c, r, got);
            // The division truncates and the comparison is exact, so the renderer's average must
            // round down as well.
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(got[k], sum[k] / 12) << c << "," << r;
        }
    }
    view::Exec("vw_reset");
}

TEST(View, NumberedShotFollowsTheExistingOnes) {
    // Run in its own process, this case may find that no shot has created the directory yet.
    std::filesystem::create_directories(view::GamePath() + "/screenshots");
    // Takes numbers 0 to 4. Each temporary stream closes at the end of its statement, so the files
    // exist before the command runs.
    for (int i = 0; i < 5; i++)
        std::ofstream(view::GamePath() + "/screenshots/shot000" + std::to_string(i) + ".tga") << "x";
    view::TakeOutput();
    view::Exec("screenshot");
    view::Image image = view::ReadTga(view::GamePath() + "/screenshots/shot0005.tga");
    EXPECT_TRUE(image.ok);
    // The shot's notice is shown as the harness's console line, not an unknown command.
    std::string out = view::TakeOutput();
    EXPECT_TRUE(Contains(out, "Wrote screenshots/shot0005.tga\n")) << out;
    EXPECT_FALSE(Contains(out, "Unknown command")) << out;
    view::Exec("screenshot");
    EXPECT_TRUE(std::filesystem::exists(view::GamePath() + "/screenshots/shot0006.tga"));
}

// A file that cannot be opened gives an empty string, which then fails the caller's checks.
std::string ReadText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(View, CallLogCoversTheAskedFrames) {
    std::string log = view::BasePath() + "/gl.log";
    struct Case {
        const char *value;
        int frames;
        int swaps;  // swap lines the log holds after those frames
        bool closed;
    };
    // The first two logs must close by themselves: they get 3 and 5 frames, more than the 1 and 3
    // asked for. The last gets 4 frames, then a fifth after being switched off.
    const Case cases[] = {{"1", 4, 1, true}, {"3", 6, 3, true}, {"-1", 5, 5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        view::Exec(std::string("set r_logFile ") + c.value);
        view::Frames(c.frames - 1);
        if (!c.closed) {
            view::Exec("set r_logFile 0");
            // Gives the renderer a frame in which to notice the 0 and write its closing line.
            view::Frames(1);
        }
        // The whole file is counted, so the exact 3 of the second case also requires that the log
        // starts afresh instead of growing after the first case's swap.
        std::string text = ReadText(log);
        int swaps = 0;
        for (size_t at = text.find("RB_SwapBuffers"); at != std::string::npos; at = text.find("RB_SwapBuffers", at + 1))
            swaps++;
        if (c.closed)
            EXPECT_EQ(swaps, c.swaps);
        else
            EXPECT_GE(swaps, c.swaps);
        EXPECT_TRUE(Contains(text, "*** CLOSING LOG ***\n"));
        EXPECT_TRUE(Contains(text, "glDrawBuffer\n"));
        EXPECT_TRUE(Contains(text, "glClear( 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )\n"));
    }
}

TEST(View, RenderThreadFramesEqualSingleThreadedOnes) {
    view::Exec("vw_hyper 5 5 20 20 300");
    view::Exec("vw_fill 30 10 20 20 0 1 0 0.5 0x165");
    view::Frames(2);
    view::Image single = Shot("single");
    view::Exec("set r_smp 1");
    // The drawing commands are not given again after the restart, so they have to outlast it for
    // the two pictures to match.
    view::Exec("vw_restart");
    std::string out = view::TakeOutput();
    EXPECT_TRUE(Contains(out, "Trying SMP acceleration...\n...succeeded.\n")) << out;
    // A long run gives the hand-over between the threads many chances to go wrong before the
    // picture is compared.
    view::Frames(200);
    view::Image threaded = Shot("threaded");
    ASSERT_TRUE(single.ok);
    ASSERT_TRUE(threaded.ok);
    // Every byte must agree, with no tolerance, as both pictures come from the same commands.
    EXPECT_EQ(single.bgr, threaded.bgr);
    // Back to one thread, with the restart after the setting, so that later cases in the same
    // process do not inherit the render thread.
    view::Exec("set r_smp 0");
    view::Exec("vw_restart");
    view::Exec("vw_reset");
}

TEST(View, LiveModeChangeGivesTheNewSize) {
    view::Exec("vw_mode 3");
    // The second change starts from a mode that was itself set live, with no frame drawn in
    // between.
    view::Exec("vw_mode 4");
    EXPECT_EQ(view::Config().width, 800);
    EXPECT_EQ(view::Config().height, 600);
    view::Exec("vw_fill 0 0 800 600 0 0 1 1 0x400");
    view::Frames(1);
    view::Image image = Shot("mode4");
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    ExpectPixel(image, 0, 0, 0, 0, 255, 0);
    // The far corner is blue only if drawing and readback both use the new size. The mode stays at
    // 800 x 600 afterwards, so in a shared process the cases that expect 66 x 50 must come
    // earlier.
    ExpectPixel(image, 799, 599, 0, 0, 255, 0);
    view::Exec("vw_reset");
}

}  // namespace
