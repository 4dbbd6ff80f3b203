// An engine path and its baseline timed in alternating batches inside one benchmark: a machine
// whose speed drifts (other work on its cores, a clock that changes) slows both sides alike, so
// their ratio holds where two benchmarks run one after the other would not. Reports the time of
// one call of each side and their ratio ("ratio" below 1 means the engine is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

template <class Engine, class Baseline>
void Alternate(benchmark::State &state, int batch, Engine engine, Baseline baseline) {
    using Clock = std::chrono::steady_clock;
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < batch; i++) engine();
        auto t1 = Clock::now();
        for (int i = 0; i < batch; i++) baseline();
        auto t2 = Clock::now();
        engineTime += std::chrono::duration<double>(t1 - t0).count();
        baseTime += std::chrono::duration<double>(t2 - t1).count();
    }
    const double calls = static_cast<double>(state.iterations()) * batch;
    state.counters["engine_ns"] = engineTime * 1e9 / calls;
    state.counters["baseline_ns"] = baseTime * 1e9 / calls;
    state.counters["ratio"] = baseTime > 0 ? engineTime / baseTime : 0;
}

}  // namespace bench
