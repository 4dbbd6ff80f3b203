// One frame of the engine: wait out the frame-rate cap while dispatching events, run the command
// buffer, the server and (unless dedicated) the client, then print the frame's statistics.
#include "core/startup/com_frame.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/config_write.h"
#include "core/console/cvar.h"
#include "core/startup/events.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sys.h"
#include "core/startup/seam_sys_events.h"
#include "core/startup/startup_testing.h"
#include "core/text/msec_clock.h"

#include <climits>

// Runs the engine's frame and holds the timing state and counters that go with it. Com_RunFrame
// wraps RunFrameBody, which measures the raw time since comLastFrameTime, turns it into game time
// through Com_AdjustFrameMsec and passes that to the server, the command buffer and the client.
// Com_CreateFrameCvars must have run first, because the frame reads the com_ variable pointers
// without checking them for null.
int comFrameTime = 0;
int comLastFrameTime = INT_MAX;
int comFrameMsec = 0;
int comFrameNumber = 0;
float comFpsValue = 0.0f;

int comTimeGameMsec = 0;
int comTraceCount = 0;
int comBrushTraceCount = 0;
int comPatchTraceCount = 0;
int comPointContentsCount = 0;

ConsoleVar *com_developer = nullptr;
ConsoleVar *com_maxfps = nullptr;
ConsoleVar *com_fps = nullptr;
ConsoleVar *com_timescale = nullptr;
ConsoleVar *com_fixedtime = nullptr;
ConsoleVar *com_showtrace = nullptr;
ConsoleVar *com_dropsim = nullptr;
ConsoleVar *com_viewlog = nullptr;
ConsoleVar *com_speeds = nullptr;
ConsoleVar *com_timedemo = nullptr;
ConsoleVar *com_dedicated = nullptr;
ConsoleVar *com_svRunning = nullptr;
ConsoleVar *com_clRunning = nullptr;

