// For tests: the command buffer's and the zone's inner counts, and emptying the command lists.
#pragma once

#include "core/console/zone.h"

// The bytes the command buffer holds.
int Cbuf_HeldBytes();
// Drops every command and alias (the engine keeps its lists for the whole run).
void Cmd_ClearAll();

// The block size recorded for a block's user bytes.
int Z_BlockSizeOf(const void *ptr);
// The number of blocks in one pool.
int Z_PoolBlockCount(ZoneTag tag);
