// The model area's own records: the MD3 and MD4 file layouts as the loaded copies keep them
// (every offset in a copy has been checked against the copy's size at registration), the sprite
// model, and the routines the area's files share.
//
// Offsets: header offsets count from the file's start; MD3 surface offsets and MD4 surface
// offsets from the surface's start; an MD4 level's surface offsets from the level's start. The
// next surface (or level) starts at the current one plus its end offset.
#pragma once

#include "renderer/tr_local.h"
#include "renderer/tr_world.h"

#include <cstdint>
#include <vector>

constexpr int MD3_IDENT = ('3' << 24) | ('P' << 16) | ('D' << 8) | 'I';  // "IDP3"
constexpr int MD4_IDENT = ('4' << 24) | ('P' << 16) | ('D' << 8) | 'I';  // "IDP4"
constexpr int MD3_VERSION = 15;
constexpr int MD4_VERSION = 1;
constexpr int MD3_MAX_LODS = 3;
constexpr int SHADER_MAX_TRIANGLES = SHADER_MAX_INDEXES / 3;  // 2000 per surface
constexpr float MD3_XYZ_SCALE = 1.0f / 64;

struct Md3Header {
    int32_t ident;
    int32_t version;
    char name[64];
    int32_t flags;
    int32_t numFrames;
    int32_t numTags;
    int32_t numSurfaces;
    int32_t numSkins;
    int32_t ofsFrames;
    int32_t ofsTags;
    int32_t ofsSurfaces;
    int32_t ofsEnd;
};
static_assert(sizeof(Md3Header) == 108);

struct Md3Frame {
    float bounds[2][3];
    float localOrigin[3];
    float radius;
    char name[16];
};
static_assert(sizeof(Md3Frame) == 56);

struct Md3Tag {
    char name[64];
    float origin[3];
    float axis[3][3];
};
static_assert(sizeof(Md3Tag) == 112);

struct Md3Surface {
    int32_t ident;         // SF_MD3 in a loaded copy
    char name[64];
    int32_t flags;
    int32_t numFrames;
    int32_t numShaders;
    int32_t numVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t ofsShaders;
    int32_t ofsSt;
    int32_t ofsXyzNormals;
    int32_t ofsEnd;
};
static_assert(sizeof(Md3Surface) == 108);

struct Md3Shader {
    char name[64];
    int32_t shaderIndex;   // a RenderShader handle in a loaded copy, 0 the default shader
};
static_assert(sizeof(Md3Shader) == 68);

struct Md3XyzNormal {
    int16_t xyz[3];
    int16_t normal;        // latitude in the high byte, longitude in the low one
};
static_assert(sizeof(Md3XyzNormal) == 8);

struct Md4Header {
    int32_t ident;
    int32_t version;
    char name[64];
    int32_t numFrames;
    int32_t numBones;
    int32_t ofsFrames;
    int32_t numLODs;
    int32_t ofsLODs;
    int32_t ofsEnd;
};
static_assert(sizeof(Md4Header) == 96);

// A frame: this record, then numBones matrices of 3 x 4 floats.
struct Md4Frame {
    float bounds[2][3];
    float localOrigin[3];
    float radius;
    char name[16];
};
static_assert(sizeof(Md4Frame) == 56);

struct Md4Lod {
    int32_t numSurfaces;
    int32_t ofsSurfaces;
    int32_t ofsEnd;
};
static_assert(sizeof(Md4Lod) == 12);

struct Md4Surface {
    int32_t ident;         // SF_MD4 in a loaded copy
    char name[64];
    char shader[64];
    int32_t shaderIndex;   // a RenderShader handle in a loaded copy
    int32_t ofsHeader;     // back to the header: negative
    int32_t numVerts;
    int32_t ofsVerts;
    int32_t numTriangles;
    int32_t ofsTriangles;
    int32_t numBoneReferences;
    int32_t ofsBoneReferences;
    int32_t ofsEnd;
};
static_assert(sizeof(Md4Surface) == 168);

struct Md4Weight {
    int32_t boneIndex;
    float weight;
    float offset[3];
};
static_assert(sizeof(Md4Weight) == 20);

// A vertex: this record, then numWeights weights.
struct Md4Vertex {
    float unused[3];
    float normal[3];
    float st[2];
    int32_t numWeights;
};
static_assert(sizeof(Md4Vertex) == 36);

// What a sprite model holds: the size of its shader's image, half of it, and the shader.
struct SpriteModel {
    float width;
    float height;
    float originX;
    float originY;
    float scale;
    RenderShader *shader;
};

template <typename T> inline T *ModelAt(void *base, int64_t offset) {
    return reinterpret_cast<T *>(static_cast<uint8_t *>(base) + offset);
}
template <typename T> inline const T *ModelAt(const void *base, int64_t offset) {
    return reinterpret_cast<const T *>(static_cast<const uint8_t *>(base) + offset);
}

inline const Md3Frame *Md3Frames(const Md3Header *md3) { return ModelAt<Md3Frame>(md3, md3->ofsFrames); }
inline const Md3Tag *Md3Tags(const Md3Header *md3) { return ModelAt<Md3Tag>(md3, md3->ofsTags); }
inline const Md4Frame *Md4FrameAt(const Md4Header *md4, int frame) {
    int64_t stride = static_cast<int64_t>(sizeof(Md4Frame)) + 48LL * md4->numBones;
    return ModelAt<Md4Frame>(md4, md4->ofsFrames + stride * frame);
}
inline const float (*Md4Bones(const Md4Frame *frame))[4] {
    return reinterpret_cast<const float (*)[4]>(frame + 1);
}

// A byte range of a model file; written ranges are those loading rewrites (idents, names,
// shader slots).
struct ModelRegion {
    int64_t start, end;
    bool written;
};
// True when no written range shares a byte with any other range: a rewrite while loading can then
// not change a count or an offset that was checked.
bool R_ModelRegionsDisjoint(std::vector<ModelRegion> &regions);

// Loading: each copies and checks the file, registering its shaders; false after the warning.
bool R_LoadMD3(ModelRecord *model, int level, const void *buffer, int length, const char *name);
bool R_LoadMD4(ModelRecord *model, const void *buffer, int length, const char *name);
SpriteModel *R_BuildSpriteModel(const char *name);

// The frames an entity asks for, clamped into 0 .. count - 1 (negative counts as out of range).
int R_ClampModelFrame(int frame, int count);

// Surface drawing of the model kinds.
void RB_TessMD3(const Md3Surface *surface);
void RB_TessMD4(const Md4Surface *surface);
void RB_TessSprite(const SceneSprite *sprite);
// Skins count vertices of an MD4 surface with the bone matrices (3 x 4 each): positions, normals
// (not normalized) and texture coordinates; returns the vertex after the last one.
const Md4Vertex *R_SkinMD4Vertices(const Md4Vertex *vertex, int count, const float (*bones)[3][4], float (*xyz)[4],
                                   float (*normal)[4], float (*st)[2][2]);
// Queues the scene's sprites for the current view.
void R_AddSpriteSurfaces();

// A run of count records of size bytes at offset fits inside limit bytes, on a 4-byte boundary.
// Divided rather than multiplied: huge counts from a file must not overflow.
inline bool R_RecordsFit(int64_t offset, int64_t count, int64_t size, int64_t limit) {
    return offset >= 0 && count >= 0 && (offset & 3) == 0 && offset <= limit &&
           (size == 0 || count <= (limit - offset) / size);
}
