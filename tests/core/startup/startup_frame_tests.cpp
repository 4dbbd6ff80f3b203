// [Frame] The frame-rate cap, fixed and scaled frame time with the 200/5000 ms clamps and the
// hitch warning, the fps ring, and whole frames with scripted times: what runs in which order,
// the dedicated toggle, drop errors, and the com_speeds and com_showtrace prints.
#include "tests/core/startup/startup_test_helpers.h"

#include "core/console/cvar.h"
#include "core/text/msec_clock.h"

#include <climits>
#include <string>

namespace {

using namespace startup_test;
using testing::ElementsAre;

class FrameTest : public StartupTest {
protected:
    void Set(const char *name, const char *value) { Cvar_SetForced(name, value); }
};

TEST_F(FrameTest, MinimumFrameLength) {
    struct Case {
        const char *maxfps, *dedicated, *timedemo;
        int expected;
    } cases[] = {
        {"85", "0", "0", 11},  // 1000 / 85 in integers
        {"60", "0", "0", 16},
        {"0", "0", "0", 1},
        {"-5", "0", "0", 1},
        {"85", "1", "0", 1},   // a dedicated server is not capped
        {"85", "0", "1", 1},   // timedemo lifts the cap
        {"2000", "0", "0", 0}, // 1000 / 2000 is 0: one pass of the loop
    };
    for (const Case &c : cases) {
        Set("com_maxfps", c.maxfps);
        Set("dedicated", c.dedicated);
        Set("timedemo", c.timedemo);
        EXPECT_EQ(Com_MinimumFrameMsec(), c.expected)
            << "com_maxfps " << c.maxfps << " dedicated " << c.dedicated << " timedemo " << c.timedemo;
    }
}

TEST_F(FrameTest, AdjustedFrameTime) {
    struct Case {
        const char *fixedtime, *timescale, *dedicated, *svRunning;
        int msec, expected;
        const char *printed;
    } cases[] = {
        {"0", "1", "0", "0", 16, 16, ""},
        {"25", "1", "0", "0", 16, 25, ""},          // fixedtime wins
        {"25", "3", "0", "0", 16, 25, ""},          // over timescale too
        {"0.5", "1", "0", "0", 16, 1, ""},          // a fraction counts: below 1 becomes 1
        {"2.5", "1", "0", "0", 16, 2, ""},          // truncated
        {"0", "0", "0", "0", 16, 16, ""},           // timescale 0 leaves it unscaled
        {"0", "0.1", "0", "0", 8, 1, ""},           // 0.8 truncates to 0, raised to 1
        {"0", "2.5", "0", "0", 7, 17, ""},          // 17.5 truncates to 17
        {"0", "-1", "0", "0", 10, 1, ""},           // below 1 becomes 1
        {"0", "1", "0", "1", 300, 200, ""},         // listen server clamps at 200
        {"0", "1", "0", "0", 300, 300, ""},         // no server: cap 5000
        {"0", "1", "0", "0", 9000, 5000, ""},
        {"0", "1", "1", "1", 300, 300, ""},         // dedicated: no 200 clamp
        {"0", "1", "1", "1", 501, 501, "Hitch warning: 501 msec frame time\n"},
        {"0", "1", "1", "0", 500, 500, ""},
        {"0", "1", "1", "0", 7000, 5000, "Hitch warning: 7000 msec frame time\n"},
        {"0", "100000", "1", "0", INT_MAX, 5000, "Hitch warning: 2147483647 msec frame time\n"},
    };
    for (const Case &c : cases) {
        Set("fixedtime", c.fixedtime);
        Set("timescale", c.timescale);
        Set("dedicated", c.dedicated);
        Set("sv_running", c.svRunning);
        TakePrinted();
        EXPECT_EQ(Com_AdjustFrameMsec(c.msec), c.expected)
            << "fixedtime " << c.fixedtime << " timescale " << c.timescale << " dedicated "
            << c.dedicated << " sv_running " << c.svRunning << " msec " << c.msec;
        EXPECT_EQ(TakePrinted(), c.printed);
    }
}

TEST_F(FrameTest, SixteenFramesOfTenMillisecondsGiveOneHundredFps) {
    EXPECT_EQ(comFpsValue, 0.0f);
    // At 50 s, and across the clock's wrap past INT_MAX (after 24.8 days).
    for (int start : {50000, INT_MAX - 75}) {
        int clock = start;
        for (int i = 0; i < 16; i++) {
            clock = Msec_Add(clock, 10);
            Com_SampleFrameRate(clock);
        }
        // The first sample measured from the clock before; it has left the ring after 16 more.
        clock = Msec_Add(clock, 10);
        Com_SampleFrameRate(clock);
        EXPECT_NEAR(comFpsValue, 100.0f, 0.01f) << start;
    }
}

TEST_F(FrameTest, TheFirstFrameMeasuresFromTheEndOfStartUpAndWaitsOutTheCap) {
    comLastFrameTime = 1000;  // as start-up leaves it
    // The loop polls until 11 ms have passed: 1004 and 1009 are too early.
    EventScript::AddNone(1004);
    EventScript::AddNone(1009);
    EventScript::AddConsole("record from console");
    EventScript::AddNone(1012);
    EventScript::Get().now = 1013;
    Com_RunFrame();
    EXPECT_THAT(Calls(), ElementsAre("record from console", "server tick 12", "client frame 12"));
    EXPECT_EQ(comFrameTime, 1012);
    EXPECT_EQ(comFrameMsec, 12);
    EXPECT_EQ(comLastFrameTime, 1012);
    EXPECT_EQ(comFrameNumber, 1);
    EXPECT_EQ(EventScript::Get().fetches, 5) << "four fetches waiting, one pass after the server";
}

TEST_F(FrameTest, TheVeryFirstFrameStartsAtZeroAndTimeGoingBackIsAbsorbed) {
    Set("com_maxfps", "0");
    // The last frame time starts at the largest int: the first pass measures 0, so the loop
    // polls once more for its 1 ms.
    EventScript::AddNone(5000);
    EventScript::Get().now = 5001;
    Com_RunFrame();
    EXPECT_EQ(comFrameMsec, 1);
    // The clock went back: the frame measures from the new time.
    EventScript::AddNone(4000);
    EventScript::AddNone(4003);
    EventScript::Get().now = 4003;
    Com_RunFrame();
    EXPECT_EQ(comFrameMsec, 3);
    EXPECT_THAT(Calls(), ElementsAre("server tick 1", "client frame 1", "server tick 3", "client frame 3"));
}

TEST_F(FrameTest, AFrameAcrossTheClockWrapIsMeasuredAsAnyOther) {
    // The system timer passes INT_MAX after 24.8 days and goes on from INT_MIN: 12 ms here.
    comLastFrameTime = INT_MAX - 5;
    EventScript::AddNone(INT_MIN + 6);
    EventScript::AddNone(INT_MIN + 20);  // the client's pass
    EventScript::Get().now = INT_MIN + 21;
    Com_RunFrame();
    EXPECT_EQ(comFrameMsec, 12);
    EXPECT_THAT(Calls(), ElementsAre("server tick 12", "client frame 12"));
}

TEST_F(FrameTest, ADedicatedServerRunsNoClientAndNoSecondPass) {
    Set("dedicated", "1");
    com_dedicated->modified = 0;
    comLastFrameTime = 1000;
    EventScript::AddNone(1001);
    Com_RunFrame();
    EXPECT_THAT(Calls(), ElementsAre("server tick 1"));
    EXPECT_EQ(EventScript::Get().fetches, 1);
}

TEST_F(FrameTest, ADedicatedServersFrameTimeCountsAgainstAWait) {
    Set("dedicated", "1");
    com_dedicated->modified = 0;
    comLastFrameTime = 1000;
    Cbuf_AddText("wait 200\necho x\n");
    int now = 1000;
    for (int frame = 0; frame < 3; frame++) {
        now += 100;
        EventScript::AddNone(now);
        Com_RunFrame();
        bool printed = console_test::Printed().find("x \n") != std::string::npos;
        EXPECT_EQ(printed, frame == 1) << "frame " << frame << ": 200 ms pass in the second frame";
        console_test::Printed().clear();
    }
}

TEST_F(FrameTest, ADropErrorEndsTheFrameAndTheNextOneRuns) {
    comLastFrameTime = 1000;
    serverSeam.Tick = [](int msec) {
        FakeServerTick(msec);
        Com_RaiseError(SEVERITY_DROP, "bad thing");
    };
    EventScript::AddNone(1020);
    Com_RunFrame();
    EXPECT_THAT(Calls(), ElementsAre("server tick 20")) << "the client's part of the frame is skipped";
    EXPECT_EQ(comFrameNumber, 0);
    serverSeam.Tick = FakeServerTick;
    Calls().clear();
    console_test::FakeClock() += 1000;  // out of the quick-error run
    EventScript::AddNone(1040);
    Com_RunFrame();
    EXPECT_THAT(Calls(), ElementsAre("server tick 20", "client frame 20"));
    EXPECT_EQ(comFrameNumber, 1);
}

TEST_F(FrameTest, ChangingDedicatedStopsOrStartsTheClient) {
    comLastFrameTime = 1000;
    Cvar_Set2("dedicated", "1", false);  // latched until asked for again
    EventScript::AddNone(1020);
    Com_RunFrame();
    EXPECT_THAT(Calls(), ElementsAre("server tick 20", "client shutdown", "show console 1 1"));
    EXPECT_EQ(com_dedicated->integer, 1);
    Calls().clear();
    Cvar_Set2("dedicated", "0", false);
    Set("viewlog", "2");
    com_viewlog->modified = 0;
    EventScript::AddNone(1040);
    Com_RunFrame();
    EXPECT_THAT(Calls(), ElementsAre("server tick 20", "client startup", "show console 2 0", "client frame 20"));
}

TEST_F(FrameTest, AChangedViewlogShowsTheConsoleOfAClient) {
    comLastFrameTime = 1000;
    Set("viewlog", "2");
    EventScript::AddNone(1020);
    Com_RunFrame();
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), "show console 2 0");
    EXPECT_EQ(com_viewlog->modified, 0);
}

