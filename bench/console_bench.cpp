// The console kernel's hot paths beside plain baselines that do the same work:
//   ZoneAllocFree  zone blocks of random sizes freed and taken again / glibc malloc and free,
//                  in alternating batches (target: "ratio" at most 1.3).
//   CvarLookup     Cvar_Lookup of an existing variable among 1,000 / a std::unordered_map lookup
//                  of the lower-cased name (target: at most 2x).
//   CvarGet        Cvar_Get of an existing variable with its default and flags / the same steps
//                  on a std::unordered_map: the name checked to read back as one word, looked up
//                  lower-cased, the flags merged in and the default compared with the kept one
//                  (target: at most 2x).
//   CommandRun     Cmd_RunLine of a registered command among 500 / the line split into
//                  arguments by the console's own splitter, the command word lower-cased and
//                  looked up in a std::unordered_map, its handler called (target: at most 2x).
//   Exec           exec of a 5,000-line configuration (set, seta, bind-like and alias lines)
//                  beside only splitting its lines into arguments, in alternating batches. The
//                  split is the floor of the work, not the same work (an exec also runs every
//                  line), so it is a bound: both times are reported and no ratio. A load-time
//                  path, judged by its time a line: at most 300 ns ("engine_ns_per_line").
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"
#include "support/quiet_kernel.h"

#include "bench_alternate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int ZONE_BLOCKS = 1024;
constexpr int ZONE_STEPS = 4096;
constexpr int CVAR_COUNT = 1000;
constexpr int COMMAND_COUNT = 500;
constexpr int CONFIG_LINES = 5000;

void StartConsole() { test_support::StartQuietKernel(); }

// [SECTION] zone

// A pool of ZONE_BLOCKS live blocks churned in random order: each step frees a randomly chosen
// block and takes a new one of a random size in 16..4096, so both sides work on a steady heap
// (allocating everything and freeing everything would mostly measure glibc trimming its heap).
struct ZonePattern {
    std::vector<int> sizes;
    std::vector<int> slots;
    ZonePattern() {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> size(16, 4096);
        std::uniform_int_distribution<int> slot(0, ZONE_BLOCKS - 1);
        for (int i = 0; i < ZONE_STEPS; i++) {
            sizes.push_back(size(rng));
            slots.push_back(slot(rng));
        }
    }
};
const ZonePattern &Pattern() {
    static ZonePattern p;
    return p;
}

// Both sides in alternating batches of one pass over the pattern each (bench_alternate.h): the
// two are close, and the machine's drift between two benchmarks run one after the other moved
// their ratio by more than the engine's own cost.
void ZoneAllocFree(benchmark::State &state) {
    StartConsole();
    const ZonePattern &p = Pattern();
    std::vector<void *> zoneBlocks(ZONE_BLOCKS), mallocBlocks(ZONE_BLOCKS);
    for (int i = 0; i < ZONE_BLOCKS; i++) {
        zoneBlocks[i] = Z_TagMalloc(p.sizes[i], ZONE_GENERAL);
        mallocBlocks[i] = std::malloc(static_cast<size_t>(p.sizes[i]));
    }
    bench::Alternate(
        state, 1,
        [&] {
            for (int i = 0; i < ZONE_STEPS; i++) {
                Z_Free(zoneBlocks[p.slots[i]]);
                zoneBlocks[p.slots[i]] = Z_TagMalloc(p.sizes[i], ZONE_GENERAL);
            }
        },
        [&] {
            for (int i = 0; i < ZONE_STEPS; i++) {
                std::free(mallocBlocks[p.slots[i]]);
                mallocBlocks[p.slots[i]] = std::malloc(static_cast<size_t>(p.sizes[i]));
                benchmark::DoNotOptimize(mallocBlocks[p.slots[i]]);
            }
        });
    for (void *b : zoneBlocks) Z_Free(b);
    for (void *b : mallocBlocks) std::free(b);
}
BENCHMARK(ZoneAllocFree);

// [SECTION] lookups

