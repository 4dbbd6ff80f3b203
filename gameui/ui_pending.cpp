// Routines whose areas are still being built: each answers as if its area had nothing to do.
// An area's section goes when its own file lands.
#include "gameui/ui_inventory_config.h"
#include "gameui/ui_local.h"
#include "gameui/view3d.h"

// [SECTION] start-up, frame, teardown
void UI_Startup() {}
void UI_UpdateAndDraw() {}
void UI_Teardown() {}
void UI_ApplyScreenSize() {}
void UI_BeginRegistration() {}
void UI_EndRegistration() {}
bool UI_MenuActive() { return false; }
void UI_ApplyMenuState() {}
void UI_FindGameMenus() {}
void UI_InstallSeams() {}
GameUiState uiGame;

// [SECTION] import table and frame block
void UI_FillImports() {}
void UI_FillFrameState() {}

// [SECTION] commands and menu routines
void UI_AddCommands() {}
void UI_RemoveCommands() {}
void UI_PushMenuNamed(const char *) {}
void UI_ForceMenuNamed(const char *) {}
void UI_ShowMenuNamed(const char *) {}
void UI_PopMenu(int) {}
void UI_ToggleMenuNamed(const char *) {}
void UI_ClearMenus(int) {}
void UI_LoadMenuFile(const char *) {}
void UI_CheckRestart() {}

// [SECTION] input and consoles
void UI_DeliverKey(int, int) {}
void UI_DeliverChar(int) {}
bool UI_KeyBindPending() { return false; }
void UI_HandleEscape(const char *) {}
void UI_ToggleConsole() {}
void UI_OpenConsole() {}
void UI_CloseConsole() {}
void UI_FocusGameView() {}
void UI_RefreshMenus() {}
void UI_CreateConsoleWindow() {}
void UI_CreateMiniConsole() {}

// [SECTION] loading, intro, prints, dialogs
void UI_BeginLoading() {}
void UI_EndLoading() {}
void UI_StopSoundFade() {}
void UI_CenterPrint(const char *, float) {}
void UI_LocationPrint(int, int, const char *, float) {}
void UI_CreateDialog(const char *, const char *, const char *, int, int, const char *, const char *, const char *) {}
void UI_ClearScreen() {}
void UI_DrawLoadingPicture() {}
void UI_DrawIntroPicture() {}
void UI_StartIntro() {}
void UI_RunIntroStep() {}

// [SECTION] the game view's overlays
void View3D_DrawOverlays(View3D *) {}

// [SECTION] inventory
void UI_RestartInventory() {}

// [SECTION] file pickers
void UI_PickFile(const char *, Listener *, Event *) {}
void UI_MapListCommand() {}
void UI_ViewSpawnListCommand() {}
void UI_SoundPickerCommand() {}
