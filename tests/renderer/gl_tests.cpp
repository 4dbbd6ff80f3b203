// The GL base of the renderer against the recording driver: driver start and its fallbacks, card
// rules, extension detection, the pixel-format choice and the call log.
#include "compat/wgl/wgl_testing.h"
#include "compat/win32/win32_window_testing.h"
#include "renderer/gl/gl_testing.h"
#include "renderer/gl/glimp.h"
#include "renderer/gl/kgl.h"
#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

#include "tests/renderer/renderer_test_env.h"
#include "tests/support/print_capture.h"
#include "tests/support/scratch_dir.h"

#include "compat/win32/win32_window.h"
#include "core/console/cvar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace renderer_test;
using test_support::PrintCapture;

namespace {

// Runs the window start, the loading of GL entry points, extension setup, card rules and mode
// lookup with a fake driver library and compares printed text, glConfig and cvars with what is
// expected. SetUp gives the tests the same cvars and a driver table with two names; a test then
// changes cvars or the answers in Fake() before it calls StartWindow. Tests that call KGL_Load
// themselves also call KGL_Unload, since TearDown only closes the window. The display modes are
// global and not reset by SetUp, so tests that change them put a usual list back.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartKernel();
        ri = MakeImports(false);
        R_RequestCvars();
        Fake().Reset();
        Set("r_glDriver", "fakegl");
        Set("r_fullscreen", "0");
        Set("r_mode", "3");
        // The same name the fake driver reports, so a start sees no change of card and leaves
        // cvars such as r_picmip and r_textureMode alone.
        Set("r_lastValidRenderer", "Fake Renderer");
        Set("r_maskMinidriver", "0");
        Set("r_allowExtensions", "1");
        Set("r_ext_multitexture", "1");
        Set("r_ext_compiled_vertex_array", "1");
        Set("r_ext_texture_env_combine", "0");
        Set("r_ext_texture_env_add", "1");
        Set("r_logFile", "0");
        Wgl_ResetDrivers();
        Wgl_AddDriver("fakegl", FAKEGL_PATH);
        Wgl_AddDriver("fakegl_missing", FAKEGL_MISSING_PATH);
    }
    // Also runs after tests that opened no window or have closed it already, so GLimp_CloseWindow
    // has to cope with a repeated call.
    void TearDown() override { GLimp_CloseWindow(); }

    // Returns only what GLimp_Init prints. A fatal error leaves as a RendererError exception, and
    // the captured text is then lost to the caller.
    std::string StartWindow() {
        PrintCapture capture;
        GLimp_Init();
        return capture.Take();
    }
};

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(GlTest, StartsTheRecordingDriverAsAStandaloneDriver) {
    std::string out = StartWindow();
    EXPECT_TRUE(Contains(out, "...assuming 'fakegl' is a standalone driver\n")) << out;
    // The printed path is just the system folder, a backslash and the name with .dll. The library
    // that is opened is the one registered for "fakegl" in SetUp.
    EXPECT_TRUE(Contains(out, "...calling LoadLibrary( '/usr/lib\\fakegl.dll' ): succeeded\n")) << out;
    EXPECT_TRUE(Contains(out, "...created window@0,0 (640x480)\n")) << out;
    EXPECT_TRUE(Contains(out, "...PIXELFORMAT 1 selected\n")) << out;
    EXPECT_EQ(glConfig.driverType, DRVKIND_STANDALONE);
    EXPECT_STREQ(glConfig.rendererString, "Fake Renderer");
    EXPECT_EQ(glConfig.colorBits, 32);
    EXPECT_EQ(glConfig.depthBits, 24);
    EXPECT_EQ(glConfig.width, 640);
    EXPECT_STREQ(r_glDriver->string, "fakegl");
    W32WindowState window = W32_GetWindowState(glw.window);
    EXPECT_STREQ(window.title, "Ombrevolt: OXIL2");
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.style & W32_WS_CAPTION, W32_WS_CAPTION);
}

// The lines are parts that must occur in the output; neither their order nor other lines between
// them are checked.
struct FallbackCase {
    const char *asked;
    const char *expectedDriver;
    std::vector<const char *> lines;
};

