// Alias lists (see tiki_alias.h): adding with refusal of prefixes and duplicates, the lazy sort,
// prefix lookups, weighted picks and picks among the aliases not in use, per-model lists and
// the "Global" list.
#include "tiki/tiki_local.h"

#include "core/console/common.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"
#include "core/console/zone.h"
#include "tiki/tiki_testing.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Maps short aliases to target names and hands out one of the names behind a prefix, chosen by
// weight or by what is not in use. Adding only puts an entry at the head of a chain and marks the
// list dirty; the next search rebuilds the sorted array from that chain. Both kinds of pick share
// one prefix search and then work on indices into the sorted array. Use state sits on the entry
// itself when it counts for everybody, or on a record per actor hung on the entry. The chain owns
// the entries, and the sorted array only points at them.
float Alias_Random() { return float(std::rand() & 0x7fff) / 32768.0f; }

// Byte order of the aliases, where one alias that begins another compares equal to it.
int CompareAliases(const char *a, const char *b) {
    // Only the shorter length is compared: "pain" against "pain_big" gives 0, yet "pain_a" sorts
    // before "pain_b" although "pain" equals both. Two aliases equal to a third need not be equal
    // to each other.
    size_t n = std::min(std::strlen(a), std::strlen(b));
    return std::strncmp(a, b, n);
}

bool BeginsWith(const char *alias, const char *prefix, size_t prefixLen) {
    return std::strncmp(alias, prefix, prefixLen) == 0;
}

