// The small menu routines the console commands, Escape and the client share: push, force, show,
// pop, toggle and clear by name on the menu manager, and reading a layout file into new menus.
// Every one ends by letting the game UI apply the menu state (mouse mode, key catchers).
#include "core/text/report.h"
#include "gameui/ui_client.h"
#include "gameui/ui_local.h"
#include "uilib/ui_container.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Layout file names are kept to the size the menu code has always used: a longer one is refused
// rather than cut, since a cut name reads some other file.
constexpr size_t MENU_FILE_PATH_MAX = 128;

// Whether the current menu carries exactly this name (letter case counts: a name in other
// letters is another request, and the menu manager decides what it finds for it).
bool CurrentMenuIs(const char *name) {
    Menu *current = uiMenuManager.CurrentMenu();
    return current && !str::cmp(current->name.c_str(), name ? name : "");
}

std::vector<WatchRef<UIWidget>> TopLevelContainers() {
    std::vector<WatchRef<UIWidget>> found;
    for (int i = 1; i <= uiWindowManager.NumChildren(); i++) {
        UIWidget *child = uiWindowManager.ChildAt(i);
        if (child && ClassRecordDerivesFrom(&UIWidgetContainer::classRecord, child->GetClassRecord()))
            found.emplace_back(child);
    }
    return found;
}

// A menu about to come up reads its variables as it shows: the ones the menus keep while they
// are up must hold their values first.
void BeforeMenuComesUp(const char *name) {
    if (uiMenuManager.LookupMenu(name ? name : "")) UI_StartChosenVideoMode();
}

}  // namespace

void UI_PushMenuNamed(const char *name) {
    if (!CurrentMenuIs(name)) {
        BeforeMenuComesUp(name);
        uiMenuManager.EnterMenu(name ? name : "");
    }
    UI_ApplyMenuState();
    // The main menu brought up without a game (a dropped or lost game brings it up too) offers
    // no way back to one: its "backtogame" is disabled, as Escape and the intro's end do.
    if (name && !std::strcmp(name, UI_MAIN_MENU) && CurrentMenuIs(name) && UI_ClientState() < UI_CA_IN_GAME)
        uiMenuManager.SendToWidget(UI_BACK_TO_GAME, new Event(EV_Widget_Disable));
}

void UI_ForceMenuNamed(const char *name) {
    if (!CurrentMenuIs(name)) {
        BeforeMenuComesUp(name);
        uiMenuManager.SwitchToMenu(name ? name : "");
    }
    UI_ApplyMenuState();
}

void UI_ShowMenuNamed(const char *name) {
    BeforeMenuComesUp(name);
    uiMenuManager.OverlayMenu(name ? name : "");
    UI_ApplyMenuState();
}

void UI_PopMenu(int restore) {
    if (uiMenuManager.CurrentMenu()) {
        uiMenuManager.LeaveMenu(restore);
        if (restore) UI_KeepAppliedVideoMode();
    }
    UI_ApplyMenuState();
}

void UI_ToggleMenuNamed(const char *name) {
    if (!uiMenuManager.CurrentMenu()) {
        UI_PushMenuNamed(name);
        return;
    }
    // Compared before the clear: once the stack is empty there is no current menu to compare with.
    bool other = !CurrentMenuIs(name);
    // Clearing empties the main stack only; menus shown over it are closed as well, so that
    // toggling an overlay closes it and a replaced stack leaves nothing of the old one showing.
    while (!uiMenuManager.IsLocked() && uiMenuManager.OverlayTop()) uiMenuManager.LeaveMenu(0);
    if (!other) {
        UI_ClearMenus(0);
        return;
    }
    // The stack is replaced by the named menu. A sliding clear locks the manager for the slide,
    // which would refuse the push that follows, so the old menus go at once.
    UI_ClearMenus(1);
    UI_PushMenuNamed(name);
}

void UI_ClearMenus(int immediate) {
    uiMenuManager.ClearStack(immediate != 0);
    UI_ApplyMenuState();
}

void UI_LoadMenuFile(const char *name) {
    std::string path = std::string("ui/") + (name ? name : "");
    // The extension is the text after the last dot of the file's own name (a dot in a folder
    // name or earlier in the name is part of the name).
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > path.rfind('/')) path.erase(dot);
    path += ".urc";
    if (path.size() >= MENU_FILE_PATH_MAX) {
        Com_Print("Menu file name too long: %.64s...\n", path.c_str());
        return;
    }
    // A file read again replaces the menus it made the first time: the containers it builds now
    // take the place of the older ones of the same names, which go with everything in them (a
    // bind list waiting for a key takes its prompt and its wait along).
    std::vector<WatchRef<UIWidget>> before = TopLevelContainers();
    Menu *shown = uiMenuManager.CurrentMenu();
    std::string shownName = shown ? shown->name.c_str() : "";
    { UILayout layout(path.c_str()); }
    for (WatchRef<UIWidget> &fresh : TopLevelContainers()) {
        auto same = [&](const WatchRef<UIWidget> &old) { return old.Get() == fresh.Get(); };
        if (!fresh || std::find_if(before.begin(), before.end(), same) != before.end()) continue;
        for (WatchRef<UIWidget> &old : before)
            if (old && !str::icmp(old->Name(), fresh->Name())) delete old.Get();
    }
    // The rebuild deletes every menu: the game UI's own menus are forgotten first and found again
    // by name after it, so nothing keeps pointing at a deleted menu.
    uiGame.weaponHud = uiGame.dualWeaponHud = uiGame.healthHud = uiGame.bossHud = uiGame.mainMenu = nullptr;
    UI_CreateMenusFromLayouts();
    UI_FindGameMenus();
    // The stacks lost their menus with the rebuild; the menu that was shown comes back as rebuilt.
    if (!shownName.empty() && !uiMenuManager.CurrentMenu() && uiMenuManager.LookupMenu(shownName.c_str())) {
        BeforeMenuComesUp(shownName.c_str());
        uiMenuManager.EnterMenu(shownName.c_str());
    }
    UI_ApplyMenuState();
}
