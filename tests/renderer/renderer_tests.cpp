// The renderer against the recording driver: the API exchange and start-up, console variables,
// the GL information text, the state cache's GL calls, the command queue, the render thread and
// the screenshots.
#include "renderer/gl/gl_testing.h"
#include "renderer/tr_local.h"

#include "renderer/tr_image.h"

#include "tests/renderer/renderer_test_env.h"
#include "tests/support/print_capture.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace renderer_test;
using test_support::PrintCapture;

namespace {

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Filled anew by each start; the restart test hands it over again just as Start left it.
RendererImports imports;

// Runs first: a wrong version starts nothing.
TEST(RendererExchange, WrongVersionReturnsNullAndRegistersNothing) {
    StartKernel();
    imports = MakeImports(false);
    PrintCapture capture;
    EXPECT_EQ(R_ExchangeApi(7, &imports), nullptr);
    EXPECT_EQ(capture.Take(), "Mismatched REF_API_VERSION: expected 8, got 7\n");
    // This holds only while no earlier test has registered the renderer's variables, since the
    // console kernel lives as long as the process.
    EXPECT_EQ(Cvar_Lookup("r_swapInterval"), nullptr);
}

// Gives each test a known set of variables and an empty file store. A test calls Start itself, so
// that it can change variables first, and TearDown shuts down whatever renderer is left in re.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first: Fake needs the library handle and Set needs the console kernel, and both
        // come from here.
        StartKernel();
        Fake().Reset();
        writtenFiles.clear();
        failFileWrites = false;
        executedText.clear();
        // Variables outlive a test, so the ones that tests change are put back here; one that is
        // not in this list must be restored by the test that sets it.
        Set("r_glDriver", "fakegl");
        Set("r_fullscreen", "0");
        // Mode -1 takes the custom size below. A row of 66 pixels is 198 bytes, not a multiple of
        // four, so a screenshot with padded rows would not match ExpectedShot.
        Set("r_mode", "-1");
        Set("r_customwidth", "66");
        Set("r_customheight", "48");
        Set("r_smp", "0");
        Set("r_logFile", "0");
        Set("r_ignoreGLErrors", "1");
        Set("r_picmip", "0");
        Set("r_znear", "4");
        Set("r_displayRefresh", "0");
        Set("r_primitives", "0");
    }
    void TearDown() override {
        // The pointer is null when a test never started the renderer or has already shut it down
        // and cleared it.
        if (re)
            re->Shutdown(1);
        re = nullptr;
    }
    // Runs the exchange and an empty registration, which fills config, and returns what was
    // printed on the way.
    std::string Start() {
        imports = MakeImports(false);
        PrintCapture capture;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        re->StartRegistration(&config);
        re->FinishRegistration();
        return capture.Take();
    }
    // Queues and finishes a frame with nothing drawn in it. With the render thread on, its swap
    // may come after this returns.
    void Frame() {
        re->BeginFrame(0);
        re->FinishFrame(nullptr, nullptr);
    }
    RendererExports *re = nullptr;
    GLDriverInfo config{};
};

TEST_F(RendererTest, StartFillsEverySlotAndTheConfiguration) {
    std::string out = Start();
    ASSERT_NE(re, nullptr);
    // Reads the export table as a plain array of pointers, so the 51 must follow the number of
    // slots in RendererExports.
    auto *slots = reinterpret_cast<void **>(re);
    for (int i = 0; i < 51; i++)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(R_CvarRequestCount(), R_CVAR_REQUESTS);
    EXPECT_TRUE(Contains(out, "----- R_Init -----\n")) << out;
    EXPECT_TRUE(Contains(out, "...using GL_ARB_multitexture\n")) << out;
    EXPECT_TRUE(Contains(out, "----- finished R_Init -----\n")) << out;
    EXPECT_EQ(config.width, 66);
    EXPECT_EQ(config.maxTextureSize, 2048);
    EXPECT_EQ(config.textureUnits, 2);
    EXPECT_STREQ(Cvar_StringValue("r_gfxinfo"), re->GetGfxInfoText());
    EXPECT_EQ(tr.worldEntityColor[0], 255);
    EXPECT_EQ(tr.worldEntityColor[1], 0);
    // The wave tables hold one period in 1024 entries. The square wave changes sign between 511
    // and 512.
    EXPECT_FLOAT_EQ(tr.squareTable[511], 1.0f);
    EXPECT_FLOAT_EQ(tr.squareTable[512], -1.0f);
    // The triangle peaks at 256 and falls to 0 at 512: 64 entries past the peak is a quarter of
    // the way down, 0.75, and 64 past the middle is -0.25.
    EXPECT_FLOAT_EQ(tr.triangleTable[256 + 64], 0.75f);
    EXPECT_FLOAT_EQ(tr.triangleTable[512 + 64], -0.25f);
    // The last entry closes the full turn, so the sine is stepped in 1023 parts; in 1024 parts
    // this entry would be about -0.006 and fail the check.
    EXPECT_NEAR(tr.sinTable[1023], 0.0f, 1e-5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tess.xyz) % 16, 0u);
}

