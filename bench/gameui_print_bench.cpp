// The game UI's print hook beside the log: every printed line goes through UI_PrintToConsole, and
// the engine's log file takes the same line. Three cases, each at 10,000 and 100,000 lines: no
// console window (the text waits, keeping its newest 64 KB), the console window, and the window
// with the mini console. "ratio" is the hook's time over writing the same lines to a buffered
// log file; the per-line cost at both sizes shows that the hook stays linear.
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

using uilib_bench::Report;
using uilib_bench::Seconds;

enum Consoles { kNoWindow, kWindow, kWindowAndMini };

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
    const std::vector<std::string> lines = PrintedLines(count);
    std::FILE *log = std::tmpfile();
    if (!log) {
        state.SkipWithError("no temporary file for the log");
        return;
    }
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        MakeConsoles(consoles);
        auto t0 = std::chrono::steady_clock::now();
        for (const std::string &line : lines) UI_PrintToConsole(line.c_str());
        engineTime += Seconds(t0);
        DeleteConsoles();
        std::rewind(log);
        t0 = std::chrono::steady_clock::now();
        for (const std::string &line : lines) std::fputs(line.c_str(), log);
        std::fflush(log);
        baseTime += Seconds(t0);
    }
    std::fclose(log);
    Report(state, engineTime, baseTime);
    const double printed = static_cast<double>(state.iterations()) * count;
    state.counters["engine_ns_per_line"] = benchmark::Counter(engineTime * 1e9 / printed);
    state.counters["log_ns_per_line"] = benchmark::Counter(baseTime * 1e9 / printed);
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
