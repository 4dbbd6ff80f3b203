// Console variables: one fixed table of records linked newest first, with a side index for
// lookups, the flag rules of every set, and the variable console commands.
#include "core/console/cvar.h"
#include "core/console/cvar_reserve.h"
#include "core/console/script_source.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/console_index.h"
#include "core/text/info_string.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int cvarChangedFlags = 0;

namespace {

constexpr int CVAR_SET_JOIN_LIMIT = 254;  // `set` stops joining before the running length reaches this
constexpr int CVAR_SET_VALUE_MAX = CVAR_SET_JOIN_LIMIT - 2;  // the longest value `set` keeps
// Room for "%f" of any float (the largest is 47 characters), so a large sum is never cut.
constexpr int CVAR_NUMBER_BUFFER = 64;
constexpr int CVAR_INFO_BUFFER = MAX_INFO_STRING;

ConsoleVar table[MAX_CVARS];
int tableUsed = 0;
ConsoleVar *listHead = nullptr;
console_index::NameIndex<ConsoleVar> cvarIndex;
ConsoleVar *cheats = nullptr;

// What the strings of a removed variable point at, so that holders of its pointer read "".
char emptyText[1] = "";

const char *const kSecretNames[] = {"rconPassword", "sv_privatePassword", "net_socksPassword", "password"};

// "developer" is read by every set; its record, once found, is kept (records never move) until
// cvar_restart removes it or the table starts over.
// While it does not exist, it is looked for again only after a variable was created.
ConsoleVar *developerVar = nullptr;
// Goes up whenever records a caller may have kept stop being the live variables of their names
// (the table starts over, or cvar_restart unlinks user-made ones).
int generation = 0;
int developerMissedAt = -1;  // tableUsed at the last failed look

bool DeveloperIs(int level) {
    if (developerVar == nullptr && developerMissedAt != tableUsed) {
        developerVar = Cvar_Lookup("developer");
        if (developerVar == nullptr) developerMissedAt = tableUsed;
    }
    return developerVar != nullptr && developerVar->integer == level;
}

// Variables that scripts and typed sets create stop here, so that the game's own code, which
// creates most of its variables after the configuration scripts ran, always finds a record.
constexpr int CVAR_USER_LIMIT = MAX_CVARS - CVAR_CODE_RESERVE;
bool tableFullReported = false;
ConsoleVar scratchRecord;
char refusedFrom[80] = "";  // the source whose refusals have been reported

// Whether a script or a typed set may make a new variable; says so, once per script (or for the
// console once), when it may not.
bool RoomForUserVariable(const char *name) {
    if (tableUsed < CVAR_USER_LIMIT) return true;
    const char *script = Cmd_ScriptName();
    const char *from = script ? script : "the console";
    if (std::strcmp(refusedFrom, from) != 0) {
        K_strncpyz(refusedFrom, from, sizeof(refusedFrom));
        Com_Print("WARNING: %s: no room for the new variable %s: the table holds %d console variables and "
                  "keeps the last %d for the game's own; this and the further new variables of %s are refused\n",
                  from, name, MAX_CVARS, CVAR_CODE_RESERVE, from);
    }
    return false;
}

void FreeText(char *&text) {
    if (text != nullptr && text != emptyText) {
        Z_Free(text);
    }
    text = nullptr;
}

void SetText(char *&text, const char *value) {
    FreeText(text);
    text = Com_DupString(value);
}

// A record outside the table, for code that asks for a new variable once the table is full and
// its error is being handled (the texts are left to the zone: the process is ending).
ConsoleVar *ScratchRecord(const char *name, const char *defaultValue, int flags) {
    scratchRecord = ConsoleVar{};
    scratchRecord.name = Com_DupString(name);
    scratchRecord.string = Com_DupString(defaultValue);
    scratchRecord.resetString = Com_DupString(defaultValue);
    scratchRecord.flags = flags;
    scratchRecord.modified = 1;
    scratchRecord.modificationCount = 1;
    scratchRecord.value = static_cast<float>(std::atof(defaultValue));
    scratchRecord.integer = std::atoi(defaultValue);
    return &scratchRecord;
}

// Whether value is a whole number an int holds (only those may be converted to int).
bool IsIntegral(float value) {
    return value >= -2147483648.0f && value < 2147483648.0f && value == std::trunc(value);
}

void FormatNumber(char *out, float value) {
    if (IsIntegral(value)) {
        std::snprintf(out, CVAR_NUMBER_BUFFER, "%i", static_cast<int>(value));
    } else {
        std::snprintf(out, CVAR_NUMBER_BUFFER, "%f", value);
    }
}

// [SECTION] console commands

void Toggle_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("usage: toggle <variable>\n");
        return;
    }
    char text[CVAR_NUMBER_BUFFER];
    std::snprintf(text, sizeof(text), "%i", std::trunc(Cvar_FloatValue(Cmd_ArgAt(1))) == 0.0f ? 1 : 0);
    Cvar_Set2(Cmd_ArgAt(1), text, false);
}

