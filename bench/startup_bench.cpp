// Benchmarks of the start-up area: one pass of Com_EventLoop over 32 key and character events
// from a scripted platform, beside a bound that takes the same events from a vector and calls
// the same handlers through a switch. The bound is the floor of the work, not the same work: the
// engine's pass also takes each event through the core queue and the journal check, owns and
// frees each event's data, and drains both loopback queues at its end. So both times are printed
// and no ratio; the pass is judged by its time an event: at most 25 ns ("engine_ns_per_event").
#include "core/startup/com_frame.h"
#include "core/startup/events.h"
#include "core/seams/seam_client.h"
#include "core/startup/seam_sys_events.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int EVENTS_PER_PASS = 32;

int handled = 0;
void CountKey(int, int, int) { handled++; }
void CountChar(int) { handled++; }

std::vector<SystemEvent> MakeEvents() {
    std::vector<SystemEvent> events;
    for (int i = 0; i < EVENTS_PER_PASS; i++) {
        SystemEvent ev{};
        ev.time = 1000 + i;
        ev.type = i % 2 ? SYSEV_CHAR : SYSEV_KEY;
        ev.value = 'a' + i % 26;
        ev.value2 = 1;
        events.push_back(ev);
    }
    SystemEvent none{};
    none.time = 2000;
    events.push_back(none);
    return events;
}

const std::vector<SystemEvent> EVENTS = MakeEvents();
size_t cursor = 0;

void ScriptedFetch(SystemEvent *event) {
    *event = EVENTS[cursor];
    cursor = (cursor + 1) % EVENTS.size();
}

void EventLoopPass_Engine(benchmark::State &state) {
    sysEventSeam.FetchEvent = ScriptedFetch;
    clientSeam.HandleKey = CountKey;
    clientSeam.HandleChar = CountChar;
    cursor = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Com_EventLoop());
    state.SetItemsProcessed(state.iterations() * EVENTS_PER_PASS);
    state.counters["engine_ns_per_event"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * EVENTS_PER_PASS * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    SysEventSeam_Reset();
    ClientSeam_Reset();
}
BENCHMARK(EventLoopPass_Engine);

void EventLoopPass_Bound(benchmark::State &state) {
    for (auto _ : state) {
        int time = 0;
        for (const SystemEvent &ev : EVENTS) {
            benchmark::DoNotOptimize(&ev);
            switch (ev.type) {
            case SYSEV_KEY:
                CountKey(ev.value, ev.value2, ev.time);
                break;
            case SYSEV_CHAR:
                CountChar(ev.value);
                break;
            default:
                time = ev.time;
                break;
            }
        }
        benchmark::DoNotOptimize(time);
    }
    state.SetItemsProcessed(state.iterations() * EVENTS_PER_PASS);
}
BENCHMARK(EventLoopPass_Bound);

}  // namespace

BENCHMARK_MAIN();
