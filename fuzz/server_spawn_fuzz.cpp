// Fuzz target for a level's entity text: the input is the map's entity text, spawned by the
// stand-in game module through the server (a level start on a box world of eight inline models,
// no TIKI model registering),
// then one server frame. Drop errors (a bad "*N" model, index overflow, a module error text) end
// the level as they would in the engine; nothing else may go wrong, and the zone stays sound.
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sys.h"
#include "core/startup/com_frame.h"
#include "server/sv_game.h"
#include "server/sv_local.h"
#include "tests/server/standin_collision.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Quiet(const char *) {}
int clockMsec = 0;
int SlowClock() { return clockMsec += 1000; }
void NoUnload() {}

// The level start reads the persistent file through the file system: a scratch game directory
// holding only default.cfg serves it.
std::string baseDir;
const char *StartDir() { return baseDir.c_str(); }
void MakeDir(const char *path) { mkdir(path, 0777); }

void StartFileSystem() {
    char pattern[] = "/tmp/oxil_fuzz_sv_XXXXXX";
    const char *made = mkdtemp(pattern);
    if (made == nullptr)
        std::abort();
    baseDir = made;
    mkdir((baseDir + "/oxil").c_str(), 0777);
    if (FILE *f = std::fopen((baseDir + "/oxil/default.cfg").c_str(), "w")) {
        std::fputs("// defaults\n", f);
        std::fclose(f);
    }
    sysFiles.startDir = StartDir;
    sysFiles.makeDir = MakeDir;
    Cvar_SetForced("fs_basepath", baseDir.c_str());
    FS_Startup("oxil");
}

void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    sysSeam.WriteConsole = Quiet;
    sysSeam.ClockMsec = SlowClock;
    Z_Startup();
    Cbuf_Startup();
    Cmd_Startup();
    Cvar_Startup();
    Com_CreateFrameCvars();
    StartFileSystem();
    SV_InstallSeam();
    SV_InitServer();
    Cvar_Set2("sv_maxclients", "2", true);
    svGameLoader = {GetGameAPI, NoUnload};
    // No models in the game directory: every model name is one that does not register.
    svTiki.RegisterTiki = [](const char *) { return -1; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // the collision model hands over text up to its first terminator
    vec3_t mins[8], maxs[8];
    for (int i = 0; i < 8; ++i) {
        Vec_Set(mins[i], i * 64.0f, 0, 0);
        Vec_Set(maxs[i], i * 64.0f + 32, 32, 64);
    }
    Vec_Set(mins[0], -512, -512, -64);
    Vec_Set(maxs[0], 512, 512, 256);
    server_test::UseStandInCollision();
    server_test::SetStandInMap(8, mins, maxs, text.c_str());
    try {
        SV_StartLevel("fuzz", false, false);
        SV_Tick(50);
    } catch (const AbortFrame &) {
    }
    Com_ResetErrorState();
    try {
        SV_StopServer("next input");
    } catch (const AbortFrame &) {
    }
    Com_ResetErrorState();
    Z_CheckHeap();
    return 0;
}