TEST_F(RendererTest, ShutdownTwiceAndRestartKeepingTheWindow) {
    Start();
    PrintCapture capture;
    re->Shutdown(0);
    // A second shutdown in a row must do no harm, and the export table is still callable after the
    // first.
    re->Shutdown(0);
    EXPECT_EQ(backEndData[0], nullptr);
    re = R_ExchangeApi(REF_API_VERSION, &imports);
    std::string out = capture.Take();
    // Shutdown(0) keeps the window, so the restart must not create it again, though it still
    // reports the driver's strings and knows the size.
    EXPECT_FALSE(Contains(out, "Initializing OpenGL subsystem")) << out;
    EXPECT_TRUE(Contains(out, "GL_RENDERER: Fake Renderer\n")) << out;
    EXPECT_EQ(glConfig.width, 66);
}

struct ClampCase {
    const char *name;
    const char *value;
    const char *expected;
    // Empty when the value is accepted; the test then wants no output at all.
    const char *warning;
};

TEST_F(RendererTest, ThreeVariablesAreForcedIntoRange) {
    // Out of range values are replaced by the limit, written with six decimals. "1e1" is 10 as a
    // float, but read as an integer it stops at the "e" and gives 1, so it counts as not integral
    // and becomes "1". The value 4.5 is fine for r_znear, which need not be whole.
    const ClampCase cases[] = {
        {"r_picmip", "20", "16.000000", "WARNING: cvar 'r_picmip' out of range (20.000000 > 16.000000)\n"},
        {"r_picmip", "-1", "0.000000", "WARNING: cvar 'r_picmip' out of range (-1.000000 < 0.000000)\n"},
        {"r_znear", "0.0005", "0.001000", "WARNING: cvar 'r_znear' out of range (0.000500 < 0.001000)\n"},
        {"r_znear", "4.5", "4.5", ""},
        {"r_displayRefresh", "1e1", "1", "WARNING: cvar 'r_displayRefresh' must be integral (10.000000)\n"},
    };
    for (const ClampCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        Set(c.name, c.value);
        imports = MakeImports(false);
        // No renderer is started here, so the table that R_RequestCvars prints and reads variables
        // through has to be put in place by hand.
        ri = imports;
        PrintCapture capture;
        R_RequestCvars();
        std::string out = capture.Take();
        EXPECT_STREQ(Cvar_StringValue(c.name), c.expected);
        if (c.warning[0])
            EXPECT_TRUE(Contains(out, c.warning)) << out;
        else
            EXPECT_EQ(out, "");
        // The case without a warning needs silence from the other variables too, so r_picmip must
        // be back in range before it runs.
        Set(c.name, "0");
    }
}