TEST_F(FrameTest, AnOutOfRangeViewlogShowsTheNearestLevelInsteadOfEndingTheProgram) {
    struct Case {
        const char *viewlog;
        const char *shown;
    } cases[] = {{"3", "show console 2 0"}, {"-1", "show console 0 0"}, {"1", "show console 1 0"}};
    comLastFrameTime = 1000;
    int now = 1000;
    for (const Case &c : cases) {
        Calls().clear();
        Set("viewlog", c.viewlog);
        now += 20;
        EventScript::AddNone(now);
        Com_RunFrame();
        ASSERT_FALSE(Calls().empty());
        EXPECT_EQ(Calls().front(), c.shown) << "viewlog " << c.viewlog;
    }
}

// The clock advances only inside the server's and the client's frames.
void SlowServer(int msec) { console_test::FakeClock() += 7; }
void SlowClient(int msec) { console_test::FakeClock() += 3; }

TEST_F(FrameTest, ComSpeedsFiguresAreMeasuredOnADedicatedServerToo) {
    serverSeam.Tick = SlowServer;
    clientSeam.RunFrame = SlowClient;
    Set("com_speeds", "1");
    struct Case {
        const char *dedicated;
        const char *printed;
    } cases[] = {
        {"1", "frame:0 all:  7 sv:  7 ev:  0 cl:  0 gm:  0 rf:  0 bk:  0\n"},
        {"0", "frame:1 all: 10 sv:  7 ev:  0 cl:  3 gm:  0 rf:  0 bk:  0\n"},
    };
    comLastFrameTime = 1000;
    int now = 1000;
    for (const Case &c : cases) {
        Set("dedicated", c.dedicated);
        com_dedicated->modified = 0;
        now += 20;
        EventScript::AddNone(now);
        TakePrinted();
        Com_RunFrame();
        EXPECT_EQ(TakePrinted(), c.printed) << "dedicated " << c.dedicated;
    }
}

TEST_F(FrameTest, ComShowtracePrintsAndClearsTheCollisionCounters) {
    Set("com_showtrace", "1");
    comTraceCount = 12;
    comBrushTraceCount = 5;
    comPatchTraceCount = 2;
    comPointContentsCount = 40;
    comLastFrameTime = 1000;
    EventScript::AddNone(1020);
    Com_RunFrame();
    EXPECT_EQ(TakePrinted(), "  12 traces  (5b 2p)   40 points\n");
    EXPECT_EQ(comTraceCount + comBrushTraceCount + comPatchTraceCount + comPointContentsCount, 0);
}

}  // namespace
