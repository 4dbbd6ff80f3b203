// What the player holds: the snapshot queries and the gathered names of UIHeldItems.
#include "gameui/ui_held_items.h"

#include "abi/net_state.h"
#include "gameui/ui_client.h"
#include "gameui/ui_local.h"

#include <cstring>

namespace {

constexpr int PLAYER_ARRAY = 32;  // entries of PS_INVENTORY and PS_AMMO the UI reads

// Whether array entry value names the item; entries whose configstring lies outside the item
// range (hostile or stale values) name nothing.
bool EntryNames(int value, const char *name) {
    if (value == 0) return false;
    const char *itemName = UI_ItemConfigString(value);
    return itemName && str::icmp(itemName, name) == 0;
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

