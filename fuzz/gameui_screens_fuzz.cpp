// Fuzzes what a server or a saved configuration hands the game UI's screens: each input line is
// one operation, chosen by its first byte, on a screen with the game view; a frame follows each.
//   p  the rest is a printed text (a bell first goes to the mini console)
//   c  a centre print; l "x|y|text|alpha" a location print
//   d  "title|cvar|command|width|height|label|ok|cancel" a dialog (the cvar holds the next field)
//   k  the rest is ui_consoleposition; the console window is made again at that place
//   h  the console window is told to go; m  the mini console is made
#include "gameui/oxil_miniconsole.h"
#include "gameui/ui_client.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_local.h"
#include "gameui/view3d.h"

#include "abi/net_state.h"
#include "core/console/cvar.h"
#include "uilib/ui_console.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The client as it is before any server: offline, no snapshot, no module.
const PlayerNetState emptyPlayerState{};
int Offline() { return UI_CA_OFFLINE; }
const PlayerNetState *NoSnapshot() { return &emptyPlayerState; }
bool NoModule() { return false; }
void Nothing() {}
int ClientTime() { return uilib_test::Harness::Get().Time(); }

void Start() {
    if (!UilibFuzz_Start()) return;
    gameUiClientSeam.State = Offline;
    gameUiClientSeam.RealTime = ClientTime;
    gameUiClientSeam.PlayerState = NoSnapshot;
    gameUiClientSeam.CGameLoaded = NoModule;
    gameUiClientSeam.DrawScreenField = Nothing;
    gameUiClientSeam.DrawGraph = Nothing;
    gameUiClientSeam.EnableUIMouse = Nothing;
    gameUiClientSeam.DisableUIMouse = Nothing;
    Cvar_Get("ui_consoleposition", "", 0);
    Cvar_Get("fuzz_dialog", "", 0);
    auto *view = new View3D;
    view->SetKeepBehind(true);
    view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "oxilfont-20");
    uiGame.gameView = view;
}

std::vector<std::string> Fields(const std::string &text, size_t count) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() + 1 < count) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos) break;
        fields.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    fields.push_back(text.substr(std::min(start, text.size())));
    fields.resize(count);
    return fields;
}

int Number(const std::string &text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

float Alpha(const std::string &text) { return text.empty() ? 1.0f : std::strtof(text.c_str(), nullptr); }

void Run(char op, const std::string &rest) {
    switch (op) {
    case 'p':
        UI_PrintToConsole(rest.c_str());
        break;
    case 'c':
        UI_CenterPrint(rest.c_str(), 1);
        break;
    case 'l': {
        std::vector<std::string> f = Fields(rest, 4);
        UI_LocationPrint(Number(f[0]), Number(f[1]), f[2].c_str(), Alpha(f[3]));
        break;
    }
    case 'd': {
        std::vector<std::string> f = Fields(rest, 8);
        Cvar_SetForced("fuzz_dialog", f[1].c_str());
        UI_CreateDialog(f[0].c_str(), "fuzz_dialog", f[2].c_str(), Number(f[3]), Number(f[4]), f[5].c_str(),
                        f[6].c_str(), f[7].c_str());
        break;
    }
    case 'k':
        Cvar_SetForced("ui_consoleposition", rest.c_str());
        delete uiConsoleWindow;
        UI_CreateConsoleWindow();
        UI_OpenConsole();
        break;
    case 'h':
        if (uiConsoleWindow) uiConsoleWindow->EmitSignal(EV_Widget_Destroyed);
        break;
    case 'm':
        UI_CreateMiniConsole();
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    uilib_test::Harness &h = uilib_test::Harness::Get();
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // Texts end at their first zero byte, as C strings from the wire do.
        std::string rest = line.substr(1);
        rest = rest.substr(0, rest.find('\0'));
        Run(line[0], rest + (line[0] == 'p' ? "\n" : ""));
        h.Frame(50);
    }
    // Nothing carries into the next input but the game view.
    delete uiConsoleWindow;
    delete uiMiniConsole;
    uiMiniConsole = nullptr;
    for (bool found = true; found;) {
        found = false;
        for (int i = uiWindowManager.NumChildren(); i >= 1 && !found; i--)
            if (UIWidget *w = uiWindowManager.ChildAt(i); w != uiGame.gameView) delete w, found = true;
    }
    UI_FreePendingConsoleText();
    h.Frame(5000);
    return 0;
}
