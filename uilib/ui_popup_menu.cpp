// UIPopupMenu and its item record: layout on the screen, drawing, highlight and submenus, and
// choosing, which closes the chain before the item runs.
#include "uilib/ui_popup_menu.h"

#include "uilib/ui_layout.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cstring>

// Places a popup beside its anchor and turns mouse events into a highlighted row, an open submenu
// or a chosen item. Show copies the item pointers, measures the rows and sets the frame;
// DrawContent and IndexAt then walk the same row heights, so drawn and hit rows agree. Moves set
// highlightedIndex, and a release acts on that index alone. A submenu is another popup tied to its
// opener through parentPopup and childPopup, so deleting the root takes the chain along. The items
// belong to someone else and must outlive the popup, which is deleted before the chosen item runs.
CLASS_DECLARATION(UIWidget, UIPopupMenu, nullptr){
    {&EV_Mouse_LeftUp, &UIPopupMenu::OnMouseUp},
    {&EV_Mouse_Moved, &UIPopupMenu::OnMouseMoved},
    {&EV_Mouse_Exited, &UIPopupMenu::OnMouseExited},
    {nullptr, nullptr},
};

namespace {
constexpr float SEPARATOR_HEIGHT = 8;
constexpr float MARGIN = 4;
}  // namespace

UIPopupItemKind UI_PopupItemKindOf(const char *keyword) {
    if (!keyword) return POPUP_ITEM_NONE;
    if (!std::strcmp(keyword, "event_string")) return POPUP_ITEM_EVENT_NAME;
    if (!std::strcmp(keyword, "command")) return POPUP_ITEM_COMMAND;
    if (!std::strcmp(keyword, "cvar")) return POPUP_ITEM_CVAR;
    if (!std::strcmp(keyword, "separator")) return POPUP_ITEM_SEPARATOR;
    return POPUP_ITEM_NONE;
}

void UIPopupEventDeleter::operator()(Event *ev) const { delete ev; }

UIPopupMenuItem::UIPopupMenuItem(const char *itemTitle, UIPopupItemKind itemKind, const char *text)
    : title(itemTitle ? itemTitle : ""), kind(itemKind) {
    // Text passed with another kind is dropped, and a null text leaves data empty; Text() is then
    // null and running the item does nothing.
    if (text && (kind == POPUP_ITEM_EVENT_NAME || kind == POPUP_ITEM_COMMAND || kind == POPUP_ITEM_CVAR))
        data = str(text);
}

UIPopupMenuItem::UIPopupMenuItem(const char *itemTitle, const Event &ev)
    : title(itemTitle ? itemTitle : ""), kind(POPUP_ITEM_EVENT) {
    data = std::unique_ptr<Event, UIPopupEventDeleter>(new Event(ev));
}

UIPopupMenuItem::UIPopupMenuItem(const char *itemTitle, UIPopupItemList *submenu)
    : title(itemTitle ? itemTitle : ""), kind(POPUP_ITEM_SUBMENU), data(submenu) {}

// Null when the item holds another kind of data, so it can be asked of an item without checking
// kind first.
Event *UIPopupMenuItem::EventData() const {
    auto *ev = std::get_if<std::unique_ptr<Event, UIPopupEventDeleter>>(&data);
    return ev ? ev->get() : nullptr;
}

UIPopupItemList *UIPopupMenuItem::Submenu() const {
    auto *list = std::get_if<UIPopupItemList *>(&data);
    return list ? *list : nullptr;
}

void UI_RunPopupItem(const UIPopupMenuItem &item, Listener *target) {
    // Events need a live target, while texts for the command buffer run without one. The kinds
    // that have no case here do nothing.
    switch (item.kind) {
        case POPUP_ITEM_EVENT:
            if (target && item.EventData()) target->ProcessEvent(*item.EventData());
            break;
        case POPUP_ITEM_EVENT_NAME:
            // As for layout lines: the Events every Listener answers (removal among them) are not
            // for a layout's items; one would free the menu bar under the handler running it.
            if (!target || !item.Text()) break;
            if (UI_IsListenerOnlyEvent(item.Text()->c_str())) {
                uiImports.Com_Print("UI: popup item Event '%s' refused\n", item.Text()->c_str());
                break;
            }
            target->ProcessEvent(new Event(*item.Text()));
            break;
        case POPUP_ITEM_COMMAND:
        case POPUP_ITEM_CVAR:
            if (const str *text = item.Text()) {
                // A command without its line end would run together with the next one queued.
                str line = *text;
                // The length is tested first so that an empty text is not indexed at -1; it
                // becomes a lone line end. "quit" is queued as "quit\n", and a text already ending
                // in a newline stays as it is.
                if (line.length() == 0 || line[line.length() - 1] != '\n') line += "\n";
                uiImports.Cbuf_AddText(line.c_str());
            }
            break;
        default:
            break;
    }
}

