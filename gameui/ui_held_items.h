// What the player holds, from the current snapshot: PS_INVENTORY (held items) and PS_AMMO with its
// amounts, each entry naming the item whose name is configstring 896 + entry (0 empty).
#pragma once

bool UI_PlayerHasItem(const char *name);
void UI_PlayerAmmo(const char *name, int *amount, int *maximum);
// Bit 0 of PS_STATS 14: a cinematic runs, and the inventory neither opens nor stays open.
bool UI_CinematicRunning();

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
