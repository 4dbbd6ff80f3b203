// The inventory's type column: opening and closing, how a type is opened and the current item
// moves, the inactivity time-out, the sounds, its buttons' drawing and the key tree on the
// binding's first word, and the four commands. The item column is in ui_item_list.cpp.
#include "gameui/ui_inventory.h"

#include "abi/key_numbers.h"
#include "abi/r_public.h"
#include "core/console/cmd.h"
#include "gameui/ui_client.h"
#include "gameui/ui_held_items.h"
#include "gameui/ui_local.h"
#include "uilib/ui_window_manager.h"

#include <cmath>

// Runs the type column from a command to its close: the configured types are copied, one widget is
// built over the copy and given the focus, and keys, clicks and timer events then act on that
// widget. Switching types goes through OpenType, which replaces the item column; picking and using
// items is passed on to that column. The commands and the close path find the open widget through
// uiInventoryWidget. The widget points into the copied types, so it must be deleted before they
// are cleared.
Event EV_Inventory_Timeout("_timeout", -1, nullptr, nullptr, "Timeout of the menu from inactivity");
Event EV_Inventory_Close("_closeinventory", -1, nullptr, nullptr,
                         "Closes the inventory once the handler that asked for it has returned");

InventoryConfig uiShownInventory;
WatchRef<OxilInventory> uiInventoryWidget;

// mouse_moved and mouse_exited have no entry: the inventory ignores them.
CLASS_DECLARATION(UIWidget, OxilInventory, nullptr){
    {&EV_Mouse_Entered, &OxilInventory::OnMouseEntered},
    {&EV_Mouse_LeftDown, &OxilInventory::OnMouseDown},
    {&EV_Mouse_RightDown, &OxilInventory::OnMouseDown},
    {&EV_Inventory_Timeout, &OxilInventory::OnTimeout},
    {&EV_Inventory_Close, &OxilInventory::OnClose},
    {nullptr, nullptr},
};

namespace {

constexpr const char *INVENTORY_FONT = "verdana-12";

enum class Hand { NONE, LEFT, RIGHT };

// Positions are 1-based. The null for a bad index matters to callers: given to OpenType it closes
// the item column, while OpenTypeAt tests for it and leaves everything as it is.
InventoryType *TypeAt(const InventoryConfig *config, int index) {
    if (!config || index < 1 || index > config->types.NumObjects()) return nullptr;
    return config->types.ObjectAt(index);
}

}  // namespace

// [SECTION] shared by the two columns

str BindingWord(const char *binding, int n) {
    str text(binding ? binding : "");
    int p = 0;
    // Each pass skips blanks and takes the run up to the next one. In "warpinv  rifle" pass 0
    // spans 0 to 7 and pass 1 spans 9 to 14. Only the space character separates words, so a tab or
    // a quote stays part of its word.
    for (int i = 0;; i++) {
        while (p < text.length() && text[p] == ' ') p++;
        int start = p;
        while (p < text.length() && text[p] != ' ') p++;
        // Tested before the end of the text, so the last word is still returned; asking for a word
        // beyond it gives an empty string.
        if (i == n) return str(text, start, p);
        if (p >= text.length()) return str("");
    }
}

void DrawStretched(const UIShaderRef *shader, float x, float y, float w, float h) {
    if (shader) uiImports.RE_DrawPicStretched(x, y, w, h, 0, 0, 1, 1, shader->handle);
}

// [SECTION] opening and closing

void UI_BuildShownInventory() { uiShownInventory.CopyFrom(uiInventoryConfig); }

