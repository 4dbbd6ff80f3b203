// The collision services the server uses (map loading, inline models, leaves, clusters, areas,
// traces and content queries), reached through one table that holds the collision model's
// routines, so that tests can put a scripted world in their place.
#pragma once

#include "collision/cm_public.h"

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
    int (*AreaMaskForArea)(byte *mask, int area);  // sets the bits of connected areas; byte count
};

extern ServerCollision svCollision;

// Puts the collision model's routines back.
void ServerCollision_Reset();
