// Game UI benchmark: one in-game frame of the game UI (UI_UpdateAndDraw: the frame block, the
// mouse, the screen content, the HUD menus, the widget tree drawn) with the demo's menu layouts
// read by the real start-up, on a client whose renderer does nothing.
//
// Beside it, as a bound and not a ratio: the same frame with no layouts read, the game view
// alone on the screen, which is the frame's fixed part; the frame with the menus also draws
// their HUDs, so the two are not the same work. Both are timed in alternating batches and
// printed per frame ("engine_ns", "bound_ns"). The frame is judged by its time: at most 1 us a
// frame on two shared cores (0.37-0.61 us measured, the bound 0.14-0.21 us).
#include "gameui/ui_client.h"
#include "gameui/ui_local.h"
#include "gameui/view3d.h"

#include "abi/net_state.h"
#include "abi/r_public.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "support/posix_file_services.h"
#include "support/scratch_dir.h"
#include "tests/gameui/renderer_from_imports.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

using uilib_bench::calls;
using uilib_bench::Seconds;

// [SECTION] a client in game whose renderer does nothing

PlayerNetState playerState{};
GLDriverInfo driverInfo{};
RendererExports renderer{};
int realTime = 0;
int catchers = 0;

int State() { return UI_CA_IN_GAME; }
int RealTime() { return realTime; }
int FrameTime() { return 16; }
float FrameRate() { return 60; }
const PlayerNetState *PlayerState() { return &playerState; }
const char *ConfigString(int) { return ""; }
int KeyCatchers() { return catchers; }
void SetKeyCatchers(int value) { catchers = value; }
RendererExports *Renderer() { return &renderer; }
GLDriverInfo *DriverInfo() { return &driverInfo; }
bool No() { return false; }
const int *RenderCounts() {
    static const int counts[6] = {};
    return counts;
}
void Nothing() { calls++; }
void MouseState(int *x, int *y, int *buttons) { *x = 320, *y = 240, *buttons = 0; }
void SetMouse(int, int) {}
int KeyDown(int) { return 0; }
const char *Binding(int) { return nullptr; }
void RunBinding(int, int) {}
const char *NameForCommand(const char *) { return "Unknown Command"; }
void Bind(int, const char *) {}
void KeysFor(const char *, int *a, int *b) { *a = *b = -1; }
const char *NameForNumber(int) { return "KEY"; }

void NoRegistration(GLDriverInfo *) {}
void NoAnimation(int) { calls++; }
void NoRect(float, float, float, float) { calls++; }

void InstallNullClient() {
    for (int &item : playerState.items) item = -1;
    driverInfo.width = 640;
    driverInfo.height = 480;
    // The library's no-op drawing slots, as the renderer's table would hand them over.
    gameui_test::Copy2DSlotsFromImports(renderer, uiImports);
    renderer.StartRegistration = NoRegistration;
    renderer.FinishRegistration = Nothing;
    renderer.AnimateGeneratedTextures = NoAnimation;
    // The game view's overlays save the frame's counters and draw the screen blend through these.
    renderer.SavePerfCounters = Nothing;
    renderer.FillRectAdditive = NoRect;
    gameUiClientSeam = GameUiClientSeam{
        State,      RealTime,   FrameTime, FrameRate,     PlayerState,    ConfigString, KeyCatchers,
        SetKeyCatchers, Renderer, DriverInfo, No,          RenderCounts,   No,           Nothing,
        Nothing,    Nothing,    Nothing,   Nothing,       No,             MouseState,   SetMouse,
        KeyDown,    Binding,    RunBinding, NameForCommand, Bind,          KeysFor,      NameForNumber,
        RealTime,
    };
}

// [SECTION] the game UI started with or without the demo's layouts

std::unique_ptr<test_support::ScratchDir> root;
std::filesystem::path gameDir;

void StartFiles() {
    if (root) return;
    root = std::make_unique<test_support::ScratchDir>();
    gameDir = root->path() / "base" / "oxil";
    std::filesystem::create_directories(gameDir / "ui");
    std::string base = (root->path() / "base").string();
    uilib_bench::Start(uilib_bench::kText);
    test_support::InstallPosixFileServices(base, base);
    Cvar_SetForced("fs_basepath", base.c_str());
    FS_SetPurePaks("");
    FS_Startup("oxil");
    InstallNullClient();
    Cvar_SetForced("developer", "0");
    // The game UI starts the library itself.
    uiExports.UI_LibraryShutdown();
}

void StartGameUi(bool demoMenus) {
    StartFiles();
    UI_Teardown();
    for (const auto &entry : std::filesystem::directory_iterator(OXIL_DEMO_UI_DIR))
        if (entry.path().extension() == ".urc") {
            std::filesystem::path copy = gameDir / "ui" / entry.path().filename();
            if (demoMenus)
                std::filesystem::copy_file(entry.path(), copy, std::filesystem::copy_options::overwrite_existing);
            else
                std::filesystem::remove(copy);
        }
    UI_Startup();
    uiGame.intro.step = -1;
}

// Frames are timed in batches, so the clock's own cost stays out of a frame's time.
constexpr int FRAMES_PER_BATCH = 1024;

double TimeBatch() {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < FRAMES_PER_BATCH; i++) {
        realTime += 16;
        UI_UpdateAndDraw();
    }
    return Seconds(t0);
}

// The two are timed in alternating batches (the game UI started afresh, untimed, for each), so
// a change in the machine's load falls on both.
void InGameFrame(benchmark::State &state) {
    double engineTime = 0, boundTime = 0;
    int menus = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StartGameUi(true);
        menus = uiMenuManager.NumMenus();
        state.ResumeTiming();
        engineTime += TimeBatch();
        state.PauseTiming();
        StartGameUi(false);
        state.ResumeTiming();
        boundTime += TimeBatch();
    }
    uilib_bench::ReportBeside(state, engineTime / FRAMES_PER_BATCH, boundTime / FRAMES_PER_BATCH);
    state.counters["menus"] = menus;
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(InGameFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
