// Benchmarks of the client's hot paths.
// - Snapshot parsing (CL_ParseServerMessage) of full and delta snapshots of 256 and 1024
//   entities, beside the bound of the wire layer alone decoding the same entity deltas into a
//   plain array (ParseFull_Bound, ParseDelta_Bound): the parse does more (the snapshot header
//   and the player state, each entity stored into the parse ring, the snapshot kept in the
//   ring and as the current one), so the two are printed side by side with no ratio. The parse
//   is judged by the entity states it reads a second (items_per_second): at least 5 million for
//   full and delta snapshots alike; measured 10.1-16.7 million (full) and 14.4-21.2 million
//   (delta) over three runs, within 14-104 us a snapshot beside the decode's 13-101 us.
// - CL_GetSnapshot of 256 entities in parent chains eight deep, listed deepest first so that
//   every pass places one level, beside the bound of copying the same bytes without ordering them
//   (GetSnapshot_Bound: the snapshot's fields and its 256 entity records from the parse ring into
//   the module's record in list order). Judged by its time: at most 10 us a call; measured
//   4.4-5.6 us beside the copy's 2.6-3.5 us over three runs.
// - 1000 "cs" changes on a full game state; milliseconds per iteration are microseconds per
//   change.
#include "client/cl_local.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/startup/com_frame.h"
#include "core/wire/delta.h"
#include "support/quiet_kernel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    test_support::StartQuietKernel();
    Com_CreateFrameCvars();
    Netchan_Startup(0);
}

std::vector<EntityNetState> MakeWorld(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<EntityNetState> world(count);
    for (int i = 0; i < count; i++) {
        EntityNetState &e = world[i];
        std::memset(&e, 0, sizeof(e));
        e.number = i;
        e.parent = ENTITYNUM_NONE;
        e.eType = static_cast<int>(rng() % 8);
        e.modelindex = static_cast<int>(rng() % 380) + 1;
        for (int k = 0; k < 3; k++)
            e.netorigin[k] = e.origin[k] = static_cast<float>(rng() % 80000) / 10.0f - 4000.0f;
        e.netangles[1] = e.angles[1] = static_cast<float>(rng() % 360);
        e.anim = static_cast<int>(rng() % 2000);
        e.frame = static_cast<int>(rng() % 1000);
        e.scale = 1.0f;
        e.alpha = 1.0f;
    }
    return world;
}

struct Message {
    std::vector<byte> data = std::vector<byte>(MAX_MSGLEN);
    BitMessage msg;
    int entitiesStart = 0;  // bit where the entity list begins
};

