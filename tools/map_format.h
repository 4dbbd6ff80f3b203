// Records of the version-12 map file, laid out byte for byte as the loaders read them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tools::bsp {

constexpr int32_t MAP_VERSION = 12;
constexpr int NUM_LUMPS = 20;
constexpr int HEADER_SIZE = 172;

// Lump numbers, in header order.
enum Lump : int {
    LUMP_SHADERS = 0,
    LUMP_PLANES = 1,
    LUMP_LIGHTMAPS = 2,
    LUMP_SURFACES = 3,
    LUMP_DRAWVERTS = 4,
    LUMP_INDEXES = 5,
    LUMP_LEAFBRUSHES = 6,
    LUMP_LEAFSURFACES = 7,
    LUMP_LEAFS = 8,
    LUMP_NODES = 9,
    LUMP_BRUSHSIDES = 10,
    LUMP_BRUSHES = 11,
    LUMP_FOGS = 12,
    LUMP_MODELS = 13,
    LUMP_ENTITIES = 14,
    LUMP_VISIBILITY = 15,
    LUMP_LIGHTGRID = 16,
    LUMP_SPHERELIGHTS = 17,
    LUMP_SPHERELIGHTVIS = 18,
    LUMP_UNUSED19 = 19,
};

// Limits the loaders hold a map to.
constexpr int MAX_SUBMODELS = 384;          // inline models, the world included
// Clip handle 383 names the collision model's temporary box, which an inline model of that
// number would hide: maps hold at most 383 models.
constexpr int MAX_MAP_MODELS = MAX_SUBMODELS - 1;
constexpr int MAX_PATCH_POINTS = 1024;      // control points of one patch
constexpr int MAX_PATCH_SIDE = 65;          // control points along one side: the renderer's patch grid is 65 wide
constexpr int MAX_FACE_POINTS = 64;         // points of one planar face
constexpr int MAX_SPHERE_LIGHTS = 1532;
constexpr int MAX_AREAS = 256;              // the snapshot area mask holds 32 bytes
constexpr int LIGHTMAP_SIZE = 128;          // lightmap pages are 128 x 128 RGB
constexpr int LIGHTMAP_BYTES = LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3;
constexpr float GRID_CELL[3] = {192, 192, 320};

// Surface types of the surface record.
enum SurfaceType : int32_t { MST_PLANAR = 1, MST_PATCH = 2, MST_TRIANGLE_SOUP = 3, MST_FLARE = 4 };

struct LumpEntry {
    int32_t fileofs;
    int32_t filelen;
};

struct Header {
    char ident[4];
    int32_t version;
    int32_t checksum;
    LumpEntry lumps[NUM_LUMPS];
};
static_assert(sizeof(Header) == 172 && offsetof(Header, version) == 4 && offsetof(Header, checksum) == 8 &&
              offsetof(Header, lumps) == 12);

struct Shader {
    char name[64];
    int32_t surfaceFlags;
    int32_t contentFlags;
    int32_t subdivisions;  // written 0: no map of ours asks for a per-shader patch tolerance
};
static_assert(sizeof(Shader) == 76 && offsetof(Shader, surfaceFlags) == 64 && offsetof(Shader, contentFlags) == 68 &&
              offsetof(Shader, subdivisions) == 72);

struct Plane {
    float normal[3];
    float dist;
};
static_assert(sizeof(Plane) == 16 && offsetof(Plane, dist) == 12);

struct Surface {
    int32_t shaderNum;      // word 0
    int32_t fogNum;         // 1: -1 none
    int32_t surfaceType;    // 2
    int32_t firstVert;      // 3
    int32_t numVerts;       // 4
    int32_t firstIndex;     // 5
    int32_t numIndexes;     // 6
    int32_t lightmapNum;    // 7: -1 none
    int32_t lightmapX, lightmapY, lightmapWidth, lightmapHeight;  // 8-11
    float lightmapOrigin[3];  // 12-14: a flare's position
    float vecA[3];            // 15-17: patch mins; a flare's colour
    float vecB[3];            // 18-20: patch maxs
    float normal[3];          // 21-23
    int32_t patchWidth;       // 24
    int32_t patchHeight;      // 25
    float subdivisions;       // 26: 0 = none
};
static_assert(sizeof(Surface) == 108 && offsetof(Surface, surfaceType) == 8 && offsetof(Surface, firstVert) == 12 &&
              offsetof(Surface, lightmapNum) == 28 && offsetof(Surface, lightmapOrigin) == 48 &&
              offsetof(Surface, vecA) == 60 && offsetof(Surface, vecB) == 72 && offsetof(Surface, normal) == 84 &&
              offsetof(Surface, patchWidth) == 96 && offsetof(Surface, patchHeight) == 100 &&
              offsetof(Surface, subdivisions) == 104);

