// Box traces: a box, point or vertical capsule swept from start to end through the world's tree
// or one model's brushes and patches, or tested in place when start equals end; and the same
// against a model placed at an origin and turned by angles.
#include "collision/cm_local.h"

#include "core/startup/com_frame.h"
#include "core/console/common.h"

#include <cstring>

// Works out what fraction of a move can be completed and which surface stops it, pushing each
// plane outward by the mover's extent so that the mover can be treated as its centre. CM_TraceBox
// centres the box, fills a SweepState and picks the in-place test or the sweep; both end in
// per-leaf loops that write into the state's one trace. CM_TraceBoxTransformed carries the
// endpoints into a model's space, calls CM_TraceBox and brings the answer back. The capsule global
// and the checkCount stamps are shared between traces, so traces must run one after another.
SphereShape capsule;

namespace {

// [SECTION] position tests

// The capsule sphere nearer to the plane, moved onto the point it tests.
void CapsuleCentre(const vec3_t p, const vec3_t normal, vec3_t out) {
    // With offset (0,0,13) and an upward normal the dot is positive, so the lower sphere at p - 13
    // is tested; a downward normal picks the upper one.
    if (Vec_Dot(normal, capsule.offset) > 0)
        Vec_Subtract(p, capsule.offset, out);
    else
        Vec_Add(p, capsule.offset, out);
}

void TestBoxInBrush(SweepState *sw, const CollisionBrush *b) {
    if (!b->numSides) return;
    // The comparisons are strict, so a box that only touches the brush's bounds goes on to the
    // side tests.
    for (int i = 0; i < 3; i++)
        if (sw->bounds[0][i] > b->bounds[1][i] || sw->bounds[1][i] < b->bounds[0][i]) return;
    // The first six sides are the axial faces the bounds already covered.
    for (int i = 6; i < b->numSides; i++) {
        const CollisionPlane *plane = b->sides[i].plane;
        float d1;
        if (capsule.use) {
            vec3_t p;
            CapsuleCentre(sw->start, plane->normal, p);
            d1 = Vec_Dot(p, plane->normal) - (plane->distance + capsule.radius);
        } else {
            // signBits picks the box corner whose projection is taken off the distance. For normal
            // (1,0,0), distance 100 and a half width of 16, the corner gives -16 and the plane
            // moves out to 116.
            float dist = plane->distance - Vec_Dot(sw->offsets[plane->signBits], plane->normal);
            d1 = Vec_Dot(sw->start, plane->normal) - dist;
        }
        // One side with the mover in front of it proves separation. A distance of exactly 0 counts
        // as inside.
        if (d1 > 0) return;
    }
    sw->trace.startsolid = sw->trace.allsolid = 1;
    // Fraction 0 makes CM_TraceBox report the start as the end position.
    sw->trace.fraction = 0;
    sw->trace.contents = b->contents;
}

// Stops at the first solid brush or patch, so the contents reported are those of the first brush
// found, not a union.
void TestInLeaf(SweepState *sw, const LeafLists &leaf) {
    for (int k = 0; k < leaf.numBrushes; k++) {
        CollisionBrush *b = &cm.brushes[leaf.brushes[k]];
        // A brush can be listed in several leaves; the stamp lets each trace test it once. It
        // relies on checkCount having been raised since the last trace.
        if (b->checkCount == cm.checkCount) continue;
        b->checkCount = cm.checkCount;
        if (!(b->contents & sw->contents)) continue;
        TestBoxInBrush(sw, b);
        if (sw->trace.allsolid) return;
    }
    if (cm_noCurves->integer) return;
    for (int k = 0; k < leaf.numSurfaces; k++) {
        CurvedPatch *patch = cm.surfaces[leaf.surfaces[k]];
        // Surface slots may be null, so the pointer is checked before its stamp is read.
        if (!patch || patch->checkCount == cm.checkCount) continue;
        patch->checkCount = cm.checkCount;
        if (!(patch->contents & sw->contents)) continue;
        if (CM_PositionTestInPatchCollision(sw, patch->pc)) {
            sw->trace.fraction = 0;
            sw->trace.startsolid = sw->trace.allsolid = 1;
            return;
        }
    }
}

void PositionTest(SweepState *sw) {
    vec3_t mins, maxs;
    for (int i = 0; i < 3; i++) {
        // The box grows by one unit on each side, so leaves that it merely touches are gathered
        // too.
        mins[i] = sw->bounds[0][i] - 1;
        maxs[i] = sw->bounds[1][i] + 1;
    }
    int leafs[MAX_POSITION_LEAFS];
    int last;
    int count = CM_LeafsInBox(mins, maxs, leafs, MAX_POSITION_LEAFS, &last);
    // A fresh stamp just before the leaf loop keeps marks set earlier from hiding a brush or
    // patch.
    cm.checkCount++;
    for (int i = 0; i < count; i++) {
        TestInLeaf(sw, CM_TreeLeafLists(leafs[i]));
        if (sw->trace.allsolid) break;
    }
}

// [SECTION] sweeps

void TraceThroughBrush(SweepState *sw, const CollisionBrush *b) {
    if (!b->numSides) return;
    comBrushTraceCount++;
    // The sweep is clipped to the interval in which it is behind all sides: enterFrac is the
    // latest entry, leaveFrac the earliest exit. The brush is hit only if entry comes before exit.
    float enterFrac = -1, leaveFrac = 1;
    bool startOut = false, getOut = false;
    const CollisionBrushSide *leadSide = nullptr;
    // Unlike the in-place test, this loop includes the first six sides, because any of them may be
    // the plane that is hit.
    for (int i = 0; i < b->numSides; i++) {
        const CollisionBrushSide *side = &b->sides[i];
        const CollisionPlane *plane = side->plane;
        float d1, d2;
        if (capsule.use) {
            vec3_t s, e;
            CapsuleCentre(sw->start, plane->normal, s);
            CapsuleCentre(sw->end, plane->normal, e);
            float dist = plane->distance + capsule.radius;
            d1 = Vec_Dot(s, plane->normal) - dist;
            d2 = Vec_Dot(e, plane->normal) - dist;
        } else {
            float dist = plane->distance - Vec_Dot(plane->normal, sw->offsets[plane->signBits]);
            d1 = Vec_Dot(sw->start, plane->normal) - dist;
            d2 = Vec_Dot(sw->end, plane->normal) - dist;
        }
        if (d2 > 0) getOut = true;
        if (d1 > 0) {
            startOut = true;
            // The second condition covers a start within the epsilon of the plane that moves away
            // or along it, which must not count as a hit.
            if (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1) return;  // in front of this side the whole way
        }
        if (d1 <= 0 && d2 <= 0) continue;
        if (d1 > d2) {
            // The hit is placed an epsilon in front of the plane. With d1 = 10 and d2 = -10 it is
            // (10 - epsilon) / 20, just under one half. A start already closer than the epsilon
            // gives a negative value, clamped to 0.
            float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
            if (f < 0) f = 0;
            if (f > enterFrac) {
                enterFrac = f;
                leadSide = side;
            }
        } else {
            float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
            if (f > 1) f = 1;
            if (f < leaveFrac) leaveFrac = f;
        }
    }
    // Starting inside sets startsolid but leaves the fraction alone when the sweep gets out, so
    // another brush can still stop it. Only a sweep that also ends inside becomes allsolid with
    // fraction 0.
    if (!startOut) {
        sw->trace.startsolid = 1;
        if (!getOut) {
            sw->trace.allsolid = 1;
            sw->trace.fraction = 0;
        }
        return;
    }
    // enterFrac > -1 guarantees that leadSide was set. Comparing with the current fraction keeps
    // the nearest hit over all brushes.
    if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < sw->trace.fraction) {
        sw->trace.fraction = enterFrac < 0 ? 0 : enterFrac;
        sw->trace.plane = *leadSide->plane;
        sw->trace.surfaceFlags = leadSide->surfaceFlags;
        sw->trace.contents = b->contents;
    }
}

