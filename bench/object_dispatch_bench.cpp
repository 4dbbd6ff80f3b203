// Dispatching a one-argument Event to a handler two classes up the hierarchy from the target's
// class, beside calling the same handler through a virtual function that takes its arguments as
// a std::vector<std::string>. Both sides make their argument list for each call (target: at most
// 3x).
#include "bench_alternate.h"
#include "object_bench_start.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

Event EV_Bench_Poke("bench_poke", 0, "s", "text", nullptr);

size_t sink = 0;

class BenchBase : public Listener {
    CLASS_PROTOTYPE(BenchBase);

public:
    void Poke(Event *ev) { sink += static_cast<size_t>(ev->GetString(1).length()); }
};
class BenchMid : public BenchBase {
    CLASS_PROTOTYPE(BenchMid);
};
class BenchLeaf : public BenchMid {
    CLASS_PROTOTYPE(BenchLeaf);
};

CLASS_DECLARATION(Listener, BenchBase, nullptr){
    {&EV_Bench_Poke, &BenchBase::Poke},
    {nullptr, nullptr},
};
CLASS_DECLARATION(BenchBase, BenchMid, nullptr){
    {nullptr, nullptr},
};
CLASS_DECLARATION(BenchMid, BenchLeaf, nullptr){
    {nullptr, nullptr},
};

struct VirtualBase {
    virtual ~VirtualBase() = default;
    virtual void Poke(const std::vector<std::string> &args) { sink += args[0].size(); }
};
struct VirtualMid : VirtualBase {};
struct VirtualLeaf : VirtualMid {};

// Both sides in alternating batches of 100 calls (bench_alternate.h).
void Dispatch(benchmark::State &state) {
    ObjectBench_Start();
    Listener *target = new BenchLeaf;
    VirtualBase *plain = new VirtualLeaf;
    benchmark::DoNotOptimize(plain);
    bench::Alternate(
        state, 100,
        [target] {
            Event *ev = new Event(EV_Bench_Poke);
            ev->AppendString("hello");
            target->ProcessEvent(ev);
        },
        [plain] {
            std::vector<std::string> args{"hello"};
            plain->Poke(args);
        });
    delete plain;
    delete target;
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(Dispatch);

}  // namespace

BENCHMARK_MAIN();
