// Every seam and every table the engine and its modules exchange holds a routine in each slot:
// each seam at its defaults and once the program's wiring has filled it, each module table once
// it is filled as the program fills it. A slot appended to a struct and forgotten in its
// defaults or its filler is null, and a call through it crashes far from the cause.
#include "abi/cl_cgame_api.h"
#include "abi/r_public.h"
#include "abi/sv_game_api.h"
#include "client/cl_local.h"
#include "client/cl_renderer_imports.h"
#include "client/client.h"
#include "compat/win32/win32_window.h"
#include "compat/wgl/wgl.h"
#include "core/console/common.h"
#include "core/files/files.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sound.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "core/seams/seam_ui.h"
#include "core/seams/seam_ui_client.h"
#include "core/startup/seam_sys_events.h"
#include "core/text/report.h"
#include "core/wire/seam_sys_net.h"
#include "gameui/ui_client.h"
#include "gameui/ui_local.h"
#include "gameui/ui_sound_seam.h"
#include "gameui/ui_startup_seam.h"
#include "main/wiring.h"
#include "object/seam_client.h"
#include "platform/win32/sys_console.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_fatal.h"
#include "platform/win32/sys_modules.h"
#include "platform/win32/sys_wndproc.h"
#include "renderer/gl/glimp.h"
#include "server/sv_game.h"
#include "sound/miles/miles_local.h"
#include "sound/snd_backend.h"
#include "sound/snd_host.h"
#include "tiki/tiki_public.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_imports.h"

#include "support/scratch_dir.h"
#include "support/scratch_file_system.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// The server's import table as the server fills it (server_tables.cpp).
GameImports FilledGameImports();

namespace {

// One table: where it is, how long, and the words that are no routine (data, or slots the
// exchange leaves empty by its layout).
struct Table {
    std::string name;
    const void *at;
    size_t size;
    std::set<size_t> notRoutines;  // byte offsets
};

template <typename T>
Table Of(const char *name, const T &table, std::set<size_t> notRoutines = {}) {
    static_assert(sizeof(T) % sizeof(void *) == 0, "a table is a row of pointer-sized slots");
    return {name, &table, sizeof(T), std::move(notRoutines)};
}

// The slot numbers of the table that are null.
std::vector<size_t> NullSlots(const Table &table) {
    std::vector<size_t> nulls;
    for (size_t offset = 0; offset < table.size; offset += sizeof(void *)) {
        if (table.notRoutines.count(offset)) continue;
        void *slot;
        std::memcpy(&slot, static_cast<const char *>(table.at) + offset, sizeof(slot));
        if (!slot) nulls.push_back(offset / sizeof(void *));
    }
    return nulls;
}

void ExpectNoNullSlot(const std::vector<Table> &tables) {
    for (const Table &table : tables) EXPECT_EQ(NullSlots(table), std::vector<size_t>{}) << table.name;
}

void ResetEverySeam() {
    SoundDriverSeam_Reset();
    SoundHostSeam_Reset();
    MilesLibrarySeam_Reset();
    ConsoleFormSeam_Reset();
    WindowOpsSeam_Reset();
    FatalExitSeam_Reset();
    EventSourcesSeam_Reset();
    ObjectClientSeam_Reset();
    WglGammaSeam_Reset();
    TikiSeam_Reset();
    SysEventSeam_Reset();
    ReportSeam_Reset();
    FilesStartupSeam_Reset();
    SysNetSeam_Reset();
    SysFilesSeam_Reset();
    ServerSeam_Reset();
    SysSeam_Reset();
    UiClientSeam_Reset();
    UiSeam_Reset();
    ClientSeam_Reset();
    SoundSeam_Reset();
    ConsoleFilesSeam_Reset();
    GameUiClientSeam_Reset();
    GameUiSoundSeam_Reset();
    ClientLinksSeam_Reset();
    ServerGameSeam_Reset();
    ConsoleIoSeam_Reset();
    W32MessageSeam_Reset();
    GlimpInputSeam_Reset();
    GameUiStartupSeam_Reset();
}

std::vector<Table> EverySeam() {
    return {
        Of("SoundDriverSeam", soundDriverSeam, {offsetof(SoundDriverSeam, IsMiles)}),
        Of("SoundHostSeam", soundHostSeam),
        Of("MilesLibrarySeam", milesLibrarySeam),
        Of("ConsoleFormSeam", consoleFormSeam),
        Of("WindowOpsSeam", windowOpsSeam),
        Of("FatalExitSeam", fatalExitSeam),
        Of("EventSourcesSeam", eventSourcesSeam),
        Of("ObjectClientSeam", objectClientSeam),
        Of("WglGammaSeam", wglGammaSeam),
        Of("TikiSeam", tikiSeam),
        Of("SysEventSeam", sysEventSeam),
        Of("ReportSeam", reportSeam),
        Of("FilesStartupSeam", filesStartupSeam),
        Of("SysNetSeam", sysNetSeam),
        Of("SysFilesSeam", sysFilesSeam),
        Of("ServerSeam", serverSeam),
        Of("SysSeam", sysSeam),
        Of("UiClientSeam", uiClientSeam),
        Of("UiSeam", uiSeam),
        Of("ClientSeam", clientSeam),
        Of("SoundSeam", soundSeam),
        Of("ConsoleFilesSeam", consoleFilesSeam),
        Of("GameUiClientSeam", gameUiClientSeam),
        Of("GameUiSoundSeam", gameUiSoundSeam),
        Of("ClientLinksSeam", clientLinksSeam),
        Of("ServerGameSeam", serverGameSeam),
        Of("ConsoleIoSeam", consoleIoSeam),
        Of("W32MessageSeam", w32MessageSeam),
        Of("GlimpInputSeam", glimpInputSeam),
        Of("GameUiStartupSeam", gameUiStartupSeam),
    };
}

TEST(SeamSlots, EverySeamHasARoutineInEachSlotAtItsDefaults) {
    ResetEverySeam();
    ExpectNoNullSlot(EverySeam());
}

TEST(SeamSlots, EverySeamHasARoutineInEachSlotOnceTheProgramWiredIt) {
    ResetEverySeam();
    Main_InstallSeams();
    ExpectNoNullSlot(EverySeam());
    ResetEverySeam();
}

// The module tables, filled by the engine's fillers; the modules' export tables from the stand-in
// modules themselves.
class ModuleTableSlots : public ::testing::Test {
protected:
    static void *Open(const char *path) {
        void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module, nullptr) << path << ": " << dlerror();
        return module;
    }
};

