// The inventory's definitions as the inventory script gives them: the look of the inventory as
// a whole, its types (one button each in the type column) and each type's items (one box each in
// the item column). `uiInventoryConfig` holds what the script read; the open inventory shows a
// copy (`uiShownInventory`). Types are owned by their record; items are shared by the types of
// both records and counted: an item is freed when the last type listing it goes.
#pragma once

#include "core/text/str.h"
#include "object/class.h"
#include "object/container.h"

struct UIShaderRef;

enum InventoryEquip : int {
    EQUIP_LEFT = 1,
    EQUIP_RIGHT = 2,
    EQUIP_DUAL = 4,
    EQUIP_USE = 8,
    EQUIP_NONE = 16,
};

// How a model is shown: in the item column (`view`) or on the HUD (`hudView`).
class ItemModelView : public Class {
public:
    ItemModelView();  // the texts start shared and empty: a script sets most of them at once

    float scale = 1;
    vec3_t angles = {0, 0, 0};
    vec3_t angleDeltas = {45, 0, 0};
    vec3_t rotateOffset = {0, 0, 0};
    vec3_t offset = {0, 0, 0};
    int move = 0;  // 0 none, 1 bob, 2 spin
    str model;
    str anim;
};

class InventoryItem : public Class {
public:
    InventoryItem();  // the texts start shared and empty, as ItemModelView's

    str name;
    str ammo;
    int equip = EQUIP_USE;
    int width = 0, height = 0;
    int barWidth = 0, barHeight = 0;
    int barOffsetY = 0, barOffsetX = 0;
    float modelWindow[4] = {0, 0, 1, 1};  // x, y, width, height as fractions of the box
    bool selOnTop = false;
    bool checkAmmo = false;
    str command;
    ItemModelView hudView;
    ItemModelView view;
    UIShaderRef *bgShader = nullptr;
    UIShaderRef *barShader = nullptr;
    UIShaderRef *selShader = nullptr;
    // The types listing this item (in any record); the last one to go frees it.
    int references = 0;
};

struct InventoryType {
    InventoryType() = default;
    ~InventoryType();  // drops its references to its items
    InventoryType(const InventoryType &) = delete;
    InventoryType &operator=(const InventoryType &) = delete;

    // Appends the item and takes a reference to it.
    void AddItem(InventoryItem *item);
    // 1-based position of the item, 0 when absent.
    int IndexOfItem(const InventoryItem *item) const;

    str name;
    bool bgTile = false;
    UIShaderRef *buttonShader = nullptr;
    UIShaderRef *bgShader = nullptr;
    UIShaderRef *hoverShader = nullptr;
    UIShaderRef *selShader = nullptr;
    Container<InventoryItem *> items;
};

struct InventoryConfig {
    InventoryConfig() = default;
    ~InventoryConfig() { ClearTypes(); }
    InventoryConfig(const InventoryConfig &) = delete;
    InventoryConfig &operator=(const InventoryConfig &) = delete;

    // Deletes every type, last first.
    void ClearTypes();
    // Clears the types, copies the six numbers and three sounds, appends a copy of each type.
    void CopyFrom(const InventoryConfig &source);

    int typeWidth = 100;
    int typeHeight = 100;
    int horizOffset = 0;
    int vertOffset = 0;
    int align = 2;    // 1 left edge, 2 right edge
    int cascade = 0;  // 0 the item column opens to the left, 1 to the right
    str selectSound;
    str rejectSound;
    str changeSound;
    Container<InventoryType *> types;
};

extern InventoryConfig uiInventoryConfig;

// Reads the script into the record; false (and no types) on any error, which is printed.
bool UI_LoadInventoryFile(const char *fileName, InventoryConfig &config);
// The first item of any type whose name equals the name without case; null when none.
InventoryItem *UI_FindInventoryItem(const InventoryConfig *config, const char *name);
