// The game UI behind the client's UI seam and the console kernel's print hook.
#include "gameui/ui_seams.h"

#include "core/seams/seam_ui.h"
#include "core/seams/seam_ui_client.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_local.h"

void UI_InstallSeams() {
    UiClientSeam &s = uiClientSeam;
    s.Startup = UI_Startup;
    s.Teardown = UI_Teardown;
    s.BeginRegistration = UI_BeginRegistration;
    s.EndRegistration = UI_EndRegistration;
    s.ApplyScreenSize = UI_ApplyScreenSize;
    s.MenuActive = UI_MenuActive;
    s.UpdateAndDraw = UI_UpdateAndDraw;
    s.OpenConsole = UI_OpenConsole;
    s.CloseConsole = UI_CloseConsole;
    s.ClearMenus = UI_ClearMenus;
    s.FocusGameView = UI_FocusGameView;
    s.PushMenuNamed = UI_PushMenuNamed;
    s.BeginLoading = UI_BeginLoading;
    s.EndLoading = UI_EndLoading;
    s.StopSoundFade = UI_StopSoundFade;
    s.CreateDialog = UI_CreateDialog;
    s.CenterPrint = UI_CenterPrint;
    s.LocationPrint = UI_LocationPrint;
    s.RefreshMenus = UI_RefreshMenus;
    s.HandleEscape = UI_HandleEscape;
    s.DeliverKey = UI_DeliverKey;
    s.DeliverChar = UI_DeliverChar;
    s.KeyBindPending = UI_KeyBindPending;
    s.ToggleConsole = UI_ToggleConsole;
    uiSeam.PrintToConsole = UI_PrintToConsole;
}
