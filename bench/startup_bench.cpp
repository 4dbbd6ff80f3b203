// Benchmarks of the start-up area: one pass of Com_EventLoop over 32 key and character events
// from a scripted platform, beside a baseline that takes the same events from a vector and calls
// the same handlers through a switch. The difference is what the core queue, the journal check
// and the loopback drain cost per pass.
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
    SysEventSeam_Reset();
    ClientSeam_Reset();
}
BENCHMARK(EventLoopPass_Engine);

void EventLoopPass_Baseline(benchmark::State &state) {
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
BENCHMARK(EventLoopPass_Baseline);

}  // namespace

BENCHMARK_MAIN();
