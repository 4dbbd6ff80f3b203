// Menus: a Menu is the container one "menu" layout line built plus its controls, shown and hidden
// together with their slides; MenuManager keeps every menu, a main stack and an overlay stack of
// shown menus, and a lock that refuses changes while a menu slides.
#pragma once

#include "core/text/str.h"
#include "object/listener.h"
#include "object/stack.h"

class UIWidget;
class UIWidgetContainer;

extern Event EV_MenuManager_PushMenu;
extern Event EV_MenuManager_Lock;
extern Event EV_MenuManager_Unlock;
extern Event EV_Menu_ShowMenu;
extern Event EV_Menu_HideMenu;

class Menu : public Listener {
    CLASS_PROTOTYPE(Menu);

public:
    Menu();
    explicit Menu(const char *menuName);
    ~Menu() override;

    void AddContainer(UIWidgetContainer *container);
    UIWidget *FirstWidget() const;
    bool IsShown() const;
    float LongestMotionTime() const;
    void RevealWidgets();
    void ConcealWidgets();
    void RealignWidgets();
    void ResyncWidgets();
    void FocusFirstWidget();
    void SaveCvars();
    void RestoreCvars();
    void ResetCvars();
    void CheckRestart();
    // Takes the Event; true when a widget took it.
    bool SendToWidget(const char *widgetName, Event *ev);
    void Show(bool activate);
    void Hide(bool immediate);
    int NumWidgets() const { return widgets.NumObjects(); }
    UIWidget *WidgetAt(int n) const { return widgets.ObjectAt(n).Get(); }

    void OnShowMenu(Event *ev);
    void OnHideMenu(Event *ev);

    int fullscreen = 0;
    int vidMode = -1;
    // Self-clearing: a widget deleted while its menu lives drops out of every loop.
    Container<WatchRef<UIWidget>> widgets;
    str name;

private:
    void Register();
};

class MenuManager : public Listener {
    CLASS_PROTOTYPE(MenuManager);

public:
    MenuManager() = default;
    ~MenuManager() override;

    Menu *LookupMenu(const char *menuName) const;
    Menu *CurrentMenu();
    bool EnterMenu(const char *menuName);
    bool SwitchToMenu(const char *menuName);
    bool OverlayMenu(const char *menuName);
    void LeaveMenu(int restoreCvars);
    bool ClearStack(bool immediate);
    void SendToWidget(const char *widgetName, Event *ev);
    void ListMenus() const;
    void DeleteAllMenus();
    // Deletes every menu and drops the lock with its pending unlock (library shutdown).
    void Reset();
    void RealignAllMenus();
    void ResyncAllMenus();
    void CheckRestartCurrentMenu();
    void ResetCurrentMenuCvars();
    bool IsLocked() const { return locked; }
    int NumMenus() const { return menus.NumObjects(); }
    Menu *MenuAt(int n) const { return menus.ObjectAt(n); }
    Menu *MainTop();
    Menu *OverlayTop();

    void OnPushMenu(Event *ev);
    void Lock(Event *ev = nullptr);
    void Unlock(Event *ev = nullptr);

private:
    friend class Menu;
    void LockFor(float seconds);
    Container<Menu *> menus;
    Stack<WatchRef<Menu>> overlayStack;
    Stack<WatchRef<Menu>> mainStack;
    bool locked = false;
};

extern MenuManager uiMenuManager;
