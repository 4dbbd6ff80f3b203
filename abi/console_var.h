// The console-variable record and its flags: the engine hands the record to the modules, which
// keep the pointer and read the cached values each frame, so its layout is part of the exchange.
#pragma once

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
