// Private state and helpers shared by the files of the TIKI system.
#pragma once

#include "tiki/tiki_public.h"
#include "tiki/tiki_token_reader.h"

#include <cstdint>

// [SECTION] the binary file caches

struct TikiFileCache {
    tikicacheslot_t *slots;
    int capacity;
    int numLoaded;
    int highest;  // the highest slot index ever handed out, -1 before the first
};
extern TikiFileCache tikiSkelCache;
extern TikiFileCache tikiAnimCache;

bool TIKI_LoadSkel(const char *name, int slot);
bool TIKI_LoadAnim(const char *name, int slot);
// Raises a file's reference count; lowers it and frees the file when it falls below 1.
void TIKI_AddAnimRef(int handle);
void TIKI_ReleaseAnimRef(int handle);
void TIKI_AddSkelRef(int handle);
void TIKI_ReleaseSkelRef(int handle);
const tikicacheslot_t *TIKI_AnimSlot(int handle);
const tikicacheslot_t *TIKI_SkelSlot(int handle);

// Whether a loaded file passes the checks that let the rest of the system read it in place:
// every offset and count inside the file, indices in range, bone parents before their bones,
// at most 16 tags. On failure the reason is reported through TIKI_Error.
bool TIKI_ValidateSkl(const char *name, uint8_t *data, int size);
bool TIKI_ValidateSkan(const char *name, uint8_t *data, int size);
bool TIKI_ValidateTan(const char *name, uint8_t *data, int size);

inline bool TIKI_IsSkan(const void *anim) { return *static_cast<const int32_t *>(anim) == TIKI_SKAN_IDENT; }
inline bool TIKI_IsTan(const void *anim) { return *static_cast<const int32_t *>(anim) == TIKI_TAN_IDENT; }

// [SECTION] the parse state of one .tik file

constexpr int TIKI_MAX_LOAD_ANIMS = 511;
constexpr int TIKI_MAX_SETUP_SURFACES = 24;
constexpr int TIKI_MAX_INIT_CMDS = 160;
constexpr int TIKI_MAX_SERVER_FRAME_CMDS = 32;
constexpr int TIKI_MAX_CLIENT_FRAME_CMDS = 96;
constexpr int TIKI_LOAD_POOL_SIZE = 406884;
constexpr int TIKI_MAX_SKINS = 4;

// References into the load pool are 32-bit (1 + the byte offset; 0 is null), so the records
// keep their sizes and the pool holds as many of them as it was sized for.
using PoolRef = uint32_t;

struct dloadframecmd_t {
    int32_t frame;
    int32_t numArgs;
    PoolRef args[TIKI_MAX_CMD_ARGS];
};
static_assert(sizeof(dloadframecmd_t) == 48);

struct dloadinitcmd_t {
    int32_t numArgs;
    PoolRef args[TIKI_MAX_CMD_ARGS];
};
static_assert(sizeof(dloadinitcmd_t) == 44);

struct tikiloadanim_t {
    PoolRef alias;
    char fileName[128];
    float weight;
    int32_t crossblendTime;
    int32_t animHandle;
    int32_t flags;
    int32_t numClientCmds;
    int32_t numServerCmds;
    PoolRef serverCmds[TIKI_MAX_SERVER_FRAME_CMDS];
    PoolRef clientCmds[TIKI_MAX_CLIENT_FRAME_CMDS];
};
static_assert(sizeof(tikiloadanim_t) == 668);

struct tikiloadsurface_t {
    char name[32];
    char skins[TIKI_MAX_SKINS][64];
    int32_t numSkins;
    int32_t flags;
    float damageMultiplier;
};

struct tikiloadstate_t {
    TikiTokenReader *reader;
    PoolRef anims[TIKI_MAX_LOAD_ANIMS];
    tikiloadsurface_t surfaces[TIKI_MAX_SETUP_SURFACES];
    PoolRef serverInitCmds[TIKI_MAX_INIT_CMDS];
    PoolRef clientInitCmds[TIKI_MAX_INIT_CMDS];
    char pathPrefix[256];
    int32_t skelHandle;
    char skelFileName[128];
    int32_t numAnims;
    int32_t numSurfaces;
    int32_t numServerInitCmds;
    int32_t numClientInitCmds;
    int32_t numModelSurfaces;
    int32_t numModelTags;
    float lodScale;
    float lodBias;
    float scale;
    float origin[3];
    float lightOffset[3];
    float radius;
};

extern tikiloadstate_t tikiLoad;

// The load pool: a bump allocator, zeroed and rewound for each file.
PoolRef TIKI_PoolAlloc(int size);
void *TIKI_PoolPtr(PoolRef ref);
template <typename T>
inline T *TIKI_PoolGet(PoolRef ref) {
    return static_cast<T *>(TIKI_PoolPtr(ref));
}
inline const char *TIKI_PoolString(PoolRef ref) { return ref ? TIKI_PoolGet<const char>(ref) : ""; }
void TIKI_PoolReset();

// Reads a .tik file into a new definition block; 1 on success.
int TIKI_LoadTIKIfile(const char *path, tikidef_t **def, int *size);
void TIKI_PathDirectory(const char *path, char *out, int outSize);
tikidef_t *TIKI_FillTIKIStructureSkel(tikiloadstate_t *state, const char *path, int *size);
tikidef_t *TIKI_FillTIKIStructure(tikiloadstate_t *state, const char *path, int *size);
int TIKI_SurfaceFlagValue(const char *word);

// Copies src into a field of fieldSize bytes; a longer text is cut with a warning naming what it
// is and where it came from.
void TIKI_CopyField(char *field, int fieldSize, const char *src, const char *what, const char *file);

// [SECTION] definitions

// Whether a definition block read from a .cik can be used: every offset and count inside the
// block, terminated strings, animation records where the offsets say.
bool TIKI_ValidateDefBlock(const uint8_t *block, int size);
// The .cik path of a .tik path: the file name's extension (from its last '.') replaced by ".cik".
void TIKI_CachePath(const char *tikPath, char *out, int outSize);
tikidefslot_t *TIKI_DefSlot(int handle);
int TIKI_DefHighest();

// The model alias list a definition points to, or null.
AliasList *TIKI_DefAliasList(const tikidef_t *def);
void TIKI_DestroyDefAliasList(tikidef_t *def);
