// Scheduling 10,000 Events at random delays of up to ten seconds and running them all: time per
// Event (also for 100 and 1,000, the sizes a menu's queue actually reaches). A figure with no
// baseline, judged by its growth: each insertion finds its place through the pending Events'
// time index, so the time per Event stays within 3x from 100 to 10,000 pending. The client real
// time is a fake that jumps past the last due time.
#include "object/seam_client.h"
#include "object_bench_start.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

Event EV_Bench_Tick("bench_tick", 0, nullptr, nullptr, nullptr);

int fakeTime = 0;
int ReadFakeTime() { return fakeTime; }
long ticks = 0;

class BenchTicker : public Listener {
    CLASS_PROTOTYPE(BenchTicker);

public:
    void Tick(Event *) { ticks++; }
};

CLASS_DECLARATION(Listener, BenchTicker, nullptr){
    {&EV_Bench_Tick, &BenchTicker::Tick},
    {nullptr, nullptr},
};

void ScheduleAndRun(benchmark::State &state) {
    ObjectBench_Start();
    objectClientSeam.RealTimeMsec = ReadFakeTime;
    Cvar_Set2("cl_eventlimit", "1000000", true);
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> delay(0.0f, 10.0f);
    const int events = static_cast<int>(state.range(0));
    std::vector<float> delays(static_cast<size_t>(events));
    for (float &d : delays) d = delay(rng);
    BenchTicker *ticker = new BenchTicker;
    for (auto _ : state) {
        for (float d : delays) ticker->ScheduleEvent(new Event(EV_Bench_Tick), d, 0);
        fakeTime += 11000;
        RunScheduledEvents();
    }
    delete ticker;
    state.SetItemsProcessed(state.iterations() * events);
    state.counters["s_per_event"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ScheduleAndRun)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
