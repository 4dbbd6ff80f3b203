// Inventory script benchmark: reading a script of 50 types with 20 items each (14,457 lines) into
// an empty record: the tokens, one Event a line made, filled and dispatched to its handler, the
// records, the checks after loading.
//
// Beside it, as a bound and not a ratio: tokenizing the same text alone, the floor under any
// reading of it. The reading does far more than that (an Event per line with its arguments, the
// handler's conversions and records), so the two are printed side by side ("engine_ns",
// "bound_ns": one whole script each, in the thread's CPU time). The reading is judged by its own
// time: at most 3.5 ms for the script, 240 ns a line, on two shared cores. Measured 1.77-3.22 ms
// over six runs (about 1.8 ms when the other cores are quiet), the tokenizing 0.53-0.76 ms. Of
// the rest, most is the Event of each line: made from the keyword's, its arguments' texts
// allocated, dispatched, released.
#include "gameui/ui_inventory_script.h"
#include "uilib/ui_script.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

// The thread's own CPU time in seconds: the two sides are compared on a machine that others share,
// and wall time would charge either side with the time other programs ran.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string ScriptText(int types, int items) {
    std::string text = "inv_width 64\ninv_height 64\ninv_align right\ninv_cascade left\n"
                       "inv_selectsound snd_sel\ninv_rejectsound snd_rej\ninv_changesound snd_chg\n";
    for (int t = 0; t < types; t++) {
        std::string type = "type" + std::to_string(t);
        text += "typedef " + type + "\n{\nbutton_shader inv/" + type + "_btn\nhover_shader inv/" + type +
                "_hov\nsel_shader inv/" + type + "_sel\nbg inv/" + type + "_bg\nwidth 80\nheight 60\n";
        for (int i = 0; i < items; i++) {
            std::string item = type + "_item" + std::to_string(i);
            text += "item " + item + "\n{\n  equip left right\n  model models/" + item +
                    ".tik\n  angles \"0 90 0\"\n  angledeltas \"0 45 0\"\n  move spin\n"
                    "  modelwindow 0 0 1 1\n  selitem_shader inv/sel\n  barshader inv/bar\n  ammo Arrows\n"
                    "  checkammo 1\n  hudmodel models/" +
                    item + "_hud.tik\n}\n";
        }
        text += "}\n";
    }
    return text;
}

void ReadInventoryScript(benchmark::State &state) {
    uilib_bench::Start();
    const std::string text = ScriptText(50, 20);
    const int length = static_cast<int>(text.size());
    InventoryConfig config;
    double engineTime = 0, boundTime = 0;
    bool ok = true;
    for (auto _ : state) {
        config.ClearTypes();  // untimed: freeing the previous reading is not reading the script
        double t0 = CpuSeconds();
        {
            invlistener listener(&config);
            Script script;
            script.ParseBuffer(text.c_str(), length, "bench.scr");
            ok &= UI_ParseInventoryScript(&listener, &script);
        }
        engineTime += CpuSeconds() - t0;

        t0 = CpuSeconds();
        {
            Script script;
            script.ParseBuffer(text.c_str(), length, "bench.scr");
            size_t total = 0;
            while (script.HasMoreTokens(true)) {
                total += strlen(script.NextToken(true));
                while (script.HasMoreTokens(false)) total += strlen(script.NextToken(false));
            }
            benchmark::DoNotOptimize(total);
        }
        boundTime += CpuSeconds() - t0;
    }
    if (!ok || config.types.NumObjects() != 50) state.SkipWithError("the script did not load");
    config.ClearTypes();
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_ns"] = engineTime * 1e9 / n;
    state.counters["bound_ns"] = boundTime * 1e9 / n;
}
BENCHMARK(ReadInventoryScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
