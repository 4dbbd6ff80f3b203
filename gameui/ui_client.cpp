// The real client behind the game UI's client seam.
#include "gameui/ui_client.h"

#include "client/client.h"
#include "core/startup/com_frame.h"

namespace {

// The seam holds function pointers and the rate is a plain variable, so this wrapper reads it
// afresh at each call.
float FrameRate() { return comFpsValue; }

// Designated initialisers must follow the order of the struct's fields, and a slot left out here
// would silently be null and crash when called.
constexpr GameUiClientSeam kGameUiClientSeamDefaults = {
    .State = CL_State,
    .RealTime = CL_RealTime,
    .FrameTime = CL_FrameTime,
    .FrameRate = FrameRate,
    .PlayerState = CL_CurrentPlayerState,
    .ConfigString = CL_ConfigString,
    .KeyCatchers = CL_KeyCatchers,
    .SetKeyCatchers = CL_SetKeyCatchers,
    .Renderer = CL_Renderer,
    .DriverInfo = CL_DriverInfo,
    .SavingShot = CL_SavingShot,
    .RenderCounts = CL_RenderCounts,
    .CGameLoaded = CL_CGameLoaded,
    .CGameDraw2D = CL_CGameDraw2D,
    .DrawScreenField = SCR_DrawScreenField,
    .DrawGraph = SCR_DrawGraph,
    .EnableUIMouse = CL_EnableUIMouse,
    .DisableUIMouse = CL_DisableUIMouse,
    .UIMouseEnabled = CL_UIMouseEnabled,
    .GetUIMouseState = CL_GetUIMouseState,
    .SetUIMousePosition = CL_SetUIMousePosition,
    .KeyIsDown = CL_KeyIsDown,
    .KeyBinding = CL_KeyBinding,
    .RunKeyBinding = CL_RunKeyBinding,
    .KeyNameForCommand = CL_KeyNameForCommand,
    .BindKey = CL_BindKey,
    .KeysForCommand = CL_KeysForCommand,
    .KeyNameForNumber = CL_KeyNameForNumber,
    .ServerTime = CL_ServerTime,
};

}  // namespace

// A writable copy, so a test can replace single slots while the constant table stays intact for
// the reset.
GameUiClientSeam gameUiClientSeam = kGameUiClientSeamDefaults;

void GameUiClientSeam_Reset() { gameUiClientSeam = kGameUiClientSeamDefaults; }

#include "gameui/ui_local.h"

const char *UI_ItemConfigString(int n) {
    // Both ends are valid: 0 reads UI_CS_ITEMS and the largest n reads UI_CS_LAST. Testing n
    // before the addition keeps a huge number from overflowing the index; ItemName turns the null
    // into an empty name.
    if (n < 0 || n > UI_CS_LAST - UI_CS_ITEMS) return nullptr;
    return gameUiClientSeam.ConfigString(UI_CS_ITEMS + n);
}
