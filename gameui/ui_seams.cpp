// The game UI behind the client's UI seam, the console kernel's print hook and the platform's
// menu cursor.
#include "gameui/ui_seams.h"

#include "core/seams/seam_ui.h"
#include "core/seams/seam_ui_client.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_local.h"
#include "platform/win32/sys_input.h"

namespace {

// What the client asks of menus, widgets and consoles reaches them only while the UI runs: a
// dedicated server's client, or a client before its first frame, still drops to the menu and
// clears menus, and the library has no imports to answer with then.
template <auto Routine>
struct WhileStarted;

template <class Result, class... Args, Result (*Routine)(Args...)>
struct WhileStarted<Routine> {
    static Result Call(Args... args) {
        if (!UI_Started()) return Result();
        return Routine(args...);
    }
};

}  // namespace

void UI_InstallSeams() {
    UiClientSeam &s = uiClientSeam;
    s.Startup = UI_Startup;
    s.Teardown = UI_Teardown;
    s.BeginRegistration = UI_BeginRegistration;
    s.EndRegistration = UI_EndRegistration;
    s.ApplyScreenSize = UI_ApplyScreenSize;
    s.MenuActive = WhileStarted<UI_MenuActive>::Call;
    s.UpdateAndDraw = WhileStarted<UI_UpdateAndDraw>::Call;
    s.OpenConsole = WhileStarted<UI_OpenConsole>::Call;
    s.CloseConsole = WhileStarted<UI_CloseConsole>::Call;
    s.ClearMenus = WhileStarted<UI_ClearMenus>::Call;
    s.FocusGameView = WhileStarted<UI_FocusGameView>::Call;
    s.PushMenuNamed = WhileStarted<UI_PushMenuNamed>::Call;
    s.BeginLoading = UI_BeginLoading;
    s.EndLoading = UI_EndLoading;
    s.StopSoundFade = UI_StopSoundFade;
    s.CreateDialog = WhileStarted<UI_CreateDialog>::Call;
    s.CenterPrint = WhileStarted<UI_CenterPrint>::Call;
    s.LocationPrint = WhileStarted<UI_LocationPrint>::Call;
    s.RefreshMenus = WhileStarted<UI_RefreshMenus>::Call;
    s.HandleEscape = WhileStarted<UI_HandleEscape>::Call;
    s.DeliverKey = WhileStarted<UI_DeliverKey>::Call;
    s.DeliverChar = WhileStarted<UI_DeliverChar>::Call;
    s.DeliverMouseButtons = WhileStarted<UI_DeliverMouseButtons>::Call;
    s.KeyBindPending = WhileStarted<UI_KeyBindPending>::Call;
    s.ToggleConsole = WhileStarted<UI_ToggleConsole>::Call;
    uiSeam.PrintToConsole = UI_PrintToConsole;
    // The platform's mouse drives the menu cursor while the UI has it in menu mode.
    menuCursorSeam.Query = WhileStarted<UI_MenuCursorPlace>::Call;
}
