// The inventory's item column: one box per item of the open type (OxilInventory's, in
// ui_inventory.h), each with an ammo bar, frame pictures and, while the player holds the item,
// its model in a scene of its own. The mouse picks the current item; a button uses it.
#pragma once

#include "gameui/ui_inventory_config.h"
#include "uilib/ui_widget.h"

#include <vector>

class OxilInventory;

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