TEST_F(RendererTest, GfxInfoHasOneLinePerExtensionAndDropsWholePieces) {
    // The double space, the lone "x" and the space at the end must not produce lines of their own.
    Fake().extensions = "GL_ARB_multitexture  x GL_EXT_texture_env_add ";
    // A value without a name: the text after "rendering primitives: " is then empty, without even
    // a line end, so the next item follows directly.
    Set("r_primitives", "5");
    Start();
    std::string text = re->GetGfxInfoText();
    EXPECT_TRUE(Contains(text, "GL_EXTENSIONS: GL_ARB_multitexture\nGL_EXTENSIONS: GL_EXT_texture_env_add\n"))
        << text;
    EXPECT_FALSE(Contains(text, "GL_EXTENSIONS: x\n"));
    EXPECT_FALSE(Contains(text, "GL_EXTENSIONS: \n"));
    EXPECT_TRUE(Contains(text, "rendering primitives: texturemode: GL_LINEAR_MIPMAP_NEAREST\n")) << text;
    EXPECT_TRUE(Contains(text, "PIXELFORMAT: color(32-bits) Z(24-bit) stencil(8-bits)\n")) << text;
    EXPECT_TRUE(Contains(text, "MODE: -1, 66 x 48 windowed hz:"));
    EXPECT_TRUE(Contains(text, "multitexture: enabled\n"));

    // Three characters, twelve more and the terminator make 16, which already counts as too long
    // for this buffer. With eleven the total is 15 and the piece goes in. A piece that does not
    // fit is left out whole, not cut.
    char buffer[16] = "abc";
    R_AppendFormatted(buffer, sizeof(buffer), "%s", "0123456789ab");  // would need 16 with the end
    EXPECT_STREQ(buffer, "abc");
    R_AppendFormatted(buffer, sizeof(buffer), "%s", "0123456789a");
    EXPECT_STREQ(buffer, "abc0123456789a");
}

