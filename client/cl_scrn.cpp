// The renderer's start and stop, video and sound restarts, and the screen: one renderer frame
// per eye with the UI drawing inside it, the world field, the debug graph, the loading refresh,
// the low-frame-rate warning and "saveshot".
#include "client/cl_local.h"

#include "client/cl_renderer_imports.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_sys.h"
#include "core/startup/com_frame.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "sound/miles/miles_public.h"
#include "sound/snd_public.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool scrCvarsRegistered = false;
int clLowFrameRateNext = 0;

namespace {

constexpr int GRAPH_SIZE = 1024;
// "screenshot", a saved game's picture path (at most 127 characters, the longest save name
// included) and the two sizes.
constexpr int SAVESHOT_TEXT = 192;
constexpr int NESTING_LIMIT = 2;

struct GraphEntry {
    float value;
    int color;
};
GraphEntry graph[GRAPH_SIZE];
int graphCount = 0;

ConsoleVar *scr_timegraph;
ConsoleVar *scr_debuggraph;
ConsoleVar *scr_graphheight;
ConsoleVar *scr_graphscale;
ConsoleVar *scr_graphshift;

int drawStereoFrame = 0;
int updateDepth = 0;
bool lowRateArmed = false;
int frontEndMsec = 0;
int backEndMsec = 0;

// The debug lines the client-game module draws through the renderer: an array of
// g_numdebuglines records made once, when the renderer first starts (the renderer keeps the
// capacity it saw then), and emptied after every finished frame.
std::vector<DebugLine> debugLineStore;
DebugLine *debugLines = nullptr;
int numDebugLines = 0;

void MakeDebugLineArray() {
    if (debugLines)
        return;
    ConsoleVar *capacity = Cvar_Lookup("g_numdebuglines");
    int count = capacity && capacity->integer > 0 ? capacity->integer : 0;
    if (!count)
        return;
    debugLineStore.assign(static_cast<size_t>(count), DebugLine{});
    debugLines = debugLineStore.data();
}

void FrameTimes(int *frontEnd, int *backEnd) {
    if (frontEnd)
        *frontEnd = frontEndMsec;
    if (backEnd)
        *backEnd = backEndMsec;
}

void HaltAndRestartVideo() {
    S_HaltAllSounds(1);
    S_RegistrationBegin();
    CL_ShutdownRenderer();
    CL_UnloadCGame();
    CL_StartRenderer();
    uiClientSeam.ApplyScreenSize();
    cls.uiMediaRegistered = false;
    cls.cgameLoaded = false;
    Cvar_SetForced("paused", "0");
}

void VidRestart_f() {
    HaltAndRestartVideo();
    if (cls.state != CA_IN_GAME)
        MUSIC_SetSoundtrack("music/intro");
}

void SndRestart_f() {
    if (S_InitSoundChanged()) {
        S_ShutdownSound(1);
        S_Startup(1);
        HaltAndRestartVideo();
    } else {
        S_ShutdownSound(0);
        S_Startup(0);
    }
    if (cls.state != CA_IN_GAME)
        MUSIC_SetSoundtrack("music/intro");
}

void Vidmode_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("Usage: vidmode [modenum]\n");
        return;
    }
    int mode = std::atoi(Cmd_ArgAt(1));
    if (CL_ApplyVideoMode(mode)) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", mode);
        Cvar_SetForced("r_mode", text);
    }
}

void Saveshot_f() {
    if (!cls.uiMediaRegistered)
        return;
    std::string text = "screenshot";
    for (int i = 1; i < Cmd_ArgCount(); ++i) {
        text += ' ';
        text += Cmd_ArgAt(i);
    }
    text += '\n';
    // A request longer than any saved game's picture needs is refused whole.
    if (text.size() >= SAVESHOT_TEXT) {
        Com_Print("saveshot: name too long\n");
        return;
    }
    cls.savingShot = true;
    SCR_DrawFrame(0);
    Cbuf_ExecuteText(WHEN_NOW, text.c_str());
    cls.savingShot = false;
}

void CheckLowFrameRate() {
    ConsoleVar *fps = Cvar_Lookup("fps");
    if (!fps || fps->integer != 1 || cls.state != CA_IN_GAME)
        return;
    float rate = comFpsValue;
    if (rate > 19.8f) {
        lowRateArmed = false;
        return;
    }
    if (!lowRateArmed && rate < 18.0f) {
        lowRateArmed = true;
        // The fixed real time 10000: not in the first 10 seconds after start-up, at once later. A
        // client that has run for weeks takes its time now instead, since the fixed one may lie on
        // the far side of the clock's wrap.
        int startedAt = Msec_TestClockStart();
        clLowFrameRateNext = Msec_Since(cls.realTime, startedAt) < 10000 ? Msec_Add(startedAt, 10000)
                                                                          : Msec_Add(cls.realTime, -1);
    }
    if (lowRateArmed && Msec_Diff(cls.realTime, clLowFrameRateNext) > 0) {
        clLowFrameRateNext = Msec_Add(cls.realTime, 4000);
        S_PlayLocalAlias("sound/misc/lowframerate.wav");
    }
}

}  // namespace