TEST_F(GlTest, FailedDriversFallBackAndNamePathsNeverLoad) {
    // "opengl32" stands for the recording driver here, so the chain can end in success.
    const FallbackCase cases[] = {
        {"nosuchdriver", "opengl32",
         {"...calling LoadLibrary( '/usr/lib\\nosuchdriver.dll' ): failed\n",
          "...WARNING: missing Glide installation, assuming no 3Dfx available\n",
          "...calling LoadLibrary( '/usr/lib\\opengl32.dll' ): succeeded\n"}},
        {"/usr/lib/x86_64-linux-gnu/libGL.so.1", "opengl32",
         {"...calling LoadLibrary( '/usr/lib\\/usr/lib/x86_64-linux-gnu/libgl.so.1.dll' ): failed\n"}},
        {"../fakegl", "opengl32", {"...calling LoadLibrary( '/usr/lib\\../fakegl.dll' ): failed\n"}},
        {"fakegl_missing", "opengl32",
         {"...WARNING: the driver lacks glViewport, not using it\n",
          "...calling LoadLibrary( '/usr/lib\\opengl32.dll' ): succeeded\n"}},
        {"3dfxvgl", "opengl32", {"...WARNING: missing Glide installation, assuming no 3Dfx available\n"}},
    };
    // The cases that give a path show it treated as a mere name: it gets the folder in front and
    // .dll behind and matches no registered driver, so even "../fakegl" does not reach fakegl.
    // "fakegl_missing" does load, but is dropped because it has no glViewport.
    for (const FallbackCase &c : cases) {
        SCOPED_TRACE(c.asked);
        Wgl_AddDriver("opengl32", FAKEGL_PATH);
        Set("r_maskMinidriver", "1");  // the stand-in "opengl32" is then drawn through its own calls
        Set("r_glDriver", c.asked);
        std::string out = StartWindow();
        for (const char *line : c.lines)
            EXPECT_TRUE(Contains(out, line)) << out;
        EXPECT_STREQ(r_glDriver->string, c.expectedDriver);
        // The fallback writes the name that worked into r_glDriver itself, and that write must not
        // be left marked as a change.
        EXPECT_EQ(r_glDriver->modified, 0);
        GLimp_CloseWindow();
        Set("r_maskMinidriver", "0");
    }
}

