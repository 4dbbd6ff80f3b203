// The widget library's test harness: fills all 42 import slots with recorders and fakes and
// drives frames from one fake clock.
//
// - Renderer slots record each call and keep the draw colour, the 2-D window and the scissor as
//   state; shader handles are handed out in sequence (0 for names marked missing) and picture
//   sizes come from a table (or a lookup function); fonts are synthetic: 8 pixels a character
//   (codes 32 to 126), 16 high, unless marked missing.
// - Console variables, completion and the command table are the real kernel's; files are read and
//   written on a scratch game directory (an empty name is the engine's fatal error, pack files
//   are found first); commands, prints, sounds and key catching are logged.
// - The key-down set, the clipboard and a key table (names, bindings) back slots 30-32 and 37-41.
// - One clock drives UIFrameState.time and the object system's client time; Frame runs the frame
//   state, ProcessMouse, the scheduled Events and DrawAll, in that order.
//
// Every import call becomes one line: the slot's name, its arguments and " -> result" where it
// has one; floats with 3 decimals, texts C-quoted. Tests compare those lines; ui_replay prints them.
#pragma once

#include "uilib/ui_imports.h"
#include "support/scratch_dir.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace uilib_test {

// Text in C quotes with C escapes (null prints as null).
std::string Quote(const char *text);
std::string Float3(float value);

class Harness {
public:
    static Harness &Get();

    // Starts the kernel once per process and, each time, the event system, the imports, the
    // frame state and the library (UI_LibraryInit). The game directory defaults to a scratch one.
    void Start(int width = 640, int height = 480, const std::string &gameDir = "");
    // UI_LibraryShutdown, then the event system stops.
    void Stop();
    bool Started() const { return started; }

    // [SECTION] the clock and frames
    void SetTime(int msec) { timeMsec = msec; }
    int Time() const { return timeMsec; }
    void FillFrameState();
    // Advances the clock by msec, then frame state, ProcessMouse, scheduled Events, DrawAll.
    void Frame(int msec = 16);

    // [SECTION] input
    void SetMouse(int x, int y, int buttons) { mouseX = x, mouseY = y, mouseButtons = buttons; }
    // A left click at (x, y): a press frame and a release frame.
    void Press(int x, int y, int buttons = 1);
    // Holds the buttons from (x0, y0) to (x1, y1) in the given number of moving frames, then releases.
    void Drag(int x0, int y0, int x1, int y1, int steps = 2, int buttons = 1);
    // Characters to the window manager (HandleChar), one by one.
    void Type(const char *text);
    void Key(int key);

    // [SECTION] the log
    // Lines since the last Take, joined with line feeds; with prefixes only the lines that start
    // with one of them (slot names).
    std::string Take(const std::vector<std::string> &prefixes = {});
    std::vector<std::string> TakeLines(const std::vector<std::string> &prefixes = {});
    void Clear() { lines.clear(); }
    void Log(const std::string &line);
    // Off: calls do their work but write no lines (benchmarks).
    bool logging = true;
    // When set, every line goes here as it is made (ui_replay), and is not kept.
    std::function<void(const std::string &)> sink;

    // [SECTION] fakes and their state
    std::set<std::string> missingShaders;
    std::set<std::string> missingFonts;
    std::map<std::string, std::pair<int, int>> imageSizes;  // shader name -> width, height
    std::function<std::pair<int, int>(const std::string &)> imageSizeLookup;
    std::map<std::string, int> shaderHandles;
    std::vector<std::string> shaderNames;  // handle - 1 -> name
    std::map<std::string, RenderFont *> fonts;
    float drawColor[4] = {1, 1, 1, 1};
    int window[4] = {0, 0, 0, 0};
    int scissor[4] = {0, 0, 0, 0};
    std::vector<std::string> commands;  // Cbuf_AddText texts
    std::vector<std::string> prints;    // Com_Print texts
    std::vector<std::string> sounds;    // S_PlayLocalAlias names
    int catchKeysCount = 0;
    std::set<int> keysDown;
    std::string clipboard;
    std::map<int, std::string> bindings;  // key -> command
    std::map<std::string, int> sfxHandles;
    std::filesystem::path gameDir;
    // Files of a pack over the game directory (name -> bytes): read before the loose files, as
    // the engine searches its packs first; writes still go to the game directory.
    std::map<std::string, std::string> packFiles;
    std::vector<std::string> pickedFiles;

    int screenWidth = 640, screenHeight = 480;
    int mouseX = 0, mouseY = 0, mouseButtons = 0;
    bool menuMouse = true;

    // Everything printed since the last call, joined.
    std::string TakePrints();
    std::string TakeCommands();
    // Writes a file in the game directory.
    void WriteFile(const std::string &name, const std::string &contents);
    std::string KeyName(int key) const;
    // Fills the import table; exposed so a test can replace single slots afterwards.
    void FillImports();
    // When set, Start calls it right after filling the imports and before the library starts
    // (ui_replay routes the renderer slots to the real renderer there).
    std::function<void(UIImports &)> adjustImports;

private:
    Harness() = default;
    bool started = false;
    std::unique_ptr<test_support::ScratchDir> scratch;  // the game directory when none was given
    int timeMsec = 0;
    std::vector<std::string> lines;
};

}  // namespace uilib_test