void TraceThroughLeaf(SweepState *sw, const LeafLists &leaf) {
    for (int k = 0; k < leaf.numBrushes; k++) {
        CollisionBrush *b = &cm.brushes[leaf.brushes[k]];
        if (b->checkCount == cm.checkCount) continue;
        b->checkCount = cm.checkCount;
        if (!(b->contents & sw->contents)) continue;
        TraceThroughBrush(sw, b);
        // Nothing can be nearer than fraction 0, so the rest of the leaf is skipped.
        if (!sw->trace.fraction) return;
    }
    if (cm_noCurves->integer) return;
    for (int k = 0; k < leaf.numSurfaces; k++) {
        CurvedPatch *patch = cm.surfaces[leaf.surfaces[k]];
        if (!patch || patch->checkCount == cm.checkCount) continue;
        patch->checkCount = cm.checkCount;
        if (!(patch->contents & sw->contents)) continue;
        // The patch trace lowers the fraction itself; comparing it with the earlier value shows
        // whether this patch is the new nearest hit and should supply the flags and contents.
        float before = sw->trace.fraction;
        CM_TraceThroughPatchCollision(sw, patch->pc);
        if (sw->trace.fraction < before) {
            sw->trace.surfaceFlags = patch->surfaceFlags;
            sw->trace.contents = patch->contents;
        }
        if (!sw->trace.fraction) return;
    }
}

