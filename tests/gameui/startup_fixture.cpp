// The start-up suites' fixture: a real file system on a scratch game directory.
#include "core/console/console_testing.h"
#include "startup_fixture.h"

#include "core/console/cmd.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "gameui/ui_local.h"
#include "gameui/ui_startup_seam.h"
#include "startup_recorders.h"
#include "support/posix_file_services.h"
#include "uilib/ui_glue.h"

#include <filesystem>
#include <stdexcept>

namespace gameui_test {

namespace {
// A start-up that turns an error fatal must fail the test, not end the process.
[[noreturn]] void ThrowFatal(const char *text) { throw std::runtime_error(std::string("FATAL: ") + text); }
}  // namespace

void StartupTest::SetUp() {
    GameUiTest::SetUp();
    root = std::make_unique<test_support::ScratchDir>();
    std::filesystem::create_directories(root->path() / "base" / "oxil");
    std::string base = (root->path() / "base").string();
    test_support::InstallPosixFileServices(base, base);
    FS_SetPurePaks("");
    // The harness reads and writes the same directory the file system searches.
    h().Start(640, 480, base + "/oxil");
    h().WriteFile("default.cfg", "// defaults\n");
    // The kernel lives for the whole process: the last test's base path would stay.
    Cvar_SetForced("fs_basepath", base.c_str());
    Cvar_SetForced("fs_cdpath", "");
    FS_Startup("oxil");
    client().Install();
    InstallStartupRecorders();
    sysSeam.FatalError = ThrowFatal;
    // UI_Startup starts the library itself.
    uiExports.UI_LibraryShutdown();
    Cbuf_Startup();
    for (const char *name : {"developer", "ui_console", "paused", "deathmatch", "sv_running"})
        Cvar_SetForced(name, "0");
    h().Clear();
}

void StartupTest::TearDown() {
    UI_Teardown();
    GameUiStartupSeam_Reset();
    Cbuf_Startup();
    if (FS_IsStarted()) FS_StopFileSystem();
    SysFilesSeam_Reset();
    SysSeam_Reset();
    GameUiTest::TearDown();
    root.reset();
}

void StartupTest::StartUi() {
    UI_Startup();
    RestoreHarnessImports();
}

void StartupTest::WriteGameMenus() {
    std::string text;
    for (const char *hud : {"weaphud", "dualweaphud", "healthhud", "bosshud"}) {
        text += std::string("menu ") + hud + " 640 480 NONE 0\n";
        text += std::string("resource label {\nname ") + hud + "_label\nrect 0 0 100 20\ntitle " + hud +
                "\nshowcommand \"echo show " + hud + "\"\nhidecommand \"echo hide " + hud + "\"\n}\n";
    }
    text += "menu demomain 640 480 NONE 0\nfullscreen 1\n"
            "resource label {\nname demomain_label\nrect 0 100 100 20\ntitle demomain\n}\n";
    text += "menu overlay 640 480 NONE 0\n"
            "resource label {\nname overlay_label\nrect 0 200 100 20\ntitle overlay\n}\n";
    WriteLayout("game.urc", text);
}

int StartupTest::HeldBytes() { return Cbuf_HeldBytes(); }

}  // namespace gameui_test
