// Configuration file writing: the user's key bindings, saved variables and aliases written as a
// script that the next start executes, on demand (writeconfig) and at the start of every frame
// after a saved setting changed.
#pragma once

#include "core/text/shared.h"

constexpr int CONFIG_LINE_SIZE = 1024;      // one written line: at most 1023 characters
constexpr int CONFIG_SETA_VALUE_MAX = 252;  // the longest value "seta" reads back whole

// Writes the configuration to "<name>.tmp" and renames it over name, so that a crash mid-write
// leaves the old file; prints "Couldn't write %s.\n" when it cannot be opened.
void Com_SaveConfigFile(const char *name);
// The frame's write-back: after start-up, when cvarChangedFlags has CVF_SAVED, clears the bit and
// writes the file `config` names (nothing when it is empty).
void Com_SaveConfigIfChanged();
// Set by start-up once its configuration scripts ran; until then nothing is written back.
void Com_SetStartupComplete(bool complete);
// The writeconfig console command (registered by start-up).
void Com_WriteConfig_f();

// Formats one line (at most 1023 characters) and writes it; an over-long line is left out with a
// warning rather than cut.
void Com_WriteConfigLine(int fileHandle, const char *format, ...) OXIL_PRINTF(2, 3);
// Whether a text may stand between double quotes in the file: no double quote, CR or LF, which
// would end the value early and let the rest run as commands at the next start.
bool Com_IsSafeConfigValue(const char *text);
