// Menus and the menu manager: the stacks, the lock with its scheduled unlock, the cvar snapshot.
#include "uilib/ui_menu.h"

#include "core/console/cvar.h"
#include "uilib/ui_container.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_window_manager.h"

// Runs menus as groups of widgets kept on two stacks, a main one and one for overlays. Entering,
// overlaying and leaving go through the show and hide events, which slide the widgets, while a
// lock refuses further such calls until a scheduled unlock. A menu's linked cvars are saved when
// it is opened, so that leaving can put them back and the restart check can compare against them.
// Stacks and widget lists hold watched references that read null once their object is deleted, so
// the code tests them before use.
Event EV_MenuManager_PushMenu("pushmenu", -1, "s", "menuname", "Pushes the menu on the stack");
Event EV_MenuManager_Lock("lock", -1, nullptr, nullptr, "Lock out the menu from receiving input");
Event EV_MenuManager_Unlock("unlock", -1, nullptr, nullptr, "Unlock the menu from receiving input");
Event EV_Menu_ShowMenu("showmenu", -1, "B", "activate", "Shows the menu.");
Event EV_Menu_HideMenu("hidemenu", -1, nullptr, nullptr, "Hides the menu.");

CLASS_DECLARATION(Listener, Menu, nullptr){
    {&EV_Menu_ShowMenu, &Menu::OnShowMenu},
    {&EV_Menu_HideMenu, &Menu::OnHideMenu},
    {nullptr, nullptr},
};

CLASS_DECLARATION(Listener, MenuManager, nullptr){
    {&EV_MenuManager_PushMenu, &MenuManager::OnPushMenu},
    {&EV_MenuManager_Lock, &MenuManager::Lock},
    {&EV_MenuManager_Unlock, &MenuManager::Unlock},
    {nullptr, nullptr},
};

MenuManager uiMenuManager;

// [SECTION] Menu

Menu::Menu() { Register(); }

Menu::Menu(const char *menuName) : name(menuName) { Register(); }

void Menu::Register() { uiMenuManager.menus.Append(this); }

// Stack entries may still refer to this menu; they read null from now on and are dropped by
// MainTop, OverlayTop or ClearStack.
Menu::~Menu() { uiMenuManager.menus.RemoveObject(this); }

void Menu::AddContainer(UIWidgetContainer *container) {
    // The container goes in first because FirstWidget, IsShown and the focus code take entry 1 to
    // stand for the menu. Children are copied as they are now, so one added to the container later
    // is not part of the menu.
    widgets.Append(WatchRef<UIWidget>(container));
    for (int i = 1; i <= container->NumChildren(); i++) widgets.Append(WatchRef<UIWidget>(container->ChildAt(i)));
}

UIWidget *Menu::FirstWidget() const { return widgets.NumObjects() ? widgets.ObjectAt(1).Get() : nullptr; }

bool Menu::IsShown() const {
    UIWidget *first = FirstWidget();
    return first && first->IsVisible();
}

float Menu::LongestMotionTime() const {
    float longest = 0;
    for (int i = 1; i <= widgets.NumObjects(); i++)
        if (UIWidget *w = WidgetAt(i); w && w->MotionTime() > longest) longest = w->MotionTime();
    return longest;
}

void Menu::RevealWidgets() {
    for (int i = 1; i <= widgets.NumObjects(); i++)
        if (UIWidget *w = WidgetAt(i); w && w->IsEnabled()) w->SetVisible(true);
}

void Menu::ConcealWidgets() {
    // A show still waiting for an old menu's slide would bring the menu back beside the next.
    UnscheduleEvents(EV_Menu_ShowMenu);
    for (int i = 1; i <= widgets.NumObjects(); i++) {
        UIWidget *w = WidgetAt(i);
        if (!w) continue;
        // No motion is started and no hide is scheduled here: the hide commands run and the widget
        // disappears at once.
        w->RunHideCommands();
        w->SetVisible(false);
    }
}

void Menu::RealignWidgets() {
    for (int i = 1; i <= widgets.NumObjects(); i++)
        if (UIWidget *w = WidgetAt(i)) w->OnScreenResized();
}

void Menu::ResyncWidgets() {
    for (int i = 1; i <= widgets.NumObjects(); i++)
        if (UIWidget *w = WidgetAt(i)) {
            w->ReadLinkedCvar();
            w->SyncLinkedCvar();
        }
}

