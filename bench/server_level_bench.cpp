// Level start benchmark on the demo level (demo1 from the built demo data):
//   LevelStart  a map change (a full reload of demo1) with 8 / 16 / 32 / 64 connected clients
//               beside a bound: loading demo1's collision model again, the part of every level
//               start that does not depend on the clients, in alternating batches
//               (bench_alternate.h; engine_ns and bound_ns, no ratio: the map change does more).
//               The engine's time per size is the figure to judge: flat in the client count, the
//               engine_ns growth against 8 clients (bench/run prints it) at most 1.25 at 16, 32
//               and 64 while others build on the machine (bound_ns moves with it: the sizes run
//               one after the other). The snapshot ring of the clients' states is kept from the
//               level before, not allocated and emptied again, which would cost some 85 ms at 64
//               clients. Counter ring_MB: the ring's size.
#include "bench_alternate.h"
#include "server_bench_level.h"

#include "core/console/zone.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace server_bench;

void Prepare() {}

// The server on demo1 with `clients` slots, the first `clients` of them connected (bots: they
// need no channel), after a few map changes at that size so that the timed ones find the client
// array sized and the map's file read before.
void ConnectedLevel(int clients) {
    StartDemo1(Prepare, clients);
    Cvar_Set2("sv_maxclients", std::to_string(clients).c_str(), true);
    SV_StartLevel("demo1", false, false);
    for (int i = 0; i < clients; ++i) {
        ClientRecord *c = &svs.clients[i];
        c->state = CS_CONNECTED;
        c->address.type = ADDR_BOT;
        c->gentity = &entities[i].header;
    }
    for (int i = 0; i < 5; ++i)
        SV_StartLevel("demo1", false, false);
}

void LevelStart(benchmark::State &state) {
    const int clients = static_cast<int>(state.range(0));
    ConnectedLevel(clients);
    bench::AlternateBeside(
        state, 1, [] { SV_StartLevel("demo1", false, false); },
        [] {
            int checksum = 0;
            CM_ClearMap();
            Z_FreeStatic();
            CM_LoadMap("maps/demo1.bsp", 0, &checksum);
            benchmark::DoNotOptimize(checksum);
        });
    state.counters["ring_MB"] = static_cast<double>(svs.snapshotRingSize) * sizeof(EntityNetState) / (1 << 20);
    // The bound left the server's collision data loaded again; the next size's first map
    // change rebuilds the rest.
}

}  // namespace

BENCHMARK(LevelStart)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
