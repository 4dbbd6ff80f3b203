// Soak run of the server (opt-in; not part of the test suites): the server on demo1 with the
// stand-in game module and its real UDP socket on 127.0.0.1, and a number of headless test
// clients with sockets of their own, for a given time in real time at 20 frames a second.
// com_dropsim (percent) drops that share of the datagrams each side receives, as the engine's
// packet dispatch does. Every client keeps sending moves and decoding its snapshots.
//
// A quarter of the clients join while the loss runs, one after another over the first three
// quarters of the run, and the operator's "map demo1" changes the level three times (at a
// quarter, a half and three quarters of the run): each time every client must take the new
// gamestate through the loss and be back in the game within MAP_CHANGE_LIMIT_SECONDS.
//
// Usage: server_soak [seconds=600] [clients=32] [dropsim=20]   (seconds at least 40)
// The server's port: OXIL_SOAK_PORT, else a free one.
// Prints, once a minute and at the end: zone blocks in use, resident memory, snapshots decoded;
// for each map change the time until every client was back in the game; at the end the server's
// CPU time per frame and the bytes each client received per second.
// Fails (status 1) on a client that lost its slot, could not join or could not decode what it
// got, on a map change after which a client did not come back in time, on zone blocks that grew
// between the first minute and the end, and on a zone that does not check.
#include "core/console/console_testing.h"
#include "platform/win32/platform_testing.h"
#include "tests/server/test_client.h"

#include "collision/cm_public.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "core/wire/seam_sys_net.h"
#include "core/startup/com_frame.h"
#include "platform/win32/sys_dirs.h"
#include "platform/win32/sys_net.h"
#include "server/sv_game.h"
#include "server/sv_local.h"
#include "support/free_port.h"
#include "support/quiet_kernel.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using server_test::TestClient;