void Menu::FocusFirstWidget() {
    UIWidget *first = FirstWidget();
    if (!first) return;
    uiWindowManager.SetActiveWidget(first);
    // The cast is valid only for a container, so the class record is checked first; any other
    // widget just becomes the active one.
    if (ClassRecordDerivesFrom(&UIWidgetContainer::classRecord, first->GetClassRecord()))
        static_cast<UIWidgetContainer *>(first)->FocusCurrentOrder();
    uiWindowManager.CaptureMouse(nullptr);
}

void Menu::SaveCvars() {
    // The value is kept on the widget itself, so saving again replaces it. RestoreCvars and
    // CheckRestart both read it and depend on this having run first.
    for (int i = 1; i <= widgets.NumObjects(); i++)
        if (UIWidget *w = WidgetAt(i); w && w->linkCvarName.length())
            w->savedCvarValue = UI_CvarString(w->linkCvarName, nullptr);
}

void Menu::RestoreCvars() {
    for (int i = 1; i <= widgets.NumObjects(); i++)
        if (UIWidget *w = WidgetAt(i); w && w->linkCvarName.length())
            uiImports.UI_SetCvar(w->linkCvarName, w->savedCvarValue);
}

void Menu::ResetCvars() {
    for (int i = 1; i <= widgets.NumObjects(); i++)
        if (UIWidget *w = WidgetAt(i); w && w->linkCvarName.length()) uiImports.Cvar_ResetToDefault(w->linkCvarName);
}

void Menu::CheckRestart() {
    bool video = false, sound = false;
    for (int i = 1; i <= widgets.NumObjects(); i++) {
        UIWidget *w = WidgetAt(i);
        if (!w || !w->linkCvarName.length()) continue;
        ConsoleVar *var = uiImports.Cvar_Lookup(w->linkCvarName);
        if (!var || !var->latchedString) continue;
        // A latched value equal to the saved one needs no restart: if a cvar was saved as "1",
        // then a latched "1" is skipped and a latched "0" counts.
        if (!str::icmp(var->latchedString, w->savedCvarValue)) continue;
        if (var->flags & CVF_LATCHED)
            video = true;
        else if (var->flags & CVF_SOUND_LATCHED)
            sound = true;
    }
    // At most one command is queued, and video wins when both kinds of cvar changed.
    if (video)
        uiImports.Cbuf_AddText("vid_restart\n");
    else if (sound)
        uiImports.Cbuf_AddText("snd_restart\n");
}

// Takes over the event: it is handed to ProcessEvent or deleted here, so the caller must not touch
// it afterwards. Only the first widget that has both the name and a handler for the event receives
// it.
bool Menu::SendToWidget(const char *widgetName, Event *ev) {
    if (!UI_IsListenerOnlyEvent(ev->NameOrNull())) {
        for (int i = 1; i <= widgets.NumObjects(); i++) {
            UIWidget *w = WidgetAt(i);
            if (w && !str::cmp(w->Name(), widgetName) && w->ValidEvent(ev->NameOrNull())) {
                w->ProcessEvent(ev);
                return true;
            }
        }
    }
    delete ev;
    return false;
}

void Menu::Show(bool activate) {
    // Showing widgets runs their commands and cvar updates, which may delete a widget or this
    // menu. The loop therefore tests self before it reads any member, and ref before each further
    // call on the widget.
    WatchRef<Menu> self(this);
    for (int i = 1; self && i <= widgets.NumObjects(); i++) {
        UIWidget *w = WidgetAt(i);
        if (!w || !w->IsEnabled()) continue;
        WatchRef<UIWidget> ref(w);
        // A hide still pending from an earlier slide out would hide the widget again.
        w->UnscheduleEvents(EV_Widget_Hide);
        w->SetVisible(true);
        w->StartMotion(false);
        if (ref) w->ReadLinkedCvar();
        if (ref) w->SyncLinkedCvar();
        if (ref) w->RunShowCommands();
    }
    if (!self) return;
    UIWidget *first = FirstWidget();
    if (first && activate) {
        uiWindowManager.SetActiveWidget(first);
        // Activating a widget can run other code as well, so the menu is tested and its first
        // widget is read again before the cast.
        if (self && (first = FirstWidget()) &&
            ClassRecordDerivesFrom(&UIWidgetContainer::classRecord, first->GetClassRecord()))
            static_cast<UIWidgetContainer *>(first)->FocusCurrentOrder();
    }
    uiWindowManager.CaptureMouse(nullptr);
}