// [SECTION] UIPopupMenu

UIPopupMenu::UIPopupMenu() = default;

UIPopupMenu::~UIPopupMenu() {
    // The opener would otherwise go on drawing the row of this popup as open.
    if (UIPopupMenu *up = parentPopup.Get()) up->openSubmenuIndex = -1;
    DeleteChildPopup();
}

void UIPopupMenu::DeleteChildPopup() {
    if (UIPopupMenu *child = childPopup.Get()) {
        // Cutting the link back first keeps the child's destructor from resetting openSubmenuIndex
        // here; HighlightItem sets that index itself right afterwards.
        child->parentPopup = nullptr;
        childPopup = nullptr;
        delete child;
    }
}

float UIPopupMenu::ItemHeight(const UIPopupMenuItem *item) const {
    if (item->kind == POPUP_ITEM_SEPARATOR) return SEPARATOR_HEIGHT;
    return font ? static_cast<float>(font->Height()) : 0;
}

float UIPopupMenu::ItemWidth(const UIPopupMenuItem *item) const {
    return font ? static_cast<float>(font->TextWidth(item->title.c_str())) : 0;
}

void UIPopupMenu::Show(const UIPopupItemList *itemList, Listener *targetListener, const UIFrameRect &anchor, bool below,
                       float width) {
    items.ClearObjectList();
    if (itemList)
        for (int i = 1; i <= itemList->NumObjects(); i++) items.Append(itemList->ObjectAt(i));
    target = targetListener;
    // The font must be set before the rows are measured: without one, text rows have no width or
    // height.
    SetFont("verdana-14");
    // With no items or no target the popup stays without a frame, though the object still exists
    // and its owner must delete it.
    if (items.NumObjects() == 0 || !targetListener) return;

    float contentHeight = 0, widest = 0;
    for (int i = 1; i <= items.NumObjects(); i++) {
        const UIPopupMenuItem *item = items.ObjectAt(i);
        contentHeight += ItemHeight(item);
        if (item->kind != POPUP_ITEM_SEPARATOR) widest = std::max(widest, ItemWidth(item));
    }
    float contentWidth = width != -1 ? width : widest;
    if (contentWidth == 0 || contentHeight == 0) return;

    // The 8 is MARGIN above and below the rows. Two text rows 16 high with widths 60 and 90 and
    // one separator give a content of 90 by 40 and a frame of 114 by 48.
    float w = contentWidth + 24, h = contentHeight + 8;
    float x = below ? anchor.x : anchor.x + anchor.width;
    float y = below ? anchor.y + anchor.height : anchor.y;
    float screenW = static_cast<float>(uiFrameState.screenWidth);
    float screenH = static_cast<float>(uiFrameState.screenHeight);
    // Too far right, the popup flips to end at the anchor's right edge (its left edge for a
    // submenu). On a screen 640 wide, an anchor at 600 with width 40 and a popup 114 wide give x =
    // 526. If that side is too narrow as well, it is pushed against the screen edge, but not past
    // 0.
    if (x + w > screenW) {
        float u = below ? anchor.x + anchor.width : anchor.x;
        x = u >= w ? u - w : std::max(0.0f, screenW - w);
    }
    if (y + h > screenH) {
        float a = below ? anchor.y : anchor.y + anchor.height;
        y = a >= h ? a - h : std::max(0.0f, screenH - h);
    }
    SetupFrame(nullptr, x, y, w, h, BORDER_3D, "verdana-14");
}