// The renderer started by the client on a scratch game folder, the client-game module started by
// the client and the widget library's tables filled by the game UI, each as at a level start.
TEST_F(ModuleTableSlots, TheEngineFillsEveryTableItHandsOn) {
    test_support::ScratchDir base;
    test_support::StartFileSystemOn(base.path());

    static RendererImports renderer{};
    clientLinksSeam.ExchangeRendererApi = [](int version, const RendererImports *imports) {
        renderer = *imports;
        return R_ExchangeApi(version, imports);
    };
    CL_StartRenderer();

    // The client hands its table to the module's Init.
    static ClientGameImports cgame{};
    static ClientGameExports module{};
    module.Init = [](const ClientGameImports *imports, int, int) { cgame = *imports; };
    module.Shutdown = [] {};
    clientLinksSeam.LoadCGame = [] { return &module; };
    clientLinksSeam.UnloadCGame = [] {};
    CL_InitCGame();

    UI_FillImports();
    UI_FillExports();

    ExpectNoNullSlot({
        Of("GameImports", FilledGameImports()),
        // Slots 0, 88 and 116 are empty in the client-game layout.
        Of("ClientGameImports", cgame,
           {offsetof(ClientGameImports, null0), offsetof(ClientGameImports, null88),
            offsetof(ClientGameImports, null116)}),
        Of("RendererImports", renderer),
        Of("RendererExports", cls.re),
        Of("UIImports", uiImports),
        Of("UIExports", uiExports),
    });

    CL_UnloadCGame();
    CL_ShutdownRenderer();
    ClientLinksSeam_Reset();
    FS_StopFileSystem();
}

TEST_F(ModuleTableSlots, TheStandInModulesFillTheirExportTablesWhole) {
    void *game = Open(OXIL_GAME_MODULE_PATH);
    void *cgame = Open(OXIL_CGAME_MODULE_PATH);
    ASSERT_TRUE(game && cgame);
    GameImports imports = FilledGameImports();
    auto gameEntry = reinterpret_cast<GetGameApiFn>(dlsym(game, GAME_MODULE_ENTRY));
    auto cgameEntry = reinterpret_cast<GetCGameApiFn>(dlsym(cgame, CGAME_MODULE_ENTRY));
    ASSERT_TRUE(gameEntry && cgameEntry);
    GameExports *gameExports = gameEntry(&imports);
    ClientGameExports *cgameExports = cgameEntry();
    ASSERT_TRUE(gameExports && cgameExports);

    std::set<size_t> gameData = {offsetof(GameExports, apiVersion), offsetof(GameExports, errorText)};
    // Slots 11-13 and 21-24 are unused in the game layout.
    for (size_t i = 0; i < 3; ++i) gameData.insert(offsetof(GameExports, unused11) + i * sizeof(void *));
    for (size_t i = 0; i < 4; ++i) gameData.insert(offsetof(GameExports, unused21) + i * sizeof(void *));
    ExpectNoNullSlot({Of("GameExports", *gameExports, gameData), Of("ClientGameExports", *cgameExports)});
    dlclose(cgame);
    dlclose(game);
}

}  // namespace