// Whether text holds at least n characters, reading no further than that.
bool HasLength(const char *text, int n) {
    for (int i = 0; i < n; i++) {
        if (text[i] == '\0') return false;
    }
    return true;
}

ConsoleVar *Set_f_Value(int argCount) {
    if (argCount < 3) {
        Com_Print("usage: set <variable> <value>\n");
        return nullptr;
    }
    if (argCount == 3) {
        // One value argument needs no join, only the same length rule.
        const char *arg = Cmd_ArgAt(2);
        if (HasLength(arg, CVAR_SET_VALUE_MAX + 1)) {
            Com_Print("WARNING: the value for %s is longer than %d characters: set to \"\"\n", Cmd_ArgAt(1),
                      CVAR_SET_VALUE_MAX);
            return Cvar_Set2(Cmd_ArgAt(1), "", false);
        }
        return Cvar_Set2(Cmd_ArgAt(1), arg, false);
    }
    char value[CVAR_SET_JOIN_LIMIT + 1];
    int used = 0;
    int running = 0;
    for (int i = 2; i < argCount; i++) {
        const char *arg = Cmd_ArgAt(i);
        int len = static_cast<int>(std::strlen(arg));
        running += len + 1;
        if (running >= CVAR_SET_JOIN_LIMIT) {
            Com_Print("WARNING: the value for %s is longer than %d characters: cut to %d\n", Cmd_ArgAt(1),
                      CVAR_SET_VALUE_MAX, used);
            break;
        }
        if (i > 2) {
            value[used++] = ' ';
        }
        std::memcpy(value + used, arg, static_cast<size_t>(len));
        used += len;
    }
    value[used] = '\0';
    return Cvar_Set2(Cmd_ArgAt(1), value, false);
}

void Set_f() { Set_f_Value(Cmd_ArgCount()); }

void SetWithFlag(const char *usage, int flag) {
    if (Cmd_ArgCount() != 3) {
        Com_Print("%s", usage);
        return;
    }
    ConsoleVar *v = Set_f_Value(3);
    if (v != nullptr) {
        v->flags |= flag;
    }
}

void Sets_f() { SetWithFlag("usage: sets <variable> <value>\n", CVF_SERVERINFO); }
void Setu_f() { SetWithFlag("usage: setu <variable> <value>\n", CVF_USERINFO); }
void Seta_f() { SetWithFlag("usage: seta <variable> <value>\n", CVF_SAVED); }

void Reset_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("usage: reset <variable>\n");
        return;
    }
    Cvar_ResetToDefault(Cmd_ArgAt(1));
}