void Menu::Hide(bool immediate) {
    // All widgets get the longest time as their delay, so with motions of 0.2 and 0.5 seconds both
    // are hidden at 0.5.
    float delay = LongestMotionTime();
    for (int i = 1; i <= widgets.NumObjects(); i++) {
        UIWidget *w = WidgetAt(i);
        // A visible widget already sliding out with its hide pending is left alone; a second call
        // would restart the slide and schedule another hide.
        if (!w || (w->motionOutward == 1 && w->IsVisible() && w->HasPendingEvent(EV_Widget_Hide))) continue;
        w->StartMotion(true);
        if (immediate)
            w->SetVisible(false);
        else
            w->ScheduleEvent(EV_Widget_Hide, delay, 0);
    }
}

// Without an argument the menu is activated; only an explicit 0 shows it without moving the focus.
void Menu::OnShowMenu(Event *ev) { Show(!ev || ev->NumArgs() < 1 || ev->GetInteger(1) != 0); }

// Without an argument the menu slides out; a nonzero one hides it at once.
void Menu::OnHideMenu(Event *ev) { Hide(ev && ev->NumArgs() >= 1 && ev->GetInteger(1) != 0); }

// [SECTION] MenuManager

MenuManager::~MenuManager() {
    // The stacks and the list free their own nodes; the menus were deleted by the shutdown.
}

Menu *MenuManager::LookupMenu(const char *menuName) const {
    for (int i = 1; i <= menus.NumObjects(); i++)
        if (!menus.ObjectAt(i)->name.icmp(menuName)) return menus.ObjectAt(i);
    return nullptr;
}

// Entries of deleted menus read null; they are dropped where the top is read.
Menu *MenuManager::MainTop() {
    while (!mainStack.Empty() && !mainStack.Top().Get()) mainStack.Pop();
    return mainStack.Top().Get();
}

Menu *MenuManager::OverlayTop() {
    while (!overlayStack.Empty() && !overlayStack.Top().Get()) overlayStack.Pop();
    return overlayStack.Top().Get();
}

Menu *MenuManager::CurrentMenu() {
    // An open overlay comes before the main stack, so widget events, cvar resets and restart
    // checks go to it.
    if (Menu *m = OverlayTop()) return m;
    return MainTop();
}

void MenuManager::LockFor(float seconds) {
    locked = true;
    ScheduleEvent(EV_MenuManager_Unlock, seconds, 0);
}

bool MenuManager::EnterMenu(const char *menuName) {
    if (locked) return false;
    Menu *menu = LookupMenu(menuName);
    if (!menu) {
        uiImports.Com_Print("Couldn't find menu %s\n", menuName);
        return false;
    }
    Menu *current = MainTop();
    // Entering the menu already on top does nothing, which also keeps its saved cvar values from
    // being replaced by edited ones.
    if (current == menu) return false;
    // Saved before the show event, since showing runs commands and syncs cvars that could change
    // the values.
    menu->SaveCvars();
    float delay = 0;
    if (current) {
        delay = current->LongestMotionTime();
        current->ProcessEvent(EV_Menu_HideMenu);
    }
    if (delay != 0)
        menu->ScheduleEvent(EV_Menu_ShowMenu, delay, 0);
    else
        menu->ProcessEvent(EV_Menu_ShowMenu);
    // The lock covers both slides: an old menu taking 0.3 seconds and a new one taking 0.5 lock
    // input for 0.8.
    LockFor(delay + menu->LongestMotionTime());
    mainStack.Push(WatchRef<Menu>(menu));
    return true;
}

bool MenuManager::SwitchToMenu(const char *menuName) {
    Menu *menu = LookupMenu(menuName);
    if (!menu) {
        uiImports.Com_Print("Couldn't find menu %s\n", menuName);
        return false;
    }
    Menu *current = MainTop();
    if (current == menu) return false;
    menu->SaveCvars();
    // Replaces the slide and the lock of EnterMenu: the old menu vanishes at once and the new one
    // is shown in the same call. The old one stays on the stack, so LeaveMenu can come back to it.
    if (current) current->ConcealWidgets();
    menu->ProcessEvent(EV_Menu_ShowMenu);
    mainStack.Push(WatchRef<Menu>(menu));
    return true;
}

