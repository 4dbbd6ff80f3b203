// Alias lists: short names that game code uses, each mapped to a target name (a sound or another
// file) with a weight for random choice and rules for reuse. One engine-wide list is named
// "Global"; every TIKI model may have its own (tiki_public.h). A pick takes a prefix: a weighted
// random pick among the aliases that begin with it, or a pick among those not in use, for one
// actor or for everybody, released again by time-outs and use limits.
//
// Option words of an alias: "global" (use shared by all actors), "stop" (never released once
// used), "timeout" t (seconds), "maxuse" n, "weight" w.
#pragma once

#include <cstdint>

constexpr int ALIAS_NAME_CHARS = 32;     // aliases and list names keep 31 characters
constexpr int ALIAS_TARGET_CHARS = 128;  // target names keep 127
constexpr int ALIAS_MAX_CANDIDATES = 64; // a prefix range counts at most this many

struct AliasActorUse {
    int32_t actor;
    int32_t useCount;
    uint8_t inUse;
    int32_t lastUse;  // milliseconds of the program clock
    AliasActorUse *next;
};

struct AliasEntry {
    char alias[ALIAS_NAME_CHARS];  // lower case
    char name[ALIAS_TARGET_CHARS];
    float weight;
    uint8_t global;
    uint8_t stop;
    float timeout;   // seconds
    int32_t maxUse;  // -1: no limit
    int32_t useCount;
    uint8_t inUse;
    int32_t lastUse;
    AliasActorUse *actorUses;
    AliasEntry *next;
};

struct AliasList {
    char name[ALIAS_NAME_CHARS];
    int32_t dirty;  // entries were added since the list was sorted
    int32_t count;
    AliasEntry **sorted;
    AliasEntry *chain;
};

AliasList *Alias_ListCreate(const char *name);
void Alias_ListEmpty(AliasList *list);
void Alias_ListDestroy(AliasList *list);
void Alias_ListFreeActorUses(AliasList *list);
int Alias_ListAdd(AliasList *list, const char *alias, const char *name, const char *parameters);
const char *Alias_ListPickWeighted(AliasList *list, const char *prefix);
const char *Alias_ListPickUnused(AliasList *list, const char *prefix, bool random, int actor);
int Alias_ListSetUseState(AliasList *list, const char *alias, int useCount, bool inUse, int lastUse);
int Alias_ListSetActorUseState(AliasList *list, const char *alias, int actor, int useCount, bool inUse, int lastUse);
AliasEntry *Alias_ListLookup(AliasList *list, const char *name);
void Alias_ListPrint(AliasList *list);
void Alias_ListBuildSorted(AliasList *list);

// The "Global" list, created on first use.
int Alias_GlobalAdd(const char *alias, const char *name, const char *parameters);
const char *Alias_GlobalPickWeighted(const char *prefix);
void Alias_GlobalPrint();
void Alias_GlobalEmpty();