TEST_F(RendererTest, StateWordsIssueOnlyTheChangedCalls) {
    Start();
    FakeGLControl &fake = Fake();
    // GL_State issues calls for the bits that differ from this cached word, so setting it by hand
    // fixes the starting point whatever start-up left there.
    glState.stateBits = GSB_DEPTH_WRITE | GSB_NO_DEPTH_TEST;
    glState.forcedBits = 0;
    fake.recording = true;
    fake.calls.clear();
    GL_State(GSB_DEPTH_WRITE | GSB_NO_DEPTH_TEST);
    EXPECT_TRUE(fake.calls.empty());

    // The low four bits choose the source factor and the next four the destination factor. Depth
    // writes go off and the depth test comes on because their two bits are missing from this word.
    GL_State(0x05 | 0x60 | GSB_ALPHA_GT0);  // src alpha, one minus src alpha, alpha > 0
    std::vector<std::string> expected = {
        FakeGL_Call("glEnable", GL_BLEND),
        FakeGL_Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
        FakeGL_Call("glDepthMask", static_cast<GLboolean>(0)),
        FakeGL_Call("glEnable", GL_DEPTH_TEST),
        FakeGL_Call("glEnable", GL_ALPHA_TEST),
        FakeGL_Call("glAlphaFunc", GL_GREATER, 0.0f),
    };
    // The vectors are compared in order, so the sequence of the calls is checked as well as their
    // content.
    EXPECT_EQ(fake.calls, expected);

    fake.calls.clear();
    // Blending ends with a disable alone, without new factors. Depth writing and testing stay as
    // they were, so no calls appear for them. The clamp is set on both texture units, and the
    // selection must end on unit 0 again.
    GL_State(GSB_DEPTH_EQUAL | GSB_LINE_MODE | GSB_CLAMP);
    expected = {
        FakeGL_Call("glDepthFunc", GL_EQUAL),
        FakeGL_Call("glDisable", GL_BLEND),
        FakeGL_Call("glPolygonMode", GL_FRONT_AND_BACK, GL_LINE),
        FakeGL_Call("glDisable", GL_ALPHA_TEST),
        FakeGL_Call("glActiveTextureARB", GL_TEXTURE0_ARB),
        FakeGL_Call("glClientActiveTextureARB", GL_TEXTURE0_ARB),
        FakeGL_Call("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<float>(GL_CLAMP)),
        FakeGL_Call("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<float>(GL_CLAMP)),
        FakeGL_Call("glActiveTextureARB", GL_TEXTURE1_ARB),
        FakeGL_Call("glClientActiveTextureARB", GL_TEXTURE1_ARB),
        FakeGL_Call("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<float>(GL_CLAMP)),
        FakeGL_Call("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<float>(GL_CLAMP)),
        FakeGL_Call("glActiveTextureARB", GL_TEXTURE0_ARB),
        FakeGL_Call("glClientActiveTextureARB", GL_TEXTURE0_ARB),
    };
    EXPECT_EQ(fake.calls, expected);

    // Fog comes from the forced bits only.
    fake.calls.clear();
    glState.forcedBits = GSB_GL_FOG;
    // The word is the same as before; only the forced bits differ, so they must be part of what is
    // compared with the cache.
    GL_State(GSB_DEPTH_EQUAL | GSB_LINE_MODE | GSB_CLAMP);
    EXPECT_EQ(fake.calls, std::vector<std::string>{FakeGL_Call("glEnable", GL_FOG)});
    fake.calls.clear();
    glState.forcedBits = 0;
    GL_State(GSB_DEPTH_EQUAL | GSB_LINE_MODE | GSB_CLAMP);
    EXPECT_EQ(fake.calls, std::vector<std::string>{FakeGL_Call("glDisable", GL_FOG)});
    fake.recording = false;
}

struct DropCase {
    const char *name;
    // A lambda without captures converts to this plain function pointer.
    void (*call)();
    const char *message;
};

TEST_F(RendererTest, InvalidStatesAreDropErrors) {
    Start();
    // 0x20 has a destination factor but no source, and 0x90 is no valid destination. The driver
    // reports two texture units, so unit 2 is the first one out of range. 0x1234 is 4660 in
    // decimal.
    const DropCase cases[] = {
        {"destination only", [] { GL_State(0x20); }, "GL_State: invalid src blend state bits\n"},
        {"bad destination", [] { GL_State(0x02 | 0x90); }, "GL_State: invalid dst blend state bits\n"},
        {"bad unit", [] { GL_SelectTexture(2); }, "GL_SelectTexture: unit = 2"},
        {"bad environment", [] { GL_TexEnv(0x1234); }, "GL_TexEnv: invalid env '4660' passed\n"},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the bad word differs from the cached one and is really
        // examined.
        glState.stateBits = 0;
        try {
            c.call();
            // Reached only if the call returns instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const RendererError &error) {
            EXPECT_EQ(error.severity, SEVERITY_DROP);
            EXPECT_EQ(error.message, c.message);
        }
    }
}

TEST_F(RendererTest, CullingAndEnvironmentReachGlOnlyOnChange) {
    Start();
    FakeGLControl &fake = Fake();
    // Matches no culling mode, so the first call below cannot be skipped as unchanged.
    glState.faceCulling = -1;
    fake.recording = true;
    fake.calls.clear();
    GL_CullFace(0);
    GL_CullFace(0);
    GL_CullFace(2);
    GL_TexEnv(GL_MODULATE);  // already the default
    GL_TexEnv(GL_ADD);
    // Five calls give four GL calls: the repeated cull mode and the modulate environment add none,
    // and mode 2 turns culling off without choosing a face.
    std::vector<std::string> expected = {
        FakeGL_Call("glEnable", GL_CULL_FACE),
        FakeGL_Call("glCullFace", GL_FRONT),
        FakeGL_Call("glDisable", GL_CULL_FACE),
        FakeGL_Call("glTexEnvf", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<float>(GL_ADD)),
    };
    EXPECT_EQ(fake.calls, expected);
    fake.recording = false;
}

TEST_F(RendererTest, FullQueueDropsDrawsButNeverTheFrame) {
    Start();
    int swapsBefore = Fake().swaps;
    re->BeginFrame(0);
    PrintCapture capture;
    int added = 0;
    for (int i = 0; i < 1000; i++) {
        // A dropped command leaves the fill level as it was, so comparing the level before and
        // after counts the draws that went in.
        int used = backEndData[tr.smpFrame]->commands.used;
        R_AddDrawSurfsCmd(nullptr, 0);
        if (backEndData[tr.smpFrame]->commands.used != used)
            added++;
    }
    EXPECT_LT(added, 1000);
    EXPECT_GT(added, 0);
    re->FinishFrame(nullptr, nullptr);
    Frame();
    std::string out = capture.Take();
    // Compared whole: the warning comes once, not once for each dropped draw, and the frame after
    // it prints nothing.
    EXPECT_EQ(out, "WARNING: render command queue full, draw commands dropped\n");
    // Both frames must swap, so a queue filled up by draws still has room for the command that
    // ends the frame.
    EXPECT_EQ(Fake().swaps, swapsBefore + 2);
    EXPECT_EQ(backEndData[0]->commands.used, 0);
}

TEST_F(RendererTest, UnknownCommandEndsTheList) {
    Start();
    // A swap follows the unknown command; an unchanged swap count shows that the list was given up
    // there and not continued.
    int32_t list[3] = {99, RC_SWAP_BUFFERS, RC_END_OF_LIST};
    int swaps = Fake().swaps;
    PrintCapture capture;
    RB_RunCommandList(list);
    EXPECT_EQ(capture.Take(), "Unknown render command 99\n");
    EXPECT_EQ(Fake().swaps, swaps);
}

TEST_F(RendererTest, FrameStartFailuresAreFatal) {
    Start();
    // GL errors are raised only with this off, and SetUp turns it on.
    Set("r_ignoreGLErrors", "0");
    // BeginFrame gives the bare error number, while GL_CheckErrors further down gives the name,
    // GL_INVALID_OPERATION for 0x502.
    Fake().errors = {0x505};
    try {
        re->BeginFrame(0);
        ADD_FAILURE() << "no error";
    } catch (const RendererError &error) {
        EXPECT_EQ(error.message, "RE_BeginFrame() - glGetError() failed (0x505)!\n");
    }
    // Errors are ignored again, so that the next exception can come only from the stereo check.
    Set("r_ignoreGLErrors", "1");
    try {
        re->BeginFrame(1);
        ADD_FAILURE() << "no error";
    } catch (const RendererError &error) {
        EXPECT_EQ(error.message, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1");
    }
    Set("r_ignoreGLErrors", "0");
    Fake().errors = {0x502};
    try {
        GL_CheckErrors();
        ADD_FAILURE() << "no error";
    } catch (const RendererError &error) {
        EXPECT_EQ(error.message, "GL_CheckErrors: GL_INVALID_OPERATION");
    }
    // Put back before TearDown, whose shutdown should not run with error checks on.
    Set("r_ignoreGLErrors", "1");
}

TEST_F(RendererTest, FrontBufferDrawingSkipsTheSwap) {
    // Set before Start, and in lower case: the name is matched without regard to case.
    Set("r_drawBuffer", "gl_front");
    Start();
    int swaps = Fake().swaps;
    Frame();
    EXPECT_EQ(Fake().swaps, swaps);
    // SetUp does not reset this variable, so later tests would otherwise run without swaps.
    Set("r_drawBuffer", "GL_BACK");
}

TEST_F(RendererTest, RenderThreadAlternatesBlocksAndStopsOnAFailedContextMove) {
    Set("r_smp", "1");
    std::string out = Start();
    EXPECT_TRUE(Contains(out, "Trying SMP acceleration...\n...succeeded.\n")) << out;
    ASSERT_EQ(glConfig.smpActive, 1);
    int swaps = Fake().swaps;
    int blocks[4];
    for (int &block : blocks) {
        // The index of the command block that this frame fills; with the render thread on, it
        // changes from frame to frame between two blocks.
        block = tr.smpFrame;
        Frame();
    }
    // The render thread may still be busy with the last frame; the swaps can be counted only after
    // this call.
    R_SubmitCommandList();
    EXPECT_EQ(Fake().swaps, swaps + 4);
    EXPECT_EQ(blocks[0], blocks[2]);
    EXPECT_NE(blocks[0], blocks[1]);

    // From here the driver refuses to make the context current, so handing it to the other thread
    // fails. The renderer must then give up the thread and clear r_smp.
    Fake().failMakeCurrent = true;
    PrintCapture capture;
    Frame();
    R_SubmitCommandList();
    Fake().failMakeCurrent = false;
    EXPECT_TRUE(Contains(capture.Take(), "WARNING: the GL context could not move between threads")) ;
    EXPECT_EQ(glConfig.smpActive, 0);
    EXPECT_EQ(r_smp->integer, 0);
    int before = Fake().swaps;
    // Without the thread the frame runs within the call, so its swap can be counted at once.
    Frame();
    EXPECT_EQ(Fake().swaps, before + 1);
}

// Linux lists each thread of the process as one entry in this directory.
int ThreadsOfThisProcess() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        n++;
    return n;
}

// The thread count once it has come down to `want`, or what it is after five seconds: a joined
// thread has ended, but the kernel may list it in /proc/self/task for a moment after the join
// returns (it wakes the joiner before it takes the thread out of the process).
int ThreadsOfThisProcessOnceDownTo(int want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int n = ThreadsOfThisProcess();
    while (n > want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = ThreadsOfThisProcess();
    }
    return n;
}

// A renderer shut down with its render thread running stops that thread, registered or not: a
// video restart before any registration (or two in a row) leaves no thread behind.
TEST_F(RendererTest, ShutdownStopsTheRenderThreadWithOrWithoutARegistration) {
    Set("r_smp", "1");
    // The thread count without a render thread, once a first one has come and gone (a sanitizer
    // starts a helper thread of its own with the first thread).
    int before = -1;
    // Covers a shutdown with a registration, two in a row without one, and one with it again after
    // those.
    for (bool registered : {true, false, false, true}) {
        SCOPED_TRACE(registered ? "registered" : "not registered");
        imports = MakeImports(false);
        PrintCapture capture;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        ASSERT_NE(re, nullptr);
        ASSERT_EQ(glConfig.smpActive, 1);
        if (registered) {
            re->StartRegistration(&config);
            re->FinishRegistration();
            Frame();
        }
        int running = ThreadsOfThisProcess();
        re->Shutdown(1);
        // Cleared so that TearDown does not shut the same renderer down again.
        re = nullptr;
        EXPECT_EQ(glConfig.smpActive, 0);
        // One fewer than while it ran: only the render thread is expected to go.
        int after = ThreadsOfThisProcessOnceDownTo(running - 1);
        // The first round sets the baseline, so it can show only that one thread went; the later
        // rounds show that the count does not creep up.
        if (before < 0)
            before = after;
        EXPECT_EQ(running, before + 1);
        EXPECT_EQ(after, before);
    }
}

TEST_F(RendererTest, DropErrorOnTheRenderThreadIsRaisedOnTheMainThread) {
    Set("r_smp", "1");
    Start();
    ASSERT_EQ(glConfig.smpActive, 1);
    re->BeginFrame(0);
    // Static, because the render thread reads the surface after it has been queued; a surface's
    // first int is its kind, and 99 is none.
    static int badKind = 99;
    static SortedSurface surface{0, &badKind};
    R_AddDrawSurfsCmd(&surface, 1);
    re->FinishFrame(nullptr, nullptr);
    try {
        // FinishFrame has already returned without an error. A C++ exception cannot pass from one
        // thread to another, so the failure is kept until the main thread waits here.
        R_SubmitCommandList();
        ADD_FAILURE() << "no error";
    } catch (const RendererError &error) {
        EXPECT_EQ(error.severity, SEVERITY_DROP);
        EXPECT_EQ(error.message, "RB_DrawSurface: bad surface kind 99");
    }
    // The error must be raised once only and leave the renderer usable; a second throw here would
    // fail the test.
    Frame();
    R_SubmitCommandList();
}

// Builds the file that a full-size shot should give: an 18-byte TGA header for uncompressed 24-bit
// colour, then pixels in blue, green, red order. The recording driver's picture has x as red, y as
// green and 7 as blue. Only the low size bytes are set, so width and height must stay below 256.
std::vector<uint8_t> ExpectedShot(int width, int height) {
    std::vector<uint8_t> file(18 + width * height * 3);
    file[2] = 2;
    file[12] = static_cast<uint8_t>(width);
    file[14] = static_cast<uint8_t>(height);
    file[16] = 24;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t *p = &file[18 + (y * width + x) * 3];
            p[0] = 7;                        // blue
            p[1] = static_cast<uint8_t>(y);  // green
            p[2] = static_cast<uint8_t>(x);  // red
        }
    }
    return file;
}

TEST_F(RendererTest, NumberedShotsTakeTheNextFreeNameAndNeverOverwrite) {
    Start();
    // Numbers 0 to 4 are taken, so the first shot must become 5.
    for (int i = 0; i < 5; i++)
        writtenFiles["screenshots/shot000" + std::to_string(i) + ".tga"] = {1};
    Cmd_RunLine("screenshot");
    ASSERT_TRUE(writtenFiles.count("screenshots/shot0005.tga"));
    EXPECT_EQ(writtenFiles["screenshots/shot0005.tga"], ExpectedShot(66, 48));
    ASSERT_EQ(executedText.size(), 1u);
    EXPECT_EQ(executedText[0], "centerprint \"Wrote screenshots/shot0005.tga\"\n");
    // The search must look at the files again for each shot: counting on from 5 alone would
    // overwrite this one.
    writtenFiles["screenshots/shot0006.tga"] = {1};  // made by other means in between
    Cmd_RunLine("screenshot silent");
    EXPECT_TRUE(writtenFiles.count("screenshots/shot0007.tga"));
    // Still the single byte put there above, so the file was not touched.
    EXPECT_EQ(writtenFiles["screenshots/shot0006.tga"].size(), 1u);
    // Still the one entry of the first shot: "silent" leaves out the message.
    EXPECT_EQ(executedText.size(), 1u);
}

// With overbright bits on a device ramp, the shot passes through the ramp's table so that the file
// looks like the screen; without either, the frame buffer's bytes go out as read.
TEST_F(RendererTest, ShotsPassThroughTheGammaTableOnlyUnderADeviceRampWithOverbright) {
    Start();
    uint8_t saved[256];
    std::memcpy(saved, trImages.gammaTable, sizeof saved);
    const int savedShift = tr.overbrightShift, savedHardware = glConfig.hardwareGamma;
    // A reversed table changes every byte, since no whole number equals 255 minus itself; a value
    // that was not mapped cannot pass unnoticed.
    for (int i = 0; i < 256; i++)
        trImages.gammaTable[i] = static_cast<uint8_t>(255 - i);
    struct Case {
        int shift, hardware;
        bool mapped;
    } cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}};
    // One full-size shot and one scaled shot, as both have to go through the table.
    for (const char *line : {"screenshot gam", "screenshot gam 16 8"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(line) + " shift " + std::to_string(c.shift) + " hw " + std::to_string(c.hardware));
            // The reference shot is taken with both conditions off, so it holds the unmapped
            // bytes.
            tr.overbrightShift = 0;
            glConfig.hardwareGamma = 0;
            writtenFiles.clear();
            Cmd_RunLine(line);
            std::vector<uint8_t> plain = writtenFiles["screenshots/gam.tga"];
            tr.overbrightShift = c.shift;
            glConfig.hardwareGamma = c.hardware;
            // Without this, a shot that was not written would leave the reference in its place.
            writtenFiles.clear();
            Cmd_RunLine(line);
            std::vector<uint8_t> shot = writtenFiles["screenshots/gam.tga"];
            ASSERT_GT(plain.size(), 18u);
            ASSERT_EQ(shot.size(), plain.size());
            // The header is not colour data and must come through unmapped.
            EXPECT_TRUE(std::equal(shot.begin(), shot.begin() + 18, plain.begin()));
            int wrong = 0;
            // Mapping must come after averaging in the scaled shot. Its first pixel has red
            // samples summing to 18, which average to 1 and map to 254; mapping the twelve samples
            // first would give 253.
            for (size_t i = 18; i < shot.size(); i++)
                wrong += shot[i] != (c.mapped ? 255 - plain[i] : plain[i]);
            EXPECT_EQ(wrong, 0);
        }
    }
    // The table, the shift and the flag are the renderer's own globals, so they go back before the
    // shutdown.
    std::memcpy(trImages.gammaTable, saved, sizeof saved);
    tr.overbrightShift = savedShift;
    glConfig.hardwareGamma = savedHardware;
}

