// Widget library benchmarks, each engine path timed in alternating batches beside a second side.
//
// Like-for-like pairs (the baseline does the same work with the same output; "ratio" is the
// engine's time over the baseline's, target at most 1.5 over three runs):
// - DrawMenu: the window manager drawing a menu of 100 and 500 plain widgets into no-op
//   renderer imports, beside the same renderer calls made in a plain loop (the benchmark checks
//   that both sides make the same number of calls). Measured 1.20-1.31.
// - ShaderLookup: 500 cached shaders looked up by name and the cursor's shader set again,
//   beside the same 501 lookups in a map of the same kind. Measured 1.21-1.27.
// - Emit: a signal sent to 1 and 10 receivers, with and without an argument, beside making and
//   processing the same Events by hand. Measured 1.15-1.32.
//
// A bound (the second side does less; printed as "engine_ns" and "bound_ns", no ratio):
// - ReadLayout: a layout of 2,000 widgets read into a menu (the widgets made and set up from
//   their lines), beside reading the file and tokenizing it, the floor under any reading. The
//   reading is judged by its time: at most 3 us a widget (6 ms for the layout) on two shared
//   cores; measured 1.2-2.0 us, the tokenizing 0.3-0.4 us.
#include "uilib/ui_container.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_script.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "uilib_bench_start.h"

#include "bench_string_map.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using uilib_test::Harness;
using uilib_bench::calls;
using uilib_bench::Seconds;

void Start() { uilib_bench::Start(); }

UIWidgetContainer *BuildMenu(int widgets) {
    auto *menu = new UIWidgetContainer;
    menu->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    for (int i = 0; i < widgets; i++) {
        auto *w = new UIWidget;
        w->SetupFrame(menu, static_cast<float>(i % 20) * 30, static_cast<float>(i / 20) * 18, 28, 16, -1, "verdana-12");
    }
    return menu;
}

// Times the engine and the other side in alternating batches: the sum of each side's times.
template <class Engine, class Other, class Cleanup = void (*)()>
std::pair<double, double> Times(benchmark::State &state, Engine engine, Other other, Cleanup cleanup = [] {}) {
    double engineTime = 0, otherTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        engine();
        engineTime += Seconds(t0);
        cleanup();  // untimed
        t0 = std::chrono::steady_clock::now();
        other();
        otherTime += Seconds(t0);
    }
    return {engineTime, otherTime};
}

// A like-for-like pair: the two times and their ratio.
template <class Engine, class Base, class Cleanup = void (*)()>
void Compare(benchmark::State &state, Engine engine, Base base, Cleanup cleanup = [] {}) {
    auto [engineTime, baseTime] = Times(state, engine, base, cleanup);
    uilib_bench::ReportPair(state, engineTime, baseTime);
}

// The region a widget draws in: the renderer's window and scissor.
void SetRegion(float x, float y, float w, float h) {
    uiImports.RE_Set2DWindow(static_cast<int>(x), 480 - static_cast<int>(y + h), static_cast<int>(w), static_cast<int>(h), 0,
                             w, h, 0, -1, 1);
    uiImports.RE_SetScissor(static_cast<int>(x), 480 - static_cast<int>(y + h), static_cast<int>(w), static_cast<int>(h));
}

// The calls one default widget makes when drawn: region, scissor, colour, fill, six bevel lines.
void DrawLikeAWidget(float x, float y, float w, float h, const UIBorderShades &s) {
    SetRegion(x, y, w, h);
    const float white[4] = {1, 1, 1, 1};
    uiImports.RE_SetDrawColor(white);
    UI_FillRect(0, 0, w, h, UIColorGrey, 1);
    UI_DrawBevel(0, 0, w, h, true, s, 1);
}

