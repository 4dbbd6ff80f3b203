// Server benchmarks on the demo level (demo1 from the built demo data), with 200 and 1000 boxes
// linked at random places inside it:
//   AreaEntities   SV_AreaEntities of a 128-unit box / testing every linked entity's world box;
//                  the same entities either way (checked before timing). Target: at most 0.1.
//   TraceBox       SV_TraceBox of a 32-unit box over 128 units (world, then entities) / the same
//                  world trace followed by a trace against every entity whose box meets the move;
//                  the same fraction either way (checked before timing). Target: at most 0.5.
//   Relink         SV_RelinkEntity of an entity moved to a new random place (items per second).
//   Frame          one server frame (SV_Tick of one step) with 8 / 16 / 32 / 64 active clients
//                  and 1000 entities, every client due a snapshot (rate pacing would otherwise
//                  serve some of them each frame) and none acknowledging (full snapshots, as
//                  after a level change), sent over UDP on 127.0.0.1 (port: OXIL_BENCH_PORT, else
//                  any free one) / bound: copying every linked entity's state for every client,
//                  a small part of what the tick does (it also culls, codes the deltas, runs the
//                  channel and sends), so no ratio. The module's frame does nothing, so its time
//                  is excluded. Counters: per_client (time per client), bytes_per_client (message
//                  bytes each client is sent a frame); bench/run prints the growth of both with
//                  clients, which is the figure to judge: per client flat within 1.1x from 8 to
//                  64 clients (each growth against 8 at most 1.1), bytes per client not growing.
//   FrameDelta     the same with every client acknowledging the frame before and a tenth of the
//                  boxes moving each frame (delta snapshots, as in play), judged the same way.
#include "collision/cm_public.h"
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "core/startup/com_frame.h"
#include "platform/win32/sys_dirs.h"
#include "platform/win32/sys_net.h"
#include "server/sv_game.h"
#include "server/sv_local.h"
#include "server_bench_level.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace server_bench;

int linkedCount = -1;

// Starts the server on demo1 once, then links `count` boxes in the last slots of the array.
void Level(int count) {
    StartDemo1(
        [] {
            for (int i = 0; i < kEntities; ++i)
                entities[i].header.netState.number = i;
        },
        kMaxClients);
    if (linkedCount == count)
        return;
    linkedCount = count;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(worldMin[0] + 32, worldMax[0] - 32), y(worldMin[1] + 32, worldMax[1] - 32),
        z(worldMin[2] + 32, worldMax[2] - 64);
    for (int i = 0; i < kEntities; ++i) {
        GameEntity *e = &entities[i].header;
        if (e->inWorld)
            SV_UnlinkEntity(e);
        e->active = 0;
        if (i < kEntities - count)
            continue;
        e->active = 1;
        e->solidType = SOLIDTYPE_BOX;
        e->contents = 1;
        e->owner = ENTITYNUM_NONE;
        Vec_Set(e->boundsMin, -12, -12, 0);
        Vec_Set(e->boundsMax, 12, 12, 40);
        Vec_Set(e->position, x(rng), y(rng), z(rng));
        Vec_Copy(e->position, e->netState.origin);
        SV_RelinkEntity(e);
    }
}

bool Touch(const GameEntity *e, const vec3_t mins, const vec3_t maxs) {
    return !(e->worldMin[0] > maxs[0] || e->worldMin[1] > maxs[1] || e->worldMin[2] > maxs[2] ||
             e->worldMax[0] < mins[0] || e->worldMax[1] < mins[1] || e->worldMax[2] < mins[2]);
}

constexpr float kQuerySize = 128;  // a player-sized move and its surroundings

struct Query {
    vec3_t mins, maxs;
};
std::vector<Query> Boxes(int n, float size) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(worldMin[0], worldMax[0] - size), y(worldMin[1], worldMax[1] - size);
    std::vector<Query> q(n);
    for (Query &b : q) {
        Vec_Set(b.mins, x(rng), y(rng), worldMin[2]);
        Vec_Set(b.maxs, b.mins[0] + size, b.mins[1] + size, worldMin[2] + 96);
    }
    return q;
}

// The entities every linked entity's world box test finds for a box.
std::vector<int> Touching(const Query &b) {
    std::vector<int> list;
    for (int e = 0; e < kEntities; ++e)
        if (entities[e].header.inWorld && Touch(&entities[e].header, b.mins, b.maxs))
            list.push_back(e);
    return list;
}

