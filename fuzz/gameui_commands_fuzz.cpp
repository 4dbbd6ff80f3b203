// Fuzzes the game UI's console commands: arbitrary argument text to the 33 commands over an
// arbitrary player state (the hands' item numbers), connection state, console cvars and
// configstrings, with the demo-like menus, a game view, the engine's file system on a scratch
// game folder, and the fake client of the game UI suites behind the client seam. Every alias saveweaps defines must run as exactly one command.
//
// Input: 6 bytes, the left, right and dual item numbers (16-bit, signed); 1 byte, bit 0 in game,
// bit 1 ui_console, bit 2 ui_minicon; then lines. A line "=N text" sets configstring N (0..1199);
// any other line names a command by its first byte (modulo the count) and gives the rest of the
// line as its arguments.
#include "abi/net_state.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/report.h"
#include "gameui/gameui_testing.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_local.h"
#include "gameui_fuzz_start.h"
#include "gameui/view3d.h"
#include "gameui/gameui_fixture.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"
#include "core/files/files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int MAX_LINES = 48;  // each input stays quick: a test list alone is 300 rows

const char kMenus[] =
    "menu demomain 640 480 from_left 0.2\nfullscreen 1\nresource Button {\nname backtogame\n}\n"
    "menu healthhud 100 40\nresource Widget {\nname health\n}\n"
    "menu weaphud 100 40\nmenu dualweaphud 100 40\nmenu bosshud 100 40\n"
    "menu Options 200 200 from_right 0.5\nresource Widget {\nname w\nlinkcvar fuzz_latched\n}\n";

// The harness and the engine's file system share one scratch game folder, so that what the
// commands open through either (layouts, scripts, picker listings) is the same tree.
void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    gameui_fuzz::StartOnScratchGameFolder();
    uilib_test::Harness &h = uilib_test::Harness::Get();
    atexit([] { uilib_test::Harness::Get().Stop(); });
    h.WriteFile("ui/fuzz.urc", kMenus);
    h.WriteFile("maps/m1.scr", "// script\n");
    h.WriteFile("maps/dm/a.bsp", "");
    Cvar_Get("fuzz_latched", "0", CVF_LATCHED);
    UI_AddCommands();
}

void Build() {
    uiGame = GameUiState{};
    { UILayout layout("ui/fuzz.urc"); }
    UI_CreateMenusFromLayouts();
    uiGame.mainMenu = uiMenuManager.LookupMenu("demomain");
    uiGame.healthHud = uiMenuManager.LookupMenu("healthhud");
    uiGame.weaponHud = uiMenuManager.LookupMenu("weaphud");
    uiGame.dualWeaponHud = uiMenuManager.LookupMenu("dualweaphud");
    uiGame.bossHud = uiMenuManager.LookupMenu("bosshud");
    auto *view = new View3D;
    view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    uiGame.gameView = view;
}

// Whether the command buffer would run the text as one command: no ';' outside quotes and no
// line end but a last one.
bool IsOneCommand(const char *text) {
    bool quoted = false;
    for (const char *p = text; *p; p++) {
        if (*p == '"') quoted = !quoted;
        if (*p == '\n' && p[1] != '\0') return false;
        if (*p == '\r' || (*p == ';' && !quoted)) return false;
    }
    return !quoted;
}

void RunSaveWeapons(const std::string &line) {
    Cmd_SplitArgs(line.c_str());
    std::string alias = std::string("weapgroup") + Cmd_ArgAt(1);
    bool named = Cmd_ArgCount() >= 2;
    if (named) Cmd_SetAlias(alias.c_str(), "");
    Cmd_RunLine(line.c_str());
    if (!named) return;
    const char *text = Cmd_AliasText(alias.c_str());
    if (text && text[0] && !IsOneCommand(text)) abort();
}

void RunLine(const std::string &body) {
    const char *name = UI_CommandName(static_cast<unsigned char>(body[0]) % UI_NUM_COMMANDS);
    std::string line = std::string(name) + " " + body.substr(1);
    try {
        if (!strcmp(name, "saveweaps"))
            RunSaveWeapons(line);
        else
            Cmd_RunLine(line.c_str());
    } catch (const AbortFrame &) {
        Com_ResetErrorState();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7) return 0;
    Start();
    uilib_test::Harness &h = uilib_test::Harness::Get();
    gameui_test::FakeClient &client = gameui_test::FakeClient::Get();
    client.Install();
    h.commands.clear();  // the harness keeps what was queued and printed: one input's worth at most
    h.prints.clear();
    for (int i = 0; i < 3; i++)
        client.ps.items[UI_ITEM_LEFT + i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    client.state = data[6] & 1 ? UI_CA_IN_GAME : UI_CA_OFFLINE;
    Cvar_SetForced("ui_console", data[6] & 2 ? "1" : "0");
    Cvar_SetForced("ui_minicon", data[6] & 4 ? "1" : "0");
    Build();

    std::string text(reinterpret_cast<const char *>(data + 7), size - 7);
    size_t start = 0;
    for (int lines = 0; start < text.size() && lines < MAX_LINES; lines++) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string body = text.substr(start, end - start);
        start = end + 1;
        if (body.empty()) continue;
        if (body[0] == '=') {
            int index = atoi(body.c_str() + 1);
            size_t space = body.find(' ');
            if (index >= 0 && index < 1200) client.configStrings[index] = space == std::string::npos ? "" : body.substr(space + 1);
            continue;
        }
        RunLine(body);
        h.Frame(static_cast<int>(body.size()) * 10);
    }
    h.Frame(5000);

    // Everything the commands made goes with the library; the game UI's pointers go with it.
    uiExports.UI_LibraryShutdown();
    RunScheduledEvents();
    uiConsoleWindow = nullptr;
    uiMiniConsole = nullptr;
    uiGame = GameUiState{};
    uiExports.UI_LibraryInit();
    return 0;
}
