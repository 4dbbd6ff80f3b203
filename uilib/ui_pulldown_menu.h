// UIPulldownMenu: a bar of menu titles; a press on a title opens its popup below it, moving with
// the button held switches menus and highlights items, the release chooses and closes.
// UIPulldownMenuContainer is the layout widget that makes its own bar and builds its items from
// Events.
#pragma once

#include "uilib/ui_popup_menu.h"

struct UIPulldownEntry {
    str name;
    UIColorRGBA popupHighlightTextColor = UIColorBlack;
    UIColorRGBA popupHighlightFillColor = UIColorWhite;
    UIColorRGBA popupForegroundColor = UIColorWhite;
    UIColorRGBA popupBackgroundColor = UIColorBlack;
    UIShaderRef *titleShader = nullptr;
    UIShaderRef *selectedTitleShader = nullptr;
    UIPopupItemList items;  // not owned
};

extern Event EV_Pulldown_ChildKilled;      // _ev_pulldown_child_killed
extern Event EV_Pulldown_HighlightBgColor;  // highlight_bgcolor ("fff")
extern Event EV_Pulldown_HighlightFgColor;  // highlight_fgcolor ("fff")
extern Event EV_PulldownContainer_AddPopup;

class UIPulldownMenu : public UIWidget {
    CLASS_PROTOTYPE(UIPulldownMenu);

public:
    UIPulldownMenu();
    ~UIPulldownMenu() override;

    void DrawContent() override;
    void OnScreenResized() override;

    void Create(UIWidget *parentWidget, Listener *targetListener);
    void AddItem(const char *menuName, UIPopupMenuItem *item);
    void SetMenuShader(const char *menuName, UIShaderRef *shader);
    void SetSelectedMenuShader(const char *menuName, UIShaderRef *shader);
    void SetPopupBackgroundColor(const char *menuName, const UIColorRGBA &color);
    void SetPopupForegroundColor(const char *menuName, const UIColorRGBA &color);
    void SetPopupHighlightFillColor(const char *menuName, const UIColorRGBA &color);
    void SetPopupHighlightTextColor(const char *menuName, const UIColorRGBA &color);
    void SetHighlightFillColor(const UIColorRGBA &color) { highlightFillColor = color; }
    void SetHighlightTextColor(const UIColorRGBA &color) { highlightTextColor = color; }
    UIPulldownEntry *FindMenu(const char *menuName) const;
    UIFrameRect BarRect(UIWidget *parentWidget) const;
    float TitleWidth(const UIPulldownEntry *menu) const;
    float TitleHeight(const UIPulldownEntry *menu) const;
    // 1-based index of the title under a local point (0 when none) and its anchor rectangle.
    int TitleAt(UIPointF local, UIFrameRect *anchor) const;
    UIPopupMenu *PopupAt(UIPointF screen) const;

    void OnMouseDown(Event *ev);
    void OnMouseDragged(Event *ev);
    void OnMouseUp(Event *ev);
    void OnChildKilled(Event *ev);
    void OnHighlightBgColor(Event *ev);
    void OnHighlightFgColor(Event *ev);

    Container<UIPulldownEntry *> menus;
    WatchRef<Listener> target;
    int openMenuIndex = -1;
    WatchRef<UIPopupMenu> openPopup;
    UIColorRGBA highlightFillColor = UIColorBlack;
    UIColorRGBA highlightTextColor = UIColorWhite;

private:
    UIPulldownEntry *FindOrAddMenu(const char *menuName);
    void CloseOpenMenu();
};

class UIPulldownMenuContainer : public UIWidget {
    CLASS_PROTOTYPE(UIPulldownMenuContainer);

public:
    UIPulldownMenuContainer();
    ~UIPulldownMenuContainer() override;

    void OnFrameSetup() override;
    void ApplyBackgroundColor(const UIColorRGBA &color, bool deriveBorder) override;
    void ApplyForegroundColor(const UIColorRGBA &color) override;
    void ApplyAlpha(float value) override;

    void EvAddPopup(Event *ev);
    void EvMenuShader(Event *ev);
    void EvSelMenuShader(Event *ev);
    void EvPopupHighlightFgColor(Event *ev);
    void EvPopupHighlightBgColor(Event *ev);
    void EvPopupFgColor(Event *ev);
    void EvPopupBgColor(Event *ev);
    void EvHighlightBgColor(Event *ev);
    void EvHighlightFgColor(Event *ev);

    Container<UIPopupMenuItem *> menuItems;
    Container<str *> itemTexts;
    WatchRef<UIPulldownMenu> menuBar;  // a child: it may be deleted before the container
};