// A stable merge sort that stays inside its arrays whatever the comparison answers (the prefix
// order above is not a strict weak order).
void StableSort(std::vector<AliasEntry *> &v) {
    // Merges runs of 1, 2, 4 and so on from v into tmp. Five entries take three passes; at width 2
    // the last run starts at 4, mid and hi are both cut to 5, and the lone entry is copied
    // through.
    std::vector<AliasEntry *> tmp(v.size());
    for (size_t width = 1; width < v.size(); width *= 2) {
        for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
            size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            // The right run wins only when strictly smaller, so entries that compare equal keep
            // their chain order, in which those added since the last sort come first.
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = CompareAliases(v[j]->alias, v[i]->alias) < 0 ? v[j++] : v[i++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
}

// The next pointer is read before the record is freed. The head is cleared because the entry may
// live on, as it does in Alias_ListFreeActorUses.
void FreeActorUses(AliasEntry *e) {
    for (AliasActorUse *u = e->actorUses; u;) {
        AliasActorUse *next = u->next;
        Z_Free(u);
        u = next;
    }
    e->actorUses = nullptr;
}

// Does not unlink the entry, so the caller must drop or rebuild the chain that still points to it.
void FreeEntry(AliasEntry *e) {
    FreeActorUses(e);
    Z_Free(e);
}

// A rebuild can free entries and replaces the sorted array, so entry pointers and indices taken
// before this call must not be used after it.
void SortIfDirty(AliasList *list) {
    if (list->dirty) Alias_ListBuildSorted(list);
}

// Fails on names of 32 characters or more, which the searches treat as not found. The loop runs to
// n inclusive to copy the terminator, and the cast keeps tolower from getting a negative value.
bool LowerName(const char *in, char *out) {
    size_t n = std::strlen(in);
    if (n >= size_t(ALIAS_NAME_CHARS)) return false;
    for (size_t i = 0; i <= n; ++i) out[i] = char(std::tolower(static_cast<unsigned char>(in[i])));
    return true;
}

// The candidates of a prefix: sorted indices of the aliases that begin with it and whose next
// character is not '_', at most 64.
std::vector<int> PrefixRange(AliasList *list, const char *prefix, float *totalWeight) {
    std::vector<int> out;
    *totalWeight = 0;
    char lower[ALIAS_NAME_CHARS];
    if (!list || !LowerName(prefix, lower)) return out;
    SortIfDirty(list);
    size_t len = std::strlen(lower);
    // Finds any one match by comparing only len characters; the neighbours are gathered
    // afterwards. An empty list starts with hi at -1, so the null sorted array is not touched.
    int lo = 0, hi = list->count - 1, found = -1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strncmp(lower, list->sorted[mid]->alias, len);
        if (c == 0) {
            found = mid;
            break;
        }
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    if (found < 0) return out;
    // For the prefix "pain", "pain" and "pain1" are taken and "pain_big" is not. Reading
    // alias[len] stays inside the string, since the alias begins with the prefix and at worst the
    // terminator is there.
    auto consider = [&](int i) {
        const AliasEntry *e = list->sorted[i];
        if (e->alias[len] != '_' && out.size() < size_t(ALIAS_MAX_CANDIDATES)) out.push_back(i);
    };
    for (int i = found; i >= 0 && BeginsWith(list->sorted[i]->alias, lower, len); --i) consider(i);
    for (int i = found + 1; i < list->count && BeginsWith(list->sorted[i]->alias, lower, len); ++i) consider(i);
    // The first walk went downwards from the hit, so its indices are in falling order. Sorting
    // them gives the pickers the list's own order.
    std::sort(out.begin(), out.end());
    for (int i : out) *totalWeight += list->sorted[i]->weight;
    return out;
}

// Reads words until the text ends. "timeout 5 maxuse 2 stop" sets timeout to 5, maxUse to 2 and
// stop to 1. A rejected value leaves the field as it was, and a key whose value is absent ends the
// parse.
void ParseParameters(AliasEntry *e, const char *parameters) {
    if (!parameters) return;
    const char *cursor = parameters;
    for (;;) {
        const char *word = Text_ParseToken(&cursor, true);
        if (!word || !word[0]) return;
        char key[64];
        K_strncpyz(key, word, sizeof key);
        if (K_strcasecmp(key, "global") == 0) {
            e->global = 1;
            continue;
        }
        if (K_strcasecmp(key, "stop") == 0) {
            e->stop = 1;
            continue;
        }
        bool timeout = K_strcasecmp(key, "timeout") == 0, maxuse = K_strcasecmp(key, "maxuse") == 0,
             weight = K_strcasecmp(key, "weight") == 0;
        // Only the unknown word itself is consumed, so "foo 3" prints the message twice, once for
        // each word.
        if (!timeout && !maxuse && !weight) {
            Com_Print("Unknown parameter for %s alias\n", e->alias);
            continue;
        }
        const char *value = Text_ParseToken(&cursor, true);
        if (!value || !value[0]) return;
        if (timeout) {
            // atof gives 0 for text that is no number, so such a value ends in the out of range
            // message too.
            float t = float(std::atof(value));
            if (t > 0) {
                e->timeout = t;
            } else {
                Com_Print("Timeout value out of range in %s alias\n", e->alias);
            }
        } else if (maxuse) {
            int n = std::atoi(value);
            if (n > 0) {
                e->maxUse = n;
            } else {
                Com_Print("Maximum use value out of range in %s alias\n", e->alias);
            }
        } else {
            float w = float(std::atof(value));
            if (w > 0) {
                e->weight = w;
            } else {
                Com_Print("Weight value out of range in %s alias\n", e->alias);
            }
        }
    }
}

AliasActorUse *FindActorUse(AliasEntry *e, int actor) {
    for (AliasActorUse *u = e->actorUses; u; u = u->next)
        if (u->actor == actor) return u;
    return nullptr;
}

// Adds a zeroed record for the actor; nothing for actor -1.
AliasActorUse *Alias_AddActorUse(AliasEntry *e, int actor) {
    if (actor == -1) return nullptr;
    if (AliasActorUse *u = FindActorUse(e, actor)) {
        Com_Print("Actor %d already added to this %s alias\n", actor, e->alias);
        return u;
    }
    auto *u = static_cast<AliasActorUse *>(Z_TagMalloc(sizeof(AliasActorUse), ZONE_TIKI));
    // Zeroing makes a new record count as not in use, with no uses so far.
    std::memset(u, 0, sizeof *u);
    u->actor = actor;
    u->next = e->actorUses;
    e->actorUses = u;
    return u;
}

// Decides which state counts: the entry's own fields when the caller names no actor or the alias
// is "global", else the record of that actor. Available, Release and Alias_ListPickUnused must all
// ask here, or they would read and write different counters.
bool SharedUse(const AliasEntry *e, int actor) { return actor == -1 || e->global; }

bool Available(AliasEntry *e, int actor) {
    if (SharedUse(e, actor)) return !e->inUse;
    AliasActorUse *u = FindActorUse(e, actor);
    // Asking creates the actor's record as a side effect. Alias_ListPickUnused relies on it when
    // it later uses the record without a null check. The result is not null here, because actor -1
    // took the shared branch above.
    if (!u) u = Alias_AddActorUse(e, actor);
    return !u->inUse;
}

// Clears only inUse; useCount goes on growing, so maxUse limits the total. With timeout 5 an alias
// is still held at 5000 ms and released at 5001. With maxUse 2 it is not released after its second
// use, as 2 < 2 fails.
void Release(AliasEntry *e, int actor, int now) {
    if (e->stop) return;
    if (SharedUse(e, actor)) {
        if (float(Msec_Since(now, e->lastUse)) > e->timeout * 1000.0f && (e->maxUse == -1 || e->useCount < e->maxUse))
            e->inUse = 0;
        return;
    }
    AliasActorUse *u = FindActorUse(e, actor);
    if (u && float(Msec_Since(now, u->lastUse)) > e->timeout * 1000.0f && (e->maxUse == -1 || u->useCount < e->maxUse))
        u->inUse = 0;
}

AliasList *globalList = nullptr;

AliasList *GlobalList() {
    if (!globalList) globalList = Alias_ListCreate("Global");
    return globalList;
}

}  // namespace

// A zeroed list is a valid empty one: clean, count 0, no array. The caller owns it and gives it
// back through Alias_ListDestroy.
AliasList *Alias_ListCreate(const char *name) {
    auto *list = static_cast<AliasList *>(Z_TagMalloc(sizeof(AliasList), ZONE_TIKI));
    std::memset(list, 0, sizeof *list);
    K_strncpyz(list->name, name ? name : "", sizeof list->name);
    return list;
}

// Works on a dirty list as well, since the chain holds the entries that are not sorted yet. The
// list itself stays usable for new adds.
void Alias_ListEmpty(AliasList *list) {
    if (!list) return;
    for (AliasEntry *e = list->chain; e;) {
        AliasEntry *next = e->next;
        FreeEntry(e);
        e = next;
    }
    if (list->sorted) Z_Free(list->sorted);
    list->sorted = nullptr;
    list->chain = nullptr;
    list->count = 0;
    list->dirty = 0;
}

void Alias_ListDestroy(AliasList *list) {
    if (!list) return;
    Alias_ListEmpty(list);
    Z_Free(list);
}

void Alias_ListFreeActorUses(AliasList *list) {
    if (!list) return;
    for (AliasEntry *e = list->chain; e; e = e->next) FreeActorUses(e);
}

// Sorts the chain's entries, frees those that begin with the alias kept just before them, and
// rebuilds both the array and the chain from the rest. With "pain" ahead of "pain_big", the longer
// one is freed.
void Alias_ListBuildSorted(AliasList *list) {
    std::vector<AliasEntry *> entries;
    for (AliasEntry *e = list->chain; e; e = e->next) entries.push_back(e);
    StableSort(entries);
    std::vector<AliasEntry *> kept;
    for (AliasEntry *e : entries) {
        if (!kept.empty() && BeginsWith(e->alias, kept.back()->alias, std::strlen(kept.back()->alias))) {
            if (std::strcmp(e->name, kept.back()->name) != 0)
                Com_DevPrint("Duplicate Aliases for %s in list %s.\n", e->alias, list->name);
            FreeEntry(e);
            continue;
        }
        kept.push_back(e);
    }
    if (list->sorted) Z_Free(list->sorted);
    list->sorted = nullptr;
    // Alias_ListAdd counted the dropped entries too, so the count is set anew from those kept.
    list->count = int(kept.size());
    if (!kept.empty()) {
        list->sorted = static_cast<AliasEntry **>(Z_TagMalloc(int(kept.size() * sizeof(AliasEntry *)), ZONE_TIKI));
        std::memcpy(list->sorted, kept.data(), kept.size() * sizeof(AliasEntry *));
    }
    // The old chain still runs through freed entries, so it is relinked from the kept ones. Going
    // from last to first and prepending leaves it in sorted order.
    list->chain = nullptr;
    for (size_t i = kept.size(); i-- > 0;) {
        kept[i]->next = list->chain;
        list->chain = kept[i];
    }
    list->dirty = 0;
}

// Returns 1 when the alias was refused as well as when it was added; 0 means only that there was
// no list.
int Alias_ListAdd(AliasList *list, const char *alias, const char *name, const char *parameters) {
    if (!list) return 0;
    // A dirty list is scanned along its chain, because a lookup would sort it again after each add
    // while many aliases are loaded.
    if (list->dirty) {
        for (AliasEntry *e = list->chain; e; e = e->next)
            if (BeginsWith(alias, e->alias, std::strlen(e->alias))) return 1;
    } else if (AliasEntry *e = Alias_ListLookup(list, alias)) {
        if (std::strcmp(e->name, name) != 0) Com_DevPrint("Duplicate Aliases for %s in list %s.\n", alias, list->name);
        return 1;
    }
    auto *e = static_cast<AliasEntry *>(Z_TagMalloc(sizeof(AliasEntry), ZONE_TIKI));
    if (!e) Com_RaiseError(SEVERITY_FATAL, "Alias_ListAdd : Out of memory");
    std::memset(e, 0, sizeof *e);
    K_strncpyz(e->alias, alias, sizeof e->alias);
    K_strlower(e->alias);
    K_strncpyz(e->name, name, sizeof e->name);
    // The defaults must be in place before ParseParameters, which overwrites only what the options
    // name.
    e->weight = 1.0f;
    e->maxUse = -1;
    ParseParameters(e, parameters);
    e->next = list->chain;
    list->chain = e;
    ++list->count;
    list->dirty = 1;
    return 1;
}

// Compares over the length of the name only, so "pain" can return an entry "pain1". Of several
// such entries it returns whichever the halving meets first.
AliasEntry *Alias_ListLookup(AliasList *list, const char *name) {
    char lower[ALIAS_NAME_CHARS];
    if (!list || !LowerName(name, lower)) return nullptr;
    SortIfDirty(list);
    size_t len = std::strlen(lower);
    int lo = 0, hi = list->count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strncmp(lower, list->sorted[mid]->alias, len);
        if (c == 0) return list->sorted[mid];
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return nullptr;
}

const char *Alias_ListPickWeighted(AliasList *list, const char *prefix) {
    float total = 0;
    std::vector<int> range = PrefixRange(list, prefix, &total);
    if (range.empty()) return nullptr;
    // With weights 1, 1 and 2 the total is 4; a random 0.6 gives x = 2.4, the running sums are 1,
    // 2 and 4, and the third alias is picked.
    float x = Alias_Random() * total;
    float sum = 0;
    for (int i : range) {
        sum += list->sorted[i]->weight;
        if (x < sum) return list->sorted[i]->name;
    }
    // Catches an x that no running sum exceeds, so a non-empty range always yields a name.
    return list->sorted[range.back()]->name;
}

const char *Alias_ListPickUnused(AliasList *list, const char *prefix, bool random, int actor) {
    float total = 0;
    std::vector<int> range = PrefixRange(list, prefix, &total);
    if (range.empty()) return nullptr;
    auto available = [&]() {
        std::vector<AliasEntry *> out;
        for (int i : range)
            if (Available(list->sorted[i], actor)) out.push_back(list->sorted[i]);
        return out;
    };
    std::vector<AliasEntry *> free = available();
    // Used aliases are released only once none is free. A timed-out alias therefore does not come
    // back while another candidate is still unused.
    if (free.empty()) {
        int now = tikiSeam.ClockMsec();
        for (int i : range) Release(list->sorted[i], actor, now);
        free = available();
        if (free.empty()) return nullptr;
    }
    // Without random the first free alias in sorted order is taken. Weights play no part in this
    // pick.
    size_t k = 0;
    if (random) {
        k = size_t(Alias_Random() * float(free.size()));
        if (k >= free.size()) k = free.size() - 1;
    }
    AliasEntry *e = free[k];
    int now = tikiSeam.ClockMsec();
    if (SharedUse(e, actor)) {
        e->inUse = 1;
        e->lastUse = now;
        ++e->useCount;
    } else {
        AliasActorUse *u = FindActorUse(e, actor);
        u->inUse = 1;
        u->lastUse = now;
        ++u->useCount;
    }
    return e->name;
}

namespace {

// Demands exactly one candidate, so a prefix shared by several aliases changes none of them.
AliasEntry *SingleEntry(AliasList *list, const char *alias) {
    float total = 0;
    std::vector<int> range = PrefixRange(list, alias, &total);
    return range.size() == 1 ? list->sorted[range[0]] : nullptr;
}

}  // namespace

int Alias_ListSetUseState(AliasList *list, const char *alias, int useCount, bool inUse, int lastUse) {
    AliasEntry *e = SingleEntry(list, alias);
    if (!e) return 0;
    e->useCount = useCount;
    e->inUse = inUse ? 1 : 0;
    e->lastUse = lastUse;
    return 1;
}

int Alias_ListSetActorUseState(AliasList *list, const char *alias, int actor, int useCount, bool inUse, int lastUse) {
    AliasEntry *e = SingleEntry(list, alias);
    // Actor -1 has no record of its own: Alias_AddActorUse would return null for it.
    if (!e || actor == -1) return 0;
    AliasActorUse *u = FindActorUse(e, actor);
    if (!u) u = Alias_AddActorUse(e, actor);
    u->useCount = useCount;
    u->inUse = inUse ? 1 : 0;
    u->lastUse = lastUse;
    return 1;
}

void Alias_ListPrint(AliasList *list) {
    if (!list) return;
    SortIfDirty(list);
    Com_DevPrint("Alias List: %s\n", list->name);
    Com_DevPrint("Alias Name / Weight / Real Name\n");
    for (int i = 0; i < list->count; ++i)
        Com_DevPrint("%32s %3.2f %s\n", list->sorted[i]->alias, double(list->sorted[i]->weight), list->sorted[i]->name);
    Com_DevPrint("%d total aliases\n", list->count);
}

int Alias_GlobalAdd(const char *alias, const char *name, const char *parameters) {
    return Alias_ListAdd(GlobalList(), alias, name, parameters);
}
const char *Alias_GlobalPickWeighted(const char *prefix) { return Alias_ListPickWeighted(GlobalList(), prefix); }
void Alias_GlobalPrint() { Alias_ListPrint(GlobalList()); }
// Empties the list but keeps it, so a pointer from Alias_GlobalList stays valid.
void Alias_GlobalEmpty() { Alias_ListEmpty(GlobalList()); }
AliasList *Alias_GlobalList() { return GlobalList(); }

// [SECTION] model lists

namespace {

// A definition stores its index here plus one in aliasList, so the 0 of a zeroed block means no
// list.
AliasList *modelLists[TIKI_MAX_TIKIS];

// TIKI_GetTiki checks the handle and reports a bad one; the slot then gives the same definition
// without const.
tikidef_t *MutableDef(TikiHandle handle) {
    if (!TIKI_GetTiki(handle)) return nullptr;
    return TIKI_DefSlot(handle)->def;
}

AliasList *ListOf(TikiHandle handle) {
    tikidef_t *def = MutableDef(handle);
    return def ? TIKI_DefAliasList(def) : nullptr;
}

}  // namespace

AliasList *TIKI_DefAliasList(const tikidef_t *def) {
    int index = def->aliasList - 1;
    return index >= 0 && index < TIKI_MAX_TIKIS ? modelLists[index] : nullptr;
}

void TIKI_DestroyDefAliasList(tikidef_t *def) {
    int index = def->aliasList - 1;
    if (index >= 0 && index < TIKI_MAX_TIKIS && modelLists[index]) {
        Alias_ListDestroy(modelLists[index]);
        modelLists[index] = nullptr;
    }
    def->aliasList = 0;
}

// The list is made with the model's first alias. Picks, printing and state changes never create
// one and return null or 0 instead.
int TIKI_ModelAliasAdd(TikiHandle handle, const char *alias, const char *name, const char *parameters) {
    tikidef_t *def = MutableDef(handle);
    if (!def) return 0;
    AliasList *list = TIKI_DefAliasList(def);
    if (!list) {
        int index = -1;
        for (int i = 0; i < TIKI_MAX_TIKIS && index < 0; ++i)
            if (!modelLists[i]) index = i;
        if (index < 0) return 0;  // one list per definition slot: never full
        list = modelLists[index] = Alias_ListCreate(def->name);
        def->aliasList = index + 1;
    }
    return Alias_ListAdd(list, alias, name, parameters);
}

const char *TIKI_ModelAliasPickWeighted(TikiHandle handle, const char *prefix) {
    AliasList *list = ListOf(handle);
    return list ? Alias_ListPickWeighted(list, prefix) : nullptr;
}

const char *TIKI_ModelAliasPickUnused(TikiHandle handle, const char *prefix, bool random, int actor) {
    AliasList *list = ListOf(handle);
    return list ? Alias_ListPickUnused(list, prefix, random, actor) : nullptr;
}

int TIKI_ModelAliasSetUseState(TikiHandle handle, const char *alias, int useCount, bool inUse, int lastUse) {
    AliasList *list = ListOf(handle);
    return list ? Alias_ListSetUseState(list, alias, useCount, inUse, lastUse) : 0;
}

int TIKI_ModelAliasSetActorUseState(TikiHandle handle, const char *alias, int actor, int useCount, bool inUse,
                                    int lastUse) {
    AliasList *list = ListOf(handle);
    return list ? Alias_ListSetActorUseState(list, alias, actor, useCount, inUse, lastUse) : 0;
}

int TIKI_ModelAliasPrint(TikiHandle handle) {
    AliasList *list = ListOf(handle);
    if (!list) return 0;
    Alias_ListPrint(list);
    return 1;
}

int TIKI_ModelAliasEmpty(TikiHandle handle) {
    AliasList *list = ListOf(handle);
    if (!list) return 0;
    Alias_ListEmpty(list);
    return 1;
}

AliasList *TIKI_ModelAliasList(TikiHandle handle) { return ListOf(handle); }

// Frees the actor records of the loaded models' aliases, so the next pick for an actor starts from
// a zeroed record. The use fields on the entries themselves stay as they are.
void TIKI_ResetAliasUsage() {
    for (int i = 0; i <= TIKI_DefHighest(); ++i) {
        tikidefslot_t *slot = TIKI_DefSlot(i);
        if (!slot || !slot->def) continue;
        AliasList *list = TIKI_DefAliasList(slot->def);
        if (!list) continue;
        Alias_ListFreeActorUses(list);
        Alias_ListBuildSorted(list);
    }
}
