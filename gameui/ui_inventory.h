// The inventory during play: a column of type buttons at the screen's left or right edge
// (OxilInventory) and, beside it, the open type's items (OxilItemList, ui_item_list.h). The
// commands inventory, nextinv, previnv and warpinv open it; keys and the mouse step, switch and
// use items; it closes after five seconds without activity, by its key, or at once after a
// quick-selection use.
#pragma once

#include "gameui/ui_inventory_config.h"
#include "gameui/ui_item_list.h"
#include "uilib/ui_widget.h"

// The definitions the open inventory shows: a copy of uiInventoryConfig made at each open.
extern InventoryConfig uiShownInventory;

constexpr float INVENTORY_TIMEOUT = 5.0f;  // seconds without a key, click or step before it closes

extern Event EV_Inventory_Timeout;  // _timeout: inactivity
extern Event EV_Inventory_Close;    // _closeinventory: a close asked for from inside a handler

// The type column. Owns its item column (created and deleted by OpenType).
class OxilInventory : public UIWidget {
    CLASS_PROTOTYPE(OxilInventory);

public:
    OxilInventory();
    ~OxilInventory() override;

    void DrawContent() override;
    bool HandleKey(int key, int time) override;

    // Opens the type (none closes the item column) and restarts the time-out; moveCursor puts
    // the UI cursor on the type's button.
    void OpenType(InventoryType *type, bool moveCursor);
    void OpenTypeAt(int index);  // 1-based; out of range does nothing
    void WarpToType(const char *name);
    void NextItem() { StepItem(+1); }
    void PrevItem() { StepItem(-1); }
    // Moves the current item to the next held one, into the next type past the end.
    void StepItem(int step);
    // The first index from start on (by step) whose item the player holds; out of range when none.
    int NextHeldItem(int start, int step);
    // 0 select, 1 reject, 2 change; an empty sound name plays nothing.
    void PlaySound(int kind);
    void RestartTimeout();
    // Closes once the running handler has returned (a handler of this inventory or its column).
    void CloseLater();

    void OnMouseEntered(Event *ev);
    void OnMouseDown(Event *ev);
    void OnTimeout(Event *ev);
    void OnClose(Event *ev);

    InventoryConfig *shown = &uiShownInventory;
    WatchRef<OxilItemList> itemList;
    InventoryType *openType = nullptr;
    int openedByCommand = 0;  // 1 browsing (inventory), 0 quick selection (nextinv, previnv, warpinv)
};

// The open inventory; empty while none is open.
extern WatchRef<OxilInventory> uiInventoryWidget;

void UI_BuildShownInventory();

// [SECTION] shared by the type column and the item column
// The nth blank-separated word of a binding (an unbound key is an empty binding).
str BindingWord(const char *binding, int n);
// Draws the picture stretched over the rectangle; no picture draws nothing.
void DrawStretched(const UIShaderRef *shader, float x, float y, float w, float h);
