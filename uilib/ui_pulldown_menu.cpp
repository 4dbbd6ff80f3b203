// UIPulldownMenu (the bar: titles, layout, mouse tracking over its popups) and
// UIPulldownMenuContainer (the layout widget that builds a bar's menus from Events).
#include "uilib/ui_pulldown_menu.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cmath>

// clang-format off
Event EV_Pulldown_ChildKilled("_ev_pulldown_child_killed", -1, nullptr, nullptr, "Signaled when the sub menu is killed for one reason or another");
Event EV_Pulldown_HighlightBgColor("highlight_bgcolor", -1, "fff", "r g b", "Set the background color of the highlighted text when a pulldown is used");
Event EV_Pulldown_HighlightFgColor("highlight_fgcolor", -1, "fff", "r g b", "Set the foreground color of the highlighted text when a pulldown is used");
Event EV_PulldownContainer_AddPopup("addpopup", -1, "ssss", "menuname title type string", "Adds a popup to the list box.\nmenuname - the name of the menu to add this to\ntitle - the string to display\ntype - type of item this is (command,cvar,event_name)\nstring - the data that corresponds to the correct type\n");
Event EV_PulldownContainer_MenuShader("menushader", -1, "ss", "menuname shader", "Adds a menu to the container and sets the shader.\nmenuname - the name of the menu to add this to\nshader - the string to display");
Event EV_PulldownContainer_SelMenuShader("selmenushader", -1, "ss", "menuname shader", "Adds a menu to the container and sets the shader when it's selected.\nmenuname - the name of the menu to add this to\nshader - the string to display");
// The four popup_ events change a menu that already exists, so a layout has to name the menu with
// addpopup, menushader or selmenushader before them.
Event EV_PulldownContainer_PopupHighlightFgColor("popup_highlight_fgcolor", -1, "sffff", "menu r g b a", nullptr);
Event EV_PulldownContainer_HighlightBgColor("highlight_bgcolor", -1, "sffff", "menu r g b a", nullptr);
Event EV_PulldownContainer_HighlightFgColor("highlight_fgcolor", -1, "sffff", "menu r g b a", nullptr);
Event EV_PulldownContainer_PopupHighlightBgColor("popup_highlight_bgcolor", -1, "sffff", "menu r g b a", nullptr);
Event EV_PulldownContainer_PopupFgColor("popup_fgcolor", -1, "sffff", "menu r g b a", nullptr);
Event EV_PulldownContainer_PopupBgColor("popup_bgcolor", -1, "sffff", "menu r g b a", nullptr);
// clang-format on

CLASS_DECLARATION(UIWidget, UIPulldownMenu, nullptr){
    {&EV_Mouse_LeftDown, &UIPulldownMenu::OnMouseDown},
    {&EV_Mouse_LeftDragged, &UIPulldownMenu::OnMouseDragged},
    {&EV_Mouse_LeftUp, &UIPulldownMenu::OnMouseUp},
    {&EV_Pulldown_ChildKilled, &UIPulldownMenu::OnChildKilled},
    {&EV_Pulldown_HighlightBgColor, &UIPulldownMenu::OnHighlightBgColor},
    {&EV_Pulldown_HighlightFgColor, &UIPulldownMenu::OnHighlightFgColor},
    {nullptr, nullptr},
};

CLASS_DECLARATION(UIWidget, UIPulldownMenuContainer, nullptr){
    {&EV_PulldownContainer_AddPopup, &UIPulldownMenuContainer::EvAddPopup},
    {&EV_PulldownContainer_MenuShader, &UIPulldownMenuContainer::EvMenuShader},
    {&EV_PulldownContainer_SelMenuShader, &UIPulldownMenuContainer::EvSelMenuShader},
    {&EV_PulldownContainer_PopupHighlightFgColor, &UIPulldownMenuContainer::EvPopupHighlightFgColor},
    {&EV_PulldownContainer_HighlightBgColor, &UIPulldownMenuContainer::EvHighlightBgColor},
    {&EV_PulldownContainer_HighlightFgColor, &UIPulldownMenuContainer::EvHighlightFgColor},
    {&EV_PulldownContainer_PopupHighlightBgColor, &UIPulldownMenuContainer::EvPopupHighlightBgColor},
    {&EV_PulldownContainer_PopupFgColor, &UIPulldownMenuContainer::EvPopupFgColor},
    {&EV_PulldownContainer_PopupBgColor, &UIPulldownMenuContainer::EvPopupBgColor},
    {nullptr, nullptr},
};

