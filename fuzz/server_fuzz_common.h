// Shared start-up of the server's fuzz targets: a quiet kernel, a scratch game directory, the
// stand-in game module in process and no TIKI model registering (StartServer); for the packet
// targets also the stand-in collision model (a box world with a door-sized inline model) and a
// running level with one client in the game (Start).
#pragma once

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "core/startup/com_frame.h"
#include "core/wire/wire_testing.h"
#include "server/sv_game.h"
#include "server/sv_local.h"
#include "tests/server/standin_collision.h"
#include "tests/support/quiet_kernel.h"
#include "tests/support/scratch_dir.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace server_fuzz {

inline int clockMsec = 0;
inline int clockStepMsec = 10;
inline int SlowClock() { return clockMsec += clockStepMsec; }
inline void NoUnload() {}
inline std::string baseDir;
inline const char *StartDir() { return baseDir.c_str(); }
inline void MakeDir(const char *path) { mkdir(path, 0777); }

constexpr const char *kEntityText =
    "{\n\"classname\" \"worldspawn\"\n\"message\" \"fuzz\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 40\"\n}\n"
    "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n\"origin\" \"64 0 0\"\n}\n";

// (Re)starts the level when it is not running, and puts client 0 into the game when it is not.
inline void EnsureLevelAndClient() {
    if (sv.state != SERVER_RUNNING) {
        vec3_t mins[2], maxs[2];
        Vec_Set(mins[0], -512, -512, -64);
        Vec_Set(maxs[0], 512, 512, 256);
        Vec_Set(mins[1], -8, -32, 0);
        Vec_Set(maxs[1], 8, 32, 128);
        server_test::UseStandInCollision();
        server_test::SetStandInMap(2, mins, maxs, kEntityText);
        try {
            SV_StartLevel("fuzz", false, false);
        } catch (const AbortFrame &) {
        }
        Com_ResetErrorState();
    }
    ClientRecord *client = &svs.clients[0];
    if (client->state == CS_ACTIVE)
        return;
    std::memset(static_cast<void *>(client), 0, sizeof(*client));
    NetAddress loopback{};
    loopback.type = ADDR_LOOPBACK;
    Netchan_Open(&client->channel, SIDE_SERVER, loopback, 77);
    std::strcpy(client->userinfo, "\\name\\fuzz\\rate\\25000");
    SV_ApplyUserinfo(client);
    client->state = CS_ACTIVE;
    client->gamestateMessage = -1;
    client->deltaBase = -1;
    client->gentity = SV_GameEntityAt(0);
    MoveCommand first{};
    try {
        gameExports->ClientBegin(client->gentity, &first);
        SV_CheckGameError();
    } catch (const AbortFrame &) {
    }
    Com_ResetErrorState();
}

// The kernel with printing silenced and a clock that moves `stepMsec` a reading, the file system
// on the process's scratch directory holding only default.cfg, which the level start reads, and
// the server on the stand-in game module for two clients.
inline void StartServer(int stepMsec) {
    clockStepMsec = stepMsec;
    test_support::RestartKernel({test_support::QuietConsole, nullptr, SlowClock});
    Com_CreateFrameCvars();
    baseDir = test_support::ProcessScratchDir().str();
    if (baseDir.empty())
        std::abort();
    test_support::ProcessScratchDir().Write("oxil/default.cfg", "// defaults\n");
    sysFilesSeam.StartDir = StartDir;
    sysFilesSeam.MakeDir = MakeDir;
    Cvar_SetForced("fs_basepath", baseDir.c_str());
    FS_Startup("oxil");
    SV_InstallSeam();
    SV_InitServer();
    Cvar_Set2("sv_maxclients", "2", true);
    serverGameSeam = {GetGameAPI, NoUnload};
    // No models in the game directory: every model name is one that does not register.
    svTiki.RegisterTiki = [](const char *) { return -1; };
}

inline void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    StartServer(10);
    Cvar_Set2("sv_floodProtect", "0", true);
    EnsureLevelAndClient();
}

// After an input: the frame's drop errors are over, queued packets are thrown away, the zone is
// checked.
inline void Finish() {
    Com_ResetErrorState();
    NET_ClearLoopback();
    Z_CheckHeap();
}

}  // namespace server_fuzz