void UI_DoInventory(int show) {
    // An inventory already open is kept with its mode, so a command given meanwhile acts on the
    // existing widget.
    if (UI_CinematicRunning() || uiInventoryWidget) return;
    UI_BuildShownInventory();
    if (uiShownInventory.types.NumObjects() == 0) {
        UI_CenterPrint("- No inventory -", 1);
        return;
    }
    auto *inventory = new OxilInventory;
    uiInventoryWidget = inventory;
    inventory->shown = &uiShownInventory;

    const InventoryConfig &config = uiInventoryConfig;
    float width = static_cast<float>(config.typeWidth);
    float height = static_cast<float>(uiShownInventory.types.NumObjects()) * static_cast<float>(config.typeHeight);
    // Script numbers are worked in floats: no sum of them can overflow.
    float x = static_cast<float>(config.horizOffset);
    // Any align but 1 measures from the right edge: on a screen 1024 wide, a column 100 wide with
    // offset -10 starts at 914.
    if (config.align != 1) x += static_cast<float>(gameUiClientSeam.DriverInfo()->width) - width;
    inventory->SetupFrame(nullptr, x, static_cast<float>(config.vertOffset), width, height, BORDER_NONE, INVENTORY_FONT);

    uiWindowManager.SetActiveWidget(inventory);
    inventory->openedByCommand = show;
    // Browsing takes the cursor, quick selection leaves the mouse to the game.
    UI_ApplyWindowState();
}

// The result tells whether something was closed; UI_HandleEscape goes on to the menus only on
// false. A widget already dying counts as closed, which stops a second delete from inside its
// destructor.
bool UI_CloseInventory() {
    OxilInventory *inventory = uiInventoryWidget.Get();
    if (!inventory || inventory->IsDying()) return false;
    // Deleted before the types are cleared, because the widget and its item column hold pointers
    // to them. The items outlive the copy as long as a type in uiInventoryConfig still lists them.
    delete inventory;
    // The copy's types are needed only while it is open; the next open copies them afresh.
    uiShownInventory.ClearTypes();
    UI_ApplyMenuState();
    return true;
}

OxilInventory::OxilInventory() {
    SetFocusable(true);
    ApplyBackgroundColor(UIColorClear, true);
}

OxilInventory::~OxilInventory() {
    // No longer open from here on: the focus moving away (the game view's activation closes the
    // inventory) must neither close it again nor reach it as an OxilInventory while the UIWidget
    // part is being destroyed.
    dying = true;
    if (uiInventoryWidget.Target() == this) uiInventoryWidget = nullptr;
    // The item column is deleted from here only while the window manager exists and is not itself
    // being destroyed.
    if (UI_WindowManagerAlive() && !uiWindowManager.destroying) delete itemList.Get();
    openType = nullptr;
}

void OxilInventory::CloseLater() {
    // Dropping an earlier request first leaves a single close pending, however often this is
    // called.
    UnscheduleEvents(EV_Inventory_Close);
    ScheduleEvent(EV_Inventory_Close, 0, 0);
}

void OxilInventory::OnClose(Event *) {
    // The call deletes this widget, so no member may be touched after it.
    if (uiInventoryWidget.Get() == this) UI_CloseInventory();
}

void OxilInventory::OnTimeout(Event *) { CloseLater(); }

void OxilInventory::RestartTimeout() {
    // Without this the older event would stay queued and close the inventory early despite the new
    // activity.
    UnscheduleEvents(EV_Inventory_Timeout);
    ScheduleEvent(EV_Inventory_Timeout, INVENTORY_TIMEOUT, 0);
}

void OxilInventory::PlaySound(int kind) {
    const str *name = nullptr;
    if (kind == 0) name = &shown->selectSound;
    if (kind == 1) name = &shown->rejectSound;
    if (kind == 2) name = &shown->changeSound;
    if (name && name->length() > 0) uiImports.S_PlayLocalAlias(name->c_str());
}

// [SECTION] types and the current item