// A snapshot message of `to`, a delta against `from` when given (entities from their zero
// baselines otherwise).
std::unique_ptr<Message> SnapshotMessage(const std::vector<EntityNetState> &to, const std::vector<EntityNetState> *from) {
    auto m = std::make_unique<Message>();
    MSG_Setup(&m->msg, m->data.data(), MAX_MSGLEN);
    MSG_WriteInt8(&m->msg, svc_snapshot);
    MSG_WriteInt32(&m->msg, 0);
    MSG_WriteInt32(&m->msg, 1000);
    MSG_WriteInt8(&m->msg, 0);
    MSG_WriteInt8(&m->msg, from ? 1 : 0);
    MSG_WriteInt8(&m->msg, 0);
    MSG_WriteInt8(&m->msg, 0);
    PlayerNetState ps{};
    MSG_WritePlayerStateDelta(&m->msg, from ? &ps : nullptr, &ps);
    m->entitiesStart = MSG_BitsWritten(&m->msg);
    EntityNetState zero{};
    for (size_t i = 0; i < to.size(); ++i)
        MSG_WriteDeltaEntity(&m->msg, from ? &(*from)[i] : &zero, &to[i], !from);
    MSG_WriteBits(&m->msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteSnapSounds(&m->msg, nullptr, 0);
    return m;
}

// Number 1023 ends an entity list, so the largest snapshot holds 1023 entities: the case "1024"
// parses that many.
struct Worlds {
    std::vector<EntityNetState> base, changed;
    Worlds(int count) : base(MakeWorld(count < ENTITYNUM_NONE ? count : ENTITYNUM_NONE, 42)), changed(base) {
        std::mt19937 rng(7);
        for (EntityNetState &e : changed) {
            e.netorigin[0] = e.origin[0] += 8.0f;
            e.frame = static_cast<int>(rng() % 1000);
            e.netangles[1] = e.angles[1] = static_cast<float>(rng() % 360);
        }
    }
};

void ParseOnce(Message &m, int sequence) {
    clc.serverMessageSequence = sequence;
    BitMessage read = m.msg;
    MSG_StartRead(&read);
    CL_ParseServerMessage(&read);
}

void ResetLevel() {
    std::memset(&cl, 0, sizeof(cl));
    std::memset(&clc, 0, sizeof(clc));
}

void ParseFull_Engine(benchmark::State &state) {
    Start();
    Worlds worlds(static_cast<int>(state.range(0)));
    int count = static_cast<int>(worlds.base.size());
    auto m = SnapshotMessage(worlds.base, nullptr);
    ResetLevel();
    int sequence = 1;
    for (auto _ : state)
        ParseOnce(*m, sequence++);
    if (cl.snap.numEntities != count)
        state.SkipWithError("the snapshot did not parse");
    state.SetItemsProcessed(state.iterations() * count);
}

void ParseDelta_Engine(benchmark::State &state) {
    Start();
    Worlds worlds(static_cast<int>(state.range(0)));
    int count = static_cast<int>(worlds.base.size());
    auto full = SnapshotMessage(worlds.base, nullptr);
    auto delta = SnapshotMessage(worlds.changed, &worlds.base);
    ResetLevel();
    ParseOnce(*full, 1);
    int sequence = 2;
    for (auto _ : state)
        ParseOnce(*delta, sequence++);
    if (!cl.snap.valid || cl.snap.deltaNum != sequence - 2 || cl.snap.numEntities != count)
        state.SkipWithError("the delta did not apply");
    state.SetItemsProcessed(state.iterations() * count);
}

// The bound of the parse: the wire layer alone decoding the same entity list against the same
// records into an array (no header, no player state, nothing stored into the rings).
void DecodeEntities(benchmark::State &state, const Message &m, const std::vector<EntityNetState> &from) {
    std::vector<EntityNetState> out(from.size());
    for (auto _ : state) {
        BitMessage read = m.msg;
        MSG_StartRead(&read);
        read.bit = m.entitiesStart % 8;
        read.readCount = m.entitiesStart / 8 + (read.bit ? 1 : 0);
        for (size_t i = 0;; ++i) {
            int number = MSG_TakeBits(&read, GENTITYNUM_BITS);
            if (number == ENTITYNUM_NONE || i >= out.size())
                break;
            MSG_ParseDeltaEntity(&read, &from[i], &out[i], number);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

void ParseFull_Bound(benchmark::State &state) {
    Start();
    Worlds worlds(static_cast<int>(state.range(0)));
    auto m = SnapshotMessage(worlds.base, nullptr);
    std::vector<EntityNetState> zero(worlds.base.size());
    std::memset(zero.data(), 0, zero.size() * sizeof(EntityNetState));
    DecodeEntities(state, *m, zero);
}

void ParseDelta_Bound(benchmark::State &state) {
    Start();
    Worlds worlds(static_cast<int>(state.range(0)));
    auto m = SnapshotMessage(worlds.changed, &worlds.base);
    DecodeEntities(state, *m, worlds.base);
}

// 256 entities in chains eight deep, deepest first in the list.
void PrepareChains() {
    ResetLevel();
    constexpr int COUNT = 256;
    for (int i = 0; i < COUNT; ++i) {
        int chain = i / 8, depth = 7 - (i % 8);  // listed deepest first
        EntityNetState &e = cl.parseEntities[i];
        std::memset(&e, 0, sizeof(e));
        e.number = chain * 8 + depth;
        e.parent = depth == 0 ? ENTITYNUM_NONE : chain * 8 + depth - 1;
    }
    cl.parseEntitiesNum = COUNT;
    cl.snap.valid = 1;
    cl.snap.messageNum = 5;
    cl.snap.numEntities = COUNT;
    cl.snap.parseEntitiesNum = 0;
    cl.snapshots[5] = cl.snap;
}

void GetSnapshot_Engine(benchmark::State &state) {
    Start();
    PrepareChains();
    auto out = std::make_unique<ClientGameSnapshot>();
    for (auto _ : state) {
        CL_GetSnapshot(5, out.get());
        benchmark::DoNotOptimize(out.get());
    }
    if (out->numEntities != 256 || out->entities[0].parent != ENTITYNUM_NONE)
        state.SkipWithError("the entities were not ordered");
}

// The bytes the call moves, without the ordering: the snapshot's fields and its entity records
// copied from the parse ring in list order, as the engine copies each record.
void GetSnapshot_Bound(benchmark::State &state) {
    Start();
    PrepareChains();
    auto out = std::make_unique<ClientGameSnapshot>();
    void *(*volatile copy)(void *, const void *, size_t) = std::memcpy;
    const ClientSnapshot &snap = cl.snapshots[5];
    for (auto _ : state) {
        out->snapFlags = snap.snapFlags;
        out->ping = snap.ping;
        out->serverTime = snap.serverTime;
        std::memcpy(out->areamask, snap.areamask, sizeof(out->areamask));
        out->ps = snap.ps;
        out->serverCommandSequence = snap.serverCommandNum;
        out->numSounds = snap.soundCount;
        std::memcpy(out->sounds, snap.sounds, sizeof(out->sounds));
        for (int i = 0; i < snap.numEntities; ++i)
            copy(&out->entities[i], &cl.parseEntities[(snap.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)],
                 sizeof(EntityNetState));
        out->numEntities = snap.numEntities;
        benchmark::DoNotOptimize(out.get());
    }
}

// 1000 changes per iteration on a game state of 1199 strings filling most of the text.
void ConfigStringChanges(benchmark::State &state) {
    Start();
    ResetLevel();
    cl.gameState.dataCount = 1;
    char text[32];
    for (int i = 2; i < MAX_CONFIGSTRINGS; ++i) {
        std::snprintf(text, sizeof(text), "string_%04d", i);
        std::strcpy(cl.gameState.stringData + cl.gameState.dataCount, text);
        cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
        cl.gameState.dataCount += static_cast<int>(std::strlen(text)) + 1;
    }
    // Two sets of texts used in turn, so that every change replaces a different text.
    std::vector<std::string> lines[2];
    for (int i = 0; i < 1000; ++i) {
        lines[0].push_back("cs " + std::to_string(2 + i) + " first_" + std::to_string(i));
        lines[1].push_back("cs " + std::to_string(2 + i) + " other_" + std::to_string(i));
    }
    int turn = 0;
    for (auto _ : state) {
        for (const std::string &line : lines[turn]) {
            Cmd_SplitArgs(line.c_str());
            CL_ApplyConfigStringChange();
        }
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

BENCHMARK(ParseFull_Engine)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseFull_Bound)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseDelta_Engine)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseDelta_Bound)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetSnapshot_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetSnapshot_Bound)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConfigStringChanges)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