void CL_SetRenderStats(int a, int b, int c, int d, int e, int f) {
    int values[6] = {a, b, c, d, e, f};
    std::memcpy(cls.renderCounts, values, sizeof(values));
}

namespace {

// The GL driver allocates and frees blocks of its own on many draws. With the C library's
// default, freeing a block at the top of the heap gives the pages back to the system at once and
// the next draw faults them in again; on a software driver that churn cost up to 10 ms of a
// menu frame and 40-150 ms spikes in game. Keeping up to this much free memory at the top
// stops it; the memory stays the process's own, to be used again.
constexpr int KEPT_HEAP_TOP = 64 << 20;

void KeepHeapTop() {
#if defined(__GLIBC__)
    static bool kept = false;
    if (!kept)
        kept = mallopt(M_TRIM_THRESHOLD, KEPT_HEAP_TOP) == 1;
#endif
}

}  // namespace

void CL_StartRenderer() {
    Com_Print("----- Initializing Renderer ----\n");
    KeepHeapTop();
    // The client's own slots: its render counts and the debug lines its screen empties.
    RendererImports ri = CL_RendererImports();
    ri.SetRenderStats = CL_SetRenderStats;
    ri.debugLines = &debugLines;
    ri.numDebugLines = &numDebugLines;
    RendererExports *exports = clientLinksSeam.ExchangeRendererApi(REF_API_VERSION, &ri);
    Com_Print("-------------------------------\n");
    if (!exports)
        Com_RaiseError(SEVERITY_FATAL, "Couldn't initialize refresh");
    cls.re = *exports;
    cls.rendererRunning = true;
    Cvar_SetForced("paused", "0");
    MakeDebugLineArray();
}

void CL_ShutdownRenderer() {
    if (cls.rendererRunning)
        cls.re.Shutdown(1);
    cls.rendererRunning = false;
    std::memset(&cls.re, 0, sizeof(cls.re));
}

void CL_CGameVideoModeChanged();


int CL_ApplyVideoMode(int mode) {
    int result = cls.rendererRunning ? cls.re.ChangeVideoMode(mode, &cls.driverInfo) : 0;
    if (cls.cgameLoaded)
        CL_CGameVideoModeChanged();
    uiClientSeam.ApplyScreenSize();
    return result;
}

void SCR_RegisterCvars() {
    scr_timegraph = Cvar_Get("timegraph", "0", CVF_CHEAT);
    cl_timegraph = scr_timegraph;
    scr_debuggraph = Cvar_Get("debuggraph", "0", CVF_CHEAT);
    scr_graphheight = Cvar_Get("graphheight", "32", CVF_CHEAT);
    scr_graphscale = Cvar_Get("graphscale", "1", CVF_CHEAT);
    scr_graphshift = Cvar_Get("graphshift", "0", CVF_CHEAT);
    scrCvarsRegistered = true;
}

void CL_RegisterScreenCommands() {
    Cmd_AddCommand("vid_restart", VidRestart_f);
    Cmd_AddCommand("snd_restart", SndRestart_f);
    Cmd_AddCommand("vidmode", Vidmode_f);
    Cmd_AddCommand("saveshot", Saveshot_f);
    clientSeam.RendererFrameTimes = FrameTimes;
}

void SCR_UpdateScreen() {
    if (!scrCvarsRegistered)
        return;
    // The module's loading refreshes run inside an update; deeper nesting means a loop.
    if (updateDepth >= NESTING_LIMIT)
        Com_RaiseError(SEVERITY_FATAL, "SCR_UpdateScreen: recursively called");
    struct Depth {
        Depth() { ++updateDepth; }
        ~Depth() { --updateDepth; }
    } depth;
    CL_StartSubsystems();
    if (!cls.rendererRunning)
        return;
    if (cls.driverInfo.stereo) {
        SCR_DrawFrame(1);
        SCR_DrawFrame(2);
    } else {
        SCR_DrawFrame(0);
    }
    ConsoleVar *speeds = Cvar_Lookup("com_speeds");
    if (speeds && speeds->integer)
        cls.re.FinishFrame(&frontEndMsec, &backEndMsec);
    else
        cls.re.FinishFrame(nullptr, nullptr);
    numDebugLines = 0;
    CheckLowFrameRate();
}