void DrawMenu(benchmark::State &state) {
    Start();
    int n = static_cast<int>(state.range(0));
    UIWidgetContainer *menu = BuildMenu(n);
    UIBorderShades shades = UIBorderShades::FromColor(UIColorGrey);
    auto engine = [] { uiWindowManager.DrawAll(); };
    auto baseline = [&] {
        // The screen's root: its region and colour (it has no background of its own).
        SetRegion(0, 0, 640, 480);
        const float white[4] = {1, 1, 1, 1};
        uiImports.RE_SetDrawColor(white);
        DrawLikeAWidget(0, 0, 640, 480, shades);
        // The region set again before the menu's children are drawn, once for each of the two.
        SetRegion(0, 0, 640, 480);
        SetRegion(0, 0, 640, 480);
        for (int i = 0; i < n; i++)
            DrawLikeAWidget(static_cast<float>(i % 20) * 30, static_cast<float>(i / 20) * 18, 28, 16, shades);
    };
    // The same work: as many renderer calls on each side.
    long before = calls;
    engine();
    long engineCalls = calls - before;
    before = calls;
    baseline();
    if (calls - before != engineCalls) state.SkipWithError("the two sides make different renderer calls");
    Compare(state, engine, baseline);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    delete menu;
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(DrawMenu)->Arg(100)->Arg(500);

std::string LayoutText(int widgets) {
    std::string text = "menu big 640 480 from_left 0.5\n";
    for (int i = 0; i < widgets; i++) {
        text += "resource Widget\n{\nname w" + std::to_string(i) + "\nrect " + std::to_string(i % 20 * 30) + " " +
                std::to_string(i / 20 * 18) + " 28 16\nbgcolor 0.2 0.3 0.4 1\nborderstyle 3D_BORDER\n}\n";
    }
    return text;
}

// glibc's allocator merges small freed blocks at the next large request, whoever makes it. Asking
// for one here, in the untimed clean-up, keeps the merging of the deleted menu's blocks out of
// the baseline's timed file read.
void ConsolidateFreed() {
    void *large = std::malloc(4096);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

void ReadLayout(benchmark::State &state) {
    Start();
    Harness &h = Harness::Get();
    std::string text = LayoutText(2000);
    h.WriteFile("ui/big.urc", text);
    auto [engineTime, boundTime] = Times(
        state,
        [] { UILayout layout("ui/big.urc"); },
        [&] {
            void *buffer = nullptr;
            int length = uiImports.FS_ReadFileQuiet("ui/big.urc", &buffer);
            Script script;
            script.ParseBuffer(static_cast<const char *>(buffer), length, "ui/big.urc");
            size_t total = 0;
            while (script.HasMoreTokens(true)) {
                total += strlen(script.NextToken(true));
                while (script.HasMoreTokens(false)) total += strlen(script.NextToken(false));
            }
            script.ReleaseBuffer();
            uiImports.FS_FreeFile(buffer);
            benchmark::DoNotOptimize(total);
        },
        [] { delete uiWindowManager.ChildAt(uiWindowManager.NumChildren()); ConsolidateFreed(); });
    uilib_bench::ReportBeside(state, engineTime, boundTime);
}
BENCHMARK(ReadLayout)->Unit(benchmark::kMillisecond);

void ShaderLookup(benchmark::State &state) {
    Start();
    std::vector<std::string> names;
    bench::StringMap<UIShaderRef *> map;
    for (int i = 0; i < 500; i++) {
        names.push_back("textures/menu/picture_" + std::to_string(i));
        map[names.back()] = uiWindowManager.FindOrLoadShader(names.back().c_str());
    }
    uiWindowManager.SetCursorShader(names[250].c_str());
    Compare(
        state,
        [&] {
            for (const std::string &n : names) benchmark::DoNotOptimize(uiWindowManager.FindOrLoadShader(n.c_str()));
            uiWindowManager.SetCursorShader(uiWindowManager.cursorName);
        },
        [&] {
            for (const std::string &n : names) benchmark::DoNotOptimize(map.find(std::string_view(n.c_str()))->second);
            benchmark::DoNotOptimize(map.find(std::string_view(names[250].c_str()))->second);
        });
}
BENCHMARK(ShaderLookup);

Event EV_BenchUi_Signal("benchui_signal", -1, "i", "index", "A benchmark signal.");
Event EV_BenchUi_Hit("benchui_hit", -1, nullptr, nullptr, "A benchmark receiver event.");

long hits = 0;
class BenchReceiver : public Listener {
    CLASS_PROTOTYPE(BenchReceiver);

public:
    void Hit(Event *ev) { hits += ev->NumArgs(); }
};
CLASS_DECLARATION(Listener, BenchReceiver, nullptr){
    {&EV_BenchUi_Hit, &BenchReceiver::Hit},
    {nullptr, nullptr},
};

// Emit to n receivers beside processing the same Events by hand (a copy of each receiver's
// stored Event, with the signal's argument as text when it has one).
void Emit(benchmark::State &state) {
    Start();
    int n = static_cast<int>(state.range(0));
    bool withArgument = state.range(1) != 0;
    USignal sender;
    std::vector<BenchReceiver *> receivers;
    for (int i = 0; i < n; i++) {
        receivers.push_back(new BenchReceiver);
        sender.Link(receivers.back(), EV_BenchUi_Signal, EV_BenchUi_Hit);
    }
    Event signal(EV_BenchUi_Signal);
    if (withArgument) signal.AppendInteger(3);
    Event stored(EV_BenchUi_Hit);
    Compare(
        state, [&] { sender.Emit(signal); },
        [&] {
            for (int i = n - 1; i >= 0; i--) {
                Event *ev = new Event(&stored);
                if (withArgument) ev->AppendString(signal.GetString(1));
                ev->Target() = &sender;
                receivers[static_cast<size_t>(i)]->ProcessEvent(ev);
            }
        });
    for (BenchReceiver *r : receivers) delete r;
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(Emit)->ArgNames({"targets", "argument"})->Args({1, 0})->Args({10, 0})->Args({1, 1})->Args({10, 1});

}  // namespace
BENCHMARK_MAIN();
