// Mark fragments: a convex polygon projected along a direction onto the world's faces and grids,
// returned as the pieces of their triangles inside the polygon's prism.
#include "renderer/tr_world.h"

#include <cmath>
#include <cstring>

namespace {

// Points past this limit still widen the search box but give the prism no side plane; its last
// side then runs from the 64th point back to the first.
constexpr int MAX_MARK_POINTS = 64;    // polygon points used
constexpr int MAX_MARK_SURFACES = 64;  // candidate surfaces collected
constexpr int MAX_PIECE_POINTS = 64;   // points of one clipped piece
// ClipTriangle drops a piece that has reached this size with planes still to go, so no
// half-clipped piece is returned.
constexpr int PIECE_ENTRY_LIMIT = 62;  // a piece this large is not clipped further
// A point within half a unit of a plane counts as lying on it and is kept unmoved, so a returned
// piece may stick out of the prism by that much.
constexpr float ON_EPSILON = 0.5f;

// The search state: a world-space box around the swept polygon, the unit projection direction and
// the surfaces found so far.
struct Collector {
    float mins[3], maxs[3];
    float dir[3];
    WorldSurface *surfaces[MAX_MARK_SURFACES];
    int count;
};

// Faces are settled here as a whole: the plane must cross the box and face the projection to
// within 60 degrees of head-on (a dot product of -0.5 or less). Grids pass without a direction
// test because their triangles are tested one by one later.
bool Excluded(const WorldSurface *surf, const Collector &c) {
    WorldShaderInfo info{};
    R_DescribeWorldShader(surf->shader, &info);
    if ((info.surfaceFlags & (MAP_SHADER_NOIMPACT | MAP_SHADER_NOMARKS)) || (info.contentFlags & MAP_CONTENTS_FOG))
        return true;
    int kind = *surf->data;
    if (kind == SF_FACE) {
        auto *face = reinterpret_cast<const FaceSurface *>(surf->data);
        if (Bounds_PlaneSide(c.mins, c.maxs, &face->plane) != 3)
            return true;
        return Vec_Dot(face->plane.normal, c.dir) > -0.5f;
    }
    return kind != SF_GRID;
}

// Walks the tree without recursion, on the stack kept with the world, entering only children whose
// side of the plane the box touches. Surfaces beyond the 64th are left out.
void CollectSurfaces(Collector &c) {
    WalkEntry *stack = tr_world->walkStack;
    int depth = 0;
    stack[depth++] = {tr_world->nodes, 0};
    while (depth > 0 && c.count < MAX_MARK_SURFACES) {
        WorldNode *node = stack[--depth].node;
        if (node->contents == -1) {
            int side = Bounds_PlaneSide(c.mins, c.maxs, node->plane);
            if (side & 2)
                stack[depth++] = {node->children[1], 0};
            if (side & 1)
                stack[depth++] = {node->children[0], 0};
            continue;
        }
        for (int i = 0; i < node->numMarkSurfaces && c.count < MAX_MARK_SURFACES; i++) {
            WorldSurface *surf = node->firstMarkSurface[i];
            // A surface can be listed in several leaves. It is stamped before the exclusion test,
            // so a rejected one is not tested again either.
            if (surf->viewCount == viewCount)
                continue;
            surf->viewCount = viewCount;
            if (!Excluded(surf, c))
                c.surfaces[c.count++] = surf;
        }
    }
}

// Keeps the part of a piece in front of the plane; the count comes back 0 when nothing is left.
int ClipPiece(int count, float in[][3], float out[][3], const float normal[3], float dist) {
    float dists[MAX_PIECE_POINTS + 1];
    int sides[MAX_PIECE_POINTS + 1];
    int front = 0, back = 0;
    for (int i = 0; i < count; i++) {
        dists[i] = Vec_Dot(in[i], normal) - dist;
        // 1 is in front, 2 behind, 0 on the plane: distances 0.6, -0.6 and 0.3 give 1, 2 and 0.
        sides[i] = dists[i] > ON_EPSILON ? 1 : dists[i] < -ON_EPSILON ? 2 : 0;
        front += sides[i] == 1;
        back += sides[i] == 2;
    }
    // A piece with no point clearly in front goes entirely, even if it lies on the plane.
    if (!front)
        return 0;
    if (!back) {
        std::memcpy(out, in, sizeof(float[3]) * count);
        return count;
    }
    int n = 0;
    for (int i = 0; i < count && n < MAX_PIECE_POINTS; i++) {
        int next = (i + 1) % count;
        if (sides[i] != 2)
            Vec_Copy(in[i], out[n++]);
        // A new point is needed only where an edge runs from clearly in front to clearly behind,
        // or back; an end on the plane is itself the corner.
        if (sides[i] == 0 || sides[next] == 0 || sides[i] == sides[next] || n >= MAX_PIECE_POINTS)
            continue;
        float d = dists[i] - dists[next];
        // With distances 3 and -1, d is 4 and the cut lies 0.75 of the way to the next point.
        float frac = d == 0 ? 0 : dists[i] / d;
        for (int k = 0; k < 3; k++)
            out[n][k] = in[i][k] + frac * (in[next][k] - in[i][k]);
        n++;
    }
    return n;
}

// The caller's buffers with their capacities and fill counts; points are packed as three floats
// each.
struct Output {
    int maxPoints, maxFragments;
    float *points;
    MarkFragment *fragments;
    int numPoints, numFragments;
};

// Clips one triangle by each plane in turn, swapping two static buffers, so calls must not
// overlap. It checks room for points but not for fragments: the caller has to stop once
// numFragments reaches maxFragments.
void ClipTriangle(const float *a, const float *b, const float *c, int numPlanes, const float normals[][3],
                  const float *dists, Output &out) {
    static float bufferA[MAX_PIECE_POINTS][3], bufferB[MAX_PIECE_POINTS][3];
    float (*in)[3] = bufferA, (*tmp)[3] = bufferB;
    Vec_Copy(a, in[0]);
    Vec_Copy(b, in[1]);
    Vec_Copy(c, in[2]);
    int count = 3;
    for (int p = 0; p < numPlanes; p++) {
        if (count >= PIECE_ENTRY_LIMIT)
            return;
        count = ClipPiece(count, in, tmp, normals[p], dists[p]);
        if (!count)
            return;
        float (*swap)[3] = in;
        in = tmp;
        tmp = swap;
    }
    if (out.numPoints + count > out.maxPoints)
        return;  // this piece does not fit; a smaller later one may
    MarkFragment &f = out.fragments[out.numFragments++];
    // Counted in points, not floats: the piece's coordinates start at 3 * firstPoint.
    f.firstPoint = out.numPoints;
    f.numPoints = count;
    std::memcpy(out.points + 3 * out.numPoints, in, sizeof(float[3]) * count);
    out.numPoints += count;
}

}  // namespace