// Walks the tree front to back. p1f and p2f are the fractions of the whole move at p1 and p2,
// which lets the first line drop a segment that begins beyond the hit found so far.
void TraceThroughTree(SweepState *sw, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2) {
    if (sw->trace.fraction <= p1f) return;  // already hit something nearer
    // Negative numbers encode leaves: -1 is leaf 0 and -5 is leaf 4.
    if (num < 0) {
        TraceThroughLeaf(sw, CM_TreeLeafLists(-1 - num));
        return;
    }
    const CollisionNode &node = cm.nodes[num];
    const CollisionPlane *plane = node.plane;
    float t1, t2, offset;
    if (plane->type < 3) {
        t1 = p1[plane->type] - plane->distance;
        t2 = p2[plane->type] - plane->distance;
        offset = sw->extents[plane->type];
    } else {
        t1 = Vec_Dot(plane->normal, p1) - plane->distance;
        t2 = Vec_Dot(plane->normal, p2) - plane->distance;
        offset = sw->isPoint ? 0 : NONAXIAL_BOX_MARGIN;
    }
    // Only one child is visited when both ends clear the plane by the mover's extent plus one unit
    // of slack.
    if (t1 >= offset + 1 && t2 >= offset + 1) {
        TraceThroughTree(sw, node.children[0], p1f, p2f, p1, p2);
        return;
    }
    if (t1 < -offset - 1 && t2 < -offset - 1) {
        TraceThroughTree(sw, node.children[1], p1f, p2f, p1, p2);
        return;
    }
    int side;
    float frac, frac2;
    // side is the child holding the start. The two parts overlap by the mover's extent: with t1 =
    // 100, t2 = -100 and offset 16, the near child gets 0 to just over 0.58 and the far child just
    // under 0.42 to 1.
    if (t1 < t2) {
        float idist = 1.0f / (t1 - t2);
        side = 1;
        frac = (t1 - offset + SURFACE_CLIP_EPSILON) * idist;
        frac2 = (t1 + offset + SURFACE_CLIP_EPSILON) * idist;
    } else if (t1 > t2) {
        float idist = 1.0f / (t1 - t2);
        side = 0;
        frac = (t1 + offset + SURFACE_CLIP_EPSILON) * idist;
        frac2 = (t1 - offset - SURFACE_CLIP_EPSILON) * idist;
    } else {
        // A move parallel to the plane has no crossing to divide by, so both children get the
        // whole segment.
        side = 0;
        frac = 1;
        frac2 = 0;
    }
    if (frac < 0) frac = 0;
    if (frac > 1) frac = 1;
    if (frac2 < 0) frac2 = 0;
    if (frac2 > 1) frac2 = 1;

    vec3_t mid;
    float midf = p1f + (p2f - p1f) * frac;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    TraceThroughTree(sw, node.children[side], p1f, midf, p1, mid);

    midf = p1f + (p2f - p1f) * frac2;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac2 * (p2[i] - p1[i]);
    TraceThroughTree(sw, node.children[side ^ 1], midf, p2f, mid, p2);
}