void List_f() {
    const char *pattern = Cmd_ArgCount() > 1 ? Cmd_ArgAt(1) : nullptr;
    int total = 0;
    for (ConsoleVar *v = listHead; v != nullptr; v = v->next) {
        total++;
        if (pattern != nullptr && !Com_WildcardMatch(pattern, v->name, false)) {
            continue;
        }
        char columns[8];
        columns[0] = (v->flags & CVF_SERVERINFO) ? 'S' : ' ';
        columns[1] = (v->flags & CVF_USERINFO) ? 'U' : ' ';
        columns[2] = (v->flags & CVF_READONLY) ? 'R' : ' ';
        columns[3] = (v->flags & CVF_STARTUP_ONLY) ? 'I' : ' ';
        columns[4] = (v->flags & CVF_SAVED) ? 'A' : ' ';
        columns[5] = (v->flags & (CVF_LATCHED | CVF_SOUND_LATCHED)) ? 'L' : ' ';
        columns[6] = (v->flags & CVF_CHEAT) ? 'C' : ' ';
        columns[7] = '\0';
        Com_Print("%s", columns);
        Com_Print(" %s \"%s\"\n", v->name, Cvar_PrintableValue(v->name, v->string));
    }
    Com_Print("\n%i total cvars\n", total);
}

void Restart_f() {
    ConsoleVar **link = &listHead;
    while (*link != nullptr) {
        ConsoleVar *v = *link;
        if (v->flags & (CVF_READONLY | CVF_STARTUP_ONLY | CVF_KEEP_ON_RESTART)) {
            link = &v->next;
            continue;
        }
        if (v->flags & CVF_USER_MADE) {
            // Unlinked for good; the record stays used. Its strings become "" rather than freed
            // memory, since code may still hold the pointer.
            *link = v->next;
            cvarIndex.Remove(v->name);
            generation++;
            if (v == developerVar) developerVar = nullptr;
            developerMissedAt = -1;
            FreeText(v->name);
            FreeText(v->string);
            FreeText(v->resetString);
            FreeText(v->latchedString);
            v->name = v->string = v->resetString = emptyText;
            v->value = 0;
            v->integer = 0;
            v->next = nullptr;
            continue;
        }
        Cvar_Set2(v->name, v->resetString, true);
        link = &v->next;
    }
}

void Arith(const char *usage, int op) {
    if (Cmd_ArgCount() <= 2) {
        Com_Print("%s", usage);
        return;
    }
    float current = Cvar_FloatValue(Cmd_ArgAt(1));
    float amount = static_cast<float>(std::atof(Cmd_ArgAt(2)));
    float result = op == 0 ? current + amount : op == 1 ? current - amount : current * amount;
    char text[CVAR_NUMBER_BUFFER];
    FormatNumber(text, result);
    Cvar_Set2(Cmd_ArgAt(1), text, false);
}

void Add_f() { Arith("usage: add <variable> <amount>\n", 0); }
void Subtract_f() { Arith("usage: subtract <variable> <amount>\n", 1); }
void Scale_f() { Arith("usage: scale <variable> <amount>\n", 2); }

}  // namespace

bool Cvar_IsSecret(const char *name) {
    if (name == nullptr) return false;
    for (const char *secret : kSecretNames) {
        if (K_strcasecmp(name, secret) == 0) return true;
    }
    return false;
}

const char *Cvar_PrintableValue(const char *name, const char *value) {
    // An empty secret shows as empty: that none is set is no secret.
    return (value != nullptr && value[0] != '\0' && Cvar_IsSecret(name)) ? CVAR_SECRET_MASK : value;
}

ConsoleVar *Cvar_Lookup(const char *name) {
    if (name == nullptr) return nullptr;
    return cvarIndex.Find(name);
}

// A saved variable is written back as "seta <name> ...": its name must read back as one word.
bool Cvar_IsValidName(const char *name) { return Cmd_IsOneWord(name) && !std::strchr(name, '\\'); }