void SCR_DrawFrame(int stereoFrame) {
    drawStereoFrame = stereoFrame;
    if (!cls.rendererRunning)
        return;
    cls.re.BeginFrame(stereoFrame);
    uiClientSeam.UpdateAndDraw();
}

void SCR_DrawScreenField() {
    int width = cls.driverInfo.width;
    int height = cls.driverInfo.height;
    if (cls.state != CA_IN_GAME && width * 480 > height * 640 && cls.rendererRunning) {
        const float black[4] = {0, 0, 0, 1};
        cls.re.SetDrawColor(black);
        cls.re.FillRectBlended(0, 0, static_cast<float>(width), static_cast<float>(height));
        cls.re.SetDrawColor(nullptr);
    }
    switch (cls.state) {
    case CA_UNINITIALIZED:
        Com_RaiseError(SEVERITY_FATAL, "SCR_DrawScreenField: cls.state == CA_UNINITIALIZED");
    case CA_LOADING_WORLD:
    case CA_AWAITING_SNAPSHOT:
    case CA_IN_GAME:
        CL_DrawCGameFrame(drawStereoFrame);
        break;
    default:
        break;
    }
}

void SCR_AddGraphValue(float value, int color) {
    graph[graphCount & (GRAPH_SIZE - 1)] = {value, color};
    graphCount++;
}

void SCR_DrawGraph() {
    if (!cls.rendererRunning)
        return;
    int width = cls.driverInfo.width;
    int screenHeight = cls.driverInfo.height;
    int height = scr_graphheight->integer < 1 ? 1 : scr_graphheight->integer;
    const float black[4] = {0, 0, 0, 1};
    cls.re.SetDrawColor(black);
    cls.re.FillRectBlended(0, static_cast<float>(screenHeight - height), static_cast<float>(width),
                           static_cast<float>(height));
    cls.re.SetDrawColor(nullptr);
    for (int a = 0; a < width; ++a) {
        int index = (graphCount - 1 - a) & (GRAPH_SIZE - 1);
        float v = graph[index].value * scr_graphscale->integer + scr_graphshift->integer;
        if (v < 0)
            v += (1 - static_cast<int>(v / height)) * height;
        int bar = static_cast<int>(v) % height;
        cls.re.FillRectBlended(static_cast<float>(width - 1 - a), static_cast<float>(screenHeight - bar), 1,
                               static_cast<float>(bar));
    }
}

void CL_RefreshLoadingScreen() {
    if (cls.state <= CA_LOADING_WORLD && !uiClientSeam.MenuActive())
        SCR_UpdateScreen();
}

// [SECTION] the UI seam's defaults

// A client without a game UI draws nothing and shows nothing; the game UI fills every slot when
// the program wires it in.
namespace {

void UiNothing() {}
void UiNothingInt(int) {}
void UiNothingText(const char *) {}
bool UiNoMenu() { return false; }
void UiNoDialog(const char *, const char *, const char *, int, int, const char *, const char *, const char *) {}
void UiNoCenterPrint(const char *, float) {}
void UiNoLocationPrint(int, int, const char *, float) {}
void UiNoKey(int, int) {}

constexpr UiClientSeam kUiClientSeamDefaults = {
    .Startup = UiNothing,
    .Teardown = UiNothing,
    .BeginRegistration = UiNothing,
    .EndRegistration = UiNothing,
    .ApplyScreenSize = UiNothing,
    .MenuActive = UiNoMenu,
    .UpdateAndDraw = UiNothing,
    .OpenConsole = UiNothing,
    .CloseConsole = UiNothing,
    .ClearMenus = UiNothingInt,
    .FocusGameView = UiNothing,
    .PushMenuNamed = UiNothingText,
    .BeginLoading = UiNothing,
    .EndLoading = UiNothing,
    .StopSoundFade = UiNothing,
    .CreateDialog = UiNoDialog,
    .CenterPrint = UiNoCenterPrint,
    .LocationPrint = UiNoLocationPrint,
    .RefreshMenus = UiNothing,
    .HandleEscape = UiNothingText,
    .DeliverKey = UiNoKey,
    .DeliverChar = UiNothingInt,
    .DeliverMouseButtons = UiNothingInt,
    .KeyBindPending = UiNoMenu,
    .ToggleConsole = UiNothing,
};

}  // namespace

UiClientSeam uiClientSeam = kUiClientSeamDefaults;

void UiClientSeam_Reset() { uiClientSeam = kUiClientSeamDefaults; }
