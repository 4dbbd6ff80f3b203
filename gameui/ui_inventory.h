// The inventory during play: a column of type buttons at the screen's left or right edge
// (OxilInventory) and, beside it, the open type's items (OxilItemList). The commands inventory,
// nextinv, previnv and warpinv open it; keys and the mouse step, switch and use items; it closes
// after five seconds without activity, by its key, or at once after a quick-selection use.
//
// What the player holds comes from the current snapshot: PS_INVENTORY (held items) and PS_AMMO
// with its amounts, each entry naming the item whose name is configstring 896 + entry (0 empty).
#pragma once

#include "gameui/ui_inventory_config.h"
#include "uilib/ui_widget.h"

#include <vector>

class OxilItemList;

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

// The item column of one type: per item an ammo bar, frame pictures and the item's model.
class OxilItemList : public UIWidget {
    CLASS_PROTOTYPE(OxilItemList);

public:
    OxilItemList();
    // Clears the current item quietly: a column going away plays no sound and re-arms nothing.
    ~OxilItemList() override;

    // Sizes the column to its type's items at (x, y), or ending at x when it cascades left.
    void Create(float x, float y, OxilInventory *ownerInventory);
    void DrawContent() override;
    void SetCurrentItem(InventoryItem *item, bool moveCursor);

    void UseLeft(Event *ev);
    void UseRight(Event *ev);
    void OnMouseMoved(Event *ev);
    void OnMouseEntered(Event *ev);

    InventoryType *type = nullptr;
    InventoryItem *currentItem = nullptr;
    WatchRef<OxilInventory> owner;

private:
    void Use(Event *ev, bool right);
    // The type's item names as UIHeldItems hashes them (the names stay while the column lives).
    std::vector<unsigned> nameHashes;
};

// The open inventory; empty while none is open.
extern WatchRef<OxilInventory> uiInventoryWidget;

void UI_BuildShownInventory();
bool UI_PlayerHasItem(const char *name);

// The names of the held items, gathered once for many UI_PlayerHasItem questions (a column
// asks for every item every frame); answers exactly as UI_PlayerHasItem does. The names sit in
// a small open-addressed table by their NameHash, so a question looks at the few names with the
// same key and confirms each by comparing without case, as str::icmp compares.
class UIHeldItems {
public:
    void Gather();
    bool Has(const char *name) const { return Has(name, NameHash(name)); }
    // With the name's NameHash worked out beforehand.
    bool Has(const char *name, unsigned hash) const {
        if (count == 0) return false;  // nothing held, or not gathered yet
        for (unsigned slot = SlotOf(hash);; slot = (slot + 1) & (SLOTS - 1)) {
            const int entry = slots[slot];
            if (entry < 0) return false;
            if (hashes[entry] == hash && SameWithoutCase(names[entry], name)) return true;
        }
    }
    // Equal for names that are equal without case.
    static unsigned NameHash(const char *name);

private:
    static constexpr int MAX_HELD = 32;  // entries of PS_INVENTORY
    static constexpr int SLOTS = 64;     // a power of two above MAX_HELD: a probe always ends
    static unsigned SlotOf(unsigned hash) { return (hash * 0x9E3779B1u) >> 26; }
    // str::icmp(a, b) == 0: the bytes equal once 'a'..'z' are folded to upper case.
    static bool SameWithoutCase(const char *a, const char *b) {
        for (;; a++, b++) {
            int ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
            if (ca >= 'a' && ca <= 'z') ca -= 'a' - 'A';
            if (cb >= 'a' && cb <= 'z') cb -= 'a' - 'A';
            if (ca != cb) return false;
            if (ca == 0) return true;
        }
    }
    const char *names[MAX_HELD];
    unsigned hashes[MAX_HELD];
    signed char slots[SLOTS];  // an entry of names and hashes, or -1 for none
    int count = 0;
};
void UI_PlayerAmmo(const char *name, int *amount, int *maximum);
// Bit 0 of PS_STATS 14: a cinematic runs, and the inventory neither opens nor stays open.
bool UI_CinematicRunning();