namespace {

// Durations are kept in seconds, and sum tracks the total of samples so that a new rate needs no
// pass over the ring.
struct FrameRateRing {
    double samples[FPS_RING] = {};
    int index = 0;
    double sum = 0.0;
    int lastClock = 0;
};
FrameRateRing fpsRing;

// Clock readings of com_speeds. All five are taken on every path, so a dedicated server's
// figures are measured rather than left over from an earlier frame.
struct SpeedStamps {
    int a = 0, b = 0, c = 0, d = 0, e = 0;
};
SpeedStamps stamps;

int Clock() { return sysSeam.ClockMsec(); }

// Splits the frame into shares that add up to the total. With stamps 100, 103, 110, 112 and 130,
// game 4, front end 5 and back end 6, all is 30, sv is 7 - 4 = 3, ev is 3 + 2 = 5 and cl is 18 - 5
// - 6 = 7.
void PrintSpeeds() {
    int frontEnd = 0, backEnd = 0;
    clientSeam.RendererFrameTimes(&frontEnd, &backEnd);
    int all = Msec_Diff(stamps.e, stamps.a);
    int sv = Msec_Diff(stamps.c, stamps.b) - comTimeGameMsec;
    int ev = Msec_Diff(stamps.b, stamps.a) + Msec_Diff(stamps.d, stamps.c);
    int cl = Msec_Diff(stamps.e, stamps.d) - frontEnd - backEnd;
    Com_Print("frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", comFrameNumber, all,
              sv, ev, cl, comTimeGameMsec, frontEnd, backEnd);
}

// An AbortFrame thrown by any step skips all the later ones, so such a frame prints no statistics
// and does not advance comFrameNumber.
void RunFrameBody() {
    Com_SaveConfigIfChanged();

    if (com_viewlog->modified) {
        if (!com_dedicated->integer)
            sysEventSeam.ShowConsole(Com_ViewlogLevel(), false);
        com_viewlog->modified = 0;
    }

    if (com_speeds->integer)
        stamps.a = Clock();

    // Read once, so the limit stays fixed for the whole wait even if an event changes com_maxfps.
    int minMsec = Com_MinimumFrameMsec();
    int msec;
    do {
        comFrameTime = Com_EventLoop();
        // The system timer passes INT_MAX after 24.8 days: times are ordered as it wraps.
        if (Msec_Diff(comFrameTime, comLastFrameTime) < 0)
            comLastFrameTime = comFrameTime;  // time went backwards
        msec = Msec_Diff(comFrameTime, comLastFrameTime);
    } while (msec < minMsec);

    // Passing 0 charges no time to a pending "wait"; the later call with msec does that. Commands
    // run here can still change timescale or fixedtime for this frame.
    Cbuf_Run(0);

    // Moved forward only after the commands ran: if they abort the frame, the next one measures
    // from the older time and includes this one's.
    comLastFrameTime = comFrameTime;
    comFrameMsec = msec;
    msec = Com_AdjustFrameMsec(msec);

    if (com_speeds->integer)
        stamps.b = Clock();
    serverSeam.Tick(msec);

    // Handled between the server and client parts, so a client started here already runs in this
    // frame.
    if (com_dedicated->modified) {
        // Asking again applies a latched value.
        com_dedicated = Cvar_Get("dedicated", "0", 0);
        // Cleared before the switch, so an error during client start-up does not repeat the switch
        // on the next frame.
        com_dedicated->modified = 0;
        if (!com_dedicated->integer) {
            clientSeam.Startup();
            sysEventSeam.ShowConsole(Com_ViewlogLevel(), false);
        } else {
            clientSeam.Shutdown();
            sysEventSeam.ShowConsole(1, true);
        }
    }

    if (!com_dedicated->integer) {
        if (com_speeds->integer)
            stamps.c = Clock();
        // Picks up events that arrived during the server's work; the returned time is dropped, so
        // the frame keeps its measured length.
        Com_EventLoop();
        Cbuf_Run(msec);
        if (com_speeds->integer)
            stamps.d = Clock();
        clientSeam.RunFrame(msec);
        if (com_speeds->integer)
            stamps.e = Clock();
    } else {
        // A dedicated server's frame time counts against a waiting "wait" too; without this
        // pass everything after a "wait N" would wait for ever.
        if (com_speeds->integer)
            stamps.c = Clock();
        Cbuf_Run(msec);
        // Equal stamps give the client section a length of zero.
        if (com_speeds->integer)
            stamps.d = stamps.e = Clock();
    }

    if (com_speeds->integer)
        PrintSpeeds();

    if (com_fps->integer)
        Com_SampleFrameRate(Clock());

    if (com_showtrace->integer) {
        Com_Print("%4i traces  (%ib %ip) %4i points\n", comTraceCount, comBrushTraceCount,
                  comPatchTraceCount, comPointContentsCount);
        // Zeroed after printing, so the next line starts counting afresh.
        comTraceCount = comBrushTraceCount = comPatchTraceCount = comPointContentsCount = 0;
    }

    comFrameNumber++;
}

}  // namespace

void Com_CreateFrameCvars() {
    com_maxfps = Cvar_Get("com_maxfps", "85", CVF_SAVED);
    Cvar_Get("deathmatch", "0", 0);
    Cvar_Get("paused", "0", CVF_READONLY);
    com_fps = Cvar_Get("fps", "0", CVF_SAVED);
    Cvar_Get("logfile", "0", CVF_SCRATCH);
    com_timescale = Cvar_Get("timescale", "1", CVF_SYSTEMINFO | CVF_CHEAT);
    com_fixedtime = Cvar_Get("fixedtime", "0", CVF_CHEAT);
    com_showtrace = Cvar_Get("com_showtrace", "0", CVF_CHEAT);
    com_dropsim = Cvar_Get("com_dropsim", "0", CVF_CHEAT);
    com_viewlog = Cvar_Get("viewlog", "0", CVF_CHEAT);
    com_speeds = Cvar_Get("com_speeds", "0", 0);
    com_timedemo = Cvar_Get("timedemo", "0", CVF_CHEAT);
    // Latched: a new value waits until RunFrameBody asks for the variable again.
    com_dedicated = Cvar_Get("dedicated", "0", CVF_LATCHED);
    com_svRunning = Cvar_Get("sv_running", "0", CVF_READONLY);
    com_clRunning = Cvar_Get("cl_running", "0", CVF_READONLY);
    Cvar_Get("com_buildScript", "0", 0);
    Cvar_Get("com_introplayed", "0", CVF_SAVED);
}

