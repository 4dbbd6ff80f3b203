// The collision services the server uses (map loading, inline models, leaves, clusters, areas,
// traces and content queries), reached through one table so that the server links and is tested
// on its own. ServerCollision_Reset fills the table with a small built-in stand-in that reads a
// map's header, inline models and entity text and treats every model as its bounding box; the
// collision model's routines replace it when it is linked (SV_UseCollisionModel), and tests fill
// the table with fakes.
#pragma once

#include "core/text/shared.h"

// A swept box's outcome; 60 bytes, handed to the game module by pointer, so the layout binds.
struct TraceResult {
    int allsolid;
    int startsolid;
    float fraction;  // 1.0: nothing hit
    vec3_t endpos;
    vec3_t planeNormal;
    float planeDist;
    byte planeType;
    byte planeSignBits;
    byte pad[2];
    int surfaceFlags;
    int contents;
    int entityNum;  // filled by the server: 1022 the world, 1023 none
    int unused;
};
static_assert(sizeof(TraceResult) == 60);
static_assert(offsetof(TraceResult, fraction) == 8);
static_assert(offsetof(TraceResult, planeType) == 40);
static_assert(offsetof(TraceResult, surfaceFlags) == 44);
static_assert(offsetof(TraceResult, entityNum) == 52);

using ClipHandle = int;
constexpr ClipHandle BOX_MODEL_HANDLE = 383;  // the temporary box model
constexpr int MAX_SUBMODELS = 384;

struct ServerCollision {
    // Loads "maps/<name>.bsp"-style paths; returns the map's checksum.
    int (*LoadMap)(const char *name, int clientLoad);
    ClipHandle (*InlineModel)(int n);  // drop error "CM_InlineModel: bad number" out of range
    int (*CountInlineModels)();
    void (*InlineModelBounds)(ClipHandle model, vec3_t mins, vec3_t maxs);
    const char *(*EntityText)();
    int (*LeafsInBox)(const vec3_t mins, const vec3_t maxs, int *list, int capacity, int *lastLeaf);
    int (*LeafCluster)(int leaf);
    int (*LeafArea)(int leaf);
    int (*LeafForPoint)(const vec3_t point);
    const byte *(*ClusterVisData)(int cluster);
    void (*TraceBox)(TraceResult *result, const vec3_t start, const vec3_t end, const vec3_t mins,
                     const vec3_t maxs, ClipHandle model, int contentMask, int capsule);
    void (*TraceBoxTransformed)(TraceResult *result, const vec3_t start, const vec3_t end,
                                const vec3_t mins, const vec3_t maxs, ClipHandle model,
                                int contentMask, const vec3_t origin, const vec3_t angles,
                                int capsule);
    ClipHandle (*BoxModelForBounds)(const vec3_t mins, const vec3_t maxs, int contents);
    int (*ContentsAtPoint)(const vec3_t point, ClipHandle model);
    int (*ContentsAtPointTransformed)(const vec3_t point, ClipHandle model, const vec3_t origin,
                                      const vec3_t angles);
    int (*BrushAtPoint)(const vec3_t point, ClipHandle model);
    void (*ClearAreaPortals)();
    void (*ChangeAreaPortalState)(int areaA, int areaB, int open);
    int (*AreasLinked)(int areaA, int areaB);
};

extern ServerCollision svCollision;

// The built-in stand-in (also what the server starts with).
void ServerCollision_Reset();

// Gives the stand-in a map without a file: model n spans mins[n]..maxs[n] (model 0 the world),
// with the entity text (tests and benchmarks).
void ServerCollision_SetStandInMap(int modelCount, const vec3_t *mins, const vec3_t *maxs,
                                   const char *entityText);

// Sweeps the box mins..maxs from start to end against the solid box boxMin..boxMax (the stand-in's
// model of every brush model and of the temporary box), filling fraction, endpos, the hit plane
// and startsolid/allsolid. Kept public for the stand-in and its tests.
void SV_SweepAgainstBox(TraceResult *result, const vec3_t start, const vec3_t end,
                        const vec3_t mins, const vec3_t maxs, const vec3_t boxMin,
                        const vec3_t boxMax);
