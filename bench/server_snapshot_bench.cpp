// Snapshot and client-message benchmarks on the demo level (demo1 from the built demo data), with
// 8 or 32 active clients and 256 or 990 linked entities at random places:
//   SnapshotBuild  SV_BuildSnapshot for every client inside one frame pass, as SV_SendSnapshots
//                  runs it (visibility through PVS and areas, sorting, storing into the shared
//                  ring, where an entity's state is compared with its kept copies once a frame)
//                  / bound: the walk every build makes before its visibility test, every entity
//                  for every client with the linked ones listed and no state stored. Not the same
//                  work, so no ratio: the engine's figure is per_client (time per client), judged
//                  by SnapshotBuildClients.
//   SnapshotBuildClients  a frame pass building the snapshots of 32 clients beside one building 8
//                  of them, on 256 or 990 entities, in alternating batches (bench_alternate.h):
//                  per_client_32_ns, per_client_8_ns and growth_8_to_32, their quotient. Target:
//                  per client flat as clients are added, growth_8_to_32 at most 1.1 (a frame's
//                  comparisons and copies of each entity's state spread over its clients).
//   SnapshotWrite  SV_WriteSnapshot for every client inside one frame pass (an entity's delta
//                  coded once a frame for all the clients that share it), full (no delta base) or
//                  delta against the frame before, after a tenth of the entities moved / the
//                  plainest encoding of the same messages: the header and player state, then
//                  every entity against its state in the base frame (delta rows) or its baseline
//                  (entering ones, and every one in full rows), each delta coded on its own. The
//                  two write the same bytes (checked before timing), a frame's messages a call in
//                  alternating batches (bench_alternate.h). Target: ratio at most 0.7 at 8 clients
//                  and 0.5 at 32, full and delta. Counters: per_client_ns (the engine's time per
//                  client) and bytes (message bytes per snapshot).
//   ParseMoves     SV_ParseClientMessage of a packet with three move commands / the same done
//                  plainly: the ids and acknowledgements read and kept, the moves read, their
//                  times held to the server's, each kept as the client's last and handed to the
//                  game module's ClientThink (engine_moves and baseline_moves count them), in
//                  alternating batches. Target: ratio at most 1.25.
#include "collision/cm_public.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "core/startup/com_frame.h"
#include "core/wire/delta.h"
#include "platform/win32/sys_dirs.h"
#include "server/sv_entity_deltas.h"
#include "server/sv_game.h"
#include "server/sv_local.h"
#include "bench_alternate.h"
#include "server_bench_level.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace server_bench;

int shapeClients = -1, shapeEntities = -1;

void RandomPlace(GameEntity *e, std::mt19937 &rng) {
    std::uniform_real_distribution<float> x(worldMin[0] + 48, worldMax[0] - 48), y(worldMin[1] + 48, worldMax[1] - 48);
    Vec_Set(e->position, x(rng), y(rng), 24);
    Vec_Copy(e->position, e->netState.origin);
    Vec_Copy(e->position, e->netState.netorigin);
}

// Starts the server on demo1 once; then `clients` active clients and `count` linked boxes.
void Level(int clients, int count) {
    StartDemo1([] {
        Cvar_Set2("sv_floodProtect", "0", true);
        for (int i = 0; i < kEntities; ++i) {
            entities[i].header.netState.number = i;
            entities[i].header.netState.parent = ENTITYNUM_NONE;
            entities[i].header.netState.secondaryParent = ENTITYNUM_NONE;
        }
    });
    if (shapeClients == clients && shapeEntities == count)
        return;
    shapeClients = clients;
    shapeEntities = count;
    std::mt19937 rng(5);
    for (int i = 0; i < kEntities; ++i) {
        GameEntity *e = &entities[i].header;
        if (e->inWorld)
            SV_UnlinkEntity(e);
        e->active = 0;
        bool client = i < clients, box = i >= kClients && i < kClients + count;
        if (!client && !box)
            continue;
        e->active = 1;
        e->solidType = SOLIDTYPE_BOX;
        e->contents = 1;
        e->owner = ENTITYNUM_NONE;
        e->netState.modelindex = 1;
        e->netState.renderfx = 0;  // the marks earlier builds left would enter the baselines
        Vec_Set(e->boundsMin, -12, -12, 0);
        Vec_Set(e->boundsMax, 12, 12, 40);
        RandomPlace(e, rng);
        SV_RelinkEntity(e);
    }
    SV_BuildBaselines();
    for (int i = 0; i < kClients; ++i) {
        ClientRecord *c = &svs.clients[i];
        *c = ClientRecord{};
        if (i >= clients)
            continue;
        c->state = CS_ACTIVE;
        NetAddress remote{};
        remote.type = ADDR_IP;
        remote.ip[0] = 127;
        remote.ip[3] = 1;
        remote.port = static_cast<uint16_t>(30000 + i);
        Netchan_Open(&c->channel, SIDE_SERVER, remote, i);
        c->gentity = &entities[i].header;
        c->gentity->clientRecord = &players[i];
        players[i] = PlayerNetState{};
        Vec_Copy(c->gentity->position, players[i].origin);
        players[i].viewheight = 48;
        c->deltaBase = -1;
    }
}

