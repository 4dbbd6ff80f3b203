// An engine path and its baseline timed in alternating batches inside one benchmark: a machine
// whose speed drifts (other work on its cores, a clock that changes) slows both sides alike, so
// their ratio holds where two benchmarks run one after the other would not. Reports the time of
// one call of each side and, where both do the same work, their ratio ("ratio" below 1 means the
// engine is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

namespace bench {

// Times the two sides in alternating batches; returns the seconds each took in all.
template <class Engine, class Other>
std::pair<double, double> AlternateSeconds(benchmark::State &state, int batch, Engine engine,
                                           Other other) {
    using Clock = std::chrono::steady_clock;
    double engineTime = 0, otherTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < batch; i++) engine();
        auto t1 = Clock::now();
        for (int i = 0; i < batch; i++) other();
        auto t2 = Clock::now();
        engineTime += std::chrono::duration<double>(t1 - t0).count();
        otherTime += std::chrono::duration<double>(t2 - t1).count();
    }
    return {engineTime, otherTime};
}

// The baseline does the same work with the same output: its ratio is the engine's cost.
template <class Engine, class Baseline>
void Alternate(benchmark::State &state, int batch, Engine engine, Baseline baseline) {
    auto [engineTime, baseTime] = AlternateSeconds(state, batch, engine, baseline);
    const double calls = static_cast<double>(state.iterations()) * batch;
    state.counters["engine_ns"] = engineTime * 1e9 / calls;
    state.counters["baseline_ns"] = baseTime * 1e9 / calls;
    state.counters["ratio"] = baseTime > 0 ? engineTime / baseTime : 0;
}

// The other side does less than the engine (the floor of the work: a copy, a raw read): both
// figures are reported, and no ratio, since the two are not the same work.
template <class Engine, class Bound>
void AlternateBeside(benchmark::State &state, int batch, Engine engine, Bound bound) {
    auto [engineTime, boundTime] = AlternateSeconds(state, batch, engine, bound);
    const double calls = static_cast<double>(state.iterations()) * batch;
    state.counters["engine_ns"] = engineTime * 1e9 / calls;
    state.counters["bound_ns"] = boundTime * 1e9 / calls;
}

}  // namespace bench
