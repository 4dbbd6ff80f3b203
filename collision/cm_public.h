// The collision model: one map's solid geometry (planes, brushes, the BSP tree, inline models,
// curved patches turned into facets), point and box queries, swept box traces, visibility
// clusters, areas joined by area portals and the portal state kept in saved games.
//
// Console variables: cm_noAreas, cm_noCurves, cm_playerCurveClip (registered by CM_LoadMap);
// r_debugSurface, cm_debugSize (registered by CM_DebugDrawPatches), r_debugSurfaceUpdate.
// Everything runs on the main thread; the data live in ZONE_STATIC and are freed as a whole by
// the server (Z_FreeStatic) before the next level loads.
#pragma once

#include "abi/engine_types.h"
#include "abi/trace_result.h"
#include "core/files/files.h"
#include "core/text/shared.h"
#include "core/text/shared_math.h"

#include <cstddef>

constexpr int MAX_SUBMODELS = 384;
constexpr ClipHandle BOX_MODEL_HANDLE = 383;

// Normal, distance, type (0..2 for the +x, +y, +z unit normals, 3 otherwise; the box model's
// negative planes carry axis + 3) and sign bits; the same record is the plane of a TraceResult.
using CollisionPlane = Plane;

// Content flags the collision model itself tests.
constexpr int CONTENTS_SOLID = 0x1;
constexpr int CONTENTS_BOX_MODEL = 0x2000000;  // contents of the box brush before CM_BoxModelForBounds

// One piece of a projected decal: a run of points in the caller's point buffer.
struct DecalFragment {
    int firstPoint;
    int numPoints;
};

// Counters printed and cleared each frame by com_showtrace (they live in the frame loop:
// comTraceCount, comBrushTraceCount, comPatchTraceCount, comPointContentsCount).

// [SECTION] map loading (CM_LoadMap and the data it keeps)

// Loads "name" (a game path such as "maps/m1.bsp") and gives its header checksum. With
// clientLoad set and the same name as the last server load, gives the stored checksum and keeps
// the data. Every inconsistency is a drop error naming the map.
void CM_LoadMap(const char *name, int clientLoad, int *checksum);
// Forgets the loaded map, as if none had been loaded; call it before the static pool is freed
// so that nothing reaches the freed data.
void CM_ClearMap();
// Frees the data of a client load (one the server did not make, as when connected to a remote
// server or playing a demo) and forgets the map; data of a server load are left to the server,
// which frees the static pool itself. The client calls it when it disconnects. True when data
// were freed.
bool CM_FreeClientMap();

ClipHandle CM_InlineModel(int n);  // n outside 0 .. count - 1: drop error
int CM_CountInlineModels();
void CM_InlineModelBounds(ClipHandle model, vec3_t mins, vec3_t maxs);
// Sets the one temporary box (replacing the previous one); returns BOX_MODEL_HANDLE.
ClipHandle CM_BoxModelForBounds(const vec3_t mins, const vec3_t maxs, int contents);

const char *CM_GetEntityText();  // always terminated
const byte *CM_GetVisData();     // the visibility rows, null without a visibility lump

int CM_LeafCluster(int leaf);
int CM_LeafArea(int leaf);

// [SECTION] traces (a position test when start equals end)

// mins and maxs may be null (a point). The capsule flag sweeps a vertical capsule fitted in the box.
void CM_TraceBox(TraceResult *result, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, ClipHandle model, int contentMask, int capsule);
// The same against a model placed at origin and turned by angles (pitch, yaw, roll in degrees).
void CM_TraceBoxTransformed(TraceResult *result, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, ClipHandle model, int contentMask, const vec3_t origin,
                            const vec3_t angles, int capsule);

// [SECTION] point and box queries

int CM_LeafForPoint(const vec3_t point);
int CM_LeafForPointFromNode(const vec3_t point, int node);
// Leaves touching the box, at most capacity stored; *lastLeaf the last leaf found with a cluster
// (0 when none; may be one that was not stored). overflowed (may be null) tells whether leaves were dropped.
int CM_LeafsInBox(const vec3_t mins, const vec3_t maxs, int *list, int capacity, int *lastLeaf,
                  bool *overflowed = nullptr);
struct CollisionBrush;
// Brushes overlapping the box strictly, each once.
int CM_BrushesInBox(const vec3_t mins, const vec3_t maxs, CollisionBrush **list, int capacity,
                    bool *overflowed = nullptr);
int CM_ContentsAtPoint(const vec3_t point, ClipHandle model);
int CM_ContentsAtPointTransformed(const vec3_t point, ClipHandle model, const vec3_t origin, const vec3_t angles);
int CM_BrushAtPoint(const vec3_t point, ClipHandle model);  // brush number or -1

// [SECTION] clusters, areas and area portals

const byte *CM_ClusterVisData(int cluster);
void CM_ChangeAreaPortalState(int area1, int area2, int open);
// The same call under the name the game interface uses.
inline void CM_AdjustAreaPortalState(int area1, int area2, int open) { CM_ChangeAreaPortalState(area1, area2, open); }
void CM_ClearAreaPortals();
int CM_AreasLinked(int area1, int area2);
// Sets (never clears) the bits of the areas linked to area; returns the byte count (areas + 7) / 8.
int CM_AreaMaskForArea(byte *mask, int area);
void CM_SaveAreaPortals(FileHandle f);
void CM_LoadAreaPortals(FileHandle f);
// In-memory forms of the same save data (area count, then the counts a-major, little-endian).
int CM_AreaPortalStateSize();
void CM_WritePortalState(byte *out);                // CM_AreaPortalStateSize() bytes
void CM_ReadPortalState(const byte *data, int length);  // drop error on a size or count mismatch

// [SECTION] curved patches

// Draws the facets of the patch last hit (while r_debugSurfaceUpdate is set) through drawPoly.
void CM_DebugDrawPatches(void (*drawPoly)(int color, int numPoints, const float *points));

// [SECTION] decals

int CM_DecalFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                      vec3_t *pointBuffer, int maxFragments, DecalFragment *fragmentBuffer);
