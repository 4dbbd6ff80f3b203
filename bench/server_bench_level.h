// The game module and level start shared by the server benchmarks: a module whose every export
// does nothing, over an entity array of fixed-size boxes, and the server started once on demo1
// from the built demo data with printing silenced (OXIL_BENCH_VERBOSE=1 prints to stderr).
#pragma once

#include "collision/cm_public.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "core/startup/com_frame.h"
#include "platform/win32/sys_dirs.h"
#include "server/sv_game.h"
#include "server/sv_local.h"
#include "support/quiet_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace server_bench {

constexpr int kEntities = 1024;  // 32 clients and up to 990 boxes after them
constexpr int kClients = 32;
constexpr int kMaxClients = 64;  // the most a benchmark starts the level for

struct BenchEntity {
    GameEntity header;
};
inline BenchEntity entities[kEntities];
inline PlayerNetState players[kMaxClients];
inline GameExports exports;
inline GameImports imports;
inline vec3_t worldMin, worldMax;

inline void Init(int, int) {
    imports.SetGameEntityArrays(&entities[0].header, kEntities, sizeof(BenchEntity), players, sizeof(PlayerNetState));
}
inline void Nothing() {}
inline void Spawn(const char *, const char *, int) {}
inline const char *Connect(int, int) { return nullptr; }
inline void Begin(GameEntity *, const MoveCommand *) {}
inline long movesRun = 0;  // moves handed to ClientThink
inline void Think(GameEntity *, const MoveCommand *) { ++movesRun; }
inline void Frame(int, int) {}
inline void Disconnect(GameEntity *) {}
// A level start reads the persistent file: there is none.
inline int ReadNothing(const char *) { return 0; }

inline GameExports *Load(GameImports *table) {
    imports = *table;
    exports = GameExports{};
    exports.apiVersion = GAME_API_VERSION;
    exports.Init = Init;
    exports.Shutdown = Nothing;
    exports.Cleanup = Nothing;
    exports.SpawnEntities = Spawn;
    exports.ClientConnect = Connect;
    exports.ClientBegin = Begin;
    exports.ClientThink = Think;
    exports.ClientDisconnect = Disconnect;
    exports.RunFrame = Frame;
    exports.ReadPersistent = ReadNothing;
    exports.ReadLevel = ReadNothing;
    exports.LevelFileValid = ReadNothing;
    return &exports;
}

inline const char *StartDir() { return OXIL_DEMO_BASE; }

// Starts the server on demo1 the first time it is called (later calls return at once).
// `prepare` runs just before the level starts, for the cvars and entity fields a benchmark
// wants in place; the world's bounds are in worldMin/worldMax afterwards.
inline void StartDemo1(void (*prepare)(), int maxClients = kClients) {
    static bool started = false;
    if (started)
        return;
    started = true;
    test_support::StartQuietKernel();
    if (std::getenv("OXIL_BENCH_VERBOSE")) sysSeam.WriteConsole = [](const char *t) { std::fputs(t, stderr); };
    Com_CreateFrameCvars();
    Sys_FillSysFilesSeam();
    sysFilesSeam.StartDir = StartDir;
    Cvar_SetForced("fs_basepath", OXIL_DEMO_BASE);
    FS_Startup("oxil");
    serverGameSeam = {Load, Nothing};
    SV_InitServer();
    Cvar_Set2("sv_maxclients", std::to_string(maxClients).c_str(), true);
    Cvar_Set2("dedicated", "1", true);
    prepare();
    SV_StartLevel("demo1", false, false);
    CM_InlineModelBounds(0, worldMin, worldMax);
}

}  // namespace server_bench