void AreaEntities_Engine(benchmark::State &state) {
    Level(static_cast<int>(state.range(0)));
    std::vector<Query> q = Boxes(256, kQuerySize);
    int list[MAX_GENTITIES];
    for (const Query &b : q) {
        std::vector<int> found(list, list + SV_AreaEntities(b.mins, b.maxs, list, MAX_GENTITIES));
        std::sort(found.begin(), found.end());
        if (found != Touching(b)) {
            state.SkipWithError("SV_AreaEntities found other entities than the test of every box");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        const Query &b = q[i++ & 255];
        benchmark::DoNotOptimize(SV_AreaEntities(b.mins, b.maxs, list, MAX_GENTITIES));
    }
}

void AreaEntities_Baseline(benchmark::State &state) {
    Level(static_cast<int>(state.range(0)));
    std::vector<Query> q = Boxes(256, kQuerySize);
    int list[MAX_GENTITIES];
    size_t i = 0;
    for (auto _ : state) {
        const Query &b = q[i++ & 255];
        int n = 0;
        for (int e = 0; e < kEntities; ++e)
            if (entities[e].header.inWorld && Touch(&entities[e].header, b.mins, b.maxs))
                list[n++] = e;
        benchmark::DoNotOptimize(list);
        benchmark::DoNotOptimize(n);
    }
}

struct Move {
    vec3_t start, end;
};
std::vector<Move> Moves(int n) {
    std::vector<Query> q = Boxes(n, 128);
    std::vector<Move> moves(n);
    for (int i = 0; i < n; ++i) {
        Vec_Set(moves[i].start, q[i].mins[0], q[i].mins[1], worldMin[2] + 40);
        Vec_Set(moves[i].end, q[i].maxs[0], q[i].mins[1] + 32, worldMin[2] + 40);
    }
    return moves;
}
const vec3_t kMins = {-16, -16, -16}, kMaxs = {16, 16, 16}, kNoAngles = {0, 0, 0};

// The world trace, then a trace against every entity whose box meets the move; the nearest.
TraceResult PlainTrace(const Move &m) {
    TraceResult result;
    CM_TraceBox(&result, m.start, m.end, kMins, kMaxs, 0, 1, 0);
    vec3_t mins, maxs;
    for (int k = 0; k < 3; ++k) {
        mins[k] = std::min(m.start[k], m.end[k]) + kMins[k] - 1;
        maxs[k] = std::max(m.start[k], m.end[k]) + kMaxs[k] + 1;
    }
    for (int e = 0; e < kEntities; ++e) {
        const GameEntity *g = &entities[e].header;
        if (!g->inWorld || !Touch(g, mins, maxs))
            continue;
        TraceResult tr;
        ClipHandle h = CM_BoxModelForBounds(g->boundsMin, g->boundsMax, g->contents);
        CM_TraceBoxTransformed(&tr, m.start, m.end, kMins, kMaxs, h, 1, g->position, kNoAngles, 0);
        if (tr.fraction < result.fraction)
            result = tr;
    }
    return result;
}

void TraceBox_Engine(benchmark::State &state) {
    Level(static_cast<int>(state.range(0)));
    std::vector<Move> moves = Moves(256);
    TraceResult tr;
    for (const Move &m : moves) {
        SV_TraceBox(&tr, m.start, kMins, kMaxs, m.end, ENTITYNUM_NONE, 1, 0);
        if (tr.fraction != PlainTrace(m).fraction) {
            state.SkipWithError("SV_TraceBox stopped elsewhere than the trace against every entity");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        const Move &m = moves[i++ & 255];
        SV_TraceBox(&tr, m.start, kMins, kMaxs, m.end, ENTITYNUM_NONE, 1, 0);
        benchmark::DoNotOptimize(tr.fraction);
    }
}

void TraceBox_Baseline(benchmark::State &state) {
    Level(static_cast<int>(state.range(0)));
    std::vector<Move> moves = Moves(256);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainTrace(moves[i++ & 255]).fraction);
}

void Relink(benchmark::State &state) {
    Level(1000);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(worldMin[0] + 32, worldMax[0] - 32), y(worldMin[1] + 32, worldMax[1] - 32);
    int n = kEntities - 1000;
    for (auto _ : state) {
        GameEntity *e = &entities[n].header;
        Vec_Set(e->position, x(rng), y(rng), e->position[2]);
        SV_RelinkEntity(e);
        if (++n == kEntities)
            n = kEntities - 1000;
    }
    state.SetItemsProcessed(state.iterations());
}

// 960 boxes after the first 64 slots, and the players in those slots at random places in the
// world, linked like the boxes: about 1000 entities whatever the number of clients.
void FrameLevel() {
    Level(kEntities - kMaxClients);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> x(worldMin[0] + 32, worldMax[0] - 32), y(worldMin[1] + 32, worldMax[1] - 32),
        z(worldMin[2] + 32, worldMax[2] - 64);
    for (int i = 0; i < kMaxClients; ++i) {
        GameEntity *e = &entities[i].header;
        if (e->inWorld)
            continue;
        e->active = 1;
        e->solidType = SOLIDTYPE_BOX;
        e->contents = 1;
        e->owner = ENTITYNUM_NONE;
        Vec_Set(e->boundsMin, -16, -16, 0);
        Vec_Set(e->boundsMax, 16, 16, 56);
        Vec_Set(e->position, x(rng), y(rng), z(rng));
        Vec_Copy(e->position, e->netState.origin);
        SV_RelinkEntity(e);
        players[i] = PlayerNetState{};
        Vec_Copy(e->position, players[i].origin);
        players[i].viewheight = 48;
    }
}

// The datagrams leave through the platform's UDP socket on 127.0.0.1 for a peer that never reads
// (the kernel drops what its small buffer cannot hold), as a server's do.
NetAddress SinkAddress() {
    static NetAddress sink{};
    if (sink.type == ADDR_IP)
        return sink;
    // OXIL_BENCH_PORT names the server's port; without it the system picks a free one.
    const char *port = std::getenv("OXIL_BENCH_PORT");
    Cvar_Set2("net_ip", "127.0.0.1", true);
    Cvar_Set2("net_port", port && port[0] ? port : "0", true);
    Cvar_Set2("net_noudp", "0", true);
    Cvar_Set2("net_noipx", "1", true);
    Cvar_Set2("net_socksEnabled", "0", true);
    Sock_Startup();
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(peer, reinterpret_cast<sockaddr *>(&local), sizeof(local));
    socklen_t length = sizeof(local);
    getsockname(peer, reinterpret_cast<sockaddr *>(&local), &length);
    sink.type = ADDR_IP;
    std::memcpy(sink.ip, &local.sin_addr, 4);
    sink.port = local.sin_port;
    return sink;
}

// One server frame a timed iteration, every client due a snapshot. acknowledge: each client
// acknowledged the frame before (delta snapshots, as in play) and a tenth of the boxes move
// between frames; otherwise none ever acknowledges (full snapshots, as after a level change).
void ServerFrames(benchmark::State &state, bool acknowledge) {
    FrameLevel();
    NetAddress sink = SinkAddress();
    const int clients = static_cast<int>(state.range(0));
    for (int i = 0; i < kMaxClients; ++i) {
        ClientRecord *c = &svs.clients[i];
        c->state = i < clients ? CS_ACTIVE : CS_FREE;
        c->address = sink;
        Netchan_Open(&c->channel, SIDE_SERVER, sink, i);
        c->gentity = &entities[i].header;
        c->deltaBase = -1;
        c->gamestateMessage = 0;
        for (int f = 0; f < PACKET_BACKUP; ++f) {
            c->frames[f] = ClientFrame{};
            c->frames[f].sentTime = f * 50;
            c->frames[f].ackTime = f * 50 + 40;
            c->frames[f].byteCount = 900;
        }
    }
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> shift(-8, 8);
    int step = 1000 / sv_fps->integer;
    int64_t bytes = 0;
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < clients; ++i) {
            svs.clients[i].lastHeardTime = svs.time;
            svs.clients[i].nextSnapshotTime = svs.time;
        }
        SV_Tick(step);
        state.PauseTiming();
        for (int i = 0; i < clients; ++i) {
            ClientRecord &c = svs.clients[i];
            bytes += c.frames[(c.channel.nextToSend - 1) & (PACKET_BACKUP - 1)].byteCount;
            if (acknowledge)
                c.deltaBase = c.channel.nextToSend - 1;
        }
        if (acknowledge) {
            ++frame;
            for (int e = kMaxClients + frame % 10; e < kEntities; e += 10) {
                GameEntity *box = &entities[e].header;
                box->netState.origin[0] += shift(rng);
                box->netState.netorigin[0] = box->netState.origin[0];
            }
        }
        state.ResumeTiming();
    }
    for (int i = 0; i < kMaxClients; ++i)
        svs.clients[i].state = CS_FREE;
    state.SetItemsProcessed(state.iterations() * clients);
    state.counters["per_client"] =
        benchmark::Counter(clients, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_client"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations() * clients);
}

