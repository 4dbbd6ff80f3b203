// Zone memory: tagged pools of guarded blocks taken from the C heap.
#pragma once

#include "core/text/shared.h"

enum ZoneTag : int {
    ZONE_NONE = 0,  // forbidden
    ZONE_GENERAL = 1,
    ZONE_BOTLIB = 2,
    ZONE_RENDERER = 3,
    ZONE_GAME = 4,
    ZONE_CGAME = 5,
    ZONE_CLIENT = 6,
    ZONE_TIKI = 7,
    ZONE_STRINGS = 8,
    ZONE_SOUND = 9,
    ZONE_STATIC = 10,
    ZONE_STATIC_RENDERER = 11,
    ZONE_TEMP = 12,
};
constexpr int ZONE_TAG_COUNT = 13;

void *Z_TagMalloc(int size, ZoneTag tag);
void Z_Free(void *ptr);
void Z_FreeTagBlocks(ZoneTag tag);
void Z_CheckHeap();
void *Z_AllocZeroed(int size);
void *Z_AllocStatic(int size);
void Z_FreeStatic();
void *Z_AllocTemp(int size);
char *Com_DupString(const char *text);
void Com_TouchMemory();
void Z_Startup();
void Z_Shutdown();

// The whole block size (header, request rounded up to 4, trailer) that a request of size makes.
int Z_BlockSize(int size);