ConsoleVar *Cvar_Get(const char *name, const char *defaultValue, int flags) {
    if (name == nullptr || defaultValue == nullptr) {
        Com_RaiseError(SEVERITY_FATAL, "Cvar_Get: NULL parameter");
    }
    if (!Cvar_IsValidName(name)) {
        Com_Print("invalid cvar name string: %s\n", name);
        name = "BADNAME";
    }
    ConsoleVar *v = Cvar_Lookup(name);
    if (v != nullptr) {
        bool replaceDefault = (flags & CVF_NEW_DEFAULT) || ((v->flags & CVF_USER_MADE) && !(flags & CVF_USER_MADE));
        if (replaceDefault && defaultValue[0] != '\0') {
            v->flags &= ~CVF_USER_MADE;
            SetText(v->resetString, defaultValue);
            cvarChangedFlags |= flags;
        }
        v->flags |= flags;
        if (v->resetString[0] == '\0') {
            SetText(v->resetString, defaultValue);
        } else if (defaultValue[0] != '\0' && std::strcmp(defaultValue, v->resetString) != 0 && DeveloperIs(2)) {
            Com_DevPrint("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", v->name,
                         Cvar_PrintableValue(v->name, v->resetString), Cvar_PrintableValue(v->name, defaultValue));
        }
        if (v->latchedString != nullptr) {
            char *latched = v->latchedString;
            v->latchedString = nullptr;
            Cvar_Set2(v->name, latched, true);
            Z_Free(latched);
        }
        return v;
    }
    if (tableUsed >= MAX_CVARS) {
        // The error's own shutdown may ask for a new variable again: it gets a scratch record
        // rather than a second, recursive error that would hide the first.
        if (tableFullReported) return ScratchRecord(name, defaultValue, flags);
        tableFullReported = true;
        Com_RaiseError(SEVERITY_FATAL, "MAX_CVARS");
    }
    v = &table[tableUsed++];
    v->name = Com_DupString(name);
    v->string = Com_DupString(defaultValue);
    v->resetString = Com_DupString(defaultValue);
    v->latchedString = nullptr;
    v->modified = 1;
    v->modificationCount = 1;
    v->value = static_cast<float>(std::atof(v->string));
    v->integer = std::atoi(v->string);
    v->flags = flags;
    v->next = listHead;
    listHead = v;
    cvarIndex.Put(v);
    return v;
}

ConsoleVar *Cvar_Set2(const char *name, const char *value, bool force) {
    if (DeveloperIs(2)) {
        Com_DevPrint("Cvar_Set2: %s %s\n", name, value ? Cvar_PrintableValue(name, value) : "(null)");
    }
    // Only valid names are ever in the table, so a found name needs no check.
    ConsoleVar *v = Cvar_Lookup(name);
    if (v == nullptr && !Cvar_IsValidName(name)) {
        Com_Print("invalid cvar name string: %s\n", name ? name : "");
        name = "BADNAME";
        v = Cvar_Lookup(name);
    }
    if (v == nullptr) {
        if (value == nullptr) return nullptr;
        if (!force && !RoomForUserVariable(name)) return nullptr;
        return Cvar_Get(name, value, force ? 0 : CVF_USER_MADE);
    }
    if (value == nullptr) {
        value = v->resetString;
    }
    cvarChangedFlags |= v->flags;
    if (force) {
        FreeText(v->latchedString);
    } else {
        if (v->flags & CVF_READONLY) {
            Com_Print("%s is read only.\n", v->name);
            return v;
        }
        if (v->flags & CVF_STARTUP_ONLY) {
            // The command line's sets run again as commands once start-up is done; the value
            // they carry is already the variable's, and nothing is refused.
            if (std::strcmp(v->string, value) != 0)
                Com_Print("%s is write protected.\n", v->name);
            return v;
        }
        if (v->flags & (CVF_LATCHED | CVF_SOUND_LATCHED)) {
            if (v->latchedString != nullptr) {
                if (std::strcmp(v->latchedString, value) == 0) return v;
            } else if (std::strcmp(v->string, value) == 0) {
                return v;
            }
            // value may be the latched string itself; copy before freeing.
            char *copy = Com_DupString(value);
            FreeText(v->latchedString);
            Com_Print("%s will be changed upon restarting.\n", v->name);
            v->latchedString = copy;
            v->modificationCount++;
            v->modified = 1;
            return v;
        }
        if ((v->flags & CVF_CHEAT) && cheats != nullptr && cheats->integer == 0) {
            Com_Print("%s is cheat protected.\n", v->name);
            return v;
        }
    }
    // The value is mostly an argument just split off the line and short.
    if (console_index::SameText(value, v->string)) {
        return v;
    }
    v->modified = 1;
    v->modificationCount++;
    char *copy = Com_DupString(value);  // value may point into the old string
    FreeText(v->string);
    v->string = copy;
    v->value = static_cast<float>(std::atof(v->string));
    v->integer = std::atoi(v->string);
    return v;
}