TEST_F(GlTest, NoLoadableDriverIsFatal) {
    Set("r_glDriver", "OpenGL32");
    Wgl_ResetDrivers();  // opengl32 names the system library: hide it by pointing it nowhere
    Wgl_AddDriver("opengl32", "/nonexistent/libnothing.so");
    // The error arrives as an exception, so FAIL is reached only when the start goes through
    // without one.
    try {
        StartWindow();
        FAIL() << "expected a fatal error";
    } catch (const RendererError &error) {
        EXPECT_EQ(error.severity, SEVERITY_FATAL);
        EXPECT_EQ(error.message, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");
    }
}

TEST_F(GlTest, NullDriverStringsAreFatal) {
    Fake().extensions = nullptr;
    try {
        StartWindow();
        FAIL() << "expected a fatal error";
    } catch (const RendererError &error) {
        EXPECT_EQ(error.message, "GLimp_Init() - OPENGL Extensions string is NULL\n");
    }
}

struct CardCase {
    const char *renderer;
    bool changed;
    int cardType;
    const char *picmip;
    const char *colorbits;
    const char *textureMode;
};

TEST_F(GlTest, CardRulesApplyOnAChangeOfCardAndTheTypeOnEveryStart) {
    // Every case starts from picmip 2, 16 colour bits and GL_NEAREST. With the card unchanged
    // these must survive and only the type is set; with a changed card the rules may write over
    // them, as for the GeForce, which goes to 32 bits.
    const CardCase cases[] = {
        {"RIVA 128 something", false, CARD_RIVA128, "2", "16", "GL_NEAREST"},
        {"RIVA 128 something", true, CARD_RIVA128, "0", "16", "GL_LINEAR_MIPMAP_NEAREST"},
        {"NVIDIA GeForce 256", true, CARD_GENERIC, "2", "32", "GL_LINEAR_MIPMAP_NEAREST"},
        {"3Dfx Voodoo3", true, CARD_VOODOO_2D3D, "0", "16", "GL_LINEAR_MIPMAP_NEAREST"},
        {"Voodoo Graphics/1 TMU/2 MB", true, CARD_GENERIC, "3", "16", "GL_LINEAR_MIPMAP_NEAREST"},
        {"ATI Rage Pro", true, CARD_RAGEPRO, "0", "16", "GL_LINEAR_MIPMAP_NEAREST"},
        {"3Dlabs Permedia2", false, CARD_PERMEDIA2, "2", "16", "GL_NEAREST"},
        {"S3 Savage4", true, CARD_GENERIC, "0", "16", "GL_LINEAR_MIPMAP_LINEAR"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true, CARD_GENERIC, "0", "16", "GL_LINEAR_MIPMAP_NEAREST"},
    };
    r_lastValidRenderer = Cvar_Get("r_lastValidRenderer", "(uninitialized)", CVF_SAVED);
    for (const CardCase &c : cases) {
        SCOPED_TRACE(c.renderer);
        Set("r_picmip", "2");
        Set("r_colorbits", "16");
        Set("r_textureMode", "GL_NEAREST");
        Set("r_stipplelines", "1");
        Set("r_lastValidRenderer", c.changed ? "(uninitialized)" : c.renderer);
        // Put back each time, or the type set by the case before could pass for a result of this
        // one.
        glConfig.hardwareType = CARD_GENERIC;
        R_ApplyCardRules(c.renderer);
        EXPECT_EQ(glConfig.hardwareType, c.cardType);
        EXPECT_STREQ(Cvar_StringValue("r_picmip"), c.picmip);
        EXPECT_STREQ(Cvar_StringValue("r_colorbits"), c.colorbits);
        EXPECT_STREQ(Cvar_StringValue("r_textureMode"), c.textureMode);
        EXPECT_STREQ(r_lastValidRenderer->string, c.renderer);
        if (c.cardType == CARD_VOODOO_2D3D) {
            EXPECT_STREQ(Cvar_StringValue("r_stipplelines"), "0");
            EXPECT_EQ(r_stipplelines->modified, 0);
        }
    }
}

struct ExtensionCase {
    const char *name;
    const char *extensions;
    int units;
    int cardType;
    const char *allow;
    std::vector<const char *> present;
    std::vector<const char *> absent;
    bool multitexture;
    bool lockArrays;
};

TEST_F(GlTest, ExtensionsFollowTheStringTheSwitchesAndTheCard) {
    // The first case leaves both entry points set and the next expects null, so GLW_InitExtensions
    // has to clear what an earlier run found. One texture unit is too few for multitexture even
    // when it is listed, and on a RIVA 128 compiled arrays are reported as not found although the
    // string has them. With extensions switched off, neither the heading nor a "...using" line may
    // appear.
    const ExtensionCase cases[] = {
        {"all listed", "GL_ARB_multitexture GL_EXT_compiled_vertex_array GL_EXT_texture_env_add GL_S3_s3tc", 2,
         CARD_GENERIC, "1",
         {"...using GL_ARB_multitexture\n", "...using GL_EXT_compiled_vertex_array\n",
          "...using GL_EXT_texture_env_add\n", "...ignoring GL_S3_s3tc\n", "...WGL_EXT_swap_control not found\n",
          "...GL_EXT_texture_env_combine not found\n", "...WGL_3DFX_gamma_control not found\n"},
         {},
         true,
         true},
        {"one texture unit", "GL_ARB_multitexture", 1, CARD_GENERIC, "1",
         {"...not using GL_ARB_multitexture, < 2 texture units\n", "...GL_EXT_compiled_vertex_array not found\n"},
         {"...using GL_ARB_multitexture\n"},
         false,
         false},
        {"riva with arrays", "GL_EXT_compiled_vertex_array", 2, CARD_RIVA128, "1",
         {"...GL_EXT_compiled_vertex_array not found\n"},
         {"...using GL_EXT_compiled_vertex_array\n"},
         false,
         false},
        {"extensions ignored", "GL_ARB_multitexture GL_EXT_compiled_vertex_array", 2, CARD_GENERIC, "0",
         {"*** IGNORING OPENGL EXTENSIONS ***\n"},
         {"Initializing OpenGL extensions\n", "...using"},
         false,
         false},
    };
    ASSERT_TRUE(KGL_Load("fakegl"));
    for (const ExtensionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fake().textureUnits = c.units;
        Set("r_allowExtensions", c.allow);
        // strncpy fills the rest of the field with zeros, so no tail of a longer list from another
        // case is left behind.
        std::strncpy(glConfig.extensionsString, c.extensions, sizeof(glConfig.extensionsString) - 1);
        glConfig.hardwareType = c.cardType;
        PrintCapture capture;
        GLW_InitExtensions();
        std::string out = capture.Take();
        for (const char *line : c.present)
            EXPECT_TRUE(Contains(out, line)) << out;
        for (const char *line : c.absent)
            EXPECT_FALSE(Contains(out, line)) << out;
        EXPECT_EQ(kglActiveTextureARB != nullptr, c.multitexture);
        EXPECT_EQ(kglLockArraysEXT != nullptr, c.lockArrays);
        std::memset(glConfig.extensionsString, 0, sizeof(glConfig.extensionsString));
    }
    KGL_Unload();
}

TEST_F(GlTest, PixelFormatChoicePrefersTheAskedBitsAndTheLowerNumber) {
    FakeGLControl &fake = Fake();
    fake.formatCount = 99;
    // Formats are numbered from 1 and the array from 0, so formats[6] is number 7. All 99 begin as
    // 32-bit formats; of the three changed below, number 3 is the lowest and would win if software
    // formats were allowed.
    for (int i = 0; i < 99; i++)
        fake.formats[i] = FakeGL_Format(32, 32, 16);
    fake.formats[6] = FakeGL_Format(16, 16, 0);   // number 7: exactly the asked bits
    fake.formats[20] = FakeGL_Format(16, 16, 0);  // the same again: the lower number wins
    fake.formats[2] = FakeGL_Format(16, 16, 0, WGL_PFD_GENERIC_FORMAT);  // software: refused
    Set("r_colorbits", "16");
    // Depth 0 leaves the choice to the start, which asks for 16 here, as the GLW_ChoosePFD line
    // shows.
    Set("r_depthbits", "0");
    std::string out = StartWindow();
    EXPECT_TRUE(Contains(out, "...GLW_ChoosePFD( 16, 16, 0 )\n")) << out;
    EXPECT_TRUE(Contains(out, "...98 PFDs found\n")) << out;
    EXPECT_TRUE(Contains(out, "...PIXELFORMAT 7 selected\n")) << out;
    EXPECT_EQ(fake.formatSet, 7);
    EXPECT_EQ(glConfig.colorBits, 16);
    EXPECT_EQ(glConfig.stencilBits, 0);
}

// A file that cannot be opened reads as an empty string; the caller notices when it finds no line
// break in it.
std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(GlTest, CallLogDecodesArgumentsAndClosesAfterItsFrames) {
    test_support::ScratchDir dir;
    Set("fs_basepath", dir.path().c_str());
    ASSERT_TRUE(KGL_Load("fakegl"));
    // The error waits in the fake driver until kglGetError asks for it; the call must hand the
    // driver's answer through while logging is on.
    Fake().errors = {0x502};
    Set("r_logFile", "1");
    KGL_SetLogging(1);  // end of the frame in which r_logFile was set
    ASSERT_EQ(KGL_LoggingCount(), 1);
    float pointer[4] = {};
    kglBegin(GL_TRIANGLE_STRIP);
    kglBegin(12);
    // Colour is 0x4000 and depth 0x100, so the log shows the sum 0x4100 and then the name of each
    // bit.
    kglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kglBlendFunc(GL_SRC_COLOR, GL_ONE);
    kglCullFace(GL_FRONT_AND_BACK);
    kglVertexPointer(3, GL_FLOAT, 16, pointer);
    kglDepthMask(2);
    EXPECT_EQ(kglGetError(), 0x502u);
    kglTexImage2D(GL_TEXTURE_2D, 0, 3, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pointer);
    // The second call with the same value ends the logged frame: the count and r_logFile drop from
    // 1 to 0, the file is closed, and the kgl pointers are the driver's own entries again.
    KGL_SetLogging(r_logFile->integer);  // end of the logged frame
    EXPECT_EQ(KGL_LoggingCount(), 0);
    EXPECT_EQ(r_logFile->integer, 0);
    EXPECT_EQ(kglBegin, KGL_DriverEntries.glBegin);

    std::string log = ReadFile(dir.path() / "gl.log");
    // The first line holds the time and differs from run to run, so only its end is located. The
    // text to compare starts behind two line breaks, at firstLine + 2.
    size_t firstLine = log.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(log.substr(firstLine, 2), "\n\n");  // the time line, then an empty line
    EXPECT_EQ(log.substr(firstLine + 2),
              "glBegin( GL_TRIANGLE_STRIP )\n"
              "glBegin( 0xc )\n"
              "glClear( 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )\n"
              "glBlendFunc( 0x300, GL_ONE )\n"
              "glCullFace( GL_BACK )\n"
              "glVertexPointer( 3, GL_FLOAT, 16, MEM )\n"
              "glDepthMask( OUT OF RANGE FOR BOOLEAN )\n"
              "glGetError\n"
              "glTexImage2D\n"
              "*** CLOSING LOG ***\n");
    KGL_Unload();
}

TEST_F(GlTest, LogCountsDownOnePerFrame) {
    test_support::ScratchDir dir;
    Set("fs_basepath", dir.path().c_str());
    ASSERT_TRUE(KGL_Load("fakegl"));
    struct Case {
        const char *value;
        std::vector<int> seen;  // r_logFile after each frame end
        bool openAfter;
    };
    // The first KGL_SetLogging only starts the log and takes nothing off, so 3 is seen as 2, 1, 0
    // at the frame ends that follow, and at 0 the file is closed. A negative value counts down as
    // well but moves away from 0, so that log stays open.
    const Case cases[] = {{"3", {2, 1, 0}, false}, {"-1", {-2, -3, -4}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Set("r_logFile", c.value);
        KGL_SetLogging(r_logFile->integer);
        for (int expected : c.seen) {
            kglFlush();
            KGL_SetLogging(r_logFile->integer);
            EXPECT_EQ(r_logFile->integer, expected);
        }
        EXPECT_EQ(KGL_LogIsOpen(), c.openAfter);
        // Switches off the log that the -1 case leaves open; for the first case, already closed,
        // this changes nothing.
        Set("r_logFile", "0");
        KGL_SetLogging(0);
        EXPECT_FALSE(KGL_LogIsOpen());
    }
    KGL_Unload();
}

TEST_F(GlTest, LogThatCannotOpenWarnsAndStaysOff) {
    Set("fs_basepath", "/nonexistent/oxil/base");
    ASSERT_TRUE(KGL_Load("fakegl"));
    Set("r_logFile", "2");
    PrintCapture capture;
    KGL_SetLogging(2);
    EXPECT_EQ(capture.Take(), "WARNING: could not open /nonexistent/oxil/base/gl.log, GL call logging stays off\n");
    // A failed open also sets r_logFile back to 0, so a caller that passes its value at each frame
    // end does not ask for the log again. The calls keep going straight to the driver.
    EXPECT_EQ(KGL_LoggingCount(), 0);
    EXPECT_EQ(r_logFile->integer, 0);
    EXPECT_EQ(kglFlush, KGL_DriverEntries.glFlush);
    KGL_Unload();
}

TEST_F(GlTest, ModeLookupCoversTheTableAndTheCustomMode) {
    int w = 0, h = 0;
    float aspect = 0;
    Set("r_customwidth", "1600");
    Set("r_customheight", "1024");
    Set("r_customaspect", "1");
    // Mode -1 takes size and aspect from the cvars as they stand: the aspect is the 1 set above,
    // not worked out as 1600 / 1024.
    ASSERT_EQ(R_LookupVideoMode(&w, &h, &aspect, -1), 1);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1024);
    EXPECT_FLOAT_EQ(aspect, 1.0f);
    ASSERT_EQ(R_LookupVideoMode(&w, &h, &aspect, 8), 1);
    EXPECT_EQ(w, 1280);
    EXPECT_FLOAT_EQ(aspect, 1.25f);
    // A marker: a mode outside the table must return 0 and leave the outputs untouched.
    w = 7;
    EXPECT_EQ(R_LookupVideoMode(&w, &h, &aspect, 12), 0);
    EXPECT_EQ(R_LookupVideoMode(&w, &h, &aspect, -2), 0);
    EXPECT_EQ(w, 7);
}

TEST_F(GlTest, ModeThatCannotBeSetFallsBackToModeThree) {
    Set("r_mode", "42");
    Set("r_glDriver", "fakegl");
    // Registered so that the name opengl32 also leads to the recording driver, should the fallback
    // reach it.
    Wgl_AddDriver("opengl32", FAKEGL_PATH);
    Set("r_maskMinidriver", "1");
    std::string out = StartWindow();
    EXPECT_TRUE(Contains(out, "...setting mode 42: invalid mode\n")) << out;
    EXPECT_TRUE(Contains(out, "...WARNING: could not set the given mode (42)\n")) << out;
    EXPECT_TRUE(Contains(out, "...setting mode 3: 640 480 FS\n")) << out;
    EXPECT_EQ(glConfig.width, 640);
    Set("r_maskMinidriver", "0");
}

}  // namespace

