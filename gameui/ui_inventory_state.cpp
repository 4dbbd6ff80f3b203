// The inventory's state: opening and closing, which items the player holds, how a type is
// opened and the current item moves, the inactivity time-out, the sounds and the four commands.
// Drawing, keys, mouse and item use are in ui_inventory_widgets.cpp.
#include "gameui/ui_inventory.h"

#include "abi/net_state.h"
#include "abi/r_public.h"
#include "core/console/cmd.h"
#include "gameui/ui_client.h"
#include "gameui/ui_local.h"
#include "uilib/ui_window_manager.h"

#include <cstring>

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

constexpr int PLAYER_ARRAY = 32;        // entries of PS_INVENTORY and PS_AMMO the UI reads
constexpr const char *INVENTORY_FONT = "verdana-12";

// Whether array entry value names the item; entries whose configstring lies outside the item
// range (hostile or stale values) name nothing.
bool EntryNames(int value, const char *name) {
    if (value == 0) return false;
    const char *itemName = UI_ItemConfigString(value);
    return itemName && str::icmp(itemName, name) == 0;
}

InventoryType *TypeAt(const InventoryConfig *config, int index) {
    if (!config || index < 1 || index > config->types.NumObjects()) return nullptr;
    return config->types.ObjectAt(index);
}

}  // namespace

// [SECTION] snapshot queries

bool UI_CinematicRunning() { return (UI_PlayerState().stats[UI_STAT_CINEMATIC] & 1) != 0; }

bool UI_PlayerHasItem(const char *name) {
    const PlayerNetState &ps = UI_PlayerState();
    for (int i = 0; i < PLAYER_ARRAY; i++)
        if (EntryNames(ps.inventory[i], name)) return true;
    return false;
}

