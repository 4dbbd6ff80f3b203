// Internal records of the collision model: the loaded map, the patch collision data and the
// state of one sweep. Only the collision folder includes this header.
#pragma once

#include "collision/cm_public.h"
#include "core/console/cvar.h"

// Zeroed static memory for the loaded map; every block is kept on a list so that a client load,
// which no server frees, can be freed when the next map loads or the client disconnects.
void *CM_AllocMapBlock(int size);

// [SECTION] limits

constexpr int MAX_MAP_AREAS = 256;          // the snapshot area mask holds 32 bytes
constexpr int MAX_POSITION_LEAFS = 1024;    // leaves a position test in the world looks at
constexpr int MAX_TREE_DEPTH = 2048;        // node levels the recursive tree walks may descend
constexpr float SURFACE_CLIP_EPSILON = 0.125f;  // a hit backs off this far from the surface
constexpr float NONAXIAL_BOX_MARGIN = 2048.0f;  // split margin of non-axial node planes for boxes
constexpr int BOX_PLANES = 12, BOX_SIDES = 6;

constexpr int MAX_PATCH_VERTS = 1024;
constexpr int MAX_GRID_SIZE = 129;
constexpr int MAX_PATCH_PLANES = 4096;
constexpr int MAX_FACETS = 1024;
constexpr int MAX_FACET_BORDERS = 26;
constexpr float PLANE_TRI_EPSILON = 0.1f;
constexpr float WRAP_POINT_EPSILON = 0.1f;
constexpr float POINT_EPSILON = 0.1f;
constexpr float NORMAL_EPSILON = 0.0001f;
constexpr float DIST_EPSILON = 0.02f;
constexpr float MIN_PATCH_TOLERANCE = 16.0f;
constexpr int PATCH_CONTENTS_MASK = CONTENTS_SOLID | 0xF0000;

constexpr int MAX_POINTS_ON_WINDING = 64;
constexpr float MAX_WORLD_COORD = 16384.0f;
constexpr int MAX_DECAL_POINTS = 13;
constexpr int MAX_DECAL_BRUSHES = 32;
constexpr int DECAL_SKIP_SURFACES = 0x30;

// [SECTION] loaded map

struct CollisionShader {
    char name[64];
    int surfaceFlags;
    int contentFlags;
    int subdivisions;
};

struct CollisionBrushSide {
    CollisionPlane *plane;
    int surfaceFlags;
    int shaderNum;
};

struct CollisionBrush {
    int shaderNum;
    int contents;
    vec3_t bounds[2];
    int numSides;
    CollisionBrushSide *sides;
    int checkCount;
};

struct CollisionNode {
    CollisionPlane *plane;
    int children[2];  // >= 0 a node, < 0 leaf -1 - c
};

// A leaf's brushes and surfaces are runs of an index list: the map's leaf-brush and
// leaf-surface lists for tree leaves, a list of the model's own for inline models.
struct CollisionLeaf {
    int cluster;
    int area;
    int firstLeafBrush;
    int numLeafBrushes;
    int firstLeafSurface;
    int numLeafSurfaces;
};

struct CollisionModel {
    vec3_t mins, maxs;
    CollisionLeaf leaf;
    const int *brushList;    // the list leaf.firstLeafBrush indexes (tree leaves: cm.leafBrushes)
    const int *surfaceList;
};

struct CollisionArea {
    int floodNum;
    int floodValid;
};

struct PatchPlane {
    float plane[4];  // normal, distance
    int signBits;
};

struct PatchFacet {
    int surfacePlane;
    int numBorders;
    int borderPlanes[MAX_FACET_BORDERS];
    int borderInward[MAX_FACET_BORDERS];
    int borderNoAdjust[MAX_FACET_BORDERS];
};

struct PatchCollision {
    vec3_t bounds[2];
    int numPlanes;
    PatchPlane *planes;
    int numFacets;
    PatchFacet *facets;
};

struct CurvedPatch {
    int checkCount;
    int surfaceFlags;
    int contents;
    float subdivisions;
    PatchCollision *pc;
};

struct CollisionMap {
    char name[64];
    int checksum;

    int numShaders;
    CollisionShader *shaders;
    int numBrushSides;
    CollisionBrushSide *brushSides;
    int numPlanes;
    CollisionPlane *planes;
    int numNodes;
    CollisionNode *nodes;
    int numLeafs;
    CollisionLeaf *leafs;
    int numLeafBrushes;
    int *leafBrushes;
    int numLeafSurfaces;
    int *leafSurfaces;
    int numSubModels;
    CollisionModel *cmodels;
    int numBrushes;
    CollisionBrush *brushes;
    int numClusters;
    int clusterBytes;
    byte *visibility;
    bool vised;
    int numEntityChars;
    char *entityString;
    int numAreas;
    CollisionArea *areas;
    int *areaPortals;  // numAreas x numAreas reference counts
    int numSurfaces;
    CurvedPatch **surfaces;  // per surface, null unless a solid patch
    int floodValid;
    int checkCount;
    int *modelLists;  // brush and surface lists of the inline models
};

extern CollisionMap cm;
extern CollisionModel boxModel;
extern CollisionPlane *boxPlanes;
extern CollisionBrush *boxBrush;

extern ConsoleVar *cm_noAreas;
extern ConsoleVar *cm_noCurves;
extern ConsoleVar *cm_playerCurveClip;
extern ConsoleVar *r_debugSurfaceUpdate;

CollisionModel *CM_ClipHandleToModel(ClipHandle handle);
// The index list and range of a model's leaf or a tree leaf.
struct LeafLists {
    const int *brushes;
    int numBrushes;
    const int *surfaces;
    int numSurfaces;
};
LeafLists CM_TreeLeafLists(int leafnum);
LeafLists CM_ModelLeafLists(const CollisionModel *model);

void CM_FloodAreaGroups();
// Bounds of a brush from its first six (axial) sides.
void CM_BrushBoundsFromSides(CollisionBrush *brush);

// [SECTION] traces

struct SphereShape {
    bool use;
    float radius;
    vec3_t offset;
};
extern SphereShape capsule;

struct SweepState {
    vec3_t start, end;
    vec3_t size[2];
    vec3_t offsets[8];
    float maxOffset;
    vec3_t extents;
    vec3_t bounds[2];
    int contents;
    bool isPoint;
    TraceResult trace;
};

// Patch collision: generation at load, sweeps and position tests.
PatchCollision *CM_GeneratePatchFacets(int width, int height, const vec3_t *points, float tolerance);
void CM_TraceThroughPatchCollision(SweepState *sw, const PatchCollision *pc);
bool CM_PositionTestInPatchCollision(const SweepState *sw, const PatchCollision *pc);
void CM_ClearPatchDebug();

// [SECTION] windings

// Allocated with room for its points (AllocWinding): the point array is a flexible member, since a
// clipped winding holds up to MAX_POINTS_ON_WINDING and a fixed bound would be indexed past.
struct Winding {
    int numPoints;
    vec3_t p[];
};
constexpr int WINDING_FREED = int(0xDEADDEAD);

Winding *AllocWinding(int points);
void FreeWinding(Winding *w);
Winding *CopyWinding(const Winding *w);
void WindingBounds(const Winding *w, vec3_t mins, vec3_t maxs);
Winding *BaseWindingForPlane(const vec3_t normal, float dist);
// Keeps the part in front of the plane; frees the input; null when nothing is left.
Winding *ClipWinding(Winding *in, const vec3_t normal, float dist, float epsilon);

// Turns a point (relative to a model's origin) into the model's frame for the given angles.
void CM_RotateIntoModel(const vec3_t angles, vec3_t p);
