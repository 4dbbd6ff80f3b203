// Benchmarks of the wire layer: a full snapshot of 1024 entities and a delta snapshot of 256
// entities with three changed fields each, encoded and decoded, and a 49152-byte message
// fragmented through a loopback queue and reassembled, each in bytes a second beside the memory
// bandwidth the same run measures (RecordCopy, MessageCopy: copying the same bytes); and
// datagrams sent with NET_SendPacket and fetched from the UDP socket on 127.0.0.1, beside a raw
// sendto/recvfrom loop. The coders and the fragmented message print figures (no twin); the one
// printed ratio is UdpPackets: the same 32 datagrams of 1200 bytes sent and fetched each
// iteration on both sides, the engine also building and checking the addresses; target at most
// 1.5 (0.93-1.29 over three runs on a busy machine: the two sides run one after the other).
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/wire/delta.h"
#include "core/wire/netchan.h"
#include "core/wire/seam_sys_net.h"
#include "core/wire/wire_testing.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_net.h"
#include "support/free_port.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FULL_ENTITIES = 1024;
constexpr int DELTA_ENTITIES = 256;
constexpr int SNAPSHOT_BYTES = 1 << 20;

// Entities as a game would have them: placed, turned, animated, mostly with whole-numbered
// angles and fractional positions.
std::vector<EntityNetState> MakeWorld(int count) {
    std::mt19937 rng(42);
    std::vector<EntityNetState> world(count);
    for (int i = 0; i < count; i++) {
        EntityNetState &e = world[i];
        MSG_InitEntityNetState(&e);
        e.number = i;
        e.eType = static_cast<int>(rng() % 8);
        e.modelindex = static_cast<int>(rng() % 400);
        for (int k = 0; k < 3; k++) {
            e.netorigin[k] = static_cast<float>(rng() % 80000) / 10.0f - 4000.0f;
            e.pos.trBase[k] = e.netorigin[k];
        }
        e.netangles[1] = static_cast<float>(rng() % 360);
        e.anim = static_cast<int>(rng() % 2000);
        e.frame = static_cast<int>(rng() % 1000);
        e.solid = static_cast<int>(rng());
        e.groundEntityNum = ENTITYNUM_NONE;
    }
    return world;
}

struct Snapshot {
    std::vector<byte> buffer = std::vector<byte>(SNAPSHOT_BYTES);
    BitMessage msg;
    Snapshot() { MSG_Setup(&msg, buffer.data(), SNAPSHOT_BYTES); }
};

void EncodeAll(BitMessage *msg, const std::vector<EntityNetState> &from,
               const std::vector<EntityNetState> &to) {
    MSG_Reset(msg);
    for (size_t i = 0; i < to.size(); i++)
        MSG_WriteDeltaEntity(msg, &from[i], &to[i], false);
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

void DecodeAll(BitMessage *msg, const std::vector<EntityNetState> &from,
               std::vector<EntityNetState> &out) {
    MSG_StartRead(msg);
    size_t n = 0;
    while (true) {
        int number = MSG_TakeBits(msg, GENTITYNUM_BITS);
        if (number == ENTITYNUM_NONE || MSG_ReadOverflowed(msg))
            break;
        MSG_ParseDeltaEntity(msg, &from[number % from.size()], &out[n++ % out.size()], number);
    }
}

struct Worlds {
    std::vector<EntityNetState> baselines, full, deltaFrom, deltaTo;
    Worlds() {
        Cvar_Get("cl_shownet", "0", CVF_SCRATCH);
        full = MakeWorld(FULL_ENTITIES);
        baselines.resize(FULL_ENTITIES);
        for (int i = 0; i < FULL_ENTITIES; i++) {
            MSG_InitEntityNetState(&baselines[i]);
            baselines[i].number = i;
        }
        deltaFrom = MakeWorld(DELTA_ENTITIES);
        deltaTo = deltaFrom;
        for (EntityNetState &e : deltaTo) {
            e.netorigin[0] += 1.25f;  // three changed fields: moved, turned, next frame
            e.netangles[1] = static_cast<float>((static_cast<int>(e.netangles[1]) + 5) % 360);
            e.frame = (e.frame + 1) % 1000;
        }
    }
};

Worlds &TheWorlds() {
    static Worlds w;
    return w;
}

// The memory bandwidth the coders are judged against: copying the records they read (decode:
// write) each iteration, in bytes a second. A coder's record bytes a second beside it say how
// far from a plain pass over the same memory it runs; a ratio of the two would say nothing.
void RecordCopy(benchmark::State &state) {
    const std::vector<EntityNetState> &records = state.range(0) == FULL_ENTITIES ? TheWorlds().full : TheWorlds().deltaTo;
    std::vector<EntityNetState> copy(records.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), records.data(), records.size() * sizeof(EntityNetState));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(records.size() * sizeof(EntityNetState)));
}

// Encodes `to` against `from` each iteration. Counters: bits per entity, and the records' bytes
// a second (bytes_per_second), to set beside RecordCopy.
void EncodeCase(benchmark::State &state, const std::vector<EntityNetState> &from,
                const std::vector<EntityNetState> &to) {
    Snapshot s;
    for (auto _ : state) {
        EncodeAll(&s.msg, from, to);
        benchmark::DoNotOptimize(s.msg.curSize);
    }
    state.counters["bits_per_entity"] = static_cast<double>(MSG_BitsWritten(&s.msg)) / to.size();
    state.SetItemsProcessed(state.iterations() * to.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(to.size() * sizeof(EntityNetState)));
}