int Com_ViewlogLevel() {
    int level = com_viewlog->integer;
    return level < 0 ? 0 : (level > 2 ? 2 : level);
}

// Integer division rounds down, so the default 85 gives 11 ms, which allows about 90 frames a
// second. Dedicated servers and timedemo runs ignore com_maxfps.
int Com_MinimumFrameMsec() {
    if (!com_dedicated->integer && com_maxfps->integer > 0 && !com_timedemo->integer)
        return 1000 / com_maxfps->integer;
    return 1;
}

int Com_AdjustFrameMsec(int msec) {
    // Work in double so that a huge fixedtime or timescale cannot overflow before the clamp.
    double result = msec;
    // A nonzero fixedtime replaces the measured time and timescale is then ignored; with both at 0
    // the time passes unchanged.
    if (com_fixedtime->value != 0.0f)
        result = com_fixedtime->value;
    else if (com_timescale->value != 0.0f)
        result = static_cast<double>(msec) * com_timescale->value;
    // Limited while still a double, because converting an out-of-range double to int is undefined.
    if (result > INT_MAX)
        result = INT_MAX;
    if (result < INT_MIN)
        result = INT_MIN;
    int value = static_cast<int>(result);  // truncates toward zero
    // Game time always moves on: 16 ms at timescale 0.01 is 0.16, truncated to 0 and raised to 1.
    if (value < 1)
        value = 1;

    int cap;
    if (com_dedicated->integer) {
        // Tests the scaled time before the cap, so the warning shows the full length.
        if (value > HITCH_WARNING_MSEC)
            Com_Print("Hitch warning: %i msec frame time\n", value);
        cap = FRAME_CAP;
    } else {
        // A 350 ms frame becomes 200 with a local server running and stays 350 without one.
        cap = com_svRunning->integer ? FRAME_CAP_LISTEN : FRAME_CAP;
    }
    return value < cap ? value : cap;
}

void Com_SampleFrameRate(int clockMsec) {
    // The oldest sample must leave the sum before its slot is overwritten. With sixteen samples of
    // 0.02 s the sum is 0.32 and the rate 50.
    fpsRing.sum -= fpsRing.samples[fpsRing.index];
    fpsRing.samples[fpsRing.index] = Msec_Since(clockMsec, fpsRing.lastClock) * 0.001;
    fpsRing.sum += fpsRing.samples[fpsRing.index];
    fpsRing.index = (fpsRing.index + 1) % FPS_RING;
    fpsRing.lastClock = clockMsec;
    comFpsValue = fpsRing.sum > 0.0 ? static_cast<float>(FPS_RING / fpsRing.sum) : 0.0f;
}

// Catches AbortFrame alone; any other exception passes on to the caller.
void Com_RunFrame() {
    try {
        RunFrameBody();
    } catch (const AbortFrame &) {
        // A drop or disconnect error ended the frame; its hooks already ran.
    }
}

// Leaves the console variable pointers as they are and resets only the timing, counters, ring and
// stamps.
void Com_ResetFrameState() {
    comFrameTime = 0;
    comLastFrameTime = INT_MAX;
    comFrameMsec = 0;
    comFrameNumber = 0;
    comFpsValue = 0.0f;
    comTimeGameMsec = 0;
    comTraceCount = comBrushTraceCount = comPatchTraceCount = comPointContentsCount = 0;
    fpsRing = FrameRateRing();
    stamps = SpeedStamps();
}