// [SECTION] UIPulldownMenu

UIPulldownMenu::UIPulldownMenu() = default;

UIPulldownMenu::~UIPulldownMenu() {
    // A popup is a top-level widget: it would outlive the bar that opened it.
    CloseOpenMenu();
    // Frees the entries only. The items they list belong to whoever added them.
    for (int i = 1; i <= menus.NumObjects(); i++) delete menus.ObjectAt(i);
}

void UIPulldownMenu::Create(UIWidget *parentWidget, Listener *targetListener) {
    // BarRect measures the text height, so the font is set before it is called. The parent is
    // passed along because SetupFrame has not attached the bar yet.
    SetFont("verdana-14");
    target = targetListener;
    UIFrameRect rect = BarRect(parentWidget);
    SetupFrame(parentWidget, rect.x, rect.y, rect.width, rect.height, BORDER_NONE, "verdana-14");
}

UIPulldownEntry *UIPulldownMenu::FindMenu(const char *menuName) const {
    for (int i = 1; i <= menus.NumObjects(); i++)
        if (menus.ObjectAt(i)->name == (menuName ? menuName : "")) return menus.ObjectAt(i);
    return nullptr;
}

// Menus are kept in the order they are first named, which is also their order on the bar: items
// added to "File", "Edit" and "File" again give two titles, File then Edit.
UIPulldownEntry *UIPulldownMenu::FindOrAddMenu(const char *menuName) {
    if (UIPulldownEntry *menu = FindMenu(menuName)) return menu;
    auto *menu = new UIPulldownEntry;
    menu->name = menuName ? menuName : "";
    menus.Append(menu);
    return menu;
}

// Stores the pointer alone. The item has to stay alive as long as the bar can open a popup showing
// it.
void UIPulldownMenu::AddItem(const char *menuName, UIPopupMenuItem *item) { FindOrAddMenu(menuName)->items.Append(item); }

void UIPulldownMenu::SetMenuShader(const char *menuName, UIShaderRef *shader) {
    FindOrAddMenu(menuName)->titleShader = shader;
    // A title picture taller than the text raises the bar, so the frame is computed again.
    OnScreenResized();
}

void UIPulldownMenu::SetSelectedMenuShader(const char *menuName, UIShaderRef *shader) {
    // This picture is stretched to the size of the normal title and does not count towards the
    // bar's height.
    FindOrAddMenu(menuName)->selectedTitleShader = shader;
    OnScreenResized();
}

// This and the next three setters ignore a menu that does not exist instead of adding it. The
// colour is kept in the entry and handed to the popup when it opens, so a popup already on screen
// keeps its old one.
void UIPulldownMenu::SetPopupBackgroundColor(const char *menuName, const UIColorRGBA &color) {
    if (UIPulldownEntry *menu = FindMenu(menuName)) menu->popupBackgroundColor = color;
}
void UIPulldownMenu::SetPopupForegroundColor(const char *menuName, const UIColorRGBA &color) {
    if (UIPulldownEntry *menu = FindMenu(menuName)) menu->popupForegroundColor = color;
}
void UIPulldownMenu::SetPopupHighlightFillColor(const char *menuName, const UIColorRGBA &color) {
    if (UIPulldownEntry *menu = FindMenu(menuName)) menu->popupHighlightFillColor = color;
}
void UIPulldownMenu::SetPopupHighlightTextColor(const char *menuName, const UIColorRGBA &color) {
    if (UIPulldownEntry *menu = FindMenu(menuName)) menu->popupHighlightTextColor = color;
}

UIFrameRect UIPulldownMenu::BarRect(UIWidget *parentWidget) const {
    // The width comes from the given parent, else from the bar's own parent, else from the window
    // manager. The height is that of the text or the tallest title picture plus 4: text 16 high
    // beside a picture 32 high gives 36.
    UIWidget *owner = parentWidget ? parentWidget : parent ? parent : &uiWindowManager;
    float h = static_cast<float>(TextHeight());
    for (int i = 1; i <= menus.NumObjects(); i++)
        if (UIShaderRef *shader = menus.ObjectAt(i)->titleShader)
            h = std::max(h, static_cast<float>(uiImports.RE_ShaderImageHeight(shader->handle)));
    return {0, 0, owner->GetFrame().width, h + 4};
}

void UIPulldownMenu::OnScreenResized() { MoveResize(BarRect(nullptr)); }

