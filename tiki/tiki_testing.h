// For tests: the "Global" alias list itself, and freeing every TIKI definition at once.
#pragma once

#include "tiki/tiki_alias.h"

// The "Global" list, created on first use.
AliasList *Alias_GlobalList();

// Frees every definition (and with them their files); the caches are empty afterwards.
void TIKI_FreeAll();