void PerClient(benchmark::State &state, int clients) {
    state.counters["per_client"] =
        benchmark::Counter(clients, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SnapshotBuild_Engine(benchmark::State &state) {
    int clients = static_cast<int>(state.range(0));
    Level(clients, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        SV_BeginFramePass();
        for (int i = 0; i < clients; ++i)
            SV_BuildSnapshot(&svs.clients[i]);
        SV_EndFramePass();
    }
    PerClient(state, clients);
}

void SnapshotBuild_Bound(benchmark::State &state) {
    int clients = static_cast<int>(state.range(0));
    Level(clients, static_cast<int>(state.range(1)));
    static int list[kEntities];
    for (auto _ : state)
        for (int i = 0; i < clients; ++i) {
            int n = 0;
            for (int e = 0; e < kEntities; ++e)
                if (entities[e].header.active && entities[e].header.inWorld)
                    list[n++] = e;
            benchmark::DoNotOptimize(list);
            benchmark::DoNotOptimize(n);
        }
    PerClient(state, clients);
}

// A frame pass building every snapshot of 32 clients beside one building 8 of them, in
// alternating batches: per_client_32_ns and per_client_8_ns, and their quotient growth_8_to_32.
void SnapshotBuildClients(benchmark::State &state) {
    Level(32, static_cast<int>(state.range(0)));
    auto pass = [](int clients) {
        SV_BeginFramePass();
        for (int i = 0; i < clients; ++i)
            SV_BuildSnapshot(&svs.clients[i]);
        SV_EndFramePass();
    };
    auto [all, few] = bench::AlternateSeconds(state, 1, [&] { pass(32); }, [&] { pass(8); });
    const double calls = static_cast<double>(state.iterations());
    state.counters["per_client_32_ns"] = all * 1e9 / calls / 32;
    state.counters["per_client_8_ns"] = few * 1e9 / calls / 8;
    state.counters["growth_8_to_32"] = few > 0 ? (all / 32) / (few / 8) : 0;
}

// Builds two frames per client (sequences 1 and 2) with a tenth of the boxes moved in between;
// delta: the client acknowledged frame 1.
void TwoFrames(int clients, int count, bool delta) {
    Level(clients, count);
    // The moving tenth goes to the same two places each time, whatever ran before.
    auto moveTenth = [count](unsigned seed) {
        std::mt19937 rng(seed);
        for (int e = kClients; e < kClients + count; e += 10) {
            RandomPlace(&entities[e].header, rng);
            SV_RelinkEntity(&entities[e].header);
        }
    };
    moveTenth(9);
    for (int i = 0; i < clients; ++i) {
        ClientRecord *c = &svs.clients[i];
        c->channel.nextToSend = 1;
        SV_BuildSnapshot(c);
    }
    moveTenth(10);
    for (int i = 0; i < clients; ++i) {
        ClientRecord *c = &svs.clients[i];
        c->channel.nextToSend = 2;
        SV_BuildSnapshot(c);
        c->deltaBase = delta ? 1 : -1;
    }
}

// The engine's message for client i, in the frame pass the caller opened.
void EngineMessage(int i, BitMessage *msg, byte *buffer) {
    MSG_Setup(msg, buffer, MAX_MSGLEN);
    msg->allowOverflow = true;
    SV_WriteSnapshot(&svs.clients[i], msg);
}

// The message the engine writes, coded plainly: the header, the player state (against the base's
// when delta), then each entity against its state in the base frame, from its baseline when the
// base lacks it (every entity, when full), the base's others removed.
void PlainMessage(int i, bool delta, BitMessage *msg, byte *buffer) {
    const ClientFrame &frame = svs.clients[i].frames[2 & (PACKET_BACKUP - 1)];
    const ClientFrame &base = svs.clients[i].frames[1 & (PACKET_BACKUP - 1)];
    auto at = [](const ClientFrame &f, int k) { return SV_RingState(f.firstEntity + k); };
    MSG_Setup(msg, buffer, MAX_MSGLEN);
    msg->allowOverflow = true;
    MSG_WriteInt8(msg, svc_snapshot);
    MSG_WriteInt32(msg, svs.clients[i].clientCommandSequence);
    MSG_WriteInt32(msg, svs.time);
    MSG_WriteInt8(msg, std::min(sv.frameRemainder, 255));
    MSG_WriteInt8(msg, delta ? 1 : 0);
    MSG_WriteInt8(msg, svs.levelToggleBit);
    MSG_WriteInt8(msg, frame.areaMaskLength);
    MSG_WriteBytes(msg, frame.areaMask, frame.areaMaskLength);
    MSG_WritePlayerStateDelta(msg, delta ? &base.playerState : nullptr, &frame.playerState);
    int o = 0, oldCount = delta ? base.entityCount : 0;
    for (int k = 0; k < frame.entityCount; ++k) {
        const EntityNetState *to = at(frame, k);
        for (; o < oldCount && at(base, o)->number < to->number; ++o)
            MSG_WriteDeltaEntity(msg, at(base, o), nullptr, true);
        if (o < oldCount && at(base, o)->number == to->number)
            MSG_WriteDeltaEntity(msg, at(base, o++), to, false);
        else
            MSG_WriteDeltaEntity(msg, &sv.entities[to->number].baseline, to, true);
    }
    for (; o < oldCount; ++o)
        MSG_WriteDeltaEntity(msg, at(base, o), nullptr, true);
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteSnapSounds(msg, svs.clients[i].sounds, svs.clients[i].soundCount);
}

// True when every client's engine message is byte for byte the plain one.
bool SameMessages(int clients, bool delta) {
    static byte engine[MAX_MSGLEN], plain[MAX_MSGLEN];
    BitMessage a, b;
    SV_BeginFramePass();
    bool same = true;
    for (int i = 0; i < clients && same; ++i) {
        EngineMessage(i, &a, engine);
        PlainMessage(i, delta, &b, plain);
        same = a.curSize == b.curSize && std::memcmp(engine, plain, static_cast<size_t>(a.curSize)) == 0;
    }
    SV_EndFramePass();
    return same;
}

// Both sides write every client's message once a call, in alternating batches; engine_ns and
// baseline_ns are the time of one frame's messages.
void SnapshotWrite(benchmark::State &state) {
    int clients = static_cast<int>(state.range(0));
    bool delta = state.range(2) != 0;
    TwoFrames(clients, static_cast<int>(state.range(1)), delta);
    if (!SameMessages(clients, delta)) {
        state.SkipWithError("the engine's message differs from the plain one");
        return;
    }
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    long bytes = 0, messages = 0;
    bench::Alternate(
        state, 1,
        [&] {
            SV_BeginFramePass();
            for (int i = 0; i < clients; ++i) {
                EngineMessage(i, &msg, buffer);
                bytes += msg.curSize;
                ++messages;
            }
            SV_EndFramePass();
        },
        [&] {
            for (int i = 0; i < clients; ++i) {
                PlainMessage(i, delta, &msg, buffer);
                benchmark::DoNotOptimize(msg.curSize);
            }
        });
    state.counters["per_client_ns"] = state.counters["engine_ns"] / clients;
    state.counters["bytes"] = messages ? static_cast<double>(bytes) / static_cast<double>(messages) : 0;
}

// A client message after its channel header: ids, acknowledgements and three moves.
std::vector<byte> MovePacket() {
    byte buffer[256];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    MSG_WriteInt32(&msg, sv.levelId);
    MSG_WriteInt32(&msg, 0);
    MSG_WriteInt32(&msg, 0);
    MSG_WriteInt8(&msg, clc_userMove);
    MSG_WriteInt8(&msg, 3);
    MoveCommand previous{};
    for (int i = 0; i < 3; ++i) {
        MoveCommand cmd{};
        cmd.time = 1000 + 16 * i;
        cmd.moveForward = 127;
        cmd.aimAngles[1] = static_cast<int16_t>(1000 * i);
        MSG_WriteUserCmdDelta(&msg, &previous, &cmd);
        previous = cmd;
    }
    return std::vector<byte>(buffer, buffer + msg.curSize);
}

// The engine's parse of the packet, and the same done plainly.
void ParseEngine(const std::vector<byte> &packet) {
    byte buffer[256];
    BitMessage msg;
    std::memcpy(buffer, packet.data(), packet.size());
    MSG_Setup(&msg, buffer, sizeof(buffer));
    msg.curSize = static_cast<int>(packet.size());
    SV_ParseClientMessage(&svs.clients[0], &msg);
}

void ParsePlain(const std::vector<byte> &packet) {
    byte buffer[256];
    BitMessage msg;
    ClientRecord *c = &svs.clients[0];
    MoveCommand moves[MAX_PACKET_USERCMDS];
    std::memcpy(buffer, packet.data(), packet.size());
    MSG_Setup(&msg, buffer, sizeof(buffer));
    msg.curSize = static_cast<int>(packet.size());
    int serverId = MSG_ReadInt32(&msg);
    c->messageAcknowledged = MSG_ReadInt32(&msg);
    c->reliableAcknowledge = MSG_ReadInt32(&msg);
    c->lastHeardTime = svs.time;
    if (serverId != sv.levelId || MSG_ReadUInt8(&msg) != clc_userMove)
        return;
    c->deltaBase = c->messageAcknowledged;
    int count = std::min(MSG_ReadUInt8(&msg), MAX_PACKET_USERCMDS);
    MoveCommand previous{};
    for (int i = 0; i < count; ++i) {
        MSG_ParseUserCmdDelta(&msg, &previous, &moves[i]);
        previous = moves[i];
    }
    ClientFrame *frame = &c->frames[c->messageAcknowledged & (PACKET_BACKUP - 1)];
    if (frame->ackTime <= 0)
        frame->ackTime = svs.time;
    for (int i = 0; i < count; ++i) {
        moves[i].time = std::clamp(moves[i].time, svs.time - MAX_COMMAND_LAG_MSEC, svs.time + MAX_COMMAND_LEAD_MSEC);
        c->lastMove = moves[i];
        gameExports->ClientThink(c->gentity, &moves[i]);
    }
}

// Counters: moves, the moves each side handed to the game module a packet (three on both).
void ParseMoves(benchmark::State &state) {
    Level(8, 256);
    std::vector<byte> packet = MovePacket();
    long engineMoves = 0, plainMoves = 0;
    bench::Alternate(
        state, 64,
        [&] {
            long before = movesRun;
            ParseEngine(packet);
            engineMoves += movesRun - before;
        },
        [&] {
            long before = movesRun;
            ParsePlain(packet);
            plainMoves += movesRun - before;
        });
    const double packets = static_cast<double>(state.iterations()) * 64;
    state.counters["engine_moves"] = static_cast<double>(engineMoves) / packets;
    state.counters["baseline_moves"] = static_cast<double>(plainMoves) / packets;
}

void Shapes(benchmark::internal::Benchmark *b) {
    for (int clients : {8, 32})
        for (int count : {256, 990})
            b->Args({clients, count});
}
void WriteShapes(benchmark::internal::Benchmark *b) {
    for (int delta : {0, 1})
        for (int clients : {8, 32})
            for (int count : {256, 990})
                b->Args({clients, count, delta});
}

BENCHMARK(SnapshotBuild_Engine)->Apply(Shapes);
BENCHMARK(SnapshotBuild_Bound)->Apply(Shapes);
BENCHMARK(SnapshotBuildClients)->Arg(256)->Arg(990);
BENCHMARK(SnapshotWrite)->Apply(WriteShapes);
BENCHMARK(ParseMoves);

}  // namespace

BENCHMARK_MAIN();