float UIPulldownMenu::TitleWidth(const UIPulldownEntry *menu) const {
    if (menu->titleShader) return static_cast<float>(uiImports.RE_ShaderImageWidth(menu->titleShader->handle));
    // The 8 leaves 4 units on either side of the name, which DrawContent prints at x + 4. A name
    // 24 wide takes 32.
    return static_cast<float>((font ? font->TextWidth(menu->name.c_str()) : 0) + 8);
}

float UIPulldownMenu::TitleHeight(const UIPulldownEntry *menu) const {
    if (menu->titleShader) return static_cast<float>(uiImports.RE_ShaderImageHeight(menu->titleShader->handle));
    return static_cast<float>(TextHeight());
}

void UIPulldownMenu::DrawContent() {
    float x = 0;
    for (int i = 1; i <= menus.NumObjects(); i++) {
        const UIPulldownEntry *menu = menus.ObjectAt(i);
        float w = TitleWidth(menu), h = TitleHeight(menu);
        bool open = i == openMenuIndex;
        UIColorRGBA text = foregroundColor;
        if (open) {
            text = highlightTextColor;
            // An open title shows its selected picture if it has one; otherwise the highlight
            // colour fills the title's width over the full height of the bar.
            if (menu->selectedTitleShader) {
                UI_SetDrawColor(UIColorWhite, drawAlpha);
                uiImports.RE_DrawPicStretched(x, 0, w, h, 0, 0, 1, 1, menu->selectedTitleShader->handle);
            } else {
                UI_FillRect(x, 0, w, frame.height, highlightFillColor, 1);
            }
        }
        if (menu->titleShader) {
            if (!open) {
                UI_SetDrawColor(UIColorWhite, drawAlpha);
                uiImports.RE_DrawPicStretched(x, 0, w, h, 0, 0, 1, 1, menu->titleShader->handle);
            }
        } else if (font) {
            font->SetColor(text);
            font->Print(x + 4, 2, menu->name.c_str());
        }
        x += w;
    }
}

// Returns the 1-based index of the title under a point local to the bar, or 0 for none. The anchor
// is written only on a hit and spans the whole bar height, so a popup placed below it starts at
// the bar's lower edge.
int UIPulldownMenu::TitleAt(UIPointF p, UIFrameRect *anchor) const {
    if (p.x < 0 || p.y < 0 || p.x >= frame.width || p.y >= frame.height) return 0;
    float left = 2;
    for (int i = 1; i <= menus.NumObjects(); i++) {
        float w = TitleWidth(menus.ObjectAt(i));
        if (p.x >= left && p.x < left + w) {
            if (anchor) *anchor = {left, 0, w, frame.height};
            return i;
        }
        left += w;
    }
    return 0;
}

UIPopupMenu *UIPulldownMenu::PopupAt(UIPointF screen) const {
    UIWidget *hit = uiWindowManager.WidgetAtPoint(screen);
    // The window manager may return a widget of another class, so the class record is checked
    // before the cast; classes derived from UIPopupMenu pass too. The popup found need not belong
    // to this bar.
    if (!hit || !ClassRecordDerivesFrom(&UIPopupMenu::classRecord, hit->GetClassRecord())) return nullptr;
    return static_cast<UIPopupMenu *>(hit);
}

void UIPulldownMenu::CloseOpenMenu() {
    if (UIPopupMenu *popup = openPopup.Get()) {
        // Unlinking comes before the delete so that OnChildKilled is not triggered. It would
        // release the mouse capture in the middle of a drag from one title to the next.
        popup->Unlink(this, EV_Widget_Destroyed);
        openPopup = nullptr;
        delete popup;
    }
    openMenuIndex = -1;
}

void UIPulldownMenu::OnMouseDown(Event *ev) {
    // With the capture, drags and the release arrive here even while the pointer is over a popup.
    // The press itself is then handled as a drag, which opens the menu under it.
    uiWindowManager.CaptureMouse(this);
    OnMouseDragged(ev);
}