bool MenuManager::OverlayMenu(const char *menuName) {
    if (locked) return false;
    Menu *menu = LookupMenu(menuName);
    if (!menu) {
        uiImports.Com_Print("Couldn't find menu %s\n", menuName);
        return false;
    }
    menu->SaveCvars();
    menu->ProcessEvent(EV_Menu_ShowMenu);
    LockFor(menu->LongestMotionTime());
    overlayStack.Push(WatchRef<Menu>(menu));
    return true;
}

void MenuManager::LeaveMenu(int restoreCvars) {
    if (locked) return;
    if (Menu *top = OverlayTop()) {
        overlayStack.Pop();
        if (restoreCvars) top->RestoreCvars();
        top->ProcessEvent(EV_Menu_HideMenu);
        // The main menu was never hidden for the overlay, so nothing has to be shown again and no
        // lock is set.
        return;
    }
    float delay = 0;
    if (Menu *top = MainTop()) {
        // Popped before anything else so that the MainTop call below finds the menu underneath,
        // which is shown once this one has slid out.
        mainStack.Pop();
        if (restoreCvars) top->RestoreCvars();
        delay = top->LongestMotionTime();
        top->ProcessEvent(EV_Menu_HideMenu);
    }
    if (Menu *next = MainTop()) next->ScheduleEvent(EV_Menu_ShowMenu, delay, 0);
    LockFor(delay);
}

// A sliding clear waits for the slides of the lock. An immediate one leaves no slide behind:
// it is never refused, and ends the lock with it, so that the client's clear when a map starts
// loading takes down a menu that a drop brought up a moment before (a full-screen menu left up
// pauses the game, and the level would never arrive).
bool MenuManager::ClearStack(bool immediate) {
    if (locked) {
        if (!immediate) return false;
        // An unlock left pending would fire later and could end a newer lock too early.
        UnscheduleEvents(EV_MenuManager_Unlock);
        locked = false;
    }
    Menu *top = MainTop();
    if (!top) return true;
    float delay = top->LongestMotionTime();
    // Entries of deleted menus are skipped and the others are all hidden, not just the top one.
    // Overlays are on their own stack and stay as they are.
    while (!mainStack.Empty()) {
        Menu *m = mainStack.Pop().Get();
        if (!m) continue;
        if (immediate) {
            m->ConcealWidgets();
        } else {
            m->ProcessEvent(EV_Menu_HideMenu);
        }
    }
    if (!immediate) LockFor(delay);
    return true;
}

void MenuManager::SendToWidget(const char *widgetName, Event *ev) {
    // Menu::SendToWidget disposes of the event itself, so it is deleted here only when there is no
    // menu to pass it to.
    if (Menu *m = CurrentMenu())
        m->SendToWidget(widgetName, ev);
    else
        delete ev;
}

void MenuManager::ListMenus() const {
    for (int i = 1; i <= menus.NumObjects(); i++) uiImports.Com_Print("%s\n", menus.ObjectAt(i)->name.c_str());
}

void MenuManager::DeleteAllMenus() {
    mainStack.Clear();
    overlayStack.Clear();
    while (menus.NumObjects() > 0) {
        // Each destructor takes its menu out of the list, which is what ends the loop; an index
        // running upwards would skip entries as the list shrinks.
        Menu *m = menus.ObjectAt(menus.NumObjects());
        delete m;  // leaves the list in its destructor
    }
}

void MenuManager::Reset() {
    DeleteAllMenus();
    // Drops a pending unlock along with the menus, so it cannot release a lock set after the
    // reset.
    UnscheduleAll();
    locked = false;
}

void MenuManager::RealignAllMenus() {
    for (int i = 1; i <= menus.NumObjects(); i++) menus.ObjectAt(i)->RealignWidgets();
}

void MenuManager::ResyncAllMenus() {
    for (int i = 1; i <= menus.NumObjects(); i++) menus.ObjectAt(i)->ResyncWidgets();
}

void MenuManager::CheckRestartCurrentMenu() {
    if (Menu *m = CurrentMenu()) m->CheckRestart();
}

void MenuManager::ResetCurrentMenuCvars() {
    if (Menu *m = CurrentMenu()) m->ResetCvars();
}

void MenuManager::OnPushMenu(Event *ev) { EnterMenu(ev->GetString(1)); }
// Schedules no unlock, unlike LockFor, so the lock lasts until an unlock event, an immediate
// ClearStack or a Reset.
void MenuManager::Lock(Event *) { locked = true; }
void MenuManager::Unlock(Event *) { locked = false; }