namespace {

TEST_F(GlTest, LowDesktopDepthAsksBeforeTheWindowOpens) {
    struct Case {
        int desktopBits;
        const char *colorbits;
        const char *fullscreen;
        bool asks;
    };
    // A 24-bit desktop brings the question in the first and third case, but not when 32 bits are
    // asked for full screen. A 32-bit desktop does not bring it even for a 16-bit window.
    const Case cases[] = {
        {24, "0", "1", true},
        {24, "32", "1", false},
        {24, "16", "0", true},
        {32, "16", "0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.desktopBits) + " " + c.colorbits + " " + c.fullscreen);
        WglDisplayMode modes[] = {{640, 480, c.desktopBits, 60}, {1024, 768, c.desktopBits, 60}};
        Wgl_SetDisplayModes(modes, 2, {1024, 768, c.desktopBits, 60});
        Set("r_colorbits", c.colorbits);
        Set("r_fullscreen", c.fullscreen);
        std::string out = StartWindow();
        EXPECT_EQ(Contains(out, "MessageBox: Low Desktop Color Depth: It is highly unlikely"), c.asks) << out;
        EXPECT_EQ(glConfig.width, 640);  // the stand-in answers OK, so the start goes on
        GLimp_CloseWindow();
    }
    // The mode list is global, so a usual 32-bit desktop is put back for the tests that follow.
    WglDisplayMode modes[] = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}};
    Wgl_SetDisplayModes(modes, 3, {1024, 768, 32, 60});
}

