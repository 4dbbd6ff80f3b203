// The records of the MD3 ("IDP3" version 15) and MD4 ("IDP4" version 1) model files as the
// writers lay them out, byte for byte. Header offsets count from the file's start, surface
// offsets from the surface's start, an MD4 level's surface offsets from the level's start; the
// next surface or level follows at the current one plus its end offset.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tools::md {

constexpr int32_t MD3_IDENT = 0x33504449;  // "IDP3"
constexpr int32_t MD4_IDENT = 0x34504449;  // "IDP4"
constexpr int32_t MD3_VERSION = 15;
constexpr int32_t MD4_VERSION = 1;
constexpr int MAX_SURFACE_VERTS = 1000;
constexpr int MAX_SURFACE_TRIANGLES = 2000;
constexpr float MD3_XYZ_SCALE = 64.0f;  // stored positions are units x 64

struct Md3Header {
    int32_t ident, version;
    char name[64];
    int32_t flags, numFrames, numTags, numSurfaces, numSkins;
    int32_t ofsFrames, ofsTags, ofsSurfaces, ofsEnd;
};
static_assert(sizeof(Md3Header) == 108 && offsetof(Md3Header, numFrames) == 76 && offsetof(Md3Header, ofsEnd) == 104);

struct Frame {
    float mins[3], maxs[3], localOrigin[3], radius;
    char name[16];
};
static_assert(sizeof(Frame) == 56);
// A frame's box, its centre as the local origin and the radius from there to a corner.
inline void SetFrameBounds(Frame &out, const float mins[3], const float maxs[3]) {
    float radius = 0;
    for (int k = 0; k < 3; k++) {
        out.mins[k] = mins[k];
        out.maxs[k] = maxs[k];
        out.localOrigin[k] = (mins[k] + maxs[k]) / 2;
        radius += (maxs[k] - out.localOrigin[k]) * (maxs[k] - out.localOrigin[k]);
    }
    out.radius = std::sqrt(radius);
}

struct Md3Tag {
    char name[64];
    float origin[3], axis[3][3];
};
static_assert(sizeof(Md3Tag) == 112);

struct Md3Surface {
    int32_t ident;
    char name[64];
    int32_t flags, numFrames, numShaders, numVerts, numTriangles;
    int32_t ofsTriangles, ofsShaders, ofsSt, ofsXyzNormals, ofsEnd;
};
static_assert(sizeof(Md3Surface) == 108 && offsetof(Md3Surface, numVerts) == 80 &&
              offsetof(Md3Surface, ofsTriangles) == 88 && offsetof(Md3Surface, ofsEnd) == 104);

struct Md3Shader {
    char name[64];
    int32_t index;
};
static_assert(sizeof(Md3Shader) == 68);

struct Md3XyzNormal {
    int16_t xyz[3];
    int16_t normal;  // latitude (256ths of a turn) in the high byte, longitude in the low byte
};
static_assert(sizeof(Md3XyzNormal) == 8);

struct Md4Header {
    int32_t ident, version;
    char name[64];
    int32_t numFrames, numBones, ofsFrames, numLODs, ofsLODs, ofsEnd;
};
static_assert(sizeof(Md4Header) == 96 && offsetof(Md4Header, numBones) == 76 && offsetof(Md4Header, ofsEnd) == 92);

struct Md4Lod {
    int32_t numSurfaces, ofsSurfaces, ofsEnd;
};
static_assert(sizeof(Md4Lod) == 12);

struct Md4Surface {
    int32_t ident;
    char name[64];
    char shader[64];
    int32_t shaderIndex, ofsHeader, numVerts, ofsVerts, numTriangles, ofsTriangles;
    int32_t numBoneReferences, ofsBoneReferences, ofsEnd;
};
static_assert(sizeof(Md4Surface) == 168 && offsetof(Md4Surface, numVerts) == 140 &&
              offsetof(Md4Surface, ofsVerts) == 144 && offsetof(Md4Surface, ofsEnd) == 164);

// A vertex: this record, then numWeights weights.
struct Md4Vertex {
    float unused[3], normal[3], st[2];
    int32_t numWeights;
};
static_assert(sizeof(Md4Vertex) == 36);

struct Md4Weight {
    int32_t bone;
    float weight, offset[3];
};
static_assert(sizeof(Md4Weight) == 20);

}  // namespace tools::md
