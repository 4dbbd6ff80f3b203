// Registering 1000, 3000 and 10000 distinct event names, as the static definitions do at program
// load, followed by the first run-time lookup (which sorts the index once). Each run fills a
// fresh name table of its own. The counter "s_per_nlogn" stays flat when the growth is n log n.
#include "object/event_names_local.h"
#include "object_bench_start.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(int n) {
    std::vector<std::string> names;
    std::mt19937 rng(777);
    for (int i = 0; i < n; i++) {
        char text[64];
        std::snprintf(text, sizeof(text), "%s_event_%08x", (i & 1) ? "Widget" : "menu", static_cast<unsigned>(rng()));
        names.push_back(text);
    }
    return names;
}

void RegisterNames(benchmark::State &state) {
    ObjectBench_Start();
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> names = Names(n);
    for (auto _ : state) {
        EventNameTable table;
        for (const std::string &name : names) table.Register(name.c_str(), 0);
        benchmark::DoNotOptimize(table.Lookup(names[0].c_str()));
    }
    double nlogn = n * std::log2(static_cast<double>(n));
    // Seconds per (n log2 n): printed with an SI prefix ("12n" is 12 ns).
    state.counters["s_per_nlogn"] =
        benchmark::Counter(nlogn, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(RegisterNames)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
