// Set-up shared by the widget library's benchmarks: the harness started with its log off and the
// renderer (and, where asked, text and sound) imports replaced by no-op recorders, so a benchmark
// times the widget code and not the harness's call log. Timing helpers for the engine's pairs sit
// beside it.
#pragma once

#include "uilib/ui_glue.h"
#include "uilib/uilib_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace uilib_bench {

// Every no-op import bumps this, so the compiler cannot drop the calls.
inline long calls = 0;
inline void NoWindow(int, int, int, int, float, float, float, float, float, float) { calls++; }
inline void NoColor(const float *) { calls++; }
inline void NoScissor(int, int, int, int) { calls++; }
inline void NoFill(float, float, float, float) { calls++; }
inline void NoPic(float, float, float, float, float, float, float, float, UIShaderHandle) { calls++; }
inline void NoText(RenderFont *, const char *, float, float, int) { calls++; }
inline void NoSound(const char *) { calls++; }

// Which imports beyond the drawing ones a benchmark wants silenced.
enum Quiet : unsigned { kDrawingOnly = 0, kText = 1, kSound = 2 };

inline void Start(unsigned quiet = kDrawingOnly) {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    if (!h.Started()) h.Start();
    h.logging = false;
    uiImports.RE_Set2DWindow = NoWindow;
    uiImports.RE_SetDrawColor = NoColor;
    uiImports.RE_SetScissor = NoScissor;
    uiImports.RE_FillRectBlended = NoFill;
    uiImports.RE_DrawPicStretched = NoPic;
    if (quiet & kText) uiImports.RE_DrawFontString = NoText;
    if (quiet & kSound) uiImports.S_PlayLocalAlias = NoSound;
}

inline double Seconds(const std::chrono::steady_clock::time_point &t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A like-for-like pair (the baseline does the same work with the same output): the time of one
// iteration of each side, and their ratio, as counters on the row (the names bench::Alternate
// gives them).
inline void ReportPair(benchmark::State &state, double engineTime, double baseTime) {
    double n = static_cast<double>(state.iterations());
    state.counters["engine_ns"] = benchmark::Counter(engineTime * 1e9 / n);
    state.counters["baseline_ns"] = benchmark::Counter(baseTime * 1e9 / n);
    state.counters["ratio"] = baseTime > 0 ? engineTime / baseTime : 0;
}

// An engine path beside a bound that does less (the floor of its work): both times, no ratio
// (the names bench::AlternateBeside gives them).
inline void ReportBeside(benchmark::State &state, double engineTime, double boundTime) {
    double n = static_cast<double>(state.iterations());
    state.counters["engine_ns"] = benchmark::Counter(engineTime * 1e9 / n);
    state.counters["bound_ns"] = benchmark::Counter(boundTime * 1e9 / n);
}

}  // namespace uilib_bench