// A cheap key of a name, equal for names that are equal without case: its length and its
// first and last two characters, folded as str::icmp folds them. Equal keys are confirmed by
// comparing the names.
unsigned UIHeldItems::NameHash(const char *name) {
    auto fold = [](unsigned char c) -> unsigned { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    size_t n = std::strlen(name);
    if (n == 0) return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(name);
    unsigned key = static_cast<unsigned>(n) << 24 | fold(p[0]) << 16 | fold(p[n - 1]);
    return n > 1 ? key | fold(p[n - 2]) << 8 : key;
}

void UIHeldItems::Gather() {
    count = 0;
    std::memset(slots, -1, sizeof slots);
    const PlayerNetState &ps = UI_PlayerState();
    for (int i = 0; i < PLAYER_ARRAY && count < MAX_HELD; i++) {
        if (ps.inventory[i] == 0) continue;
        const char *itemName = UI_ItemConfigString(ps.inventory[i]);
        if (!itemName) continue;
        const unsigned hash = NameHash(itemName);
        unsigned slot = SlotOf(hash);
        while (slots[slot] >= 0) slot = (slot + 1) & (SLOTS - 1);
        slots[slot] = static_cast<signed char>(count);
        names[count] = itemName;
        hashes[count++] = hash;
    }
}

void UI_PlayerAmmo(const char *name, int *amount, int *maximum) {
    *amount = *maximum = 0;
    const PlayerNetState &ps = UI_PlayerState();
    for (int i = 0; i < PLAYER_ARRAY; i++)
        if (EntryNames(ps.ammo[i], name)) {
            *amount = ps.ammo_amount[i];
            *maximum = ps.max_ammo_amount[i];
            return;
        }
}

// [SECTION] opening and closing

void UI_BuildShownInventory() { uiShownInventory.CopyFrom(uiInventoryConfig); }

void UI_DoInventory(int show) {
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
    if (config.align != 1) x += static_cast<float>(gameUiClientSeam.DriverInfo()->width) - width;
    inventory->SetupFrame(nullptr, x, static_cast<float>(config.vertOffset), width, height, BORDER_NONE, INVENTORY_FONT);

    uiWindowManager.SetActiveWidget(inventory);
    if (show == 1) gameUiClientSeam.EnableUIMouse();
    inventory->openedByCommand = show;
}

bool UI_CloseInventory() {
    OxilInventory *inventory = uiInventoryWidget.Get();
    if (!inventory || inventory->IsDying()) return false;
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
    if (UI_WindowManagerAlive() && !uiWindowManager.destroying) delete itemList.Get();
    openType = nullptr;
}

void OxilInventory::CloseLater() {
    UnscheduleEvents(EV_Inventory_Close);
    ScheduleEvent(EV_Inventory_Close, 0, 0);
}

void OxilInventory::OnClose(Event *) {
    if (uiInventoryWidget.Get() == this) UI_CloseInventory();
}

void OxilInventory::OnTimeout(Event *) { CloseLater(); }

void OxilInventory::RestartTimeout() {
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
    RestartTimeout();
    if (type != openType) {
        if (openType) delete itemList.Get();
        openType = type;
        if (type) {
            auto *list = new OxilItemList;
            itemList = list;
            list->type = type;
            // Both records hold the same cascade while the inventory is open (inv_restart closes it).
            float x = globalOrigin.x;
            if (shown->cascade != 0 && uiInventoryConfig.cascade == 1) x += globalSize.x;
            list->Create(x, globalOrigin.y, this);
        }
        if (openType) PlaySound(2);
    }
    if (moveCursor && itemList && openType) {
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
        if (OxilItemList *list = itemList.Get())
            if (type->items.NumObjects() > 0) list->SetCurrentItem(type->items.ObjectAt(1), true);
        return;
    }
}

int OxilInventory::NextHeldItem(int start, int step) {
    int index = start;
    int count = openType ? openType->items.NumObjects() : 0;
    while (index >= 1 && index <= count && !UI_PlayerHasItem(openType->items.ObjectAt(index)->name)) index += step;
    return index;
}

void OxilInventory::StepItem(int step) {
    if (!openType && !itemList) OpenTypeAt(1);
    if (!openType || !itemList) return;
    int index = 1;
    int k = openType->IndexOfItem(itemList->currentItem);
    if (k != 0) {
        index = NextHeldItem(k + step, step);
        if (index < 1 || index > openType->items.NumObjects()) {
            int count = shown->types.NumObjects();
            int next = shown->types.IndexOfObject(openType) + step;
            if (next > count) next = 1;
            if (next < 1) next = count;
            OpenType(TypeAt(shown, next), false);
            if (!openType) return;
            int items = openType->items.NumObjects();
            index = step > 0 ? NextHeldItem(1, +1) : NextHeldItem(items, -1);
            if (index < 1 || index > items) index = 1;
        }
    }
    OxilItemList *list = itemList.Get();
    if (list && index <= openType->items.NumObjects()) list->SetCurrentItem(openType->items.ObjectAt(index), false);
}

void OxilItemList::SetCurrentItem(InventoryItem *item, bool moveCursor) {
    OxilInventory *inventory = owner.Get();
    if (inventory) inventory->RestartTimeout();
    currentItem = item;
    if (inventory) inventory->PlaySound(2);
    if (!moveCursor || !item || !type) return;
    float above = 0;
    for (int i = 1; i <= type->items.NumObjects() && type->items.ObjectAt(i) != item; i++)
        above += static_cast<float>(type->items.ObjectAt(i)->height);
    int x = UI_FloatToInt(globalOrigin.x + static_cast<float>(item->width / 2));
    int y = UI_FloatToInt(globalOrigin.y + above + static_cast<float>(item->height / 2));
    gameUiClientSeam.SetUIMousePosition(x, y);
}

// [SECTION] console commands

void UI_InventoryCommand() {
    UI_DoInventory(1);
    if (OxilInventory *inventory = uiInventoryWidget.Get()) inventory->OpenTypeAt(1);
}

void UI_NextInvCommand() {
    UI_DoInventory(0);
    if (OxilInventory *inventory = uiInventoryWidget.Get()) {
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