void UIPulldownMenu::OnMouseDragged(Event *ev) {
    UIPointF local = MouseEventToLocal(ev);
    UIFrameRect anchor;
    int hit = TitleAt(local, &anchor);
    // Off the titles, or still on the open one, no menu changes and the move is passed on to a
    // popup. A hit of 0 cannot be mistaken for "none open", which is -1.
    if (hit == 0 || hit == openMenuIndex) {
        if (openMenuIndex == -1) return;
        UIPointF screen{ev->GetFloat(1), ev->GetFloat(2)};
        UIPopupMenu *popup = PopupAt(screen);
        if (popup) {
            UIPopupMenu *root = popup;
            while (root->parentPopup.Get()) root = root->parentPopup.Get();
            // Climbing to the root shows whether the popup under the pointer is part of this bar's
            // open chain; a popup of another menu gets no moves from here.
            if (root != openPopup.Get()) return;
        } else {
            // With no popup under the pointer, the deepest open submenu gets the move, so its
            // highlight follows the pointer out of it.
            popup = openPopup.Get();
            while (popup && popup->openSubmenuIndex != -1 && popup->childPopup.Get()) popup = popup->childPopup.Get();
            if (!popup) return;
        }
        // The captured mouse reports drags to the bar, so the popup is given a move event made
        // from the same screen point. The handler is called directly, which leaves the event to be
        // deleted here.
        Event *move = new Event(EV_Mouse_Moved);
        move->AppendFloat(screen.x);
        move->AppendFloat(screen.y);
        move->AppendInteger(ev->GetInteger(3));
        popup->OnMouseMoved(move);
        delete move;
        return;
    }
    CloseOpenMenu();
    // Set after CloseOpenMenu, which resets the index to -1.
    openMenuIndex = hit;
    const UIPulldownEntry *menu = menus.ObjectAt(hit);
    auto *popup = new UIPopupMenu;
    openPopup = popup;
    // The popup is placed in screen coordinates. For a bar at (100, 50), a title anchor of {34, 0,
    // 32, 20} becomes {134, 50, 32, 20} and the popup opens at (134, 70) if it fits there.
    anchor.x += globalOrigin.x;
    anchor.y += globalOrigin.y;
    popup->Show(&menu->items, target.Get(), anchor, true, -1);
    popup->highlightFillColor = menu->popupHighlightFillColor;
    popup->highlightTextColor = menu->popupHighlightTextColor;
    popup->ApplyBackgroundColor(menu->popupBackgroundColor, true);
    popup->ApplyForegroundColor(menu->popupForegroundColor);
    // A popup that goes away by itself, as when an item is chosen, is reported to OnChildKilled
    // through this link.
    popup->Link(this, EV_Widget_Destroyed, EV_Pulldown_ChildKilled);
}

void UIPulldownMenu::OnMouseUp(Event *ev) {
    // The capture is given up before the popup sees the release, because choosing an item runs it
    // at once within that call.
    if (uiWindowManager.CapturedWidget() == this) {
        uiWindowManager.CaptureMouse(nullptr);
        if (UIPopupMenu *popup = PopupAt({ev->GetFloat(1), ev->GetFloat(2)})) popup->OnMouseUp(ev);
    }
    // The menu is open only while the button is held: a release on a title, a separator or a
    // submenu row closes it. After a choice the popup is already gone, and at most the index is
    // left to reset.
    if (openMenuIndex != -1) CloseOpenMenu();
}

void UIPulldownMenu::OnChildKilled(Event *) {
    openMenuIndex = -1;
    openPopup = nullptr;
    // Only this bar's own capture is released; another widget may hold the mouse by now.
    if (uiWindowManager.CapturedWidget() == this) uiWindowManager.CaptureMouse(nullptr);
}

void UIPulldownMenu::OnHighlightBgColor(Event *ev) {
    // The event carries three components, so the colour is made opaque: 1 0 0 gives solid red.
    highlightFillColor = {ev->GetFloat(1), ev->GetFloat(2), ev->GetFloat(3), 1};
}

void UIPulldownMenu::OnHighlightFgColor(Event *ev) {
    highlightTextColor = {ev->GetFloat(1), ev->GetFloat(2), ev->GetFloat(3), 1};
}

// [SECTION] UIPulldownMenuContainer

UIPulldownMenuContainer::UIPulldownMenuContainer() {
    auto *bar = new UIPulldownMenu;
    menuBar = bar;
    // The container is both parent and target, so events from chosen items are processed by the
    // container itself.
    bar->Create(this, this);
}

UIPulldownMenuContainer::~UIPulldownMenuContainer() {
    // The bar (a child) goes first, so no popup of it still shows an item freed below.
    if (UIPulldownMenu *bar = menuBar.Get()) delete bar;
    for (int i = 1; i <= menuItems.NumObjects(); i++) delete menuItems.ObjectAt(i);
    for (int i = 1; i <= itemTexts.NumObjects(); i++) delete itemTexts.ObjectAt(i);
}

