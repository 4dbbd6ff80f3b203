// The renderer start and the screen: frames per eye, the world field, the graph, the warnings,
// restarts and "saveshot".
#include "tests/client/client_fixture.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/startup/com_frame.h"

namespace client_test {
namespace {

using ::testing::HasSubstr;

// Drives the client's renderer start and screen updates against a renderer double that records
// each call as text. A typical test clears that list, triggers a draw or a console command, then
// compares the recorded strings or the printed text. The tests work on shared globals (`cls`,
// `clc`, cvars and the seams), so those that replace a seam put it back at the end. Fatal errors
// arrive here as `std::runtime_error`, and a test that catches one calls `Com_ResetErrorState`
// before it goes on.
TEST_F(ClientTest, ARefusedRendererIsFatal) {
    CL_ShutdownRenderer();
    renderer.refuse = true;
    try {
        CL_StartRenderer();
        FAIL() << "no fatal error";
    } catch (const std::runtime_error &e) {
        EXPECT_THAT(e.what(), HasSubstr("Couldn't initialize refresh"));
    }
    Com_ResetErrorState();
    // The refusal is lifted before the second start, so the test ends with a running renderer
    // again.
    renderer.refuse = false;
    CL_StartRenderer();
}

TEST_F(ClientTest, OneFramePerEyeWithTheUiInside) {
    renderer.calls.clear();
    SCR_UpdateScreen();
    EXPECT_EQ(renderer.calls.front(), "BeginFrame 0");
    EXPECT_EQ(renderer.calls.back(), "FinishFrame");
    // With stereo on, one update must open a frame for each eye, numbered 1 and 2, in place of the
    // single frame 0.
    cls.driverInfo.stereo = 1;
    renderer.calls.clear();
    SCR_UpdateScreen();
    EXPECT_EQ(renderer.Count("BeginFrame 1"), 1);
    EXPECT_EQ(renderer.Count("BeginFrame 2"), 1);
    cls.driverInfo.stereo = 0;
    // `com_speeds` changes how the frame is closed: the recorded call is then the timed form.
    Cvar_SetForced("com_speeds", "1");
    renderer.calls.clear();
    SCR_UpdateScreen();
    EXPECT_EQ(renderer.calls.back(), "FinishFrame timed");
}

// The module's debug lines reach the renderer through an array the client owns; each finished
// frame empties it, so lines are drawn for the frame that added them and never pile up.
TEST_F(ClientTest, DebugLinesHaveAnArrayThatEachFrameEmpties) {
    // The cvar has to exist before the restart, because the start is what hands the line array to
    // the renderer.
    Cvar_Get("g_numdebuglines", "16", CVF_LATCHED);
    CL_ShutdownRenderer();
    CL_StartRenderer();
    // The import is a pointer to the client's own pointer, so both levels are checked before
    // anything is written through them.
    ASSERT_NE(renderer.imports.debugLines, nullptr);
    ASSERT_NE(*renderer.imports.debugLines, nullptr);
    *renderer.imports.numDebugLines = 3;
    SCR_UpdateScreen();
    EXPECT_EQ(*renderer.imports.numDebugLines, 0);
    // Kept from before the restart: the second start must hand out the same array, not a new one.
    DebugLine *array = *renderer.imports.debugLines;
    CL_ShutdownRenderer();
    CL_StartRenderer();
    EXPECT_EQ(*renderer.imports.debugLines, array) << "the renderer keeps the capacity it first saw";
}

// The renderer's TIKI slots are the TIKI library's own routines, not stand-ins that answer null
// silently: a handle out of range is reported by the library.
TEST_F(ClientTest, TheRenderersTikiSlotsAreTheTikiLibrarys) {
    Cvar_SetForced("developer", "1");
    const RendererImports &ri = renderer.imports;
    EXPECT_EQ(ri.TIKI_GetAnim(-1), nullptr);
    EXPECT_THAT(Printed(), HasSubstr("TIKI_GetAnim: handle -1 out of range\n"));
    EXPECT_EQ(ri.TIKI_GetSkel(-1), nullptr);
    EXPECT_THAT(Printed(), HasSubstr("TIKI_GetSkel: handle -1 out of range\n"));
    // Only the null answer is checked for this slot; the two above must also print their message.
    EXPECT_EQ(ri.TIKI_GetTiki(-1), nullptr);
    Cvar_SetForced("developer", "0");
}

TEST_F(ClientTest, WideScreensAreBlackenedOutsideTheGame) {
    // 1280x720 is wider than 4:3 (1280 * 3 = 3840 against 720 * 4 = 2880), so one fill starts at
    // the top left corner. The other two sizes are exactly 4:3 and leave nothing to blacken.
    struct Case {
        int width, height;
        int fills;
    } cases[] = {{1280, 720, 1}, {1024, 768, 0}, {640, 480, 0}};
    for (const Case &c : cases) {
        cls.driverInfo.width = c.width;
        cls.driverInfo.height = c.height;
        renderer.calls.clear();
        SCR_DrawScreenField();
        EXPECT_EQ(renderer.Count("FillRect 0 0"), c.fills) << c.width << "x" << c.height;
    }
}

TEST_F(ClientTest, DrawingUninitialisedIsFatal) {
    cls.state = CA_UNINITIALIZED;
    try {
        SCR_DrawScreenField();
        FAIL() << "no fatal error";
    } catch (const std::runtime_error &e) {
        EXPECT_THAT(e.what(), HasSubstr("SCR_DrawScreenField: cls.state == CA_UNINITIALIZED"));
    }
    Com_ResetErrorState();
    cls.state = CA_OFFLINE;
}

TEST_F(ClientTest, ScreenUpdatesNestTwoDeepAndNoDeeper) {
    // Static because the lambda below captures nothing; reset by hand because statics outlive one
    // run of the test.
    static int depth, deepest;
    depth = deepest = 0;
    // The UI draw calls back into the screen update. The first update reaches depth 1, the nested
    // one depth 2, and the third is refused before it draws the UI. The error skips the `--depth`
    // lines, so only `deepest` means anything afterwards.
    uiClientSeam.UpdateAndDraw = [] {
        ++depth;
        deepest = std::max(deepest, depth);
        SCR_UpdateScreen();
        --depth;
    };
    try {
        SCR_UpdateScreen();
        FAIL() << "no fatal error";
    } catch (const std::runtime_error &e) {
        EXPECT_THAT(e.what(), HasSubstr("SCR_UpdateScreen: recursively called"));
    }
    EXPECT_EQ(deepest, 2);
    Com_ResetErrorState();
    // Without this the recursive draw would stay installed for the next screen update.
    UiClientSeam_Reset();
}

TEST_F(ClientTest, ScreenTextCommandsPrintOnTheConsoleWithoutTheGameUi) {
    SCR_UpdateScreen();  // starts the test-side UI
    struct Case {
        const char *line;
        const char *printed;
    } cases[] = {
        {"centerprint \"Wrote screenshots/shot0000.tga\"", "Wrote screenshots/shot0000.tga\n"},
        {"centerprint hello 0.5", "hello\n"},
        {"centerprint", "Usage: centerprint string [alpha]\n"},
        {"locationprint 10 20 there", "there\n"},
        {"locationprint 10 20", "Usage: locationprint x y string [alpha]\n"},
    };
    for (const Case &c : cases) {
        // Reading the output also empties it, so the exact comparison below sees only what this
        // command printed.
        Printed();
        Run(c.line);
        EXPECT_EQ(Printed(), c.printed) << c.line;
    }
}

TEST_F(ClientTest, GraphBarsWrapIntoTheStrip) {
    cls.driverInfo.width = 4;
    cls.driverInfo.height = 100;
    // The newest value lands in the rightmost column, x = 3 of 4. Value plus shift wraps into the
    // graph height: 0 - 40 = -40 becomes 24 in a height of 32, so the bar starts at 100 - 24 = 76;
    // 40 becomes 8 and starts at 92. A height of zero or less gives an empty bar on the bottom
    // line instead of a division by zero.
    struct Case {
        const char *height;
        const char *shift;
        float value;
        const char *bar;
    } cases[] = {
        {"32", "-40", 0, "FillRect 3 76 1 24"},
        {"32", "0", 40, "FillRect 3 92 1 8"},
        {"0", "0", 5, "FillRect 3 100 1 0"},
        {"-3", "0", 5, "FillRect 3 100 1 0"},
    };
    for (const Case &c : cases) {
        Cvar_SetForced("graphheight", c.height);
        Cvar_SetForced("graphshift", c.shift);
        SCR_AddGraphValue(c.value, 0);
        renderer.calls.clear();
        SCR_DrawGraph();
        EXPECT_EQ(renderer.Count(c.bar), 1) << c.height << " " << c.shift << " " << c.value;
    }
}

TEST_F(ClientTest, LowFrameRateWarningWaitsTenSecondsThenRepeatsEveryFour) {
    Cvar_SetForced("fps", "1");
    cls.state = CA_IN_GAME;
    cls.cgameLoaded = true;  // no module is asked to load on the way
    comFpsValue = 15.0f;
    // The sound is played as a local alias; count the frames in which the arm fires.
    int sounded = 0;
    int lastNext = 0;
    for (int t = 0; t < 20000; t += 100) {
        cls.realTime = t;
        SCR_UpdateScreen();
        // A changed deadline marks an event. The update at 0 sets it to 10000; those at 10100,
        // 14200 and 18300 find it passed and move it 4000 beyond their own time. That makes four
        // changes: one arming and three sounds.
        if (clLowFrameRateNext != lastNext) {
            ++sounded;
            lastNext = clLowFrameRateNext;
        }
    }
    // Armed at 10000 (first change), then sounds after 10000, 14100, 18200.
    EXPECT_EQ(sounded, 4);
    comFpsValue = 25.0f;
    SCR_UpdateScreen();
    cls.state = CA_OFFLINE;
    cls.cgameLoaded = false;
}

TEST_F(ClientTest, VidmodeSetsTheModeOnlyWhenTheRendererTakesIt) {
    Cvar_Get("r_mode", "3", 0);
    Run("vidmode 5");
    EXPECT_STREQ(Cvar_StringValue("r_mode"), "5");
    // A result of 0 is the renderer refusing the mode, so the cvar must keep the 5 from the
    // accepted change.
    renderer.videoModeResult = 0;
    Run("vidmode 7");
    EXPECT_STREQ(Cvar_StringValue("r_mode"), "5");
}

TEST_F(ClientTest, VidRestartRestartsTheRendererAndReloadsMedia) {
    renderer.calls.clear();
    Run("vid_restart");
    EXPECT_EQ(renderer.Count("Shutdown 1"), 1);
    EXPECT_EQ(renderer.Count("ExchangeApi 8"), 1);
    // The restart only marks the media as missing; the next frame registers it. The call list is
    // not cleared in between, so the count of one below covers both steps.
    EXPECT_FALSE(cls.uiMediaRegistered);
    Frame();
    EXPECT_TRUE(cls.uiMediaRegistered);
    EXPECT_EQ(renderer.Count("StartRegistration"), 1);
}

TEST_F(ClientTest, SaveshotCapturesOneFrameForEveryValidSaveNameAndRefusesLongerText) {
    static bool flagSeen = false;
    // Samples the flag while the frame is being drawn: it must be set then and cleared once the
    // command returns.
    uiClientSeam.UpdateAndDraw = [] { flagSeen = cls.savingShot; };
    // `saveshot` takes its picture through the `screenshot` command, so this replacement shows
    // which name was passed on.
    Cmd_AddCommand("screenshot", [] { Com_Print("shot %s\n", Cmd_ArgAt(1)); });
    Printed();
    Run("saveshot save01");
    EXPECT_TRUE(flagSeen);
    EXPECT_FALSE(cls.savingShot);
    EXPECT_THAT(Printed(), HasSubstr("shot save01\n"));
    // The picture of a save with the longest valid name (63 characters) is taken; a request
    // longer than any save's picture needs is refused.
    std::string longest = "save/config_" + std::string(63, 'n') + ".tga";
    Run("saveshot " + longest + " 256 256");
    EXPECT_THAT(Printed(), HasSubstr("shot " + longest + "\n"));
    // 205 characters, against 79 for the longest valid path above. The check wants both the
    // message and no capture.
    Run("saveshot save/" + std::string(200, 'n'));
    EXPECT_THAT(Printed(), ::testing::AllOf(HasSubstr("saveshot: name too long"), ::testing::Not(HasSubstr("shot save/n"))));
    UiClientSeam_Reset();
}

TEST_F(ClientTest, FadesoundWithABadTimeIsIgnored) {
    static std::vector<float> fades;
    fades.clear();
    void (*saved)(float) = clientLinksSeam.StartMasterFade;
    clientLinksSeam.StartMasterFade = [](float msec) { fades.push_back(msec); };
    for (const char *line : {"fadesound -5", "fadesound inf", "fadesound nan", "fadesound 2000", "fadesound 0"}) {
        // Server commands sit in a ring of 64 slots, so sequence 65 uses slot 1. The text must be
        // in its slot before the command is fetched by that number.
        clc.serverCommandSequence++;
        std::snprintf(clc.serverCommands[clc.serverCommandSequence & 63], 1024, "%s", line);
        EXPECT_EQ(CL_GetServerCommand(clc.serverCommandSequence), 0) << line;
    }
    clientLinksSeam.StartMasterFade = saved;
    // Zero is a valid time and gets through; the negative, infinite and NaN times never reach the
    // fade, though all five commands return 0.
    EXPECT_EQ(fades, (std::vector<float>{2000.0f, 0.0f}));
}

}  // namespace
}  // namespace client_test