struct DrawVert {
    float xyz[3];
    float st[2];
    float lightmap[2];
    float normal[3];
    uint8_t color[4];
};
static_assert(sizeof(DrawVert) == 44 && offsetof(DrawVert, st) == 12 && offsetof(DrawVert, lightmap) == 20 &&
              offsetof(DrawVert, normal) == 28 && offsetof(DrawVert, color) == 40);

struct Leaf {
    int32_t cluster;
    int32_t area;
    int32_t mins[3];
    int32_t maxs[3];
    int32_t firstLeafSurface;
    int32_t numLeafSurfaces;
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
};
static_assert(sizeof(Leaf) == 48 && offsetof(Leaf, mins) == 8 && offsetof(Leaf, maxs) == 20 &&
              offsetof(Leaf, firstLeafSurface) == 32 && offsetof(Leaf, numLeafSurfaces) == 36 &&
              offsetof(Leaf, firstLeafBrush) == 40 && offsetof(Leaf, numLeafBrushes) == 44);

struct Node {
    int32_t planeNum;
    int32_t children[2];  // >= 0 a node, < 0 leaf -1 - c; child 0 is the front (distance >= 0)
    int32_t mins[3];
    int32_t maxs[3];
};
static_assert(sizeof(Node) == 36 && offsetof(Node, children) == 4 && offsetof(Node, mins) == 12 &&
              offsetof(Node, maxs) == 24);

struct BrushSide {
    int32_t planeNum;
    int32_t shaderNum;
};
static_assert(sizeof(BrushSide) == 8);

struct Brush {
    int32_t firstSide;
    int32_t numSides;
    int32_t shaderNum;
};
static_assert(sizeof(Brush) == 12 && offsetof(Brush, shaderNum) == 8);

struct Fog {
    char shader[64];
    int32_t brushNum;
    int32_t visibleSide;  // -1 none
};
static_assert(sizeof(Fog) == 72 && offsetof(Fog, brushNum) == 64 && offsetof(Fog, visibleSide) == 68);

struct Model {
    float mins[3];
    float maxs[3];
    int32_t firstSurface;
    int32_t numSurfaces;
    int32_t firstBrush;
    int32_t numBrushes;
};
static_assert(sizeof(Model) == 40 && offsetof(Model, maxs) == 12 && offsetof(Model, firstSurface) == 24 &&
              offsetof(Model, firstBrush) == 32 && offsetof(Model, numBrushes) == 36);

struct GridPoint {
    uint8_t ambient[3];
    uint8_t directed[3];
    uint8_t latLong[2];  // elevation, azimuth: 256ths of a full turn
};
static_assert(sizeof(GridPoint) == 8);

struct SphereLight {
    float origin[3];
    float color[3];
    float intensity;
    int32_t leaf;
    int32_t traceFlag;
    int32_t spotFlag;
    float spotDir[3];
    float spotCone;
};
static_assert(sizeof(SphereLight) == 56 && offsetof(SphereLight, intensity) == 24 && offsetof(SphereLight, leaf) == 28 &&
              offsetof(SphereLight, traceFlag) == 32 && offsetof(SphereLight, spotFlag) == 36 &&
              offsetof(SphereLight, spotDir) == 40 && offsetof(SphereLight, spotCone) == 52);

// Record size of each lump (0: free-form text or bytes).
constexpr int LUMP_RECORD_SIZE[NUM_LUMPS] = {
    sizeof(Shader),     // shaders
    sizeof(Plane),      // planes
    LIGHTMAP_BYTES,     // lightmaps
    sizeof(Surface),    // surfaces
    sizeof(DrawVert),   // draw vertices
    4,                  // indexes
    4,                  // leaf brushes
    4,                  // leaf surfaces
    sizeof(Leaf),       // leafs
    sizeof(Node),       // nodes
    sizeof(BrushSide),  // brush sides
    sizeof(Brush),      // brushes
    sizeof(Fog),        // fogs
    sizeof(Model),      // models
    0,                  // entities (text)
    0,                  // visibility (8-byte header, then rows)
    sizeof(GridPoint),  // light grid
    sizeof(SphereLight),  // sphere lights
    4,                  // sphere-light visibility
    0,                  // unused
};

// Content and surface flags the builder itself relies on.
constexpr int32_t CONTENTS_SOLID = 0x1;
constexpr int32_t CONTENTS_FOG = 0x40;
constexpr int32_t SURF_SKY = 0x4;
constexpr int32_t SURF_NODRAW = 0x80;
constexpr int32_t SURF_NOLIGHTMAP = 0x400;

}  // namespace tools::bsp
