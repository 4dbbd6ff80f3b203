// A scripted collision model for the server's tests: it answers every query with boxes: the world
// is the inside of model 0's bounds (solid outside), every inline model and the temporary box
// model a solid box. One leaf, cluster 0 and area 0 hold everything.
#include "tests/server/standin_collision.h"

#include "core/console/common.h"
#include "core/text/shared_math.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace server_test {

namespace {

// Stands in for the server's collision code by filling its function table with answers computed
// from axis-aligned boxes. The functions share one state, map, which SetStandInMap fills and
// BoxModelForBounds partly overwrites. Traces go through TraceBox, which sends model 0 to
// TraceWorld, where leaving the box is the collision, and other handles to SweepAgainstBox, where
// entering it is. Point queries follow the same inside-out rule for model 0. UseStandInCollision
// clears the map as well as installing the table, so it has to run before SetStandInMap.
constexpr float CLIP_EPSILON = 0.125f;
constexpr int CONTENTS_SOLID = 1;

// Everything the queries read. The temporary box lives beside the inline models instead of in
// bounds, so setting it does not change the model count.
struct StandInMap {
    std::vector<float> bounds;  // 6 floats a model: mins, maxs (widened by 1)
    std::string entities;
    vec3_t boxMin{}, boxMax{};
    int boxContents = 0;
};
StandInMap map;
byte allVisible[4] = {0xff, 0xff, 0xff, 0xff};

int LoadMap(const char *, int) { return 0; }

// Six floats make one model, so 18 stored floats mean three models, numbered 0 to 2.
int CountInlineModels() { return static_cast<int>(map.bounds.size() / 6); }

ClipHandle InlineModel(int n) {
    if (n < 0 || n >= CountInlineModels())
        Com_RaiseError(SEVERITY_DROP, "CM_InlineModel: bad number");
    return n;
}

// The box of a handle: an inline model's bounds or the temporary box.
void HandleBox(ClipHandle h, vec3_t mins, vec3_t maxs) {
    // The temporary box is picked out before the range check because it has no entry in bounds.
    if (h == BOX_MODEL_HANDLE) {
        Vec_Copy(map.boxMin, mins);
        Vec_Copy(map.boxMax, maxs);
        return;
    }
    if (h < 0 || h >= CountInlineModels())
        Com_RaiseError(SEVERITY_DROP, "CM_ClipHandleToModel: bad handle %i", h);
    for (int k = 0; k < 3; ++k) {
        // Model 2, for example, has its mins at indexes 12 to 14 and its maxs at 15 to 17.
        mins[k] = map.bounds[h * 6 + k];
        maxs[k] = map.bounds[h * 6 + 3 + k];
    }
}

void InlineModelBounds(ClipHandle h, vec3_t mins, vec3_t maxs) { HandleBox(h, mins, maxs); }

// The pointer belongs to map.entities and goes stale when the map is next replaced.
const char *EntityText() { return map.entities.c_str(); }

int LeafsInBox(const vec3_t, const vec3_t, int *list, int capacity, int *lastLeaf) {
    // The last leaf is reported even when the list has no room for an entry.
    if (lastLeaf)
        *lastLeaf = 0;
    if (capacity < 1)
        return 0;
    list[0] = 0;
    return 1;
}
int LeafCluster(int) { return 0; }
int LeafArea(int) { return 0; }
int LeafForPoint(const vec3_t) { return 0; }
const byte *ClusterVisData(int) { return allVisible; }

// The world as the inside of its bounds: a move stops where the box would leave them.
void TraceWorld(TraceResult *r, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs) {
    vec3_t wmin, wmax;
    HandleBox(0, wmin, wmax);
    // Touching a wall still counts as inside, since the comparisons are strict.
    bool startOut = false, endOut = false;
    for (int k = 0; k < 3; ++k) {
        if (start[k] + mins[k] < wmin[k] || start[k] + maxs[k] > wmax[k])
            startOut = true;
        if (end[k] + mins[k] < wmin[k] || end[k] + maxs[k] > wmax[k])
            endOut = true;
    }
    // A box that starts outside may move freely if its end is back inside. If the end is outside
    // too, it is stuck at the start with fraction 0.
    if (startOut) {
        r->startsolid = 1;
        r->allsolid = endOut;
        r->fraction = endOut ? 0.0f : 1.0f;
        r->contents = CONTENTS_SOLID;
        Vec_Copy(endOut ? start : end, r->endpos);
        return;
    }
    float best = 1.0f;
    int hitAxis = -1, hitSide = 0;
    for (int k = 0; k < 3; ++k) {
        float d = end[k] - start[k];
        // From an inside start only the wall ahead on each axis can be crossed, so the sign of d
        // selects the one to test. The smallest fraction over the axes is the first wall hit.
        if (d > 0 && end[k] + maxs[k] > wmax[k]) {
            // The stop is CLIP_EPSILON short of the wall. With the wall at 100, maxs 15, start 0
            // and end 200, f is 84.875 / 200 = 0.424375 and the origin ends at 84.875, not 85.
            float f = (wmax[k] - maxs[k] - start[k] - CLIP_EPSILON) / d;
            if (f < best) best = f, hitAxis = k, hitSide = 1;
        } else if (d < 0 && end[k] + mins[k] < wmin[k]) {
            float f = (start[k] + mins[k] - wmin[k] - CLIP_EPSILON) / -d;
            if (f < best) best = f, hitAxis = k, hitSide = -1;
        }
    }
    // A start closer to the wall than CLIP_EPSILON gives a negative fraction. Clamping keeps the
    // box from being moved backwards.
    if (best < 0)
        best = 0;
    r->fraction = best;
    for (int k = 0; k < 3; ++k)
        r->endpos[k] = start[k] + best * (end[k] - start[k]);
    if (hitAxis >= 0) {
        // The normal points back into the world, so the upper wall at 100 gets normal -1 and
        // distance -100.
        r->plane.normal[hitAxis] = static_cast<float>(-hitSide);
        r->plane.distance = hitSide > 0 ? -wmax[hitAxis] : wmin[hitAxis];
        r->plane.type = static_cast<byte>(hitAxis);
        r->contents = CONTENTS_SOLID;
    }
}

void TraceBox(TraceResult *r, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
              ClipHandle model, int, int) {
    static const vec3_t zero = {0, 0, 0};
    // Null mins or maxs make that side of the mover zero, so passing null for both traces a point.
    if (!mins) mins = zero;
    if (!maxs) maxs = zero;
    // The result must be set to a full, unobstructed move first: SweepAgainstBox returns without
    // writing on a miss and compares its hit with the fraction already there.
    std::memset(r, 0, sizeof(*r));
    r->fraction = 1.0f;
    Vec_Copy(end, r->endpos);
    if (model == 0) {
        TraceWorld(r, start, end, mins, maxs);
        return;
    }
    vec3_t bmin, bmax;
    HandleBox(model, bmin, bmax);
    SweepAgainstBox(r, start, end, mins, maxs, bmin, bmax);
    // Contents are reported only when the box was touched. The mask is not consulted, so a box
    // blocks whatever mask the caller passes.
    if (r->fraction < 1.0f || r->startsolid)
        r->contents = model == BOX_MODEL_HANDLE ? map.boxContents : CONTENTS_SOLID;
}

void TraceBoxTransformed(TraceResult *r, const vec3_t start, const vec3_t end, const vec3_t mins,
                         const vec3_t maxs, ClipHandle model, int mask, const vec3_t origin, const vec3_t,
                         int capsule) {
    // Boxes do not turn in the stand-in; only the placement is applied.
    vec3_t s, e;
    // The move is shifted into the model's own space and the end point shifted back. For a model
    // at x 100, a start at 50 is traced from -50.
    Vec_Subtract(start, origin, s);
    Vec_Subtract(end, origin, e);
    TraceBox(r, s, e, mins, maxs, model, mask, capsule);
    Vec_Add(r->endpos, origin, r->endpos);
}

// There is a single temporary box, so each call replaces the one before and the returned handle
// describes only the latest bounds.
ClipHandle BoxModelForBounds(const vec3_t mins, const vec3_t maxs, int contents) {
    Vec_Copy(mins, map.boxMin);
    Vec_Copy(maxs, map.boxMax);
    map.boxContents = contents;
    return BOX_MODEL_HANDLE;
}

int ContentsAtPoint(const vec3_t p, ClipHandle model) {
    // With no models set, each point is empty, and HandleBox is not asked for a model 0 that does
    // not exist.
    if (map.bounds.empty())
        return 0;
    vec3_t bmin, bmax;
    HandleBox(model, bmin, bmax);
    bool inside = true;
    // Points on a face count as inside, for the world and for solid boxes alike.
    for (int k = 0; k < 3; ++k)
        inside = inside && p[k] >= bmin[k] && p[k] <= bmax[k];
    if (model == 0)
        return inside ? 0 : CONTENTS_SOLID;
    if (!inside)
        return 0;
    return model == BOX_MODEL_HANDLE ? map.boxContents : CONTENTS_SOLID;
}

int ContentsAtPointTransformed(const vec3_t p, ClipHandle model, const vec3_t origin, const vec3_t) {
    vec3_t local;
    Vec_Subtract(p, origin, local);
    return ContentsAtPoint(local, model);
}

// Brush 0 stands for whatever was hit, and -1 means the point has no contents.
int BrushAtPoint(const vec3_t p, ClipHandle model) { return ContentsAtPoint(p, model) ? 0 : -1; }
void ClearAreaPortals() {}
void ChangeAreaPortalState(int, int, int) {}
int AreasLinked(int a, int b) { return a >= 0 && b >= 0; }
int AreaMaskForArea(byte *mask, int) {
    // Area 0 is bit 0 of the first byte. Other bits already in the mask are kept, and the result 1
    // matches the one byte touched.
    mask[0] |= 1;
    return 1;
}

// The entries are matched to the table by position. Neighbours such as LeafCluster and LeafArea
// have the same signature, so swapping them would still compile.
constexpr ServerCollision kStandIn = {
    LoadMap, InlineModel, CountInlineModels, InlineModelBounds, EntityText, LeafsInBox, LeafCluster,
    LeafArea, LeafForPoint, ClusterVisData, TraceBox, TraceBoxTransformed, BoxModelForBounds,
    ContentsAtPoint, ContentsAtPointTransformed, BrushAtPoint, ClearAreaPortals, ChangeAreaPortalState,
    AreasLinked, AreaMaskForArea,
};

}  // namespace

