// What the game UI reads from and asks of the client: the connection state and clocks, the
// current player state and configstrings, the key catchers and the menu mouse, the key table and
// bindings, the renderer copy and driver record, the "saveshot" flag, the render counts, the
// world field and the client-game module's overlay. The default routes every slot to the real
// client; tests put a fake client behind it so that no server or module is needed.
#pragma once

struct PlayerNetState;
struct GLDriverInfo;
struct RendererExports;

struct GameUiClientSeam {
    int (*State)();       // ConnectionState as a number
    int (*RealTime)();    // ms
    int (*FrameTime)();   // ms of the last client frame
    float (*FrameRate)();  // the common frame's measured frames a second
    const PlayerNetState *(*PlayerState)();  // the current snapshot's
    const char *(*ConfigString)(int index);  // a drop error outside 0..1199
    int (*KeyCatchers)();
    void (*SetKeyCatchers)(int catchers);
    RendererExports *(*Renderer)();  // null while no renderer runs
    GLDriverInfo *(*DriverInfo)();
    bool (*SavingShot)();
    const int *(*RenderCounts)();  // six counters of the last frame
    bool (*CGameLoaded)();
    void (*CGameDraw2D)();
    void (*DrawScreenField)();
    void (*DrawGraph)();
    void (*EnableUIMouse)();
    void (*DisableUIMouse)();
    bool (*UIMouseEnabled)();
    void (*GetUIMouseState)(int *x, int *y, int *buttons);
    void (*SetUIMousePosition)(int x, int y);
    int (*KeyIsDown)(int key);
    const char *(*KeyBinding)(int key);  // null when unbound
    void (*RunKeyBinding)(int key, int time);
    const char *(*KeyNameForCommand)(const char *command);
    void (*BindKey)(int key, const char *command);
    void (*KeysForCommand)(const char *command, int *first, int *second);
    const char *(*KeyNameForNumber)(int key);
    int (*ServerTime)();  // ms, the time scenes are stamped with
};

extern GameUiClientSeam gameUiClientSeam;

// Puts the real client back behind the seam (tests).
void GameUiClientSeam_Reset();

// [SECTION] shorthands the game UI's files use

constexpr int UI_CA_OFFLINE = 1;
constexpr int UI_CA_IN_GAME = 8;
constexpr int UI_CATCH_CONSOLE = 1;
constexpr int UI_CATCH_UI = 2;

inline int UI_ClientState() { return gameUiClientSeam.State(); }
inline int UI_RealTime() { return gameUiClientSeam.RealTime(); }
inline const PlayerNetState &UI_PlayerState() { return *gameUiClientSeam.PlayerState(); }