void UIPopupMenu::DrawContent() {
    float y = MARGIN;
    for (int i = 1; i <= items.NumObjects(); i++) {
        const UIPopupMenuItem *item = items.ObjectAt(i);
        float itemHeight = ItemHeight(item);
        if (item->kind == POPUP_ITEM_SEPARATOR) {
            UI_FillRect(8, y + 4, frame.width - 16, 1, foregroundColor, 1);
        } else if (font) {
            UIColorRGBA text = foregroundColor;
            // The row of an open submenu stays lit while the mouse is over the child popup.
            if (i == highlightedIndex || i == openSubmenuIndex) {
                UI_FillRect(2, y, frame.width - 4, static_cast<float>(font->Height()), highlightFillColor, drawAlpha);
                text = highlightTextColor;
            }
            font->SetColor(text);
            glyphFont.SetColor(text);
            font->Print(4, y, item->title.c_str());
            if (item->kind == POPUP_ITEM_SUBMENU)
                glyphFont.PrintAligned({0, y, frame.width - 4, itemHeight}, 2, 1, "4");
        }
        y += itemHeight;
    }
}

int UIPopupMenu::IndexAt(UIPointF p) const {
    // The result is a 1-based row, or -1 above the first row, in the side borders or in an empty
    // popup. A point below the last row counts as the last row.
    if (p.y < MARGIN || p.x < 2 || p.x >= frame.width - 2 || items.NumObjects() == 0) return -1;
    float top = MARGIN;
    for (int i = 1; i <= items.NumObjects(); i++) {
        float bottom = top + ItemHeight(items.ObjectAt(i));
        if (p.y < bottom) return i;
        top = bottom;
    }
    return items.NumObjects();
}

UIPopupMenuItem *UIPopupMenu::ItemAt(UIPointF p) const {
    int index = IndexAt(p);
    return index > 0 ? items.ObjectAt(index) : nullptr;
}

void UIPopupMenu::HighlightItem(int index) {
    int count = items.NumObjects();
    highlightedIndex = std::min(index, count);
    if (index > count) return;
    int submenu = index >= 1 && items.ObjectAt(index)->kind == POPUP_ITEM_SUBMENU ? index : -1;
    // Moves within the same row end here; otherwise the submenu would be deleted and rebuilt on
    // each one.
    if (submenu == openSubmenuIndex) return;
    DeleteChildPopup();
    // OpenSubmenu reads this index, so it is set before the call and after the old child is gone.
    openSubmenuIndex = submenu;
    if (submenu != -1) OpenSubmenu();
}

void UIPopupMenu::OpenSubmenu() {
    float bottom = 0;
    for (int i = 1; i <= openSubmenuIndex; i++) bottom += ItemHeight(items.ObjectAt(i));
    const UIPopupMenuItem *item = items.ObjectAt(openSubmenuIndex);
    // Insetting the anchor by 20 on both sides makes the submenu overlap this popup by 20 units,
    // whichever side it opens on.
    UIFrameRect anchor{20, bottom, frame.width - 40, ItemHeight(item) + 8};
    if (anchor.width < 0) {
        anchor.x = 20 + (40 - frame.width) / 2;
        anchor.width = 0;
    }
    anchor.x += globalOrigin.x;
    anchor.y += globalOrigin.y;
    auto *child = new UIPopupMenu;
    childPopup = child;
    child->parentPopup = this;
    child->Show(item->Submenu(), target.Get(), anchor, false, -1);
}

void UIPopupMenu::CloseChain() {
    // May be called on a submenu, in which case this popup is deleted too; callers must not touch
    // its members afterwards.
    UIPopupMenu *root = this;
    while (root->parentPopup.Get()) root = root->parentPopup.Get();
    delete root;
}

void UIPopupMenu::OnMouseMoved(Event *ev) { HighlightItem(IndexAt(MouseEventToLocal(ev))); }

void UIPopupMenu::OnMouseExited(Event *ev) { HighlightItem(IndexAt(MouseEventToLocal(ev))); }

void UIPopupMenu::OnMouseUp(Event *) {
    // The event's own point is not looked at, so an earlier move must have set the highlight.
    if (highlightedIndex < 1 || highlightedIndex > items.NumObjects()) return;
    UIPopupMenuItem *item = items.ObjectAt(highlightedIndex);
    if (item->kind == POPUP_ITEM_SEPARATOR || item->kind == POPUP_ITEM_SUBMENU) return;
    // The chain (this popup with it) is gone before the item runs; the target reference clears
    // itself if the item's owner went with it.
    WatchRef<Listener> chosenTarget = target;
    CloseChain();
    UI_RunPopupItem(*item, chosenTarget.Get());
}