void OxilInventory::OpenType(InventoryType *type, bool moveCursor) {
    // Done before the comparison below, so choosing the type that is already open also counts as
    // activity.
    RestartTimeout();
    // Reopening the same type keeps its column and current item and plays no sound; the mouse and
    // key handlers rely on this.
    if (type != openType) {
        if (openType) delete itemList.Get();
        openType = type;
        if (type) {
            auto *list = new OxilItemList;
            // The column is registered and given its type before Create runs.
            itemList = list;
            list->type = type;
            // Both records hold the same cascade while the inventory is open (inv_restart closes it).
            float x = globalOrigin.x;
            // With cascade 1 the column is given this one's right edge as x, otherwise the left
            // edge.
            if (shown->cascade != 0 && uiInventoryConfig.cascade == 1) x += globalSize.x;
            list->Create(x, globalOrigin.y, this);
        }
        if (openType) PlaySound(2);
    }
    if (moveCursor && itemList && openType) {
        // Counts the buttons above the open one. For the third type, with buttons 64 high and the
        // column at y 10, the cursor lands at 10 + 2 * 64 + 32 = 170.
        float before = static_cast<float>(shown->types.IndexOfObject(openType) - 1);
        int x = UI_FloatToInt(globalOrigin.x + static_cast<float>(shown->typeWidth / 2));
        int y = UI_FloatToInt(globalOrigin.y + before * static_cast<float>(shown->typeHeight) +
                              static_cast<float>(shown->typeHeight / 2));
        gameUiClientSeam.SetUIMousePosition(x, y);
    }
}

void OxilInventory::OpenTypeAt(int index) {
    if (InventoryType *type = TypeAt(shown, index)) OpenType(type, true);
}

void OxilInventory::WarpToType(const char *name) {
    for (int i = 1; i <= shown->types.NumObjects(); i++) {
        InventoryType *type = shown->types.ObjectAt(i);
        if (str::icmp(type->name, name) != 0) continue;
        OpenType(type, true);
        // Read only after OpenType, which may have deleted the previous column and made a new one.
        if (OxilItemList *list = itemList.Get())
            if (type->items.NumObjects() > 0) list->SetCurrentItem(type->items.ObjectAt(1), true);
        return;
    }
}

// The start itself is tested too. With items 1 and 4 of four held, start 2 and step +1 give 4,
// while start 5 returns 5 at once, which callers take as "none left". The step must not be zero,
// or the loop would stay on an item that is not held.
int OxilInventory::NextHeldItem(int start, int step) {
    int index = start;
    int count = openType ? openType->items.NumObjects() : 0;
    while (index >= 1 && index <= count && !UI_PlayerHasItem(openType->items.ObjectAt(index)->name)) index += step;
    return index;
}

void OxilInventory::StepItem(int step) {
    if (!openType && !itemList) OpenTypeAt(1);
    if (!openType || !itemList) return;
    // With no current item in the open type, the step lands on item 1 in either direction, without
    // asking whether it is held.
    int index = 1;
    int k = openType->IndexOfItem(itemList->currentItem);
    if (k != 0) {
        index = NextHeldItem(k + step, step);
        if (index < 1 || index > openType->items.NumObjects()) {
            int count = shown->types.NumObjects();
            // Running off either end of the type wraps to a neighbour: of three types, 3 + 1
            // becomes 1 and 1 - 1 becomes 3. With a single type this is the same type again, so
            // the search simply starts over in it.
            int next = shown->types.IndexOfObject(openType) + step;
            if (next > count) next = 1;
            if (next < 1) next = count;
            OpenType(TypeAt(shown, next), false);
            if (!openType) return;
            int items = openType->items.NumObjects();
            // Going forwards enters the new type at its first item, going backwards at its last. A
            // type with nothing held falls back to item 1.
            index = step > 0 ? NextHeldItem(1, +1) : NextHeldItem(items, -1);
            if (index < 1 || index > items) index = 1;
        }
    }
    // Fetched again because OpenType may have replaced the column. In an empty type index 1
    // exceeds the count, and no item is set.
    OxilItemList *list = itemList.Get();
    if (list && index <= openType->items.NumObjects()) list->SetCurrentItem(openType->items.ObjectAt(index), false);
}

