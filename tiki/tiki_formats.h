// Byte layouts of the TIKI files and of the flattened definition block: skeletal models
// ("SKL " version 3), skeletal animations ("SKAN" version 3), vertex animations ("TAN " version 2)
// and `tikidef_t` with its surfaces, commands and animations (the `.cik` cache holds the block as
// it lies in memory). All little-endian; offsets in bytes. Loaded files and definition blocks are
// read in place through these structs; every struct carries static_asserts on its size and its
// field offsets, since the layouts bind files written by other programs.
#pragma once

#include <cstddef>
#include <cstdint>

// [SECTION] limits

constexpr int TIKI_MAX_SKELS = 1024;          // skeleton cache slots
constexpr int TIKI_MAX_ANIMFILES = 1500;      // animation cache slots (SKAN and TAN)
constexpr int TIKI_MAX_TIKIS = 384;           // definition registry slots
constexpr int TIKI_MAX_BONES = 100;           // per skeletal model
constexpr int TIKI_MAX_SURFACE_VERTS = 1000;  // more only warns
constexpr int TIKI_MAX_SURFACE_TRIS = 2000;   // more only warns
constexpr int TIKI_MAX_TAN_TAGS = 16;         // the tag offset table of a TAN header
constexpr int TIKI_CACHE_NAME = 96;           // cache slot names keep 95 characters
constexpr int TIKI_MAX_CMD_ARGS = 10;
constexpr int TIKI_CIK_VERSION = 1;

constexpr int32_t TIKI_SKL_IDENT = 0x204C4B53;   // "SKL "
constexpr int32_t TIKI_SKAN_IDENT = 0x4E414B53;  // "SKAN"
constexpr int32_t TIKI_TAN_IDENT = 0x204E4154;   // "TAN "
constexpr int32_t TIKI_SKL_VERSION = 3;
constexpr int32_t TIKI_SKAN_VERSION = 3;
constexpr int32_t TIKI_TAN_VERSION = 2;

#define TIKI_FIELD(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// [SECTION] SKL: skeletal model

struct sklfile_t {
    int32_t ident;
    int32_t version;
    char name[64];
    int32_t numSurfaces;
    int32_t numBones;
    int32_t ofsBones;
    int32_t ofsSurfaces;  // the first surface; each gives the offset of the next
    int32_t ofsEnd;
};
static_assert(sizeof(sklfile_t) == 92);
TIKI_FIELD(sklfile_t, numSurfaces, 72);
TIKI_FIELD(sklfile_t, ofsEnd, 88);

struct sklbone_t {
    int32_t parent;  // -1 for a root
    int32_t flags;   // 1: driven by the first channel when two channels blend
    char name[64];
};
static_assert(sizeof(sklbone_t) == 72);

struct sklsurface_t {
    int32_t ident;
    char name[64];
    int32_t numTriangles;
    int32_t numVerts;
    int32_t minLod;
    int32_t ofsTriangles;  // offsets from the start of this surface
    int32_t ofsVerts;
    int32_t ofsCollapse;
    int32_t ofsEnd;  // the next surface
};
static_assert(sizeof(sklsurface_t) == 96);
TIKI_FIELD(sklsurface_t, numTriangles, 68);
TIKI_FIELD(sklsurface_t, ofsEnd, 92);

struct sklweight_t {
    int32_t bone;
    float weight;
    float offset[3];  // the vertex in the bone's space
};
static_assert(sizeof(sklweight_t) == 20);

struct sklvertex_t {
    float normal[3];
    float texCoords[2];
    int32_t numWeights;
    // numWeights sklweight_t follow
};
static_assert(sizeof(sklvertex_t) == 24);

// [SECTION] SKAN: skeletal animation

struct skanfile_t {
    int32_t ident;
    int32_t version;
    char name[64];
    int32_t unused;
    int32_t numFrames;
    int32_t numBones;
    float totalTime;
    float frameTime;  // every frame lasts this long
    float totalDelta[3];
    int32_t ofsFrames;
};
static_assert(sizeof(skanfile_t) == 108);
TIKI_FIELD(skanfile_t, numFrames, 76);
TIKI_FIELD(skanfile_t, totalTime, 84);
TIKI_FIELD(skanfile_t, totalDelta, 92);
TIKI_FIELD(skanfile_t, ofsFrames, 104);

struct skanframe_t {
    float mins[3];
    float maxs[3];
    float radius;
    float delta[3];
    // numBones skanbone_t follow
};
static_assert(sizeof(skanframe_t) == 40);

struct skanbone_t {
    int16_t quat[4];    // x y z w, each / 32767
    int16_t offset[3];  // each / 63, relative to the parent
    int16_t pad;
};
static_assert(sizeof(skanbone_t) == 16);

