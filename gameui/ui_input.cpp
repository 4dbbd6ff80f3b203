// Input that reaches the game UI: key presses and characters for the widgets, Escape, the console
// keys and opening and closing the console window.
#include "gameui/ui_local.h"

#include "gameui/ui_client.h"
#include "gameui/ui_console_text.h"
#include "gameui/view3d.h"

#include "abi/r_public.h"
#include "uilib/ui_console.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_imports.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"

#include <cstring>

void UI_DeliverKey(int key, int time) { uiWindowManager.HandleKey(key, time); }

void UI_DeliverChar(int character) { uiWindowManager.HandleChar(character); }

// The frame reads the buttons once; a press and its release between two frames would cancel out
// there. Each change goes to the widgets as it happens, at the cursor where it happened.
void UI_DeliverMouseButtons(int buttons) {
    UI_FillFrameState();
    uiFrameState.mouseButtons = buttons;
    uiWindowManager.ProcessMouse();
}

bool UI_MenuCursorPlace(int *x, int *y, int *screenWidth, int *screenHeight) {
    const GLDriverInfo *driver = gameUiClientSeam.DriverInfo();
    if (!gameUiClientSeam.UIMouseEnabled() || !driver) return false;
    gameUiClientSeam.GetUIMouseState(x, y, nullptr);
    *screenWidth = driver->width;
    *screenHeight = driver->height;
    return true;
}

bool UI_KeyBindPending() { return uiWindowManager.ModalWidget() != nullptr; }

namespace {
// Escape answers the dialog that holds the focus as its Cancel button does: it closes, running
// nothing. A dialog stands over the menus (the reason of a drop over the main menu) and would
// otherwise take Escape from none of them.
bool CloseFocusedDialog() {
    UIWidget *focused = uiWindowManager.ActiveWidget();
    auto *dialog = focused ? dynamic_cast<UIDialogWindow *>(focused->TopLevel()) : nullptr;
    if (!dialog || dialog->IsDying()) return false;
    dialog->ProcessEvent(new Event(EV_FloatingWindow_ClosePressed));
    return true;
}
}  // namespace

void UI_HandleEscape(const char *menuName) {
    if (!menuName) menuName = "";
    // A bind button waiting for its key takes Escape as "no key" and ends its wait.
    if (UI_KeyBindPending()) {
        uiWindowManager.HandleKey(K_ESCAPE, 0);
        return;
    }
    if (uiGame.loading) return;
    if (CloseFocusedDialog()) return;
    // Compared by name, not by a remembered menu: a rebuild of the menus makes new ones.
    Menu *current = uiMenuManager.CurrentMenu();
    if (current && !str::icmp(current->name, UI_MAIN_MENU) && UI_ClientState() <= UI_CA_OFFLINE) return;
    if (UI_CloseInventory()) return;
    if (current) {
        uiMenuManager.LeaveMenu(1);
        UI_KeepAppliedVideoMode();
    } else
        UI_PushMenuNamed(menuName);
    UI_ApplyMenuState();
    if (uiMenuManager.CurrentMenu() && !std::strcmp(menuName, UI_MAIN_MENU)) {
        const Event &state = UI_ClientState() < UI_CA_IN_GAME ? EV_Widget_Disable : EV_Widget_Enable;
        uiMenuManager.SendToWidget(UI_BACK_TO_GAME, new Event(state));
    }
}

void UI_OpenConsole() {
    UIFloatingConsole *window = uiConsoleWindow;
    if (!window) return;
    window->SetVisible(true);
    uiWindowManager.SetActiveWidget(window);
    gameUiClientSeam.EnableUIMouse();
}

void UI_CloseConsole() {
    if (UIFloatingConsole *window = uiConsoleWindow; window && window->IsVisible()) window->SetVisible(false);
    UI_ApplyMenuState();
}

void UI_ToggleConsole() {
    UIFloatingConsole *window = uiConsoleWindow;
    if (!window) return;
    if (window->FocusedChild())
        UI_CloseConsole();
    else
        UI_OpenConsole();
}

void UI_FocusGameView() {
    View3D *view = uiGame.gameView;
    if (!view) return;
    view->SetVisible(true);
    uiWindowManager.SetActiveWidget(view);
}

void UI_RefreshMenus() { uiMenuManager.ResyncAllMenus(); }