// The radius is the smaller of the x and z half sizes; y is not consulted. Callers derive the
// offset from the same radius, and whoever activates the capsule must clear use again.
void ActivateCapsule(const vec3_t symmetricMaxs, const vec3_t rotatedOffset) {
    capsule.use = true;
    capsule.radius = symmetricMaxs[0] < symmetricMaxs[2] ? symmetricMaxs[0] : symmetricMaxs[2];
    Vec_Copy(rotatedOffset, capsule.offset);
}

}  // namespace

void CM_TraceBox(TraceResult *result, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 ClipHandle model, int contentMask, int useCapsule) {
    SweepState sw;
    std::memset(&sw, 0, sizeof sw);
    sw.trace.fraction = 1;
    comTraceCount++;
    // Without a map there is nothing to hit, whatever the handle.
    if (!cm.numNodes) {
        *result = sw.trace;
        return;
    }
    CollisionModel *cmod = CM_ClipHandleToModel(model);
    cm.checkCount++;
    static const vec3_t zero = {0, 0, 0};
    if (!mins) mins = zero;
    if (!maxs) maxs = zero;
    sw.contents = contentMask;

    vec3_t offset;
    for (int i = 0; i < 3; i++) {
        // Mins (-15,-15,-24) and maxs (15,15,32) give offset (0,0,4) and half sizes (15,15,28).
        // Start and end shift by the same offset, so the box stays where it was.
        offset[i] = (mins[i] + maxs[i]) * 0.5f;
        sw.size[0][i] = mins[i] - offset[i];
        sw.size[1][i] = maxs[i] - offset[i];
        sw.start[i] = start[i] + offset[i];
        sw.end[i] = end[i] + offset[i];
    }

    bool activated = false;
    // A capsule already active was set up by CM_TraceBoxTransformed with a turned axis and must
    // not be replaced. Otherwise half sizes (15,15,28) give radius 15 and sphere centres 13 above
    // and below the middle.
    if (useCapsule && !capsule.use) {
        float radius = sw.size[1][0] < sw.size[1][2] ? sw.size[1][0] : sw.size[1][2];
        vec3_t up = {0, 0, sw.size[1][2] - radius};
        ActivateCapsule(sw.size[1], up);
        activated = true;
    }

    // Bit i of the index selects the max on axis i, so entry 5 is max x, min y, max z.
    for (int s = 0; s < 8; s++)
        for (int i = 0; i < 3; i++) sw.offsets[s][i] = (s >> i & 1) ? sw.size[1][i] : sw.size[0][i];
    sw.maxOffset = sw.size[1][0] + sw.size[1][1] + sw.size[1][2];
    for (int i = 0; i < 3; i++) {
        if (sw.start[i] < sw.end[i]) {
            sw.bounds[0][i] = sw.start[i] + sw.size[0][i];
            sw.bounds[1][i] = sw.end[i] + sw.size[1][i];
        } else {
            sw.bounds[0][i] = sw.end[i] + sw.size[0][i];
            sw.bounds[1][i] = sw.start[i] + sw.size[1][i];
        }
    }

    if (sw.start[0] == sw.end[0] && sw.start[1] == sw.end[1] && sw.start[2] == sw.end[2]) {
        if (model)
            TestInLeaf(&sw, CM_ModelLeafLists(cmod));
        else
            PositionTest(&sw);
    } else {
        // The size is symmetric about 0, so zero mins imply zero maxs.
        if (sw.size[0][0] == 0 && sw.size[0][1] == 0 && sw.size[0][2] == 0) {
            sw.isPoint = true;
            Vec_Clear(sw.extents);
        } else {
            sw.isPoint = false;
            Vec_Copy(sw.size[1], sw.extents);
        }
        if (model)
            TraceThroughLeaf(&sw, CM_ModelLeafLists(cmod));
        else
            TraceThroughTree(&sw, 0, 0, 1, sw.start, sw.end);
    }

    // Copying the end avoids rounding in a move that met nothing. The other branch uses the
    // caller's start and end, not the centred ones, so the offset never shows in endpos.
    if (sw.trace.fraction == 1) {
        Vec_Copy(end, sw.trace.endpos);
    } else {
        for (int i = 0; i < 3; i++) sw.trace.endpos[i] = start[i] + sw.trace.fraction * (end[i] - start[i]);
    }
    *result = sw.trace;
    if (activated) capsule.use = false;
}