constexpr float TIKI_QUAT_SCALE = 1.0f / 32767.0f;
constexpr float TIKI_OFFSET_SCALE = 1.0f / 63.0f;

// [SECTION] TAN: vertex animation

struct tanfile_t {
    int32_t ident;
    int32_t version;
    char name[64];
    int32_t numFrames;
    int32_t numTags;
    int32_t numSurfaces;
    float totalTime;
    float totalDelta[3];
    int32_t ofsFrames;
    int32_t ofsSurfaces;
    int32_t ofsTags[TIKI_MAX_TAN_TAGS];
    int32_t ofsEnd;
};
static_assert(sizeof(tanfile_t) == 176);
TIKI_FIELD(tanfile_t, numFrames, 72);
TIKI_FIELD(tanfile_t, totalDelta, 88);
TIKI_FIELD(tanfile_t, ofsFrames, 100);
TIKI_FIELD(tanfile_t, ofsTags, 108);
TIKI_FIELD(tanfile_t, ofsEnd, 172);

struct tanframe_t {
    float mins[3];
    float maxs[3];
    float scale[3];
    float offset[3];
    float delta[3];
    float radius;
    float frameTime;
};
static_assert(sizeof(tanframe_t) == 68);

struct tantag_t {
    float origin[3];
    float axis[3][3];
};
static_assert(sizeof(tantag_t) == 48);

// A tag block: the name, then numFrames tantag_t.
struct tantagblock_t {
    char name[64];
};

struct tansurface_t {
    int32_t ident;
    char name[64];
    int32_t numFrames;
    int32_t numVerts;
    int32_t minLod;
    int32_t numTriangles;
    int32_t ofsTriangles;  // offsets from the start of this surface
    int32_t ofsCollapse;
    int32_t ofsSt;
    int32_t ofsXyzNormals;  // numFrames x numVerts of x y z int16 and a 16-bit normal
    int32_t ofsEnd;
};
static_assert(sizeof(tansurface_t) == 104);
TIKI_FIELD(tansurface_t, numFrames, 68);
TIKI_FIELD(tansurface_t, ofsXyzNormals, 96);
TIKI_FIELD(tansurface_t, ofsEnd, 100);

// [SECTION] caches

struct tikicacheslot_t {
    char name[TIKI_CACHE_NAME];
    void *data;  // the loaded file, null when the slot is free
    int32_t size;
    int32_t refCount;
};

// [SECTION] tikidef_t: one definition, one block

struct tikidef_t {
    char name[128];  // the .tik path it was registered under
    int32_t numSurfaces;
    int32_t numTags;  // vertex animation tags, or skeletal model bones
    int32_t numAnims;
    int32_t aliasList;  // run time: 0, or 1 + the index of the model's alias list
    int32_t numClientInitCmds;
    int32_t ofsClientInitCmds;
    int32_t numServerInitCmds;
    int32_t ofsServerInitCmds;
    int32_t ofsSurfaces;
    float scale;
    float lodScale;
    float lodBias;
    float lightOffset[3];
    float origin[3];
    float mins[3];
    float maxs[3];
    float radius;
    int32_t skelHandle;  // -1 for a vertex-animated model (run time for skeletal ones)
    char skelFileName[128];
    // numAnims int32 animation offsets follow (alias order)
};
static_assert(sizeof(tikidef_t) == 360);
TIKI_FIELD(tikidef_t, numSurfaces, 128);
TIKI_FIELD(tikidef_t, aliasList, 140);
TIKI_FIELD(tikidef_t, ofsSurfaces, 160);
TIKI_FIELD(tikidef_t, scale, 164);
TIKI_FIELD(tikidef_t, lightOffset, 176);
TIKI_FIELD(tikidef_t, origin, 188);
TIKI_FIELD(tikidef_t, mins, 200);
TIKI_FIELD(tikidef_t, maxs, 212);
TIKI_FIELD(tikidef_t, radius, 224);
TIKI_FIELD(tikidef_t, skelHandle, 228);
TIKI_FIELD(tikidef_t, skelFileName, 232);

struct tikidefsurface_t {
    char name[64];
    char shaders[4][64];
    int32_t shaderHandles[4];  // run time, filled by the renderer
    int32_t numSkins;
    int32_t flags;
    float damageMultiplier;
};
static_assert(sizeof(tikidefsurface_t) == 348);
TIKI_FIELD(tikidefsurface_t, shaderHandles, 320);
TIKI_FIELD(tikidefsurface_t, numSkins, 336);
TIKI_FIELD(tikidefsurface_t, damageMultiplier, 344);

