// The game UI's print hook: every printed line goes through UI_PrintToConsole. Three cases, each at
// 10,000 and 100,000 lines: no console window (the text waits, keeping its newest 64 KB), the
// console window, and the window with the mini console.
//
// What each case is judged by: its cost per line, which must not grow with the lines printed:
// from 10,000 to 100,000 lines the per-line cost ("growth ... per item" and "growth ... engine_ns"
// in bench/run's output, both of the hook alone) grows at most 1.5x in each case. The benchmark's
// time is the hook's alone (the rest of an iteration runs with the timer paused), so that the
// growth line is the hook's. Measured 0.93-1.04 with no window (12-13 ns a line), 0.90-1.07
// with the window (100-135 ns) and 0.95-1.18 with the mini console too (230-315 ns).
//
// Beside it, as a bound and not a ratio ("bound_ns", per line): the same lines written to a
// buffered log file, as the engine's log takes every printed line. That is a copy of the bytes
// and no more; the hook with a window lays the text out into the console's lines, which a file
// write does not, so the two are not the same work.
//
// The lines printed cycle through 1,000 distinct ones (65 KB), so that both sizes read their
// input from the same cache-resident block: 100,000 separate strings (11 MB) would not stay in
// the cache, and the growth would then be the input's, not the hook's (a printed line is fresh in
// the cache when the engine prints it).
#include "gameui/oxil_miniconsole.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_local.h"
#include "uilib/ui_console.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using uilib_bench::Seconds;

enum Consoles { kNoWindow, kWindow, kWindowAndMini };

constexpr int DISTINCT_LINES = 1000;

std::vector<std::string> PrintedLines(int count) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        lines.push_back("print " + std::to_string(i) + ": a line of about the length the engine prints\n");
    return lines;
}

void MakeConsoles(Consoles consoles) {
    UI_FreePendingConsoleText();
    if (consoles != kNoWindow) UI_CreateConsoleWindow();
    if (consoles == kWindowAndMini) UI_CreateMiniConsole();
}

void DeleteConsoles() {
    delete uiConsoleWindow;  // the hider forgets it
    uiConsoleWindow = nullptr;
    delete uiMiniConsole;
    uiMiniConsole = nullptr;
    UI_FreePendingConsoleText();
}

void PrintLines(benchmark::State &state, Consoles consoles) {
    uilib_bench::Start(uilib_bench::kText);
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> lines = PrintedLines(DISTINCT_LINES);
    std::FILE *log = std::tmpfile();
    if (!log) {
        state.SkipWithError("no temporary file for the log");
        return;
    }
    double engineTime = 0, logTime = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MakeConsoles(consoles);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        for (int printed = 0; printed < count; printed += DISTINCT_LINES)
            for (const std::string &line : lines) UI_PrintToConsole(line.c_str());
        engineTime += Seconds(t0);
        state.PauseTiming();
        DeleteConsoles();
        std::rewind(log);
        t0 = std::chrono::steady_clock::now();
        for (int printed = 0; printed < count; printed += DISTINCT_LINES)
            for (const std::string &line : lines) std::fputs(line.c_str(), log);
        std::fflush(log);
        logTime += Seconds(t0);
        state.ResumeTiming();
    }
    std::fclose(log);
    const double printed = static_cast<double>(state.iterations()) * count;
    state.counters["engine_ns"] = engineTime * 1e9 / printed;
    state.counters["bound_ns"] = logTime * 1e9 / printed;
    state.SetItemsProcessed(static_cast<int64_t>(printed));
}

void PrintNoWindow(benchmark::State &state) { PrintLines(state, kNoWindow); }
void PrintWindow(benchmark::State &state) { PrintLines(state, kWindow); }
void PrintWindowAndMini(benchmark::State &state) { PrintLines(state, kWindowAndMini); }

}  // namespace

BENCHMARK(PrintNoWindow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintWindow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintWindowAndMini)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