TEST_F(GlTest, FullscreenWalksToTheNextHigherModeWhenTheAskedOneIsMissing) {
    // Mode 3 wants 640 by 480, which is not in this list. 320 by 240 is too small, so 800 by 600
    // is taken; it is the only mode with 75 Hz, which is how displayFrequency gives it away. The
    // size in glConfig stays at the 640 asked for.
    WglDisplayMode modes[] = {{320, 240, 32, 60}, {800, 600, 32, 75}, {1024, 768, 32, 60}};
    Wgl_SetDisplayModes(modes, 3, {1024, 768, 32, 60});
    Set("r_fullscreen", "1");
    std::string out = StartWindow();
    EXPECT_TRUE(Contains(out, "...calling CDS: failed, bad mode\n...trying next higher resolution: ok\n")) << out;
    EXPECT_EQ(glConfig.width, 640);
    EXPECT_EQ(glConfig.fullscreen, 1);
    EXPECT_EQ(glConfig.displayFrequency, 75);
    EXPECT_TRUE(glw.displayChanged);
    // Closing the window must also undo the mode change, which displayChanged records.
    GLimp_CloseWindow();
    EXPECT_FALSE(glw.displayChanged);
    WglDisplayMode normal[] = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}};
    Wgl_SetDisplayModes(normal, 3, {1024, 768, 32, 60});
}

}  // namespace

namespace {

TEST_F(GlTest, DriverStringsAreCutToTheirFields) {
    std::string longRenderer(1500, 'r');
    std::string longExtensions;
    // The piece has 25 characters, so 120 of them make exactly 3000, well past the length that is
    // kept.
    while (longExtensions.size() < 3000)
        longExtensions += "GL_EXT_padding_extension ";
    Fake().renderer = longRenderer.c_str();
    Fake().extensions = longExtensions.c_str();
    StartWindow();
    // The 1500 characters are cut to 1023 and the 3000 to 2047, one less than 1024 and 2048, which
    // leaves room for the closing zero.
    EXPECT_EQ(std::strlen(glConfig.rendererString), 1023u);
    EXPECT_EQ(std::strlen(glConfig.extensionsString), 2047u);
    // Fake() points into the two local strings, so it is reset before they go out of scope; the
    // window itself is closed later, in TearDown.
    Fake().Reset();
}

}  // namespace