ConsoleVar *Cvar_SetForced(const char *name, const char *value) { return Cvar_Set2(name, value, true); }

ConsoleVar *Cvar_SetNumber(const char *name, float value) {
    char text[CVAR_NUMBER_BUFFER];
    FormatNumber(text, value);
    return Cvar_Set2(name, text, true);
}

void Cvar_ResetToDefault(const char *name) { Cvar_Set2(name, nullptr, false); }

float Cvar_FloatValue(const char *name) {
    const ConsoleVar *v = Cvar_Lookup(name);
    return v ? v->value : 0.0f;
}

const char *Cvar_StringValue(const char *name) {
    const ConsoleVar *v = Cvar_Lookup(name);
    return v ? v->string : "";
}

const char *Cvar_CompleteName(const char *prefix, int n) {
    if (prefix == nullptr || prefix[0] == '\0') return nullptr;
    int len = static_cast<int>(std::strlen(prefix));
    for (ConsoleVar *v = listHead; v != nullptr; v = v->next) {
        if (K_strncasecmp(prefix, v->name, len) == 0) {
            if (n == 0) return v->name;
            n--;
        }
    }
    return nullptr;
}

void Cvar_ResetCheatVars() {
    for (ConsoleVar *v = listHead; v != nullptr; v = v->next) {
        if (v->flags & CVF_CHEAT) {
            Cvar_Set2(v->name, v->resetString, true);
        }
    }
}

bool Cvar_HandleCommand() {
    ConsoleVar *v = Cvar_Lookup(Cmd_ArgAt(0));
    if (v == nullptr) return false;
    if (Cmd_ArgCount() == 1) {
        Com_Print("\"%s\" is:\"%s\" default:\"%s\"\n", v->name, Cvar_PrintableValue(v->name, v->string),
                  Cvar_PrintableValue(v->name, v->resetString));
        if (v->latchedString != nullptr) {
            Com_Print("latched: \"%s\"\n", Cvar_PrintableValue(v->name, v->latchedString));
        }
        return true;
    }
    Cvar_Set2(v->name, Cmd_ArgAt(1), false);
    return true;
}

const char *Cvar_BuildInfoString(int flagBit) {
    static char info[CVAR_INFO_BUFFER];
    info[0] = '\0';
    for (ConsoleVar *v = listHead; v != nullptr; v = v->next) {
        if (v->flags & flagBit) {
            Info_SetValueForKey(info, v->name, v->string);
        }
    }
    return info;
}

ConsoleVar *Cvar_ListHead() { return listHead; }

int Cvar_Generation() { return generation; }

void Cvar_Startup() {
    // Old strings are left to the zone; the table starts over.
    std::memset(table, 0, sizeof(table));
    tableUsed = 0;
    tableFullReported = false;
    refusedFrom[0] = '\0';
    generation++;
    listHead = nullptr;
    cvarIndex.Clear();
    developerVar = nullptr;
    developerMissedAt = -1;
    cvarChangedFlags = 0;
    cheats = Cvar_Get("cheats", "1", CVF_READONLY | CVF_SYSTEMINFO);
    Cmd_AddCommand("toggle", Toggle_f);
    Cmd_AddCommand("set", Set_f);
    Cmd_AddCommand("sets", Sets_f);
    Cmd_AddCommand("setu", Setu_f);
    Cmd_AddCommand("seta", Seta_f);
    Cmd_AddCommand("reset", Reset_f);
    Cmd_AddCommand("cvarlist", List_f);
    Cmd_AddCommand("cvar_restart", Restart_f);
    Cmd_AddCommand("add", Add_f);
    Cmd_AddCommand("subtract", Subtract_f);
    Cmd_AddCommand("scale", Scale_f);
}
