// Console variables: named string settings with cached numeric values, kept in one table.
#pragma once

#include "abi/console_var.h"
#include "core/text/shared.h"

constexpr int MAX_CVARS = 1024;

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
