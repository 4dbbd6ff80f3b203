// The client: connection lifecycle and frame, server messages and snapshots, client packets and
// reliable commands, the client-game module and the renderer's screen. The executable installs
// it into the core's client seam and the sound host seam (CL_InstallSeams); the rest of the
// engine reaches it through those seams. Tests drive the entry points below directly.
#pragma once

#include "core/text/shared.h"

struct NetAddress;
struct BitMessage;
struct RendererExports;
struct RendererImports;
struct ClientGameExports;
struct MoveCommand;

// Fills clientSeam and soundHostSeam with the client's routines.
void CL_InstallSeams();

void CL_Startup();
void CL_Shutdown();
void CL_RunFrame(int msec);
void CL_HandlePacket(const NetAddress *from, BitMessage *message);
void CL_CloseConnection();
void CL_DropToMenu();
void CL_ReleaseLevel();
void CL_ClearClientState();
void CL_StartSubsystems();
void CL_BeginMapLoad(int keepConnection);
void CL_PassCommandToServer();

void CL_ParseServerMessage(BitMessage *msg);
void CL_SetCGameTime();
const char *CL_ConfigString(int index);
void CL_QueueReliableCommand(const char *text);
void CL_SendClientPacket();

void SCR_UpdateScreen();
void SCR_DrawScreenField();
void SCR_DrawFrame(int stereoFrame);
void SCR_AddGraphValue(float value, int color);
void SCR_DrawGraph();
void CL_RefreshLoadingScreen();
void CL_DrawCGameFrame(int stereoFrame);
int CL_ApplyVideoMode(int mode);

// Where the client finds the renderer, the client-game module, the queue of key bindings and the
// sound system's master fade; tests point the slots at recorders.
using RendererEntry = RendererExports *(*)(int version, const RendererImports *imports);
using CGameLoader = ClientGameExports *(*)();
using CGameUnloader = void (*)();
struct ClientLinksSeam {
    RendererEntry ExchangeRendererApi;
    CGameLoader LoadCGame;
    CGameUnloader UnloadCGame;
    // Where key bindings and button releases are queued (the command buffer).
    void (*QueueKeyText)(const char *text);
    // The master-volume fade of the sound system, for the client and the game UI alike.
    void (*StartMasterFade)(float msec);
};
extern ClientLinksSeam clientLinksSeam;
void ClientLinksSeam_Reset();

// Connection state as a number (the values of ConnectionState).
int CL_State();

// [SECTION] what the game UI reads and sets

struct PlayerNetState;
struct GLDriverInfo;

// The bits of the key catchers: who receives key presses instead of the bindings.
enum KeyCatchers : int {
    CATCH_CONSOLE = 1,
    CATCH_UI = 2,
    CATCH_MESSAGE = 4,
};

int CL_KeyCatchers();
void CL_SetKeyCatchers(int catchers);
// The client's real time and the duration of its last frame, milliseconds.
int CL_RealTime();
int CL_FrameTime();
// The server time the client shows this frame, milliseconds (scenes are stamped with it).
int CL_ServerTime();
// The player state of the current snapshot (zeroed outside a level).
const PlayerNetState *CL_CurrentPlayerState();
// The client's copy of the renderer's table and of the driver record; the table is null while
// no renderer runs.
RendererExports *CL_Renderer();
GLDriverInfo *CL_DriverInfo();
// True while "saveshot" draws its frame.
bool CL_SavingShot();
// World triangles, world vertices, clusters, triangles, vertices, texture bytes of the last frame.
const int *CL_RenderCounts();
// Whether the client-game module is loaded, and its 2-D overlay (nothing without one).
bool CL_CGameLoaded();
void CL_CGameDraw2D();
// [SECTION] keys and bindings

// Key numbers run 0..255: printable characters are their own (lower-case) codes.
constexpr int MAX_KEYS = 256;
// A binding holds at most this many characters; longer ones are refused.
constexpr int MAX_BINDING_TEXT = 1023;

// The bind commands and the F1 to F12 bypass flags (from the common start-up).
void CL_RegisterBindCommands();
// A key event from the event loop (key 0..255; others are ignored).
void CL_HandleKey(int key, int down, int time);
void CL_HandleChar(int character);
// Releases every key that is down (the window lost the focus).
void CL_ReleaseAllKeys();
// Runs a key's normal binding as a press (inventory widgets).
void CL_RunKeyBinding(int key, int time);
// -1 for an unknown name.
int CL_KeyNumberForName(const char *name);
// The name for configuration files and menus, in a buffer the next call overwrites.
const char *CL_KeyNameForNumber(int key);
void CL_BindKey(int key, const char *text);
void CL_AltBindKey(int key, const char *text);
void CL_CtrlBindKey(int key, const char *text);
// The normal binding, null when unbound, "" for key -1.
const char *CL_KeyBinding(int key);
// The name of the lowest key whose normal binding is the command, else "Unknown Command".
const char *CL_KeyNameForCommand(const char *command);
// The first two keys bound to the command, -1 where there is none.
void CL_KeysForCommand(const char *command, int *first, int *second);
// Whether the key is held.
int CL_KeyIsDown(int key);
// Writes "unbindall" and the bind, altbind and ctrlbind lines into the configuration file.
void CL_SaveBindings(int fileHandle);

// [SECTION] input buttons and move commands

// The button commands, the look commands and the input cvars (from CL_Startup).
void CL_RegisterInputCommands();
MoveCommand CL_BuildMoveCommand();
void CL_MouseMotionEvent(int dx, int dy, int time);
// Axis 0..5; another axis is a drop error.
void CL_JoystickEvent(int axis, int value, int time);
// The UI glue switches the mouse between the cursor and the view.
void CL_EnableUIMouse();
void CL_DisableUIMouse();
bool CL_UIMouseEnabled();
// Cursor x, y and the mouse button bits (0 outside UI mouse mode); any pointer may be null.
void CL_GetUIMouseState(int *x, int *y, int *buttons);
void CL_SetUIMousePosition(int x, int y);
// The camera-look angle pair (pitch, yaw); the flags say whether the camera-look button is held
// and whether the view is to be centred (cleared by reading it). Either pointer may be null.
float *CL_GetCameraLook(int *cameraLookActive, int *centerViewRequest);