void UseStandInCollision() {
    svCollision = kStandIn;
    map = StandInMap{};
}

// Replaces the whole map, temporary box included. Both arrays need modelCount entries, and the
// bounds are stored exactly as given.
void SetStandInMap(int modelCount, const vec3_t *mins, const vec3_t *maxs,
                                   const char *entityText) {
    map = StandInMap{};
    for (int i = 0; i < modelCount; ++i) {
        for (int k = 0; k < 3; ++k)
            map.bounds.push_back(mins[i][k]);
        for (int k = 0; k < 3; ++k)
            map.bounds.push_back(maxs[i][k]);
    }
    map.entities = entityText ? entityText : "";
}

void SweepAgainstBox(TraceResult *r, const vec3_t start, const vec3_t end, const vec3_t mins,
                        const vec3_t maxs, const vec3_t boxMin, const vec3_t boxMax) {
    // The box grown by the moving box: a point sweep against it is the box sweep.
    float enter = -1.0f, leave = 1.0f;
    int enterAxis = -1, enterSide = 0;
    bool startOut = false, endOut = false;
    for (int k = 0; k < 3; ++k) {
        float lo = boxMin[k] - maxs[k], hi = boxMax[k] - mins[k];
        // Distances outside the two planes of this axis, at the start and the end.
        float d1[2] = {start[k] - hi, lo - start[k]};
        float d2[2] = {end[k] - hi, lo - end[k]};
        for (int side = 0; side < 2; ++side) {
            if (d1[side] > 0) startOut = true;
            if (d2[side] > 0) endOut = true;
            if (d1[side] > 0 && d2[side] >= d1[side])
                return;  // wholly outside this plane
            if (d1[side] <= 0 && d2[side] <= 0)
                continue;
            // Moving towards the plane gives an entry time, otherwise an exit time. The two
            // distances differ here, since the equal cases were dealt with above, so the division
            // is sound.
            if (d1[side] > d2[side]) {
                // For a box from -5 to 5 and a mover of half width 1 going from -20 to 20, the low
                // side has d1 14 and d2 -26. That gives f = 13.875 / 40 = 0.346875 and a stop at
                // -6.125, CLIP_EPSILON short of contact.
                float f = (d1[side] - CLIP_EPSILON) / (d1[side] - d2[side]);
                if (f < 0) f = 0;
                if (f > enter) enter = f, enterAxis = k, enterSide = side;
            } else {
                float f = (d1[side] + CLIP_EPSILON) / (d1[side] - d2[side]);
                if (f > 1) f = 1;
                if (f < leave) leave = f;
            }
        }
    }
    // A start inside the box is marked solid. Unless the end is inside too, the fraction and end
    // point stay as the caller set them.
    if (!startOut) {
        r->startsolid = 1;
        if (!endOut) {
            r->allsolid = 1;
            r->fraction = 0;
            Vec_Copy(start, r->endpos);
        }
        return;
    }
    // The box is hit only if the last plane entered comes before the first one left. Comparing
    // with r->fraction keeps a nearer hit already recorded.
    if (enter < leave && enter > -1 && enter < r->fraction) {
        r->fraction = enter;
        for (int k = 0; k < 3; ++k) {
            r->endpos[k] = start[k] + enter * (end[k] - start[k]);
            r->plane.normal[k] = 0;
        }
        r->plane.normal[enterAxis] = enterSide == 0 ? 1.0f : -1.0f;
        r->plane.distance = enterSide == 0 ? boxMax[enterAxis] : -boxMin[enterAxis];
        r->plane.type = static_cast<byte>(enterAxis);
        r->plane.signBits = static_cast<byte>(enterSide ? 1 << enterAxis : 0);
    }
}

}  // namespace server_test
