// UIPopupMenu: the drop-down list of a menu. Shows items, highlights the one under the mouse,
// opens a submenu popup beside a submenu item and, on a release over a chosen item, closes the
// whole chain and runs the item. UIPopupMenuItem is the item record its builders own.
#pragma once

#include "uilib/ui_widget.h"

#include <memory>
#include <variant>

enum UIPopupItemKind : int {
    POPUP_ITEM_NONE = 0,
    POPUP_ITEM_EVENT = 1,
    POPUP_ITEM_EVENT_NAME = 2,
    POPUP_ITEM_SUBMENU = 3,
    POPUP_ITEM_COMMAND = 4,
    POPUP_ITEM_CVAR = 5,
    POPUP_ITEM_SEPARATOR = 6,
};

// The kind a layout keyword names ("event_string", "command", "cvar", "separator", compared
// with case); any other word gives POPUP_ITEM_NONE.
UIPopupItemKind UI_PopupItemKindOf(const char *keyword);

struct UIPopupMenuItem;
using UIPopupItemList = Container<UIPopupMenuItem *>;

struct UIPopupEventDeleter {
    void operator()(Event *ev) const;
};

// What an item carries, by kind: nothing (none, separators), its own Event (event items), a text
// (event-name, command and cvar items) or the item list of its submenu (not owned).
using UIPopupItemData = std::variant<std::monostate, std::unique_ptr<Event, UIPopupEventDeleter>, str, UIPopupItemList *>;

struct UIPopupMenuItem {
    UIPopupMenuItem() = default;
    // A text item (event name, command, cvar) or, for other kinds, an item without data.
    UIPopupMenuItem(const char *itemTitle, UIPopupItemKind itemKind, const char *text = nullptr);
    // An event item; takes a copy of the Event.
    UIPopupMenuItem(const char *itemTitle, const Event &ev);
    // A submenu item showing the list (kept by the caller).
    UIPopupMenuItem(const char *itemTitle, UIPopupItemList *submenu);

    const str *Text() const { return std::get_if<str>(&data); }
    Event *EventData() const;
    UIPopupItemList *Submenu() const;

    str title;
    UIPopupItemKind kind = POPUP_ITEM_NONE;
    UIPopupItemData data;
};

// Runs an item as choosing it does: Events on the target, texts to the command buffer (with a
// newline added when the text lacks one).
void UI_RunPopupItem(const UIPopupMenuItem &item, Listener *target);

class UIPopupMenu : public UIWidget {
    CLASS_PROTOTYPE(UIPopupMenu);

public:
    UIPopupMenu();
    ~UIPopupMenu() override;

    void DrawContent() override;
    virtual float ItemHeight(const UIPopupMenuItem *item) const;
    virtual float ItemWidth(const UIPopupMenuItem *item) const;

    void Show(const UIPopupItemList *itemList, Listener *targetListener, const UIFrameRect &anchor, bool below,
              float width);
    UIPopupMenuItem *ItemAt(UIPointF local) const;
    int IndexAt(UIPointF local) const;
    void HighlightItem(int index);
    void OpenSubmenu();
    void CloseChain();

    void OnMouseMoved(Event *ev);
    void OnMouseExited(Event *ev);
    void OnMouseUp(Event *ev);

    UIPopupItemList items;
    int highlightedIndex = -1;
    WatchRef<Listener> target;
    WatchRef<UIPopupMenu> parentPopup;
    WatchRef<UIPopupMenu> childPopup;
    int openSubmenuIndex = -1;
    UITypeface glyphFont{"marlett"};
    UIColorRGBA highlightTextColor = UIColorBlack;
    UIColorRGBA highlightFillColor = UIColorWhite;

private:
    void DeleteChildPopup();
};