TEST_F(RendererTest, AShotThatCouldNotBeWrittenSaysSoInsteadOfWrote) {
    Start();
    failFileWrites = true;
    const char *lines[] = {"screenshot", "screenshot named", "screenshot small 16 8"};
    // The numbered shot's number depends on the shots taken before in this program.
    const char *names[] = {"screenshots/shot", "screenshots/named.tga\n", "screenshots/small.tga\n"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(lines[i]);
        PrintCapture capture;
        Cmd_RunLine(lines[i]);
        // A search limited to position 0 tests for a prefix; the numbered shot is checked only up
        // to its number.
        EXPECT_EQ(capture.Take().rfind(std::string("ScreenShot: couldn't write ") + names[i], 0), 0u);
        EXPECT_TRUE(executedText.empty()) << "no \"Wrote\" is shown";
        EXPECT_TRUE(writtenFiles.empty());
    }
    // A named shot over an older file of another size is not taken for written either.
    failFileWrites = false;
    // A file of that name already exists, so its presence alone must not count as success.
    writtenFiles["screenshots/named.tga"] = {1, 2, 3};
    failFileWrites = true;
    PrintCapture capture;
    Cmd_RunLine("screenshot named");
    EXPECT_EQ(capture.Take(), "ScreenShot: couldn't write screenshots/named.tga\n");
    failFileWrites = false;
    Cmd_RunLine("screenshot named");
    // One entry in all: the failed attempts before it added none.
    ASSERT_EQ(executedText.size(), 1u);
    EXPECT_EQ(executedText[0], "centerprint \"Wrote screenshots/named.tga\"\n");
}