namespace {

const char *DemoBase() { return OXIL_DEMO_BASE; }
void NoUnload() {}

long ZoneBlocks() {
    long n = 0;
    for (int tag = 1; tag < ZONE_TAG_COUNT; ++tag)
        n += Z_PoolBlockCount(static_cast<ZoneTag>(tag));
    return n;
}

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::mt19937 rng(12345);
bool Dropped() { return static_cast<int>(rng() % 100) < com_dropsim->integer; }

// The server's side of one frame: every datagram waiting on its socket (less the dropped ones),
// then one frame.
void ServerFrame() {
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    NetAddress from;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    while (NET_GetPacket(&from, &msg)) {
        if (!Dropped())
            SV_ReadPackets(&from, &msg);
        MSG_Setup(&msg, buffer, sizeof(buffer));
    }
    SV_Tick(50);
}

// What came back to one client, less the dropped datagrams; returns the bytes received.
long ClientReceive(TestClient &c) {
    static byte buffer[MAX_MSGLEN];
    long bytes = 0;
    for (;;) {
        ssize_t got = recv(c.udpSocket, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got <= 0)
            return bytes;
        bytes += got;
        if (!Dropped())
            c.Receive(buffer, static_cast<int>(got));
    }
}

constexpr double MAP_CHANGE_LIMIT_SECONDS = 15.0;

bool AllInGame(size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (svs.clients[i].state != CS_ACTIVE)
            return false;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    int clientCount = argc > 2 ? std::atoi(argv[2]) : 32;
    const char *dropsim = argc > 3 ? argv[3] : "20";
    if (seconds < 40 || clientCount <= 0 || clientCount > 64) {
        std::fprintf(stderr, "usage: server_soak [seconds 40..] [clients 1..64] [dropsim]\n");
        return 2;
    }

    test_support::StartQuietKernel();
    if (std::getenv("OXIL_SOAK_VERBOSE"))
        sysSeam.WriteConsole = [](const char *t) { std::fputs(t, stderr); };
    Com_CreateFrameCvars();
    Sys_FillSysFilesSeam();
    sysFilesSeam.StartDir = DemoBase;
    Cvar_SetForced("fs_basepath", OXIL_DEMO_BASE);
    FS_Startup("oxil");
    Sys_FillSysNetSeam();
    Cvar_Set2("net_ip", "127.0.0.1", true);
    Cvar_Set2("net_noipx", "1", true);
    // OXIL_SOAK_PORT names the server's port (two runs on one machine each take their own);
    // without it a free one is picked.
    const char *portSetting = std::getenv("OXIL_SOAK_PORT");
    Cvar_Set2("net_port",
              portSetting && portSetting[0] ? portSetting : std::to_string(test_support::FreeLoopbackPort()).c_str(),
              true);
    Sock_Configure(true);
    if (!Sock_HasIpSocket()) {
        std::fprintf(stderr, "server_soak: no UDP socket on 127.0.0.1\n");
        return 1;
    }
    int port = Cvar_Lookup("net_port")->integer;
    serverGameSeam = {GetGameAPI, NoUnload};
    SV_InstallSeam();
    SV_InitServer();
    Cvar_Set2("dedicated", "1", true);  // 1: no heartbeats, nothing leaves the machine
    Cvar_Set2("sv_maxclients", std::to_string(clientCount).c_str(), true);
    Cvar_Set2("sv_floodProtect", "0", true);
    comFrameTime = 1000;  // the level's id: a client's first packet, which names none, must differ
    SV_StartLevel("demo1", false, false);

    // The first clients connect before the loss starts, the joiners later. All clients share
    // one address, whose replies the server rate-limits: a refused handshake is tried again as
    // time goes on.
    int joinerCount = clientCount / 4;
    int startCount = clientCount - joinerCount;
    auto clockStart = std::chrono::steady_clock::now();
    auto advanceClock = [&] {
        comFrameTime = 1000 + static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clockStart).count());
    };
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < startCount; ++i) {
        auto c = std::make_unique<TestClient>(2000 + i, "127.0.0.1");
        bool connected = c->UseUdp(port);
        for (int attempt = 0; connected && attempt < 100; ++attempt) {
            advanceClock();
            c->oob.clear();
            if (c->Connect("\\protocol\\1\\name\\soak" + std::to_string(i)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            connected = attempt < 99;
        }
        if (!connected) {
            std::fprintf(stderr, "server_soak: client %i could not connect\n", i);
            return 1;
        }
        c->SendMoves(0);
        c->Pump();
        c->SendMoves(1);
        c->Pump();
        clients.push_back(std::move(c));
    }
    Cvar_Set2("com_dropsim", dropsim, true);

    const auto frameLength = std::chrono::milliseconds(50);
    auto start = std::chrono::steady_clock::now(), next = start;
    long frames = 0, received = 0, decoded = 0, firstMinuteBlocks = -1;
    double serverCpu = 0;
    int minute = 0;
    bool failed = false;
    // Joiner i may try from joinAt[i] on, once a second; its handshake (the out-of-band part)
    // goes through without loss, its gamestate and everything after it through the loss.
    std::vector<double> joinAt;
    for (int i = 0; i < joinerCount; ++i)
        joinAt.push_back(5.0 + (seconds * 0.75 - 10.0) * i / (joinerCount > 1 ? joinerCount - 1 : 1));
    std::vector<double> nextTry(joinerCount, 0.0);
    const double mapChangeAt[] = {seconds * 0.25, seconds * 0.5, seconds * 0.75};
    int mapChanges = 0;
    double changedAt = -1;  // time of the last map change while not every client is back
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        double elapsed = std::chrono::duration<double>(now - start).count();
        if (elapsed >= seconds)
            break;
        advanceClock();
        for (int i = 0; i < joinerCount; ++i) {
            size_t number = static_cast<size_t>(startCount + i);
            if (clients.size() != number || elapsed < joinAt[i] || elapsed < nextTry[i])
                continue;
            nextTry[i] = elapsed + 1.0;
            auto c = std::make_unique<TestClient>(2000 + static_cast<int>(number), "127.0.0.1");
            if (c->UseUdp(port) && c->Connect("\\protocol\\1\\name\\soak" + std::to_string(number)))
                clients.push_back(std::move(c));
            else if (elapsed > joinAt[i] + 30) {
                std::printf("joining client %zu could not connect\n", number);
                failed = true;
                joinAt[i] = seconds;
            }
        }
        if (mapChanges < 3 && elapsed >= mapChangeAt[mapChanges]) {
            ++mapChanges;
            Cmd_RunLine("map demo1");
            changedAt = elapsed;
        }
        if (changedAt >= 0) {
            if (AllInGame(clients.size())) {
                std::printf("map change %d: all %zu clients back in the game after %.1f s\n", mapChanges, clients.size(),
                            elapsed - changedAt);
                changedAt = -1;
            } else if (elapsed - changedAt > MAP_CHANGE_LIMIT_SECONDS) {
                for (size_t i = 0; i < clients.size(); ++i)
                    if (svs.clients[i].state != CS_ACTIVE)
                        std::printf("map change %d: client %zu not back after %.0f s (state %i)\n", mapChanges, i,
                                    MAP_CHANGE_LIMIT_SECONDS, svs.clients[i].state);
                failed = true;
                changedAt = -1;
            }
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            int forward = (frames / 40 + static_cast<long>(i)) % 3 == 0 ? -127 : 127;
            clients[i]->SendMoves(1, true, forward);
        }
        double before = ThreadCpuSeconds();
        ServerFrame();
        serverCpu += ThreadCpuSeconds() - before;
        ++frames;
        for (auto &c : clients) {
            received += ClientReceive(*c);
            decoded += static_cast<long>(c->snapshots.size());
            c->snapshots.clear();
        }
        if (elapsed >= 60.0 * (minute + 1) || elapsed + 0.05 >= seconds) {
            ++minute;
            long blocks = ZoneBlocks();
            if (firstMinuteBlocks < 0)
                firstMinuteBlocks = blocks;
            std::printf("%5.0f s: zone blocks %ld, resident %ld KiB, snapshots decoded %ld\n", elapsed, blocks,
                        ResidentKiB(), decoded);
            std::fflush(stdout);
        }
        next += frameLength;
        std::this_thread::sleep_until(next);
    }

    if (clients.size() != static_cast<size_t>(clientCount) || mapChanges != 3) {
        std::printf("%zu of %i clients joined, %d map changes\n", clients.size(), clientCount, mapChanges);
        failed = true;
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        const ClientRecord &record = svs.clients[i];
        if (record.state != CS_ACTIVE) {
            std::printf("client %zu lost its slot (state %i)\n", i, record.state);
            failed = true;
        }
        if (!clients[i]->parseErrors.empty()) {
            std::printf("client %zu: %zu decoding errors, first: %s\n", i, clients[i]->parseErrors.size(),
                        clients[i]->parseErrors[0].c_str());
            failed = true;
        }
    }
    long endBlocks = ZoneBlocks();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("frames %ld, server CPU per frame %.1f us, bytes per client per second %.0f, snapshots decoded %ld\n",
                frames, frames ? serverCpu / static_cast<double>(frames) * 1e6 : 0.0,
                static_cast<double>(received) / static_cast<double>(clientCount) / wall, decoded);
    std::printf("zone blocks after the first minute %ld, at the end %ld\n", firstMinuteBlocks, endBlocks);
    if (firstMinuteBlocks >= 0 && endBlocks > firstMinuteBlocks) {
        std::printf("zone blocks grew\n");
        failed = true;
    }
    clients.clear();
    SV_StopServer("soak over");
    Z_CheckHeap();  // a damaged block is a fatal error, which ends the program
    Sock_Shutdown();
    std::printf("%s\n", failed ? "soak FAILED" : "soak passed, zone checked");
    return failed ? 1 : 0;
}