int RE_GetMarkFragments(int numPoints, const float *points, const float *projection, int maxPoints,
                        float *pointBuffer, int maxFragments, MarkFragment *fragmentBuffer, float) {
    if (!tr_world || numPoints < 1 || !points || maxFragments < 1 || maxPoints < 1)
        return 0;
    // A fresh count makes the stamps of earlier views and mark calls stale; without it, surfaces
    // they visited would be skipped.
    viewCount++;
    Collector c{};
    float projectionLength = Vec_NormalizeTo(projection, c.dir);
    if (projectionLength == 0)
        return 0;  // no direction to project along
    Bounds_Clear(c.mins, c.maxs);
    for (int i = 0; i < numPoints; i++) {
        const float *p = points + 3 * i;
        float q[3];
        Bounds_AddPoint(p, c.mins, c.maxs);
        Vec_Add(p, projection, q);
        Bounds_AddPoint(q, c.mins, c.maxs);
        // The box also reaches 20 units back against the projection, to find surfaces slightly
        // behind the polygon.
        Vec_MA(p, -20, c.dir, q);
        Bounds_AddPoint(q, c.mins, c.maxs);
    }
    int n = numPoints > MAX_MARK_POINTS ? MAX_MARK_POINTS : numPoints;
    if (n < 3)
        return 0;  // a polygon needs three points to bound a prism
    float normals[MAX_MARK_POINTS + 2][3], dists[MAX_MARK_POINTS + 2];
    float back[3];
    Vec_Scale(projection, -1, back);
    for (int i = 0; i < n; i++) {
        const float *p = points + 3 * i, *q = points + 3 * ((i + 1) % n);
        float edge[3];
        Vec_Subtract(q, p, edge);
        // The normals point into the prism when the polygon runs clockwise as seen along the
        // projection. Projecting down -z, an edge along +x gets the normal -y. The opposite
        // winding would turn the sides outward.
        Vec_Cross(edge, back, normals[i]);
        Vec_Normalize(normals[i]);
        dists[i] = Vec_Dot(normals[i], p);
    }
    // Two caps bound the depth from 32 units behind the first point to 20 beyond it, whatever the
    // projection's length. Projecting down -z from z = 100, they keep z from 80 to 132.
    Vec_Copy(c.dir, normals[n]);
    dists[n] = Vec_Dot(c.dir, points) - 32;
    Vec_Scale(c.dir, -1, normals[n + 1]);
    dists[n + 1] = Vec_Dot(normals[n + 1], points) - 20;

    CollectSurfaces(c);
    Output out{maxPoints, maxFragments, pointBuffer, fragmentBuffer, 0, 0};
    for (int s = 0; s < c.count; s++) {
        int *data = c.surfaces[s]->data;
        if (*data == SF_GRID) {
            auto *g = reinterpret_cast<const GridSurface *>(data);
            // Each grid cell is two triangles sharing the v01-v10 diagonal, each with its own
            // normal. The limits of -0.1 and -0.05 admit far steeper triangles than the -0.5 for
            // faces.
            for (int m = 0; m + 1 < g->height; m++) {
                for (int col = 0; col + 1 < g->width; col++) {
                    const float *v00 = g->verts[m * g->width + col].xyz, *v01 = g->verts[m * g->width + col + 1].xyz;
                    const float *v10 = g->verts[(m + 1) * g->width + col].xyz;
                    const float *v11 = g->verts[(m + 1) * g->width + col + 1].xyz;
                    float e1[3], e2[3], normal[3];
                    Vec_Subtract(v00, v10, e1);
                    Vec_Subtract(v01, v10, e2);
                    Vec_Cross(e1, e2, normal);
                    Vec_Normalize(normal);
                    if (Vec_Dot(normal, c.dir) < -0.1f) {
                        ClipTriangle(v00, v10, v01, n + 2, normals, dists, out);
                        if (out.numFragments >= maxFragments)
                            return out.numFragments;
                    }
                    Vec_Subtract(v01, v10, e1);
                    Vec_Subtract(v11, v10, e2);
                    Vec_Cross(e1, e2, normal);
                    Vec_Normalize(normal);
                    if (Vec_Dot(normal, c.dir) < -0.05f) {
                        ClipTriangle(v01, v10, v11, n + 2, normals, dists, out);
                        if (out.numFragments >= maxFragments)
                            return out.numFragments;
                    }
                }
            }
        } else if (*data == SF_FACE) {
            auto *face = reinterpret_cast<const FaceSurface *>(data);
            if (Vec_Dot(face->plane.normal, c.dir) > -0.5f)
                continue;
            // The indices sit in the same block as the face, at a byte offset from its start.
            auto *indexes = reinterpret_cast<const int *>(reinterpret_cast<const uint8_t *>(face) + face->ofsIndices);
            for (int k = 0; k + 2 < face->numIndices; k += 3) {
                ClipTriangle(face->points[indexes[k]], face->points[indexes[k + 1]], face->points[indexes[k + 2]], n + 2,
                             normals, dists, out);
                if (out.numFragments >= maxFragments)
                    return out.numFragments;
            }
        }
    }
    return out.numFragments;
}
