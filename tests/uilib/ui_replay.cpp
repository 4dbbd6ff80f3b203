// ui_replay: loads every ui/*.urc of a game directory, builds the menus and plays a script of
// input read from stdin, printing each call the library makes through its import table as one
// line (slot name, arguments, result; floats with 3 decimals, texts C-quoted). Frames are headed
// "frame N TIME". Screen 640 by 480 unless --screen W H; the mouse is in menu mode; picture sizes
// come from the Targa headers of the game directory; fonts are 8 pixels a character, 16 high.
// With --renderer the drawing goes to the real renderer instead (software GL, headless): fonts and
// pictures are the files of the data directory (default the game directory; loose or in its .pk3
// archives), each frame is drawn over a flat colour, and "shot" writes the last frame as a Targa
// screenshot under the output directory (default ".").
//
//   ui_replay GAMEDIR [--screen W H] [--renderer [--data DIR] [--out DIR]] < script
//
// Script lines (a '#' starts a comment):
//   time MS            set the clock            mouse X Y BUTTONS   set the mouse state
//   key K              key press (a number, or a letter)
//   char C             a character (a number, or a letter)
//   enter MENU         push a menu with motions switch MENU   show a menu at once
//   overlay MENU       show a menu over the current one
//   leave [RESTORE]    pop the current menu     setcvar NAME VALUE  set a console variable
//   frame [MS]         advance the clock (default 16) and run one frame
//   window X Y W H R G B TITLE   a floating window with that title bar colour and white title text
//   clear R G B        the colour frames are drawn over (--renderer; 0 0 0 at start)
//   shot NAME          screenshot of the last frame: screenshots/NAME.tga (--renderer)
#include "core/console/cvar.h"
#include "support/quiet_kernel.h"
#include "tests/uilib/ui_replay_renderer.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using uilib_test::Harness;

namespace {

// Width and height from a Targa header (bytes 12-15, little-endian), 0 0 when unreadable.
std::pair<int, int> TargaSize(const std::filesystem::path &gameDir, const std::string &name) {
    for (const std::string &candidate : {name, name + ".tga"}) {
        std::ifstream in(gameDir / candidate, std::ios::binary);
        unsigned char header[18];
        if (in && in.read(reinterpret_cast<char *>(header), sizeof header))
            return {header[12] | header[13] << 8, header[14] | header[15] << 8};
    }
    return {0, 0};
}

int KeyArg(const std::string &word) {
    if (word.size() == 1 && !isdigit(static_cast<unsigned char>(word[0]))) return static_cast<unsigned char>(word[0]);
    return atoi(word.c_str());
}

void Usage() {
    fprintf(stderr, "usage: ui_replay GAMEDIR [--screen W H] [--renderer [--data DIR] [--out DIR]] < script\n");
    exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) Usage();
    std::string gameDir = argv[1];
    int width = 640, height = 480;
    bool renderer = false;
    std::string outDir = ".", dataDir = gameDir;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--screen" && i + 2 < argc) {
            width = atoi(argv[++i]);
            height = atoi(argv[++i]);
        } else if (a == "--renderer") {
            renderer = true;
        } else if (a == "--out" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (a == "--data" && i + 1 < argc) {
            dataDir = argv[++i];
        } else {
            Usage();
        }
    }
    if (width < 1 || height < 1 || width > 4096 || height > 4096) Usage();
    Harness &h = Harness::Get();
    h.sink = [](const std::string &line) { std::cout << line << "\n"; };
    float clearColor[3] = {0, 0, 0};
    if (renderer) {
        test_support::StartQuietKernel();
        if (!uilib_test::ReplayRenderer_Start({dataDir, outDir, width, height})) {
            fprintf(stderr, "ui_replay: the renderer did not start\n");
            return 1;
        }
        h.adjustImports = uilib_test::ReplayRenderer_RouteImports;
    }
    h.Start(width, height, gameDir);
    if (!renderer) h.imageSizeLookup = [&h](const std::string &name) { return TargaSize(h.gameDir, name); };
    int frames = 0;
    try {
        uiImports.UI_LoadFilesWithExtension("urc");
        for (StringList::Node *n = uiFileNameList.Head(); n; n = n->next) {
            if (n->text.icmpn("ui/", 3)) continue;
            UILayout layout(n->text);
        }
        UI_CreateMenusFromLayouts();
        std::string line;
        while (std::getline(std::cin, line)) {
            if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            std::istringstream in(line);
            std::string op;
            if (!(in >> op)) continue;
            std::cout << "> " << line << "\n";
            try {
                if (op == "time") {
                    int ms = 0;
                    in >> ms;
                    h.SetTime(ms);
                } else if (op == "mouse") {
                    int x = 0, y = 0, b = 0;
                    in >> x >> y >> b;
                    h.SetMouse(x, y, b);
                } else if (op == "key") {
                    std::string k;
                    in >> k;
                    h.Key(KeyArg(k));
                } else if (op == "char") {
                    std::string c;
                    in >> c;
                    uiWindowManager.HandleChar(KeyArg(c));
                } else if (op == "enter" || op == "switch" || op == "overlay") {
                    std::string name;
                    in >> name;
                    bool ok = op == "enter" ? uiMenuManager.EnterMenu(name.c_str())
                              : op == "switch" ? uiMenuManager.SwitchToMenu(name.c_str())
                                               : uiMenuManager.OverlayMenu(name.c_str());
                    std::cout << "= " << (ok ? "true" : "false") << "\n";
                } else if (op == "leave") {
                    int restore = 0;
                    in >> restore;
                    uiMenuManager.LeaveMenu(restore);
                } else if (op == "setcvar") {
                    std::string name, value;
                    in >> name;
                    std::getline(in >> std::ws, value);
                    Cvar_Get(name.c_str(), "", 0);
                    Cvar_Set2(name.c_str(), value.c_str(), false);
                } else if (op == "frame") {
                    int ms = 16;
                    in >> ms;
                    h.SetTime(h.Time() + ms);
                    std::cout << "frame " << ++frames << " " << h.Time() << "\n";
                    if (renderer) uilib_test::ReplayRenderer_BeginFrame(clearColor);
                    h.Frame(0);
                } else if (op == "window") {
                    float x = 0, y = 0, w = 0, hgt = 0, r = 0, g = 0, b = 0;
                    std::string title;
                    in >> x >> y >> w >> hgt >> r >> g >> b;
                    std::getline(in >> std::ws, title);
                    auto *window = new UIFloatingWindow;
                    window->Create(nullptr, {x, y, w, hgt}, title.c_str(), {r, g, b, 1}, UIColorWhite);
                } else if (op == "clear") {
                    in >> clearColor[0] >> clearColor[1] >> clearColor[2];
                } else if (op == "shot") {
                    std::string name;
                    in >> name;
                    bool ok = renderer && uilib_test::ReplayRenderer_Shot(name);
                    std::cout << "= " << (ok ? "true" : "false") << "\n";
                } else {
                    std::cout << "= unknown command\n";
                }
            } catch (const AbortFrame &) {
                Com_ResetErrorState();
                std::cout << "= drop error\n";
            }
        }
    } catch (const AbortFrame &) {
        std::cout << "= drop error\n";
    }
    h.Stop();
    if (renderer) uilib_test::ReplayRenderer_Stop();
    return 0;
}