void CM_TraceBoxTransformed(TraceResult *result, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, ClipHandle model, int contentMask, const vec3_t origin,
                            const vec3_t angles, int useCapsule) {
    static const vec3_t zero = {0, 0, 0};
    if (!mins) mins = zero;
    if (!maxs) maxs = zero;

    vec3_t offset, symMins, symMaxs, localStart, localEnd;
    for (int i = 0; i < 3; i++) {
        offset[i] = (mins[i] + maxs[i]) * 0.5f;
        symMins[i] = mins[i] - offset[i];
        symMaxs[i] = maxs[i] - offset[i];
        localStart[i] = start[i] + offset[i] - origin[i];
        localEnd[i] = end[i] + offset[i] - origin[i];
    }

    // The box model is never turned, whatever the angles.
    bool rotated = model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2]);
    bool activated = false;
    if (useCapsule && !capsule.use) {
        float radius = symMaxs[0] < symMaxs[2] ? symMaxs[0] : symMaxs[2];
        vec3_t up = {0, 0, symMaxs[2] - radius};
        // The capsule's axis goes into model space along with the endpoints, so it keeps its world
        // direction relative to the model.
        if (rotated) CM_RotateIntoModel(angles, up);
        ActivateCapsule(symMaxs, up);
        activated = true;
    }
    if (rotated) {
        CM_RotateIntoModel(angles, localStart);
        CM_RotateIntoModel(angles, localEnd);
    }

    TraceResult trace;
    // The box is already centred, so the inner offset is zero, and the capsule set above stays in
    // force although 0 is passed.
    CM_TraceBox(&trace, localStart, localEnd, symMins, symMaxs, model, contentMask, 0);
    if (activated) capsule.use = false;

    if (rotated && trace.fraction != 1.0f) {
        // Back to the world: the transpose of the rotation into the model.
        vec3_t forward, right, up;
        Angles_ToVectors(angles, forward, right, up);
        vec3_t n;
        Vec_Copy(trace.plane.normal, n);
        // The second axis is subtracted because the model's y axis points left, opposite to right.
        for (int i = 0; i < 3; i++) trace.plane.normal[i] = n[0] * forward[i] - n[1] * right[i] + n[2] * up[i];
    }
    // The inner endpos is in model space. The fraction holds in both spaces, so the point is
    // rebuilt from the world endpoints.
    for (int i = 0; i < 3; i++) trace.endpos[i] = start[i] + trace.fraction * (end[i] - start[i]);
    *result = trace;
}