// Decodes one encoding of `to` against `from` each iteration.
void DecodeCase(benchmark::State &state, const std::vector<EntityNetState> &from,
                const std::vector<EntityNetState> &to) {
    Snapshot s;
    EncodeAll(&s.msg, from, to);
    std::vector<EntityNetState> out(to.size());
    for (auto _ : state) {
        DecodeAll(&s.msg, from, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bits_per_entity"] = static_cast<double>(MSG_BitsWritten(&s.msg)) / to.size();
    state.SetItemsProcessed(state.iterations() * to.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(to.size() * sizeof(EntityNetState)));
}

void FullSnapshotEncode(benchmark::State &state) { EncodeCase(state, TheWorlds().baselines, TheWorlds().full); }
void FullSnapshotDecode(benchmark::State &state) { DecodeCase(state, TheWorlds().baselines, TheWorlds().full); }
void DeltaSnapshotEncode(benchmark::State &state) { EncodeCase(state, TheWorlds().deltaFrom, TheWorlds().deltaTo); }
void DeltaSnapshotDecode(benchmark::State &state) { DecodeCase(state, TheWorlds().deltaFrom, TheWorlds().deltaTo); }

void FragmentedMessage(benchmark::State &state) {
    Netchan_Startup(0);
    NET_ClearLoopback();
    auto client = std::make_unique<NetChannel>();
    auto server = std::make_unique<NetChannel>();
    NetAddress loop{};
    loop.type = ADDR_LOOPBACK;
    Netchan_Open(client.get(), SIDE_CLIENT, loop, 1);
    Netchan_Open(server.get(), SIDE_SERVER, loop, 1);
    std::vector<byte> message(MAX_MSGLEN, 0x5a);
    std::vector<byte> buffer(MAX_MSGLEN + 16);
    BitMessage msg;
    MSG_Setup(&msg, buffer.data(), static_cast<int>(buffer.size()));
    NetAddress from;
    int complete = 0;
    for (auto _ : state) {
        Netchan_Send(client.get(), MAX_MSGLEN, message.data());
        while (NET_ReadLoopback(SIDE_SERVER, &from, &msg))
            complete += Netchan_Receive(server.get(), &msg);
    }
    if (complete != static_cast<int>(state.iterations()))
        state.SkipWithError("a message was lost");
    state.SetBytesProcessed(state.iterations() * MAX_MSGLEN);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * MAX_MSGLEN / 1e6,
                                                benchmark::Counter::kIsRate);
}

// The memory bandwidth beside the fragmented message: copying its bytes, in bytes a second.
void MessageCopy(benchmark::State &state) {
    std::vector<byte> message(MAX_MSGLEN, 0x5a), copy(MAX_MSGLEN);
    for (auto _ : state) {
        std::memcpy(copy.data(), message.data(), MAX_MSGLEN);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * MAX_MSGLEN);
}

constexpr int UDP_PAYLOAD = 1200;
constexpr int UDP_BURST = 32;  // sent, then all fetched: well inside the socket buffer

using test_support::FreeLoopbackPort;

// Socket start-up prints; the benchmark output must stay clean JSON.
char quietBuffer[4096];
void Discard(const char *) {}

void UdpPackets_Engine(benchmark::State &state) {
    Com_StartRedirect(quietBuffer, sizeof(quietBuffer), Discard);
    Sys_FillSysNetSeam();
    Sock_ReadCvars();
    Cvar_SetForced("net_ip", "127.0.0.1");
    Cvar_SetForced("net_port", std::to_string(FreeLoopbackPort()).c_str());
    Sock_Configure(true);
    Com_StopRedirect();
    if (!Sock_HasIpSocket()) {
        state.SkipWithError("no socket");
        return;
    }
    NetAddress self{};
    self.type = ADDR_IP;
    self.ip[0] = 127;
    self.ip[3] = 1;
    self.port = htons(static_cast<uint16_t>(Cvar_Lookup("net_port")->integer));
    std::vector<byte> payload(UDP_PAYLOAD, 1);
    std::vector<byte> buffer(MAX_MSGLEN);
    BitMessage msg;
    MSG_Setup(&msg, buffer.data(), MAX_MSGLEN);
    NetAddress from;
    long received = 0;
    for (auto _ : state) {
        for (int i = 0; i < UDP_BURST; i++)
            NET_SendPacket(SIDE_SERVER, UDP_PAYLOAD, payload.data(), self);
        for (int got = 0, spins = 0; got < UDP_BURST && spins < 100000; spins++) {
            if (NET_GetPacket(&from, &msg)) {
                got++;
                received++;
            }
        }
    }
    state.SetItemsProcessed(received);
    Sock_Shutdown();
    SysNetSeam_Reset();
}

void UdpPackets_Baseline(benchmark::State &state) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t length = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &length);
    std::vector<byte> payload(UDP_PAYLOAD, 1);
    std::vector<byte> buffer(MAX_MSGLEN);
    long received = 0;
    for (auto _ : state) {
        for (int i = 0; i < UDP_BURST; i++)
            sendto(s, payload.data(), UDP_PAYLOAD, 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        for (int got = 0, spins = 0; got < UDP_BURST && spins < 100000; spins++) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof(from);
            if (recvfrom(s, buffer.data(), MAX_MSGLEN, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(&from), &fromLength) >= 0) {
                got++;
                received++;
            }
        }
    }
    state.SetItemsProcessed(received);
    close(s);
}

BENCHMARK(FullSnapshotEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullSnapshotDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeltaSnapshotEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeltaSnapshotDecode)->Unit(benchmark::kMicrosecond);
// The argument is the record count of the case it stands beside.
BENCHMARK(RecordCopy)->Arg(FULL_ENTITIES)->Arg(DELTA_ENTITIES)->Unit(benchmark::kMicrosecond);
BENCHMARK(FragmentedMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(MessageCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(UdpPackets_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(UdpPackets_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
