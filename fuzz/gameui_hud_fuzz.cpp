// Fuzzes what a server hands the HUD and the inventory each frame: the six player-state arrays
// (stats, items, inventory, ammo kinds, amounts and maxima) and the configstrings, through the real
// game UI frame (UI_UpdateAndDraw) over the demo's HUD menus (demo/ui/hud.urc: the stat labels, the
// bars, the hands' names and models) and the demo's inventory script, started once by UI_Startup
// on the engine's file system over a scratch game folder, with the game UI suites' fake client
// behind the client seam. A drop error (a configstring asked for outside 0..1199) is a finding.
//
// Input: operations, each a byte and its operands:
//   0 a i v v      PS array a (mod 6) entry i (mod 32) = 16-bit v, sign-extended
//   1 a i v v v v  the same with a 32-bit v
//   2 a v v        the whole array a = 16-bit v
//   3 n n text     configstring n (16-bit, mod 1200) = text up to a line end
//   4 t            a frame t * 8 ms on
//   5 c            a console command of the table (the inventory's, the HUD switch)
//   6 k            a key of the table to the window manager
//   7 x            the mouse to a place, then a frame
//   8 x            a click (a press and a release frame)
//   9 s            the connection state (in game, offline, loading)
// After them a frame, the inventory opened (if closed), a frame, then five seconds for its time-out.
#include "abi/key_numbers.h"
#include "abi/net_state.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/text/report.h"
#include "gameui/gameui_fixture.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "gameui_fuzz_start.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

uilib_test::Harness &H() { return uilib_test::Harness::Get(); }
gameui_test::FakeClient &Client() { return gameui_test::FakeClient::Get(); }

std::string ReadDemoFile(const char *name) {
    std::ifstream in(std::string(OXIL_DEMO_SOURCE_DIR) + "/" + name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "no demo file %s\n", name);
        abort();
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The kernel, the file system and the harness on one scratch game folder holding the demo's HUD
// layout and inventory script, then the game UI's own start-up.
void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    gameui_fuzz::StartOnScratchGameFolder();
    atexit([] {
        UI_Teardown();
        H().Stop();
    });
    H().WriteFile("ui/hud.urc", ReadDemoFile("ui/hud.urc"));
    H().WriteFile("global/inventory.scr", ReadDemoFile("global/inventory.scr"));
    H().bindings = {{K_MOUSE1, "+attackleft"}, {K_MOUSE1 + 1, "+attackright"}, {'1', "warpinv weapons"},
                    {'2', "warpinv items"},    {'i', "inventory"},          {']', "nextinv"},
                    {'[', "previnv"},          {'w', "+forward"}};
    Client().Install();
    Client().state = UI_CA_IN_GAME;
    Cbuf_Startup();
    for (const char *name : {"developer", "ui_console", "paused"}) Cvar_SetForced(name, "0");
    // UI_Startup starts the library itself; the harness's recorders go back in the slots after.
    uiExports.UI_LibraryShutdown();
    UI_Startup();
    H().FillImports();
    if (!UI_Started() || !uiGame.healthHud || !uiGame.weaponHud || uiInventoryConfig.types.NumObjects() != 2) {
        std::fprintf(stderr, "the game UI did not start on the demo's HUD and inventory\n");
        abort();
    }
}

int *Array(PlayerNetState &ps, int which) {
    int *arrays[] = {ps.stats, ps.items, ps.inventory, ps.ammo, ps.ammo_amount, ps.max_ammo_amount};
    return arrays[which % 6];
}

struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int Int16() { return static_cast<int16_t>(Byte() | Byte() << 8); }
    int Int32() {
        uint32_t v = Byte();
        v |= static_cast<uint32_t>(Byte()) << 8;
        v |= static_cast<uint32_t>(Byte()) << 16;
        v |= static_cast<uint32_t>(Byte()) << 24;
        return static_cast<int>(v);
    }
    std::string Line() {
        std::string text;
        while (at < size && data[at] != '\n') text += static_cast<char>(data[at++]);
        if (at < size) at++;
        return text.substr(0, text.find('\0'));
    }
};