// Command and animation records follow packed strings, so they may start at any byte.
struct __attribute__((packed)) tikidefcmd_t {
    int32_t frame;  // the frame number or key value; 0 for init commands
    int32_t numArgs;
    int32_t ofsArgs[32];  // from the start of this record; the first numArgs are used
};
static_assert(sizeof(tikidefcmd_t) == 136);

struct __attribute__((packed)) tikidefanim_t {
    char alias[48];
    char fileName[128];
    float weight;
    int32_t crossblendTime;  // milliseconds
    int32_t animHandle;      // run time
    int32_t flags;
    int32_t numClientCmds;
    int32_t ofsClientCmds;  // from the start of this record
    int32_t numServerCmds;
    int32_t ofsServerCmds;  // from the start of this record (always 208)
};
static_assert(sizeof(tikidefanim_t) == 208);
TIKI_FIELD(tikidefanim_t, fileName, 48);
TIKI_FIELD(tikidefanim_t, weight, 176);
TIKI_FIELD(tikidefanim_t, flags, 188);
TIKI_FIELD(tikidefanim_t, ofsServerCmds, 204);

struct tikidefslot_t {
    char name[TIKI_CACHE_NAME];
    int32_t size;
    tikidef_t *def;  // null when free
};

// Surface flag bits.
constexpr int TIKI_SURF_SKIN1 = 1;
constexpr int TIKI_SURF_SKIN2 = 2;
constexpr int TIKI_SURF_NODRAW = 4;
constexpr int TIKI_SURF_CROSSFADE = 64;
constexpr int TIKI_SURF_NODAMAGE = 128;
constexpr int TIKI_SURF_NOMIPMAPS = 256;
constexpr int TIKI_SURF_NOPICMIP = 512;
// Animation flag bits.
constexpr int TIKI_ANIM_DELTADRIVEN = 1;
constexpr int TIKI_ANIM_DEFAULT_ANGLES = 8;
constexpr int TIKI_ANIM_NOTIMECHECK = 16;
// Frame keys of frame commands.
constexpr int TIKI_FRAME_EVERY = -1;
constexpr int TIKI_FRAME_EXIT = -2;
constexpr int TIKI_FRAME_ENTRY = -3;

// [SECTION] in-place access

template <typename T>
inline const T *TIKI_At(const void *base, int offset) {
    return reinterpret_cast<const T *>(static_cast<const char *>(base) + offset);
}
template <typename T>
inline T *TIKI_AtMut(void *base, int offset) {
    return reinterpret_cast<T *>(static_cast<char *>(base) + offset);
}

inline const sklbone_t *TIKI_SkelBone(const sklfile_t *skel, int n) {
    return TIKI_At<sklbone_t>(skel, skel->ofsBones + int(sizeof(sklbone_t)) * n);
}
inline const skanframe_t *TIKI_SkanFrame(const skanfile_t *anim, int frame) {
    return TIKI_At<skanframe_t>(anim, anim->ofsFrames + frame * (40 + 16 * anim->numBones));
}
inline const skanbone_t *TIKI_SkanFrameBones(const skanframe_t *frame) {
    return reinterpret_cast<const skanbone_t *>(frame + 1);
}
inline const tanframe_t *TIKI_TanFrame(const tanfile_t *anim, int frame) {
    return TIKI_At<tanframe_t>(anim, anim->ofsFrames + frame * int(sizeof(tanframe_t)));
}
inline const char *TIKI_TanTagName(const tanfile_t *anim, int tag) {
    return TIKI_At<char>(anim, anim->ofsTags[tag]);
}
inline const tantag_t *TIKI_TanTag(const tanfile_t *anim, int tag, int frame) {
    return TIKI_At<tantag_t>(anim, anim->ofsTags[tag] + 64 + frame * int(sizeof(tantag_t)));
}
inline const int32_t *TIKI_DefAnimOffsets(const tikidef_t *def) {
    return reinterpret_cast<const int32_t *>(def + 1);
}
inline const tikidefanim_t *TIKI_DefAnim(const tikidef_t *def, int n) {
    return TIKI_At<tikidefanim_t>(def, TIKI_DefAnimOffsets(def)[n]);
}
inline const tikidefsurface_t *TIKI_DefSurface(const tikidef_t *def, int n) {
    return TIKI_At<tikidefsurface_t>(def, def->ofsSurfaces + n * int(sizeof(tikidefsurface_t)));
}
inline const char *TIKI_CmdArg(const tikidefcmd_t *cmd, int n) {
    return TIKI_At<char>(cmd, cmd->ofsArgs[n]);
}