void UIPulldownMenuContainer::OnFrameSetup() {
    focusable = false;
    if (!menuBar) return;
    // The bar draws with colours of its own, so the container's are copied to it here, and again
    // in the Apply overrides below whenever they change.
    menuBar->ApplyBackgroundColor(backgroundColor, true);
    menuBar->ApplyForegroundColor(foregroundColor);
}

void UIPulldownMenuContainer::ApplyBackgroundColor(const UIColorRGBA &color, bool deriveBorder) {
    UIWidget::ApplyBackgroundColor(color, deriveBorder);
    if (menuBar) menuBar->ApplyBackgroundColor(color, deriveBorder);
}

void UIPulldownMenuContainer::ApplyForegroundColor(const UIColorRGBA &color) {
    UIWidget::ApplyForegroundColor(color);
    if (menuBar) menuBar->ApplyForegroundColor(color);
}

void UIPulldownMenuContainer::ApplyAlpha(float value) {
    UIWidget::ApplyAlpha(value);
    if (menuBar) menuBar->ApplyAlpha(value);
}

void UIPulldownMenuContainer::EvAddPopup(Event *ev) {
    str menuName = ev->GetString(1);
    str itemTitle = ev->GetString(2);
    str type = ev->GetString(3);
    auto *text = new str(ev->GetString(4));
    itemTexts.Append(text);
    // A type that UI_PopupItemKindOf does not know still adds a row with its title, but choosing
    // it runs nothing. With "File", "Quit", "command" and "quit", the File menu gets a Quit row
    // that queues "quit\n".
    auto *item = new UIPopupMenuItem(itemTitle.c_str(), UI_PopupItemKindOf(type.c_str()), text->c_str());
    // The container owns the item and the bar merely points at it; the destructor frees it after
    // the bar.
    menuItems.Append(item);
    if (menuBar) menuBar->AddItem(menuName.c_str(), item);
}

void UIPulldownMenuContainer::EvMenuShader(Event *ev) {
    str menuName = ev->GetString(1);
    str picture = ev->GetString(2);
    if (menuBar) menuBar->SetMenuShader(menuName.c_str(), uiWindowManager.FindOrLoadShader(picture.c_str()));
}

void UIPulldownMenuContainer::EvSelMenuShader(Event *ev) {
    str menuName = ev->GetString(1);
    str picture = ev->GetString(2);
    if (menuBar) menuBar->SetSelectedMenuShader(menuName.c_str(), uiWindowManager.FindOrLoadShader(picture.c_str()));
}

namespace {
// The index of the red component is 1-based, with green, blue and alpha following: first = 2 reads
// arguments 2 to 5, leaving argument 1 for the menu name.
UIColorRGBA ColorFromArgs(Event *ev, int first) {
    return {ev->GetFloat(first), ev->GetFloat(first + 1), ev->GetFloat(first + 2), ev->GetFloat(first + 3)};
}
}  // namespace

// Foreground means the text of the highlighted row, and background in the next handler means the
// fill behind it.
void UIPulldownMenuContainer::EvPopupHighlightFgColor(Event *ev) {
    if (menuBar) menuBar->SetPopupHighlightTextColor(ev->GetString(1).c_str(), ColorFromArgs(ev, 2));
}
void UIPulldownMenuContainer::EvPopupHighlightBgColor(Event *ev) {
    if (menuBar) menuBar->SetPopupHighlightFillColor(ev->GetString(1).c_str(), ColorFromArgs(ev, 2));
}
void UIPulldownMenuContainer::EvPopupFgColor(Event *ev) {
    if (menuBar) menuBar->SetPopupForegroundColor(ev->GetString(1).c_str(), ColorFromArgs(ev, 2));
}
// Takes effect the next time the menu is opened, when OnMouseDragged applies the entry's colours
// to the new popup.
void UIPulldownMenuContainer::EvPopupBgColor(Event *ev) {
    if (menuBar) menuBar->SetPopupBackgroundColor(ev->GetString(1).c_str(), ColorFromArgs(ev, 2));
}
void UIPulldownMenuContainer::EvHighlightBgColor(Event *ev) {
    if (menuBar) menuBar->SetHighlightFillColor(ColorFromArgs(ev, 1));
}
void UIPulldownMenuContainer::EvHighlightFgColor(Event *ev) {
    if (menuBar) menuBar->SetHighlightTextColor(ColorFromArgs(ev, 1));
}