const char *const COMMANDS[] = {"inventory",   "nextinv",  "previnv", "warpinv weapons", "warpinv items",
                                "warpinv NONE", "ui_hud 0", "ui_hud 1", "inv_restart"};
const int KEYS[] = {K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW, K_MWHEELUP, K_MWHEELDOWN, K_MOUSE1,
                    K_MOUSE1 + 1, '1', '2', 'i', ']', '[', 'w', K_ESCAPE};
const int STATES[] = {UI_CA_IN_GAME, UI_CA_OFFLINE, UI_CA_IN_GAME - 1};

// Anything raising a drop error here is the finding: the HUD and the inventory read outside
// values only.
template <class F>
void Guarded(F f) {
    try {
        f();
    } catch (const AbortFrame &) {
        std::fprintf(stderr, "a drop error from the HUD or the inventory\n");
        abort();
    }
}

void Frame(int msec) {
    Guarded([msec] {
        H().SetTime(H().Time() + msec);
        RunScheduledEvents();
        UI_UpdateAndDraw();
    });
}

void Run(Reader &in) {
    PlayerNetState &ps = Client().ps;
    uint8_t op = in.Byte();
    switch (op % 10) {
    case 0: {
        int *a = Array(ps, in.Byte());
        int i = in.Byte() % MAX_PLAYER_ARRAY;
        a[i] = in.Int16();
        break;
    }
    case 1: {
        int *a = Array(ps, in.Byte());
        int i = in.Byte() % MAX_PLAYER_ARRAY;
        a[i] = in.Int32();
        break;
    }
    case 2: {
        int *a = Array(ps, in.Byte());
        int v = in.Int16();
        for (int i = 0; i < MAX_PLAYER_ARRAY; i++) a[i] = v;
        break;
    }
    case 3: {
        int n = (in.Byte() | in.Byte() << 8) % (UI_CS_LAST + 1);
        Client().configStrings[n] = in.Line();
        break;
    }
    case 4: Frame(in.Byte() * 8); break;
    case 5: {
        const char *command = COMMANDS[in.Byte() % (sizeof COMMANDS / sizeof COMMANDS[0])];
        Guarded([command] { Cmd_RunLine(command); });
        break;
    }
    case 6: {
        int key = KEYS[in.Byte() % (sizeof KEYS / sizeof KEYS[0])];
        Guarded([key] { uiWindowManager.HandleKey(key, H().Time()); });
        break;
    }
    case 7: {
        uint8_t x = in.Byte();
        H().SetMouse(x * 5 % 640, x * 7 % 480, 0);
        Frame(16);
        break;
    }
    case 8: {
        uint8_t x = in.Byte();
        H().SetMouse(x * 5 % 640, x * 7 % 480, x & 1 ? 1 : 2);
        Frame(16);
        H().SetMouse(x * 5 % 640, x * 7 % 480, 0);
        Frame(16);
        break;
    }
    case 9: Client().state = STATES[in.Byte() % (sizeof STATES / sizeof STATES[0])]; break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    // Each input starts from an empty player, no configstrings and the HUD on, in the game.
    Client().ps = PlayerNetState{};
    for (int i = 0; i < MAX_PLAYER_ARRAY; i++) Client().ps.items[i] = -1;
    Client().configStrings.clear();
    Client().state = UI_CA_IN_GAME;
    uiGame.hudEnabled = true;
    H().commands.clear();
    H().prints.clear();
    H().sounds.clear();

    Reader in{data, size};
    for (int ops = 0; in.More() && ops < 256; ops++) Run(in);

    Frame(16);
    Client().state = UI_CA_IN_GAME;
    Client().ps.stats[UI_STAT_CINEMATIC] = 0;
    if (!uiInventoryWidget.Get()) Guarded([] { Cmd_RunLine("inventory"); });
    Frame(16);
    Frame(6000);
    UI_CloseInventory();
    Frame(16);
    return 0;
}