// [SECTION] the type column

void OxilInventory::OnMouseEntered(Event *) { highlighted = true; }

void OxilInventory::DrawContent() {
    UIPointF cursor{static_cast<float>(uiFrameState.mouseX), static_cast<float>(uiFrameState.mouseY)};
    // True over any part of the column, so the open type shows its hover picture even when the
    // cursor is on another button.
    bool over = uiWindowManager.WidgetAtPoint(cursor) == this;
    float w = static_cast<float>(shown->typeWidth), h = static_cast<float>(shown->typeHeight);
    for (int i = 1; i <= shown->types.NumObjects(); i++) {
        InventoryType *type = shown->types.ObjectAt(i);
        UIShaderRef *picture = type->buttonShader;
        if (type == openType) picture = over ? type->hoverShader : type->selShader;
        DrawStretched(picture, 0, static_cast<float>(i - 1) * h, w, h);
    }
}

void OxilInventory::OnMouseDown(Event *ev) {
    // Guards the division below against a zero height.
    if (shown->typeHeight <= 0) return;
    UIPointF local = MouseEventToLocal(ev);
    // Rounds down rather than towards zero, so a click at -0.5 gives row -1 and is refused instead
    // of hitting the first button. With buttons 64 high, y 130 gives row 2, the third type.
    float row = std::floor(local.y / static_cast<float>(shown->typeHeight));
    if (!(row >= 0 && row < static_cast<float>(shown->types.NumObjects()))) return;
    InventoryType *type = shown->types.ObjectAt(static_cast<int>(row) + 1);
    // Remembered before OpenType changes it: the first click on a type only opens it, a further
    // click makes its first item current.
    InventoryType *wasOpen = openType;
    OpenType(type, true);
    OxilItemList *list = itemList.Get();
    if (list && type == wasOpen && type->items.NumObjects() > 0) list->SetCurrentItem(type->items.ObjectAt(1), true);
}

