// Items: their names as configstrings from 896 on, what a player starts with (a pistol in the
// right hand with its bullets, a medkit), the "use" command of the inventory, and the
// development command that sets a player stat.
//
// Player-state entries: PS_INVENTORY holds the items carried, PS_AMMO the ammo kinds with their
// amounts and maxima beside them, and PS_ITEMS 2, 3 and 4 the items in the left hand, the right
// hand and both hands (-1 when empty). Every entry is an item number n naming configstring
// 896 + n; 0 in the inventory and ammo arrays is an empty entry.
#include "modules/game/g_local.h"

#include <cctype>
#include <initializer_list>
#include <cstdlib>

namespace game {

namespace {

constexpr int CFG_ITEMS = 896;
constexpr int MEDKIT_HEALTH = 25;
constexpr int START_BULLETS = 30;
constexpr int MAX_BULLETS = 60;
// Player-state arrays travel as 16-bit numbers.
constexpr int STAT_MIN = -32768, STAT_MAX = 32767;

struct ItemDef {
    int number;
    const char *name;
};
constexpr ItemDef ITEMS[] = {{ITEM_PISTOL, "Pistol"}, {ITEM_BULLETS, "Bullets"}, {ITEM_MEDKIT, "Medkit"}};

// Item names compare without case, as the game UI compares them.
bool SameName(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

const char *ItemName(int number) {
    for (const ItemDef &item : ITEMS)
        if (item.number == number)
            return item.name;
    return nullptr;
}

int ItemNumber(const char *name) {
    for (const ItemDef &item : ITEMS)
        if (SameName(item.name, name))
            return item.number;
    return 0;
}

int InventorySlot(const Client *client, int number) {
    for (int i = 0; i < MAX_PLAYER_ARRAY; ++i)
        if (client->ps.inventory[i] == number)
            return i;
    return -1;
}

void Tell(int clientNum, const char *text) { gi.SendCommandFromGame(clientNum, "print \"%s\n\"", text); }

// A name typed by the player goes back into a quoted print only when it is plain: letters,
// digits and blanks, at most 32 of them (a quote or a line end would end the print's text).
bool PlainName(const char *name) {
    int n = 0;
    for (; name[n]; ++n)
        if (n >= 32 || !(std::isalnum(static_cast<unsigned char>(name[n])) || name[n] == ' '))
            return false;
    return n > 0;
}

// Puts a carried weapon into the hand the inventory asked for ("lefthand", "righthand",
// "dualhand"; the right hand when none is named), out of the other hands.
void Wield(int clientNum, Client *client, int number, const char *hand) {
    int *items = client->ps.items;
    int slot = ITEM_HAND_RIGHT;
    if (SameName(hand, "lefthand"))
        slot = ITEM_HAND_LEFT;
    else if (SameName(hand, "dualhand"))
        slot = ITEM_HAND_DUAL;
    for (int h : {ITEM_HAND_LEFT, ITEM_HAND_RIGHT, ITEM_HAND_DUAL})
        if (items[h] == number)
            items[h] = -1;
    // A weapon in both hands leaves no hand free; one in a single hand ends a two-handed hold.
    if (slot == ITEM_HAND_DUAL)
        items[ITEM_HAND_LEFT] = items[ITEM_HAND_RIGHT] = -1;
    else
        items[ITEM_HAND_DUAL] = -1;
    items[slot] = number;
    const char *where = slot == ITEM_HAND_LEFT ? "the left hand" : slot == ITEM_HAND_RIGHT ? "the right hand" : "both hands";
    gi.SendCommandFromGame(clientNum, "print \"%s in %s\n\"", ItemName(number), where);
}

}  // namespace

void RegisterItems() {
    for (const ItemDef &item : ITEMS)
        gi.SetConfigstring(CFG_ITEMS + item.number, item.name);
}

void GiveStartingItems(Client *client) {
    PlayerNetState &ps = client->ps;
    for (int i = 0; i < MAX_PLAYER_ARRAY; ++i) {
        ps.items[i] = -1;
        ps.inventory[i] = ps.ammo[i] = ps.ammo_amount[i] = ps.max_ammo_amount[i] = 0;
    }
    ps.inventory[0] = ITEM_PISTOL;
    ps.inventory[1] = ITEM_MEDKIT;
    ps.ammo[0] = ITEM_BULLETS;
    ps.ammo_amount[0] = START_BULLETS;
    ps.max_ammo_amount[0] = MAX_BULLETS;
    ps.items[ITEM_HAND_RIGHT] = ITEM_PISTOL;
}

// use <item> [lefthand|righthand|dualhand]: a medkit heals and is used up; a weapon goes into
// the hand named.
void UseItemCommand(int clientNum, Client *client) {
    const char *name = gi.ArgAt(1);
    int number = ItemNumber(name);
    if (!number) {
        if (PlainName(name))
            gi.SendCommandFromGame(clientNum, "print \"No item named %s.\n\"", name);
        else
            Tell(clientNum, "No such item.");
        return;
    }
    int slot = InventorySlot(client, number);
    if (slot < 0) {
        gi.SendCommandFromGame(clientNum, "print \"You have no %s.\n\"", ItemName(number));
        return;
    }
    if (number == ITEM_MEDKIT) {
        int maxHealth = client->ps.stats[STAT_MAX_HEALTH];
        client->health = client->health + MEDKIT_HEALTH > maxHealth ? maxHealth : client->health + MEDKIT_HEALTH;
        client->ps.stats[STAT_HEALTH] = client->health;
        client->ps.inventory[slot] = 0;
        gi.SendCommandFromGame(clientNum, "print \"Used the Medkit: health %i\n\"", client->health);
        return;
    }
    if (number == ITEM_PISTOL) {
        Wield(clientNum, client, number, gi.ArgAt(2));
        return;
    }
    Tell(clientNum, "That cannot be used.");
}

// setstat <index> <value>: sets a player stat, on a development map only (devmap sets the
// server's "cheats"). Stat 0 is the health, so setting it sets the health too.
void SetStatCommand(int clientNum, Client *client) {
    if (!gi.CvarGet("cheats", "0", 0)->integer) {
        Tell(clientNum, "setstat needs a development map (devmap).");
        return;
    }
    if (gi.ArgCount() != 3) {
        Tell(clientNum, "usage: setstat <index 0-31> <value>");
        return;
    }
    char *end = nullptr;
    long index = std::strtol(gi.ArgAt(1), &end, 10);
    if (*end || index < 0 || index >= MAX_PLAYER_ARRAY) {
        Tell(clientNum, "setstat: the index is 0 to 31.");
        return;
    }
    long value = std::strtol(gi.ArgAt(2), &end, 10);
    if (*end || value < STAT_MIN || value > STAT_MAX) {
        Tell(clientNum, "setstat: the value is a number from -32768 to 32767.");
        return;
    }
    client->ps.stats[index] = static_cast<int>(value);
    if (index == STAT_HEALTH)
        client->health = static_cast<int>(value);
    gi.SendCommandFromGame(clientNum, "print \"stat %i is %i\n\"", static_cast<int>(index), static_cast<int>(value));
}

}  // namespace game