void Frame_Engine(benchmark::State &state) { ServerFrames(state, false); }
void FrameDelta_Engine(benchmark::State &state) { ServerFrames(state, true); }

void FrameBound(benchmark::State &state) {
    FrameLevel();
    const int clients = static_cast<int>(state.range(0));
    std::vector<EntityNetState> copy(kEntities);
    for (auto _ : state)
        for (int i = 0; i < clients; ++i) {
            int n = 0;
            for (int e = 0; e < kEntities; ++e)
                if (entities[e].header.active && entities[e].header.inWorld)
                    copy[n++] = entities[e].header.netState;
            benchmark::DoNotOptimize(copy.data());
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed(state.iterations() * clients);
}

void Frame_Bound(benchmark::State &state) { FrameBound(state); }
void FrameDelta_Bound(benchmark::State &state) { FrameBound(state); }

BENCHMARK(AreaEntities_Engine)->Arg(200)->Arg(1000);
BENCHMARK(AreaEntities_Baseline)->Arg(200)->Arg(1000);
BENCHMARK(TraceBox_Engine)->Arg(200)->Arg(1000);
BENCHMARK(TraceBox_Baseline)->Arg(200)->Arg(1000);
BENCHMARK(Relink);
BENCHMARK(Frame_Engine)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_Bound)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameDelta_Engine)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameDelta_Bound)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