bool OxilInventory::HandleKey(int key, int time) {
    if (UI_CinematicRunning()) {
        // This deletes the widget, so the return must follow without touching a member.
        UI_CloseInventory();
        return false;
    }
    if (shown->types.NumObjects() == 0) return true;

    // Commands are recognised by what the key is bound to, so they follow the player's bindings;
    // the arrows and the wheel are matched below by the key itself.
    const char *binding = gameUiClientSeam.KeyBinding(key);
    str word = BindingWord(binding, 0);
    Hand hand = Hand::NONE;
    bool warp = false;
    str warpName;
    if (str::icmp(word, "+attackleft") == 0) {
        hand = Hand::LEFT;
    } else if (str::icmp(word, "+attackright") == 0) {
        hand = Hand::RIGHT;
    } else if (str::icmp(word, "warpinv") == 0) {
        warp = true;
        warpName = BindingWord(binding, 1);
    } else if (str::icmp(word, "inventory") == 0) {
        UI_CloseInventory();  // the window manager watches this widget across the call
        return true;
    } else if (str::icmp(word, "nextinv") == 0) {
        NextItem();
        return true;
    } else if (str::icmp(word, "previnv") == 0) {
        PrevItem();
        return true;
    }

    const bool browsing = openedByCommand == 1;
    const bool vertical = key == K_UPARROW || key == K_DOWNARROW;
    const bool wheel = key == K_MWHEELUP || key == K_MWHEELDOWN;
    const bool sideways = key == K_LEFTARROW || key == K_RIGHTARROW;
    const bool backwards = key == K_UPARROW || key == K_MWHEELUP;
    const int cascade = uiInventoryConfig.cascade;
    OxilItemList *list = itemList.Get();
    // Decides which column the keys drive: without a current item they move among types, with one
    // they move among items or use it.
    const bool listActive = openType && list && list->currentItem;

    if (!listActive) {
        if ((browsing && vertical) || wheel) {
            int count = shown->types.NumObjects();
            // With no type open yet, either direction starts at the first type; otherwise the
            // position wraps at both ends.
            int index = 1;
            if (openType) {
                index = shown->types.IndexOfObject(openType) + (backwards ? -1 : 1);
                if (index < 1) index = count;
                if (index > count) index = 1;
            }
            OpenType(shown->types.ObjectAt(index), true);
            return true;
        }
        if (browsing && sideways) {
            if (!openType || !list) return true;
            // The arrow pointing to the side where the item column opens enters it: left for
            // cascade 0, right for cascade 1.
            bool towardsItems = (key == K_LEFTARROW && cascade == 0) || (key == K_RIGHTARROW && cascade == 1);
            if (towardsItems && openType->items.NumObjects() > 0) list->SetCurrentItem(openType->items.ObjectAt(1), true);
        } else if (warp) {
            WarpToType(warpName);
        }
    } else {
        int count = openType->items.NumObjects();
        if (browsing && sideways) {
            bool backToTypes = (key == K_RIGHTARROW && cascade == 0) || (key == K_LEFTARROW && cascade == 1);
            if (backToTypes) {
                // The type is already open, so this only returns the cursor to its button and
                // restarts the time-out. Clearing the current item then hands the keys back to the
                // type column.
                OpenType(openType, true);
                if (OxilItemList *same = itemList.Get()) same->SetCurrentItem(nullptr, false);
            }
        } else if ((browsing && vertical) || wheel || (warp && str::icmp(warpName, openType->name) == 0)) {
            if (count == 0) return true;
            // Repeating the warpinv key of the open type cycles forwards, as it is never
            // "backwards". Of three items, 3 leads to 1, and going back from 1 leads to 3. Unlike
            // StepItem, this does not skip items the player lacks.
            int k = openType->IndexOfItem(list->currentItem) + (backwards ? -1 : 1);
            if (k < 1) k = count;
            if (k > count) k = 1;
            list->SetCurrentItem(openType->items.ObjectAt(k), true);
        } else if (hand == Hand::LEFT) {
            list->UseLeft(nullptr);
        } else if (hand == Hand::RIGHT) {
            list->UseRight(nullptr);
        } else if (warp) {
            WarpToType(warpName);
        } else {
            // While an item is current, other keys still do their usual work in the game and do
            // not postpone the time-out. Without a current item they are swallowed.
            gameUiClientSeam.RunKeyBinding(key, time);
            return true;
        }
    }
    // Every key the inventory handled postpones the pending time-out (a use closes it later,
    // never inside this call, so the inventory is still here).
    DelayScheduledEvent(EV_Inventory_Timeout, INVENTORY_TIMEOUT);
    return true;
}

// [SECTION] console commands

void UI_InventoryCommand() {
    UI_DoInventory(1);
    // Empty when a cinematic runs or there are no types, since UI_DoInventory then opens nothing.
    if (OxilInventory *inventory = uiInventoryWidget.Get()) inventory->OpenTypeAt(1);
}

void UI_NextInvCommand() {
    UI_DoInventory(0);
    if (OxilInventory *inventory = uiInventoryWidget.Get()) {
        // When the first type is already open this keeps its current item, so the step below moves
        // on from there.
        inventory->OpenTypeAt(1);
        inventory->NextItem();
    }
}

void UI_PrevInvCommand() {
    UI_DoInventory(0);
    if (OxilInventory *inventory = uiInventoryWidget.Get()) {
        inventory->OpenTypeAt(1);
        inventory->PrevItem();
    }
}

void UI_WarpInvCommand() {
    UI_DoInventory(0);
    if (Cmd_ArgCount() != 2) uiImports.Com_Print("%s", "Usage: warpinv <slot_name>");
    if (OxilInventory *inventory = uiInventoryWidget.Get()) inventory->WarpToType(Cmd_ArgAt(1));
}
