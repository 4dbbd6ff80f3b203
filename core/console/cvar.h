// Console variables: named string settings with cached numeric values, kept in one table.
#pragma once

#include "core/text/shared.h"

constexpr int MAX_CVARS = 1024;

enum : int {
    CVF_SAVED = 0x1,
    CVF_USERINFO = 0x2,
    CVF_SERVERINFO = 0x4,
    CVF_SYSTEMINFO = 0x8,
    CVF_STARTUP_ONLY = 0x10,
    CVF_LATCHED = 0x20,
    CVF_READONLY = 0x40,
    CVF_USER_MADE = 0x80,
    CVF_SCRATCH = 0x100,
    CVF_CHEAT = 0x200,
    CVF_KEEP_ON_RESTART = 0x400,
    CVF_NEW_DEFAULT = 0x800,
    CVF_SOUND_LATCHED = 0x1000,
};

// Callers keep the pointer Cvar_Get returns and read these fields directly each frame.
struct ConsoleVar {
    char *name;
    char *string;
    char *resetString;
    char *latchedString;
    int flags;
    int modified;
    int modificationCount;
    float value;
    int integer;
    ConsoleVar *next;
};

// The OR of the flags of every variable a set reached since it was last cleared.
extern int cvarChangedFlags;

ConsoleVar *Cvar_Get(const char *name, const char *defaultValue, int flags);
ConsoleVar *Cvar_Set2(const char *name, const char *value, bool force);
ConsoleVar *Cvar_SetForced(const char *name, const char *value);
ConsoleVar *Cvar_SetNumber(const char *name, float value);
void Cvar_ResetToDefault(const char *name);
ConsoleVar *Cvar_Lookup(const char *name);
float Cvar_FloatValue(const char *name);
const char *Cvar_StringValue(const char *name);
const char *Cvar_CompleteName(const char *prefix, int n);
bool Cvar_IsValidName(const char *name);
void Cvar_ResetCheatVars();
bool Cvar_HandleCommand();
void Cvar_WriteArchived(int fileHandle);
const char *Cvar_BuildInfoString(int flagBit);
void Cvar_Startup();
// Changes whenever a kept record may no longer be the live variable of its name (the table
// started over, or cvar_restart removed user-made variables): code that keeps a record it did
// not create itself looks the name up again when this differs from what it saw.
int Cvar_Generation();

// Secrets (rconPassword, sv_privatePassword, net_socksPassword and the userinfo key "password")
// are printed as this mask wherever a value would be shown.
constexpr const char *CVAR_SECRET_MASK = "********";
bool Cvar_IsSecret(const char *name);
// value, or the mask when name is a secret and value is not empty.
const char *Cvar_PrintableValue(const char *name, const char *value);
// The newest variable; the list continues through next (listings, the configuration writer).
ConsoleVar *Cvar_ListHead();
