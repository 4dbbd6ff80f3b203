// The one owner of the mouse mode and of where the focus goes when menus or windows come and go.
//
// The mouse drives the cursor while a menu is current or a window that takes input is open (a
// file picker, the notepad, a dialog, the test list, the console window, the inventory opened to
// browse); otherwise it turns the view and the game view holds the focus. A menu change applies
// this at once (UI_ApplyMenuState, called by every menu routine); a window opening or closing,
// whatever opened or closed it (a command, a pick, its close box, its own removal), is seen by
// UI_ApplyWindowState at the start of the next frame. No window takes or gives the mouse itself.
#include "gameui/ui_client.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "gameui/view3d.h"

#include "core/console/cvar.h"
#include "uilib/ui_console.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"

#include <cstdio>

namespace {

// The windows open at the last application: the front one and how many there were.
struct AppliedWindows {
    WatchRef<UIWidget> front;
    int count = 0;
};
AppliedWindows applied;

bool TakesInput(UIWidget *child) {
    if (!child->IsVisible() || child->IsDying()) return false;
    if (dynamic_cast<UIFloatingWindow *>(child)) return true;
    // Quick selection (nextinv, previnv, warpinv) leaves the mouse to the game.
    OxilInventory *inventory = uiInventoryWidget.Get();
    return child == inventory && inventory->openedByCommand == 1;
}

// The open windows that take input: the front one (or null) and how many.
AppliedWindows OpenInputWindows() {
    AppliedWindows open;
    for (int i = uiWindowManager.NumChildren(); i >= 1; i--) {
        UIWidget *child = uiWindowManager.ChildAt(i);
        if (!child || !TakesInput(child)) continue;
        if (!open.count) open.front = child;
        open.count++;
    }
    return open;
}

int CvarInteger(const char *name) {
    const ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->integer : 0;
}

// Nothing wants the cursor: the view turns and the game view takes the focus back, unless the
// quick-selection inventory holds it (its keys step through the items while the view turns).
void ReturnToGame(bool menusChanged) {
    View3D *view = uiGame.gameView;
    UIWidget *focused = uiWindowManager.ActiveWidget();
    OxilInventory *inventory = uiInventoryWidget.Get();
    bool quickInventory = !menusChanged && inventory && focused && focused->TopLevel() == inventory;
    if (view && !quickInventory) {
        view->SetVisible(true);
        uiWindowManager.SetActiveWidget(view);
    }
    gameUiClientSeam.DisableUIMouse();
    Cvar_SetForced("ui_newvidmode", "-1");
}

// Whether the focus stands on something the player can still use.
bool FocusUsable() {
    UIWidget *focused = uiWindowManager.ActiveWidget();
    return focused && focused != uiGame.gameView && focused->CanTakeFocus();
}

void Apply(bool menusChanged) {
    AppliedWindows open = OpenInputWindows();
    applied = open;
    Menu *current = uiMenuManager.CurrentMenu();
    if (!current && !open.front) {
        ReturnToGame(menusChanged);
        return;
    }
    gameUiClientSeam.EnableUIMouse();
    View3D *view = uiGame.gameView;
    if (view && uiWindowManager.ActiveWidget() == view) uiWindowManager.ClearActiveWidget();
    if (current && (menusChanged || !FocusUsable())) {
        current->FocusFirstWidget();
    } else if (!current && menusChanged) {
        // The last menu went with a window still open: the window keeps the mouse and the focus.
        if (view) view->SetVisible(true);
        uiWindowManager.SetActiveWidget(open.front.Get());
    } else if (!FocusUsable()) {
        // The focus was the game view's, or went with a window: the front window takes it. A
        // window opened from another one (a picker from the console window) leaves it there.
        uiWindowManager.SetActiveWidget(open.front.Get());
    }
    if (current) UI_StartChosenVideoMode();
}

}  // namespace

void UI_ApplyMenuState() { Apply(true); }

// The mode chosen in the menus starts from the current one when the menus come up.
void UI_StartChosenVideoMode() {
    if (CvarInteger("ui_newvidmode") != -1) return;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", CvarInteger("r_mode"));
    Cvar_Get("ui_newvidmode", text, CVF_NEW_DEFAULT);
    Cvar_SetForced("ui_newvidmode", text);
}

void UI_KeepAppliedVideoMode() {
    if (CvarInteger("ui_newvidmode") == -1) return;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", CvarInteger("r_mode"));
    Cvar_SetForced("ui_newvidmode", text);
}

void UI_ApplyWindowState() {
    AppliedWindows open = OpenInputWindows();
    if (open.front.Get() == applied.front.Get() && open.count == applied.count) return;
    Apply(false);
}