std::string Lower(const char *s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const std::vector<std::string> &CvarNames() {
    static std::vector<std::string> names = [] {
        StartConsole();
        std::vector<std::string> n;
        for (int i = 0; i < CVAR_COUNT; i++) {
            n.push_back("Bench_Cvar_" + std::to_string(i));
            Cvar_Get(n.back().c_str(), "0", CVF_SAVED);
        }
        return n;
    }();
    return names;
}

// The lookup order: a fixed shuffle, so neither side profits from walking the names in order.
const std::vector<int> &LookupOrder(int count) {
    static std::unordered_map<int, std::vector<int>> orders;
    auto &order = orders[count];
    if (order.empty()) {
        for (int i = 0; i < count; i++) order.push_back(i);
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    }
    return order;
}

void CvarLookup_Engine(benchmark::State &state) {
    const auto &names = CvarNames();
    const auto &order = LookupOrder(CVAR_COUNT);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_Lookup(names[order[i]].c_str()));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}
BENCHMARK(CvarLookup_Engine);

void CvarGet_Engine(benchmark::State &state) {
    const auto &names = CvarNames();
    const auto &order = LookupOrder(CVAR_COUNT);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_Get(names[order[i]].c_str(), "0", CVF_SAVED));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}
BENCHMARK(CvarGet_Engine);

template <int Count>
void MapLookup(benchmark::State &state, const std::vector<std::string> &names) {
    std::unordered_map<std::string, int> map;
    for (int k = 0; k < Count; k++) map[Lower(names[k].c_str())] = k;
    const auto &order = LookupOrder(Count);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(Lower(names[order[i]].c_str())));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}

void CvarLookup_Baseline(benchmark::State &state) { MapLookup<CVAR_COUNT>(state, CvarNames()); }
BENCHMARK(CvarLookup_Baseline);

// What Cvar_Get does with a variable that exists, written plainly: the name must read back as one
// word (no separator, ';', double quote or comment start), the record is found by its lower-cased
// name, the new flags are merged in, and a default other than the kept one is noticed.
struct PlainVar {
    int flags = 0;
    std::string resetString;
};

bool ReadsBackAsOneWord(const char *name) {
    if (name[0] == '\0') return false;
    for (const char *p = name; *p; p++) {
        if (static_cast<signed char>(*p) <= ' ' || *p == ';' || *p == '"' || *p == '\\') return false;
        if (p[0] == '/' && (p[1] == '/' || p[1] == '*')) return false;
    }
    return true;
}

int defaultsDiffer = 0;

PlainVar *PlainGet(std::unordered_map<std::string, PlainVar> &vars, const char *name, const char *defaultValue,
                   int flags) {
    if (!ReadsBackAsOneWord(name)) return nullptr;
    auto found = vars.find(Lower(name));
    if (found == vars.end()) return nullptr;
    PlainVar &v = found->second;
    v.flags |= flags;
    if (v.resetString.empty())
        v.resetString = defaultValue;
    else if (defaultValue[0] != '\0' && v.resetString != defaultValue)
        defaultsDiffer++;
    return &v;
}

void CvarGet_Baseline(benchmark::State &state) {
    const auto &names = CvarNames();
    std::unordered_map<std::string, PlainVar> vars;
    for (const std::string &name : names) vars[Lower(name.c_str())] = PlainVar{CVF_SAVED, "0"};
    const auto &order = LookupOrder(CVAR_COUNT);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainGet(vars, names[order[i]].c_str(), "0", CVF_SAVED));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(defaultsDiffer);
}
BENCHMARK(CvarGet_Baseline);

int commandRuns = 0;
void CountRun() { commandRuns++; }

const std::vector<std::string> &CommandNames() {
    static std::vector<std::string> names = [] {
        StartConsole();
        std::vector<std::string> n;
        for (int i = 0; i < COMMAND_COUNT; i++) {
            n.push_back("bench_cmd_" + std::to_string(i));
            Cmd_AddCommand(n.back().c_str(), CountRun);
        }
        return n;
    }();
    return names;
}

