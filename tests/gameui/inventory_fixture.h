// Fixture of the inventory suites: definitions of two types of three items each, built as
// records (no script), on a 640 by 480 screen with the type column at the right edge, and a
// player state whose held items and ammo the tests choose by name.
//
// Layout: the type column is 64 wide, 48 high per type, at (576, 10); the item column opens
// to its left and is 80 wide, its items 40, 50 and 40 high.
#pragma once

#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "gameui_fixture.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace gameui_test {

class InventoryTest : public GameUiTest {
protected:
    void SetUp() override {
        GameUiTest::SetUp();
        InventoryConfig &c = uiInventoryConfig;
        c.ClearTypes();
        c.typeWidth = 64, c.typeHeight = 48;
        c.horizOffset = 0, c.vertOffset = 10;
        c.align = 2, c.cascade = 0;
        c.selectSound = "inv_select", c.rejectSound = "inv_reject", c.changeSound = "inv_change";
        weapons = AddType("weapons", {"Sword", "Bow", "Axe"});
        items = AddType("items", {"Medkit", "Key", "Map"});
        Item("Bow")->height = 50;
    }

    void TearDown() override {
        // Closed as the program closes it: its copy of the definitions goes with it.
        UI_CloseInventory();
        uiInventoryConfig.ClearTypes();  // each item goes with the last type listing it
        made.clear();
        GameUiTest::TearDown();
    }

    InventoryType *AddType(const char *name, std::initializer_list<const char *> itemNames) {
        auto *type = new InventoryType;
        type->name = name;
        type->buttonShader = uiWindowManager.FindOrLoadShader((std::string("inv/button_") + name).c_str());
        type->hoverShader = uiWindowManager.FindOrLoadShader((std::string("inv/hover_") + name).c_str());
        type->selShader = uiWindowManager.FindOrLoadShader((std::string("inv/sel_") + name).c_str());
        for (const char *itemName : itemNames) {
            auto *item = new InventoryItem;
            item->name = itemName;
            item->width = 80, item->height = 40;
            item->view.model = (std::string("models/") + itemName + ".tik").c_str();
            type->AddItem(item);
            made.push_back(item);
        }
        uiInventoryConfig.types.Append(type);
        return type;
    }

    InventoryItem *Item(const char *name) {
        for (InventoryItem *item : made)
            if (item->name == name) return item;
        return nullptr;
    }

    // The player holds exactly these items; item n is configstring 896 + n, n from 1.
    void Hold(std::initializer_list<const char *> names) {
        for (int &entry : client().ps.inventory) entry = 0;
        int slot = 0;
        for (const char *name : names) {
            int n = ItemNumber(name);
            client().ps.inventory[slot++] = n;
        }
    }
    void HoldAll() {
        for (int &entry : client().ps.inventory) entry = 0;
        for (size_t i = 0; i < made.size(); i++) client().ps.inventory[i] = ItemNumber(made[i]->name);
    }
    // Ammo of the given name at array slot 0.
    void Ammo(const char *name, int amount, int maximum) {
        client().ps.ammo[0] = ItemNumber(name);
        client().ps.ammo_amount[0] = amount;
        client().ps.max_ammo_amount[0] = maximum;
    }
    int ItemNumber(const char *name) {
        for (auto &[index, text] : client().configStrings)
            if (text == name) return index - UI_CS_ITEMS;
        int n = static_cast<int>(client().configStrings.size()) + 1;
        client().configStrings[UI_CS_ITEMS + n] = name;
        return n;
    }

    OxilInventory *Open() { return uiInventoryWidget.Get(); }
    OxilItemList *Column() { return Open() ? Open()->itemList.Get() : nullptr; }
    std::string OpenTypeName() { return Open() && Open()->openType ? Open()->openType->name.c_str() : ""; }
    std::string CurrentName() {
        OxilItemList *list = Column();
        return list && list->currentItem ? list->currentItem->name.c_str() : "";
    }

    InventoryType *weapons = nullptr;
    InventoryType *items = nullptr;
    std::vector<InventoryItem *> made;
};

}  // namespace gameui_test
