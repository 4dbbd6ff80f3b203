// The real client behind the game UI's client seam.
#include "gameui/ui_client.h"

#include "client/client.h"
#include "core/startup/com_frame.h"

namespace {

float FrameRate() { return comFpsValue; }

constexpr GameUiClientSeam kRealClient = {
    CL_State,
    CL_RealTime,
    CL_FrameTime,
    FrameRate,
    CL_CurrentPlayerState,
    CL_ConfigString,
    CL_KeyCatchers,
    CL_SetKeyCatchers,
    CL_Renderer,
    CL_DriverInfo,
    CL_SavingShot,
    CL_RenderCounts,
    CL_CGameLoaded,
    CL_CGameDraw2D,
    SCR_DrawScreenField,
    SCR_DrawGraph,
    CL_EnableUIMouse,
    CL_DisableUIMouse,
    CL_UIMouseEnabled,
    CL_GetUIMouseState,
    CL_SetUIMousePosition,
    CL_KeyIsDown,
    CL_KeyBinding,
    CL_RunKeyBinding,
    CL_KeyNameForCommand,
    CL_BindKey,
    CL_KeysForCommand,
    CL_KeyNameForNumber,
    CL_ServerTime,
};

}  // namespace

GameUiClientSeam gameUiClientSeam = kRealClient;

void GameUiClientSeam_Reset() { gameUiClientSeam = kRealClient; }

#include "gameui/ui_local.h"

const char *UI_ItemConfigString(int n) {
    if (n < 0 || n > UI_CS_LAST - UI_CS_ITEMS) return nullptr;
    return gameUiClientSeam.ConfigString(UI_CS_ITEMS + n);
}
