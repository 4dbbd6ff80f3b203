// For tests: the server's inner tables read back and its once-only set-ups allowed again.
#pragma once

#include "server/sv_local.h"

// The TIKI cache entry of a model index: the handle + 1, 0 for none.
int SV_TikiCacheEntry(int modelIndex);
// Forgets challenges and rate-limit buckets.
void SV_ResetOutOfBand();
// A node of the world's sector tree, null outside.
const WorldSectorNode *SV_SectorNode(int n);
// Lets the commands register again after the command table was cleared.
void SV_ForgetOperatorCommands();