void CommandRun_Engine(benchmark::State &state) {
    const auto &names = CommandNames();
    const auto &order = LookupOrder(COMMAND_COUNT);
    size_t i = 0;
    for (auto _ : state) {
        Cmd_RunLine(names[order[i]].c_str());
        i = i + 1 == order.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(commandRuns);
}
BENCHMARK(CommandRun_Engine);

// The same line split by the console's splitter, its command word found in a hash map of
// lower-cased names and its handler called.
void CommandRun_Baseline(benchmark::State &state) {
    const auto &names = CommandNames();
    std::unordered_map<std::string, CommandHandler> handlers;
    for (const std::string &name : names) handlers[Lower(name.c_str())] = CountRun;
    const auto &order = LookupOrder(COMMAND_COUNT);
    size_t i = 0;
    for (auto _ : state) {
        Cmd_SplitArgs(names[order[i]].c_str());
        if (Cmd_ArgCount() > 0) {
            auto found = handlers.find(Lower(Cmd_ArgAt(0)));
            if (found != handlers.end()) found->second();
        }
        i = i + 1 == order.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(commandRuns);
}
BENCHMARK(CommandRun_Baseline);

// [SECTION] exec

constexpr int BIND_KEYS = 128;
constexpr int BIND_TEXT_SIZE = 64;

// A stand-in for the client's "bind": a registered command taking a key name and a command text,
// keeping the text in a small per-key table as the client's key bindings do.
char bindTable[BIND_KEYS][BIND_TEXT_SIZE];
void BenchBind_f() {
    if (Cmd_ArgCount() != 3) return;
    const char *key = Cmd_ArgAt(1);
    unsigned slot = 0;
    for (const char *p = key; *p; p++) slot = slot * 31 + static_cast<unsigned char>(*p);
    std::strncpy(bindTable[slot % BIND_KEYS], Cmd_ArgAt(2), BIND_TEXT_SIZE - 1);
}

// A configuration as the engine writes and users extend it: set and seta of known variables,
// bindings (some holding a quoted ';') and alias definitions, one of each kind in turn.
const std::string &ConfigText() {
    static std::string text = [] {
        const auto &names = CvarNames();
        Cmd_AddCommand("bind", BenchBind_f);
        std::string t;
        for (int i = 0; i < CONFIG_LINES; i++) {
            const std::string &name = names[i % CVAR_COUNT];
            std::string n = std::to_string(i / 4);
            switch (i % 4) {
            case 0:
                t += "set " + name + " " + std::to_string((i % CVAR_COUNT) % 5) + "\n";
                break;
            case 1:
                t += "seta " + name + " \"" + std::to_string((i % CVAR_COUNT) % 7) + "\"\n";
                break;
            case 2:
                t += "bind k" + std::to_string((i / 4) % BIND_KEYS) +
                     ((i / 4) % 3 == 0 ? " \"weapnext; +attack\"\n" : " \"+forward\"\n");
                break;
            default:
                t += "alias bench_alias_" + n + " \"set bench_alias_value " + n + "; echo " + n + "\"\n";
                break;
            }
        }
        return t;
    }();
    return text;
}

int ReadConfig(const char *, void **buffer) {
    const std::string &text = ConfigText();
    char *block = static_cast<char *>(Z_AllocTemp(static_cast<int>(text.size()) + 1));
    std::memcpy(block, text.c_str(), text.size() + 1);
    *buffer = block;
    return static_cast<int>(text.size());
}

// Both sides in alternating batches of one exec each (bench_alternate.h): an exec takes long
// enough that the machine's drift between two benchmarks run one after the other showed. The
// split alone is the bound beside it (no ratio).
void Exec(benchmark::State &state) {
    const std::string &text = ConfigText();
    consoleFilesSeam.ReadFile = ReadConfig;
    consoleFilesSeam.FreeFile = Z_Free;
    std::string line;
    bench::AlternateBeside(
        state, 1,
        [] {
            Cbuf_AddText("exec bench.cfg\n");
            Cbuf_Run(0);
        },
        [&] {
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                line.assign(text, start, end - start);
                Cmd_SplitArgs(line.c_str());
                benchmark::DoNotOptimize(Cmd_ArgCount());
                start = end + 1;
            }
        });
    ConsoleFilesSeam_Reset();
    state.SetItemsProcessed(state.iterations() * CONFIG_LINES);
    state.counters["engine_ns_per_line"] = state.counters["engine_ns"] / CONFIG_LINES;
}
BENCHMARK(Exec);

}  // namespace

BENCHMARK_MAIN();