TEST_F(RendererTest, ShotNamesAndSizesAreChecked) {
    Start();
    struct Case {
        const char *line;
        const char *file;  // null: nothing written
        const char *message;
    };
    // A bare name gets the directory and the extension, while one with a directory is kept as it
    // is. The keyword "levelshot" is matched with case, so "LevelShot" is an ordinary name. Sizes
    // outside 0 to 4096 are refused.
    const Case cases[] = {
        {"screenshot foo", "screenshots/foo.tga", ""},
        {"screenshot shots/foo.tga", "shots/foo.tga", ""},
        {"screenshot LevelShot", "screenshots/LevelShot.tga", ""},
        {"screenshot shots/foo.cfg", nullptr, "ScreenShot: bad name \"shots/foo.cfg\""},
        {"screenshot x/../autoexec.tga", nullptr, "ScreenShot: bad name \"x/../autoexec.tga\""},
        {"screenshot /tmp/x.tga", nullptr, "ScreenShot: bad name \"/tmp/x.tga\""},
        {"screenshot foo.", nullptr, "ScreenShot: bad name \"foo.\""},
        {"screenshot \"a;quit\"", nullptr, "ScreenShot: bad name \"a;quit\""},
        {"screenshot foo -5 10", nullptr, "ScreenShot: bad size -5 x 10 (0 to 4096)\n"},
        {"screenshot foo 64 5000", nullptr, "ScreenShot: bad size 64 x 5000 (0 to 4096)\n"},
        {"screenshot levelshot", nullptr, "ScreenShot: no map loaded for a level shot\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        writtenFiles.clear();
        PrintCapture capture;
        Cmd_RunLine(c.line);
        std::string out = capture.Take();
        if (c.file) {
            EXPECT_TRUE(writtenFiles.count(c.file)) << out;
            // Nothing else may be written beside the expected file.
            EXPECT_EQ(writtenFiles.size(), 1u);
        } else {
            EXPECT_TRUE(writtenFiles.empty());
            EXPECT_TRUE(Contains(out, c.message)) << out;
        }
    }
}

TEST_F(RendererTest, ScaledShotAveragesTwelveSamples) {
    Start();
    Cmd_RunLine("screenshot small 16 8");
    ASSERT_TRUE(writtenFiles.count("screenshots/small.tga"));
    const std::vector<uint8_t> &file = writtenFiles["screenshots/small.tga"];
    ASSERT_EQ(file.size(), 18u + 16 * 8 * 3);
    EXPECT_EQ(file[12], 16);
    EXPECT_EQ(file[14], 8);
    // Source red is x and green is y; xs = 66 / 64, ys = 48 / 24.
    float xs = 66.0f / 64, ys = 48.0f / 24;
    // Each target pixel averages a grid of four samples across and three down. For the first pixel
    // the red samples are 0, 1, 2 and 3 in each row, 18 / 12 = 1, and the green ones are 0, 2 and
    // 4, 24 / 12 = 2. Positions and averages are both cut to whole numbers.
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 16; c++) {
            int red = 0, green = 0;
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 4; i++) {
                    red += static_cast<int>((4 * c + i) * xs);
                    green += static_cast<int>((3 * r + j) * ys);
                }
            const uint8_t *p = &file[18 + (r * 16 + c) * 3];
            EXPECT_EQ(p[0], 7);
            EXPECT_EQ(p[1], green / 12);
            EXPECT_EQ(p[2], red / 12);
        }
    }
    writtenFiles.clear();
    // A zero in either size means the full screen, even with a width given.
    Cmd_RunLine("screenshot full 64 0");
    EXPECT_EQ(writtenFiles["screenshots/full.tga"], ExpectedShot(66, 48));
}

TEST_F(RendererTest, CaptureRectangleStaysInsideTheScreen) {
    Start();
    // The screen is 66 x 48, so from (60, 40) only 6 columns and 8 rows remain of the 100 x 100
    // asked for.
    R_CaptureScreen(60, 40, 100, 100, "part.tga");
    const std::vector<uint8_t> &file = writtenFiles["part.tga"];
    ASSERT_EQ(file.size(), 18u + 6 * 8 * 3);
    EXPECT_EQ(file[12], 6);
    EXPECT_EQ(file[14], 8);
    EXPECT_EQ(file[18 + 2], 60);  // red of the first pixel is its x
}

}  // namespace
