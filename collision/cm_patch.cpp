// Curved patch collision: a grid of quadratic control points subdivided to a tolerance and
// turned into planes and convex facets with bevels at map load; point and box sweeps and
// position tests against those facets; the debug drawing of the facets last hit.
#include "collision/cm_local.h"

#include "core/startup/com_frame.h"
#include "core/console/common.h"
#include "core/console/zone.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Load work starts in CM_GeneratePatchFacets, which flattens the control grid in both directions
// and hands it to Builder. Builder first finds the planes of the grid's triangles, then borders
// each cell with its neighbours' planes, drops facets that do not close, and adds bevels to the
// rest. The finished planes and facets are copied to map memory, where facets name planes by index
// and say in borderInward which side they lie on. Sweeps and position tests only read that data
// and shift the planes by the box offset chosen through signBits. A shared debug record links load
// warnings and sweep hits to the drawing code and holds raw pointers into map memory.
ConsoleVar *r_debugSurfaceUpdate = nullptr;

namespace {

enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

// The generator's work record: points addressed [column][row].
struct PatchGrid {
    // Width counts columns and height counts rows, and only that corner of the points array is in
    // use. The array is square so that the grid can be transposed in place.
    int width, height;
    // Set when the first and last column, or row, coincide. The cells at the two ends then border
    // each other.
    bool wrapWidth, wrapHeight;
    vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];
};

// Patch-debug state: the patch and facet last hit and one grid cell of a mixed-sides warning.
struct PatchDebug {
    // Borrowed pointers into the map's blocks. They go stale when those blocks are freed, so
    // CM_ClearPatchDebug has to run before the next draw.
    const PatchCollision *patch = nullptr;
    const PatchFacet *facet = nullptr;
    // Only the first mixed-sides cell is kept; later warnings leave it alone until the state is
    // cleared.
    bool haveBlock = false;
    vec3_t block[4];
};
PatchDebug debugState;

// [SECTION] grid

void SetWrapWidth(PatchGrid &g) {
    // Both counters outlive their loops because they carry the result: j stops short of 3 at a
    // differing component, and i reaches the height only if the two columns agree in each row to
    // within 0.1 per component.
    int i, j;
    for (i = 0; i < g.height; i++) {
        for (j = 0; j < 3; j++)
            if (std::fabs(g.points[0][i][j] - g.points[g.width - 1][i][j]) > WRAP_POINT_EPSILON) break;
        if (j != 3) break;
    }
    g.wrapWidth = i == g.height;
}

// Compares the curve at its halfway parameter, (a + 2b + c) / 4, with the middle of the chord a-c.
// With heights 0, 32, 0 the curve's middle is at 16 and the chord's at 0, so the distance is 16
// and a tolerance of 16 still asks for a split, since the test includes equality.
bool NeedsSubdivision(const vec3_t a, const vec3_t b, const vec3_t c, float tolerance) {
    vec3_t curveMid, lineMid, delta;
    for (int i = 0; i < 3; i++) {
        curveMid[i] = (a[i] + 2 * b[i] + c[i]) * 0.25f;
        lineMid[i] = (a[i] + c[i]) * 0.5f;
    }
    Vec_Subtract(curveMid, lineMid, delta);
    return Vec_Length(delta) >= tolerance;
}

// Closes the gap by moving the later columns one to the left. Copying in ascending order matters,
// as each source column must be read before it is overwritten.
void RemoveColumn(PatchGrid &g, int column) {
    for (int j = 0; j < g.height; j++)
        for (int k = column + 1; k < g.width; k++) Vec_Copy(g.points[k][j], g.points[k - 1][j]);
    g.width--;
}

// Each piece grid[i], grid[i+1], grid[i+2] is split until its midpoint lies within the tolerance
// of the chord. A split adds two columns; once that would pass the grid's 129 columns the piece
// is taken as flat, so very curved patches at a small tolerance stay inside the grid.
void SubdivideColumns(PatchGrid &g, float tolerance) {
    for (int i = 0; i < g.width - 2;) {
        int j;
        // One row that is too curved splits the piece for the whole grid, since columns run
        // through all rows.
        for (j = 0; j < g.height; j++)
            if (NeedsSubdivision(g.points[i][j], g.points[i + 1][j], g.points[i + 2][j], tolerance)) break;
        if (j == g.height || g.width + 2 > MAX_GRID_SIZE) {
            // The middle column holds control points that need not lie on the curve, so a piece
            // accepted as flat drops it. The piece's end column moves to i + 1 and starts the next
            // piece, hence the step of one. A 3-column patch split once grows to 5 columns and
            // ends with 3, all on the curve.
            RemoveColumn(g, i + 1);
            i++;
            continue;
        }
        for (j = 0; j < g.height; j++) {
            vec3_t prev, mid, next;
            for (int k = 0; k < 3; k++) {
                // Splits the quadratic at its middle: prev and next are the control points of the
                // two halves, and mid is the curve point they share. Heights 0, 32, 0 become 0,
                // 16, 16, 16, 0.
                prev[k] = (g.points[i][j][k] + g.points[i + 1][j][k]) * 0.5f;
                next[k] = (g.points[i + 1][j][k] + g.points[i + 2][j][k]) * 0.5f;
                mid[k] = (prev[k] + next[k]) * 0.5f;
            }
            // Makes room for two columns, working from the right so that no column is overwritten
            // before it has moved. The old end column i + 2 lands in i + 4; the old control column
            // i + 1 is not kept, because prev replaces it.
            for (int k = g.width - 1; k > i + 1; k--) Vec_Copy(g.points[k][j], g.points[k + 2][j]);
            Vec_Copy(prev, g.points[i + 1][j]);
            Vec_Copy(mid, g.points[i + 2][j]);
            Vec_Copy(next, g.points[i + 3][j]);
        }
        g.width += 2;
        // the new approximating point may need more splitting: test the same i again
    }
}

bool ComparePoints(const vec3_t a, const vec3_t b) {
    for (int i = 0; i < 3; i++)
        if (std::fabs(a[i] - b[i]) > POINT_EPSILON) return false;
    return true;
}

// Merges neighbouring columns whose points agree within 0.1 per component in all rows, keeping the
// left one. Cells between such columns would have no usable area to take a plane from.
void RemoveDegenerateColumns(PatchGrid &g) {
    for (int i = 0; i < g.width - 1; i++) {
        int j;
        for (j = 0; j < g.height; j++)
            if (!ComparePoints(g.points[i][j], g.points[i + 1][j])) break;
        if (j != g.height) continue;
        RemoveColumn(g, i + 1);
        i--;  // test this column against the next one as well
    }
}

void TransposeGrid(PatchGrid &g) {
    // Swaps over the square of the larger dimension, so a 3 x 9 grid exchanges a 9 x 9 block. That
    // also moves unused entries, which does no harm because the swapped width and height leave
    // them outside the grid.
    int l = g.width > g.height ? g.width : g.height;
    for (int i = 0; i < l; i++)
        for (int j = i + 1; j < l; j++) {
            vec3_t t;
            Vec_Copy(g.points[i][j], t);
            Vec_Copy(g.points[j][i], g.points[i][j]);
            Vec_Copy(t, g.points[j][i]);
        }
    std::swap(g.width, g.height);
    // The flags must travel with their directions: the wrap result of the first pass becomes
    // wrapHeight, and the next SetWrapWidth call fills wrapWidth for the other direction.
    std::swap(g.wrapWidth, g.wrapHeight);
}

// [SECTION] planes and facets

struct Builder {
    // Facets and gridPlanes hold indices into this vector rather than pointers, because it grows
    // while facets are being built and may move its storage.
    std::vector<PatchPlane> planes;
    std::vector<PatchFacet> facets;
    const PatchGrid *grid = nullptr;
    // An entry of -1 marks a triangle without a plane, either not computed yet or too thin to give
    // one.
    std::vector<int> gridPlanes;  // [column][row][triangle]

    // Flattens the three indices with a fixed column stride of 129, whatever the grid's real
    // height. Cell (1, 2), triangle 1 is entry (129 + 2) * 2 + 1 = 263.
    int &GridPlaneAt(int i, int j, int t) { return gridPlanes[(size_t(i) * MAX_GRID_SIZE + size_t(j)) * 2 + size_t(t)]; }

    // Appends without looking for duplicates; FindPlane and FindPlane2 do that first. The index
    // returned stays valid because planes are not removed.
    int AddPlane(const float plane[4]) {
        if (int(planes.size()) >= MAX_PATCH_PLANES) Com_RaiseError(SEVERITY_DROP, "MAX_PATCH_PLANES");
        PatchPlane p;
        std::memcpy(p.plane, plane, sizeof p.plane);
        // Bit j is set when component j is negative, so a normal of (0, -0.6, -0.8) gives 2 + 4 =
        // 6. The sweeps use this number to pick one of the eight box offsets without looking at
        // the signs again.
        int bits = 0;
        for (int j = 0; j < 3; j++)
            if (plane[j] < 0) bits |= 1 << j;
        p.signBits = bits;
        planes.push_back(p);
        return int(planes.size()) - 1;
    }

    // The plane through three points, shared with an existing one facing the same way when all
    // three lie within 0.1 of it.
    int FindPlane(const vec3_t p1, const vec3_t p2, const vec3_t p3) {
        Plane made;
        // Points that span no plane give -1, which callers carry on as the mark of a missing
        // plane.
        if (!Plane_FromPoints(&made, p1, p2, p3)) return -1;
        float plane[4] = {made.normal[0], made.normal[1], made.normal[2], made.distance};
        for (size_t i = 0; i < planes.size(); i++) {
            const float *q = planes[i].plane;
            // A plane facing the other way can contain all three points too, but sharing it would
            // turn the facet's front round. The first plane that fits is taken, not the closest.
            if (Vec_Dot(plane, q) < 0) continue;
            if (std::fabs(Vec_Dot(p1, q) - q[3]) > PLANE_TRI_EPSILON) continue;
            if (std::fabs(Vec_Dot(p2, q) - q[3]) > PLANE_TRI_EPSILON) continue;
            if (std::fabs(Vec_Dot(p3, q) - q[3]) > PLANE_TRI_EPSILON) continue;
            return int(i);
        }
        return AddPlane(plane);
    }

    int GridPlane(int i, int j, int tri) {
        int p = GridPlaneAt(i, j, tri);
        if (p != -1) return p;
        // A cell with one collapsed triangle borrows the plane of its other half, so its edges can
        // still get an upright plane. With both missing the result is -1.
        p = GridPlaneAt(i, j, !tri);
        if (p != -1) return p;
        Com_Print("WARNING: CM_GridPlane unresolvable\n");
        return -1;
    }

    // The plane through an edge of cell (i, j) standing 4 units off the cell's surface.
    int EdgePlaneNum(int i, int j, int k) {
        // Edges 0 to 3 run round the cell from corner (i, j), and 4 and 5 are the diagonal in its
        // two directions. In each case tri names a triangle that has the edge as a side, so the
        // plane stands upright on the surface next to it.
        const vec3_t(*pts)[MAX_GRID_SIZE] = grid->points;
        const float *p1, *p2;
        int tri;
        switch (k) {
            case 0: p1 = pts[i][j]; p2 = pts[i + 1][j]; tri = 0; break;
            case 1: p1 = pts[i + 1][j]; p2 = pts[i + 1][j + 1]; tri = 0; break;
            case 2: p1 = pts[i + 1][j + 1]; p2 = pts[i][j + 1]; tri = 1; break;
            case 3: p1 = pts[i][j + 1]; p2 = pts[i][j]; tri = 1; break;
            case 4: p1 = pts[i + 1][j + 1]; p2 = pts[i][j]; tri = 0; break;
            case 5: p1 = pts[i][j]; p2 = pts[i + 1][j + 1]; tri = 1; break;
            default: Com_RaiseError(SEVERITY_DROP, "CM_EdgePlaneNum: bad k");
        }
        int p = GridPlane(i, j, tri);
        if (p == -1) return -1;
        vec3_t up;
        // The third point is the edge's start moved 4 units along the surface normal. An edge of
        // no length leaves the three points in a line, and FindPlane answers -1.
        Vec_MA(p1, 4, planes[size_t(p)].plane, up);
        return FindPlane(p1, p2, up);
    }

    int PointOnPlaneSide(const vec3_t p, int planeNum) const {
        // A missing plane counts as touching the point, so SetBorderInward finds neither side
        // occupied and leaves the border at -1 for ValidateFacet to reject.
        if (planeNum == -1) return SIDE_ON;
        const float *plane = planes[size_t(planeNum)].plane;
        float d = Vec_Dot(p, plane) - plane[3];
        if (d > PLANE_TRI_EPSILON) return SIDE_FRONT;
        if (d < -PLANE_TRI_EPSILON) return SIDE_BACK;
        return SIDE_ON;
    }

    // Decides for each border which side the facet lies on by sorting the cell's corners against
    // it; which is -1 for the whole quad and 0 or 1 for one triangle. Corners within 0.1 of the
    // plane have no say, which is needed because the corners of the shared edge lie in it.
    void SetBorderInward(PatchFacet &facet, int i, int j, int which) {
        const vec3_t(*pts)[MAX_GRID_SIZE] = grid->points;
        const float *points[4];
        int numPoints;
        switch (which) {
            case -1:
                points[0] = pts[i][j];
                points[1] = pts[i + 1][j];
                points[2] = pts[i + 1][j + 1];
                points[3] = pts[i][j + 1];
                numPoints = 4;
                break;
            case 0:
                points[0] = pts[i][j];
                points[1] = pts[i + 1][j];
                points[2] = pts[i + 1][j + 1];
                numPoints = 3;
                break;
            case 1:
                points[0] = pts[i + 1][j + 1];
                points[1] = pts[i][j + 1];
                points[2] = pts[i][j];
                numPoints = 3;
                break;
            default: Com_RaiseError(SEVERITY_FATAL, "CM_SetBorderInward: bad parameter");
        }
        for (int k = 0; k < facet.numBorders; k++) {
            int front = 0, back = 0;
            for (int l = 0; l < numPoints; l++) {
                int side = PointOnPlaneSide(points[l], facet.borderPlanes[k]);
                if (side == SIDE_FRONT) front++;
                if (side == SIDE_BACK) back++;
            }
            // Inward 1 means the facet is in front of its border plane, and 0 that it is behind.
            if (front && !back) {
                facet.borderInward[k] = 1;
            } else if (back && !front) {
                facet.borderInward[k] = 0;
            } else if (!front && !back) {
                facet.borderPlanes[k] = -1;  // the cell lies in the border plane
            } else {
                Com_DevPrint("WARNING: CM_SetBorderInward: mixed plane sides\n");
                facet.borderInward[k] = 0;
                if (!debugState.haveBlock) {
                    debugState.haveBlock = true;
                    Vec_Copy(pts[i][j], debugState.block[0]);
                    Vec_Copy(pts[i + 1][j], debugState.block[1]);
                    Vec_Copy(pts[i + 1][j + 1], debugState.block[2]);
                    Vec_Copy(pts[i][j + 1], debugState.block[3]);
                }
            }
        }
    }

    // The border as the part of space the facet keeps lies in front of (for clipping windings).
    void InsidePlane(const PatchFacet &facet, int k, vec3_t normal, float *dist) const {
        const float *p = planes[size_t(facet.borderPlanes[k])].plane;
        if (facet.borderInward[k]) {
            Vec_Copy(p, normal);
            *dist = p[3];
        } else {
            Vec_Scale(p, -1, normal);
            *dist = -p[3];
        }
    }

    // Cuts a large polygon in the surface plane down by the borders and accepts the facet only if
    // something bounded remains. The sides must have been set by SetBorderInward before this,
    // since InsidePlane relies on them.
    bool ValidateFacet(const PatchFacet &facet) const {
        // The -1 checks come first because the code below uses these numbers as indices.
        if (facet.surfacePlane == -1) return false;
        for (int j = 0; j < facet.numBorders; j++)
            if (facet.borderPlanes[j] == -1) return false;
        const float *sp = planes[size_t(facet.surfacePlane)].plane;
        Winding *w = BaseWindingForPlane(sp, sp[3]);
        // ClipWinding frees its input and returns null once nothing is left, so the loop stops on
        // null and there is nothing more to free.
        for (int j = 0; j < facet.numBorders && w; j++) {
            vec3_t n;
            float d;
            InsidePlane(facet, j, n, &d);
            w = ClipWinding(w, n, d, POINT_EPSILON);
        }
        if (!w) return false;
        vec3_t mins, maxs;
        WindingBounds(w, mins, maxs);
        FreeWinding(w);
        for (int j = 0; j < 3; j++)
            if (maxs[j] - mins[j] > MAX_WORLD_COORD) return false;  // a border is missing
        return true;
    }

    // Treats a plane and its negation as the same plane and reports which one it met. When the
    // planes differ, flipped is not written, so callers must set it themselves.
    static bool PlaneEqual(const float *p, const float *plane, bool *flipped) {
        if (std::fabs(p[0] - plane[0]) < NORMAL_EPSILON && std::fabs(p[1] - plane[1]) < NORMAL_EPSILON &&
            std::fabs(p[2] - plane[2]) < NORMAL_EPSILON && std::fabs(p[3] - plane[3]) < DIST_EPSILON) {
            *flipped = false;
            return true;
        }
        if (std::fabs(p[0] + plane[0]) < NORMAL_EPSILON && std::fabs(p[1] + plane[1]) < NORMAL_EPSILON &&
            std::fabs(p[2] + plane[2]) < NORMAL_EPSILON && std::fabs(p[3] + plane[3]) < DIST_EPSILON) {
            *flipped = true;
            return true;
        }
        return false;
    }

    // An existing plane equal to this one (either way round) or a new one.
    int FindPlane2(const float plane[4], bool *flipped) {
        for (size_t i = 0; i < planes.size(); i++)
            if (PlaneEqual(planes[i].plane, plane, flipped)) return int(i);
        *flipped = false;
        return AddPlane(plane);
    }

    // Either orientation counts as used. A flat facet at z = 64 therefore gets no vertical axial
    // bevels: (0, 0, 1) at 64 is its surface plane and (0, 0, -1) at -64 is the same plane turned
    // round.
    bool PlaneUsed(const PatchFacet &facet, const float plane[4]) const {
        bool flipped;
        if (PlaneEqual(planes[size_t(facet.surfacePlane)].plane, plane, &flipped)) return true;
        for (int i = 0; i < facet.numBorders; i++)
            if (PlaneEqual(planes[size_t(facet.borderPlanes[i])].plane, plane, &flipped)) return true;
        return false;
    }

    // Room for one more bevel: the last border slot is kept for the back side.
    static bool RoomForBevel(const PatchFacet &facet) {
        // A bevel is accepted while there are fewer than 25 borders, so at most 25 of the 26 slots
        // are filled when AddFacetBevels appends the back side.
        if (facet.numBorders < MAX_FACET_BORDERS - 1) return true;
        Com_DevPrint("ERROR: too many bevels\n");
        return false;
    }

    // Adds planes that touch the facet at its extremes and edges. A box sweep moves each plane out
    // by the box's extent, and at sharp edges the moved planes alone would meet far beyond the
    // real contact; the bevels cut that corner off. The facet must have passed ValidateFacet, as
    // no border may be -1 here.
    void AddFacetBevels(PatchFacet &facet) {
        // This points into the planes vector, which FindPlane2 may reallocate below, so it is not
        // to be read once bevels are being added.
        const float *sp = planes[size_t(facet.surfacePlane)].plane;
        Winding *w = BaseWindingForPlane(sp, sp[3]);
        for (int j = 0; j < facet.numBorders && w; j++) {
            if (facet.borderPlanes[j] == facet.surfacePlane) continue;
            vec3_t n;
            float d;
            InsidePlane(facet, j, n, &d);
            w = ClipWinding(w, n, d, POINT_EPSILON);
        }
        if (!w) return;
        vec3_t mins, maxs;
        WindingBounds(w, mins, maxs);

        // Axial bevels.
        for (int axis = 0; axis < 3; axis++)
            for (int dir = -1; dir <= 1; dir += 2) {
                float plane[4] = {0, 0, 0, 0};
                plane[axis] = float(dir);
                // The distance is measured along the signed normal. With mins at -32 on x, the
                // bevel facing -x has normal (-1, 0, 0) and distance 32, and the facet lies behind
                // it.
                plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
                if (PlaneUsed(facet, plane)) continue;
                if (!RoomForBevel(facet)) continue;
                bool flipped;
                int k = facet.numBorders;
                facet.borderPlanes[k] = FindPlane2(plane, &flipped);
                facet.borderNoAdjust[k] = 0;
                // A bevel is built with the facet behind it, which is inward 0. If FindPlane2
                // returned a stored plane facing the other way, the facet is in front of that one,
                // so flipped is just the value needed.
                facet.borderInward[k] = flipped;
                facet.numBorders++;
            }

        // Edge bevels.
        for (int j = 0; j < w->numPoints; j++) {
            int next = (j + 1) % w->numPoints;
            vec3_t vec;
            Vec_Subtract(w->p[j], w->p[next], vec);
            // Edges shorter than half a unit are skipped, as they give no dependable direction.
            if (Vec_Normalize(vec) < 0.5f) continue;
            bool axial = false;
            for (int k = 0; k < 3; k++) {
                if (std::fabs(vec[k] - 1) < NORMAL_EPSILON) {
                    Vec_Clear(vec);
                    vec[k] = 1;
                    axial = true;
                    break;
                }
                if (std::fabs(vec[k] + 1) < NORMAL_EPSILON) {
                    Vec_Clear(vec);
                    vec[k] = -1;
                    axial = true;
                    break;
                }
            }
            // Crossing an axis-parallel edge with an axis gives either nothing or another axial
            // normal, and the axial bevels above already cover those.
            if (axial) continue;
            for (int axis = 0; axis < 3; axis++)
                for (int dir = -1; dir <= 1; dir += 2) {
                    vec3_t axisVec = {0, 0, 0};
                    axisVec[axis] = float(dir);
                    float plane[4];
                    Vec_Cross(vec, axisVec, plane);
                    // The length before normalizing is the sine of the angle between edge and
                    // axis, so edges within 30 degrees of the axis are passed over. An edge along
                    // (0.96, 0.28, 0) crossed with x has length 0.28 and is skipped; crossed with
                    // y it has 0.96 and goes on.
                    if (Vec_Normalize(plane) < 0.5f) continue;
                    plane[3] = Vec_Dot(w->p[j], plane);
                    int l;
                    // Only a plane with the entire outline behind it, give or take 0.1, is a
                    // bevel; any other would cut into the facet. The opposite direction of the
                    // same axis is tried on its own turn.
                    for (l = 0; l < w->numPoints; l++)
                        if (Vec_Dot(w->p[l], plane) - plane[3] > POINT_EPSILON) break;
                    if (l < w->numPoints) continue;
                    if (PlaneUsed(facet, plane)) continue;
                    if (!RoomForBevel(facet)) continue;
                    bool flipped;
                    int k = facet.numBorders;
                    int num = FindPlane2(plane, &flipped);
                    for (int m = 0; m < facet.numBorders; m++)
                        if (facet.borderPlanes[m] == num) Com_Print("WARNING: bevel plane already used\n");
                    facet.borderPlanes[k] = num;
                    facet.borderNoAdjust[k] = 0;
                    facet.borderInward[k] = flipped;
                    // The trial cut is made on a copy, because ClipWinding consumes its input and
                    // the remaining edges still need the uncut outline.
                    Winding *w2 = CopyWinding(w);
                    vec3_t n;
                    float d;
                    // The border is counted before the trial cut and taken back if nothing
                    // survives it, so that the next bevel reuses the slot. The plane itself stays
                    // in the list and counts towards MAX_PATCH_PLANES.
                    facet.numBorders++;
                    InsidePlane(facet, k, n, &d);
                    w2 = ClipWinding(w2, n, d, POINT_EPSILON);
                    if (!w2) {
                        facet.numBorders--;
                        if (Cvar_FloatValue("developer") == 2) Com_Print("WARNING: CM_AddFacetBevels... invalid bevel\n");
                        continue;
                    }
                    FreeWinding(w2);
                }
        }
        FreeWinding(w);

        // The back side of the facet.
        int k = facet.numBorders;
        // The surface plane again, this time with the facet in front, closes the facet from
        // behind. It must stay the last border: the box sweep recognizes a hit from the back by
        // that position.
        facet.borderPlanes[k] = facet.surfacePlane;
        facet.borderNoAdjust[k] = 0;
        facet.borderInward[k] = 1;
        facet.numBorders++;
    }

    // The order is fixed: the sides are needed to validate, and only a validated facet has the
    // complete borders that beveling indexes. A rejected facet adds nothing to the list.
    void AddFacet(PatchFacet &facet, int i, int j, int which) {
        SetBorderInward(facet, i, j, which);
        if (!ValidateFacet(facet)) return;
        AddFacetBevels(facet);
        facets.push_back(facet);
    }

    void CheckFacetRoom() const {
        if (int(facets.size()) >= MAX_FACETS) Com_RaiseError(SEVERITY_DROP, "MAX_FACETS");
    }

    // Works in two passes because a cell's borders are planes of the cells around it, including
    // ones further on in the grid. The grid is only borrowed and must outlive the call.
    void FromGrid(const PatchGrid &g) {
        grid = &g;
        gridPlanes.assign(size_t(MAX_GRID_SIZE) * MAX_GRID_SIZE * 2, -1);
        for (int i = 0; i < g.width - 1; i++)
            for (int j = 0; j < g.height - 1; j++) {
                GridPlaneAt(i, j, 0) = FindPlane(g.points[i][j], g.points[i + 1][j], g.points[i + 1][j + 1]);
                GridPlaneAt(i, j, 1) = FindPlane(g.points[i + 1][j + 1], g.points[i][j + 1], g.points[i][j]);
            }

        for (int i = 0; i < g.width - 1; i++)
            for (int j = 0; j < g.height - 1; j++) {
                int borders[4];
                int noAdjust[4];
                // edge 0: across to cell (i, j-1)
                borders[0] = -1;
                // The neighbour across an edge lends the plane of its triangle that shares the
                // edge. At the rim of a wrapped grid that neighbour is the cell at the far end:
                // with 9 rows, row 0 borders cell row 7.
                if (j > 0)
                    borders[0] = GridPlaneAt(i, j - 1, 1);
                else if (g.wrapHeight)
                    borders[0] = GridPlaneAt(i, g.height - 2, 1);
                // A neighbour in the same plane cannot bound this cell, since the surface simply
                // goes on. Such an edge, like an open one, gets an upright plane from
                // EdgePlaneNum. The other three edges follow the same steps.
                noAdjust[0] = borders[0] == GridPlaneAt(i, j, 0);
                if (borders[0] == -1 || noAdjust[0]) borders[0] = EdgePlaneNum(i, j, 0);
                // edge 1: across to cell (i+1, j)
                borders[1] = -1;
                if (i < g.width - 2)
                    borders[1] = GridPlaneAt(i + 1, j, 1);
                else if (g.wrapWidth)
                    borders[1] = GridPlaneAt(0, j, 1);
                noAdjust[1] = borders[1] == GridPlaneAt(i, j, 0);
                if (borders[1] == -1 || noAdjust[1]) borders[1] = EdgePlaneNum(i, j, 1);
                // edge 2: across to cell (i, j+1)
                borders[2] = -1;
                if (j < g.height - 2)
                    borders[2] = GridPlaneAt(i, j + 1, 0);
                else if (g.wrapHeight)
                    borders[2] = GridPlaneAt(i, 0, 0);
                noAdjust[2] = borders[2] == GridPlaneAt(i, j, 1);
                if (borders[2] == -1 || noAdjust[2]) borders[2] = EdgePlaneNum(i, j, 2);
                // edge 3: across to cell (i-1, j)
                borders[3] = -1;
                if (i > 0)
                    borders[3] = GridPlaneAt(i - 1, j, 0);
                else if (g.wrapWidth)
                    borders[3] = GridPlaneAt(g.width - 2, j, 0);
                noAdjust[3] = borders[3] == GridPlaneAt(i, j, 1);
                if (borders[3] == -1 || noAdjust[3]) borders[3] = EdgePlaneNum(i, j, 3);

                CheckFacetRoom();
                PatchFacet facet{};
                int plane0 = GridPlaneAt(i, j, 0), plane1 = GridPlaneAt(i, j, 1);
                // Two triangles sharing one plane index make a flat cell, which becomes a single
                // facet with four borders. A bent cell makes two facets of three borders each.
                if (plane0 == plane1) {
                    if (plane0 == -1) continue;  // degenerate cell
                    facet.surfacePlane = plane0;
                    facet.numBorders = 4;
                    for (int k = 0; k < 4; k++) {
                        facet.borderPlanes[k] = borders[k];
                        facet.borderNoAdjust[k] = noAdjust[k];
                    }
                    AddFacet(facet, i, j, -1);
                } else {
                    facet.surfacePlane = plane0;
                    facet.numBorders = 3;
                    facet.borderPlanes[0] = borders[0];
                    facet.borderNoAdjust[0] = noAdjust[0];
                    facet.borderPlanes[1] = borders[1];
                    facet.borderNoAdjust[1] = noAdjust[1];
                    // The other triangle's plane bounds this one along the diagonal. If that
                    // triangle has collapsed, the border of its edge 2 is tried, and last an
                    // upright plane on the diagonal.
                    facet.borderPlanes[2] = plane1;
                    if (facet.borderPlanes[2] == -1) {
                        facet.borderPlanes[2] = borders[2];
                        if (facet.borderPlanes[2] == -1) facet.borderPlanes[2] = EdgePlaneNum(i, j, 4);
                    }
                    AddFacet(facet, i, j, 0);

                    CheckFacetRoom();
                    // Starts from zero again, since AddFacet has filled the first triangle's
                    // record with bevels and a back side.
                    facet = PatchFacet{};
                    facet.surfacePlane = plane1;
                    facet.numBorders = 3;
                    facet.borderPlanes[0] = borders[2];
                    facet.borderNoAdjust[0] = noAdjust[2];
                    facet.borderPlanes[1] = borders[3];
                    facet.borderNoAdjust[1] = noAdjust[3];
                    facet.borderPlanes[2] = plane0;
                    if (facet.borderPlanes[2] == -1) {
                        facet.borderPlanes[2] = borders[0];
                        if (facet.borderPlanes[2] == -1) facet.borderPlanes[2] = EdgePlaneNum(i, j, 5);
                    }
                    AddFacet(facet, i, j, 1);
                }
            }
    }
};

}  // namespace

PatchCollision *CM_GeneratePatchFacets(int width, int height, const vec3_t *points, float tolerance) {
    if (width < 3 || height < 3 || !points)
        Com_RaiseError(SEVERITY_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
                       static_cast<const void *>(points));
    // Neighbouring quadratic pieces share an end point, so n pieces need 2n + 1 points; an even
    // count would leave an incomplete piece.
    if (!(width & 1) || !(height & 1))
        Com_RaiseError(SEVERITY_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    if (width >= MAX_GRID_SIZE + 1 || height >= MAX_GRID_SIZE + 1)
        Com_RaiseError(SEVERITY_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

    // Kept on the heap: 129 x 129 points of 12 bytes come to about 200 KB, a lot for a stack
    // frame.
    auto grid = std::make_unique<PatchGrid>();
    grid->width = width;
    grid->height = height;
    grid->wrapWidth = grid->wrapHeight = false;
    // The source lists its points row by row, while the grid is addressed by column first.
    for (int i = 0; i < width; i++)
        for (int j = 0; j < height; j++) Vec_Copy(points[j * width + i], grid->points[i][j]);

    // The wrap test comes before subdivision, which leaves the first and last columns in place.
    // The column routines then serve the rows through the transpose. The grid is not turned back,
    // so from here on its columns are the source's rows.
    SetWrapWidth(*grid);
    SubdivideColumns(*grid, tolerance);
    RemoveDegenerateColumns(*grid);
    TransposeGrid(*grid);
    SetWrapWidth(*grid);
    SubdivideColumns(*grid, tolerance);
    RemoveDegenerateColumns(*grid);

    auto *pc = static_cast<PatchCollision *>(CM_AllocMapBlock(sizeof(PatchCollision)));
    Bounds_Clear(pc->bounds[0], pc->bounds[1]);
    for (int i = 0; i < grid->width; i++)
        for (int j = 0; j < grid->height; j++) Bounds_AddPoint(grid->points[i][j], pc->bounds[0], pc->bounds[1]);

    Builder b;
    b.FromGrid(*grid);
    pc->numPlanes = int(b.planes.size());
    // The extra entry keeps the request above zero bytes when no plane was made. The copy has to
    // wait until FromGrid is done, because beveling adds planes as well.
    pc->planes = static_cast<PatchPlane *>(CM_AllocMapBlock(int(sizeof(PatchPlane) * (b.planes.size() + 1))));
    if (!b.planes.empty()) std::memcpy(pc->planes, b.planes.data(), sizeof(PatchPlane) * b.planes.size());
    pc->numFacets = int(b.facets.size());
    pc->facets = static_cast<PatchFacet *>(CM_AllocMapBlock(int(sizeof(PatchFacet) * (b.facets.size() + 1))));
    if (!b.facets.empty()) std::memcpy(pc->facets, b.facets.data(), sizeof(PatchFacet) * b.facets.size());
    for (int i = 0; i < 3; i++) {
        // One unit of slack on each side keeps the bounds check in the position test from turning
        // away a box that just touches the surface.
        pc->bounds[0][i] -= 1;
        pc->bounds[1][i] += 1;
    }
    return pc;
}

void CM_ClearPatchDebug() { debugState = PatchDebug{}; }

// [SECTION] sweeps

namespace {

// One plane of a facet sweep: raises enter or lowers leave; false when the sweep misses the facet.
bool CheckFacetPlane(const float *plane, const vec3_t start, const vec3_t end, float *enter, float *leave,
                     bool *hit) {
    *hit = false;
    float d1 = Vec_Dot(start, plane) - plane[3];
    float d2 = Vec_Dot(end, plane) - plane[3];
    // Wholly in front: the end is still at least 0.125 away, or the sweep is not getting closer.
    // One such plane is enough to miss the convex facet. Together with the next test this also
    // rules out d1 == d2 for the divisions below.
    if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1)) return false;
    if (d1 <= 0 && d2 <= 0) return true;
    if (d1 > d2) {
        // Entering stops 0.125 short of the plane: from 10 in front to 10 behind gives 9.875 / 20
        // = 0.49375 rather than 0.5. A start closer than 0.125 comes out negative and is held at
        // 0.
        float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f < 0) f = 0;
        // The latest entry decides where a convex shape is hit. The comparison is strict, so on a
        // tie the plane tested earlier stays the hit plane.
        if (f > *enter) {
            *enter = f;
            *hit = true;
        }
    } else {
        // Leaving is the mirror case. A sweep that starts exactly on the plane and moves 10
        // outward gives 0.125 / -10, a leave below zero, which rules out a hit on this facet.
        float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f > 1) f = 1;
        if (f < *leave) *leave = f;
    }
    return true;
}

// The distance is stored as passed in: the box sweep hands over a plane already moved by the box,
// the point sweep the facet's own plane. The normal must be copied first, because the type is
// derived from it.
void SetTracePlane(TraceResult &trace, const float *plane) {
    Vec_Copy(plane, trace.plane.normal);
    trace.plane.distance = plane[3];
    trace.plane.type = byte(Vec_UnitAxis(trace.plane.normal));
    Plane_SetSignBits(&trace.plane);
}

void RecordDebugHit(const PatchCollision *pc, const PatchFacet *facet) {
    if (r_debugSurfaceUpdate && r_debugSurfaceUpdate->integer) {
        debugState.patch = pc;
        debugState.facet = facet;
    }
}

void TracePointThroughPatch(SweepState *sw, const PatchCollision *pc) {
    // Kept between calls to save allocations, and overwritten for all planes of the patch on each
    // call. Because they are shared, the function must not run on two threads at once.
    static std::vector<int> frontFacing;
    static std::vector<float> intersection;
    frontFacing.resize(size_t(pc->numPlanes));
    intersection.resize(size_t(pc->numPlanes));
    for (int i = 0; i < pc->numPlanes; i++) {
        const PatchPlane &p = pc->planes[i];
        float offset = Vec_Dot(sw->offsets[p.signBits], p.plane);
        float d1 = Vec_Dot(sw->start, p.plane) - p.plane[3] + offset;
        float d2 = Vec_Dot(sw->end, p.plane) - p.plane[3] + offset;
        // Stored as 0 or 1 so that it compares directly with borderInward.
        frontFacing[size_t(i)] = d1 > 0;
        if (d1 == d2) {
            intersection[size_t(i)] = 99999;
        } else {
            // The fraction at which the line crosses the plane; 30 in front to 10 behind gives 30
            // / 40 = 0.75. It may exceed 1. Parallel movement and crossings at or before the start
            // become 99999, meaning not crossed ahead.
            float f = d1 / (d1 - d2);
            intersection[size_t(i)] = f <= 0 ? 99999 : f;
        }
    }
    for (int i = 0; i < pc->numFacets; i++) {
        const PatchFacet &facet = pc->facets[i];
        // The surface stops a point from its front only; a start on or behind the plane passes
        // through.
        if (!frontFacing[size_t(facet.surfacePlane)]) continue;
        float f = intersection[size_t(facet.surfacePlane)];
        if (f < 0 || f > sw->trace.fraction) continue;
        int j;
        for (j = 0; j < facet.numBorders; j++) {
            int k = facet.borderPlanes[j];
            // Checks that the surface is crossed inside this border. Starting on the facet's side,
            // the line must not have left before f; starting on the other side, it must have come
            // in by f. A border not crossed ahead holds 99999 and so passes the first test and
            // fails the second.
            if (frontFacing[size_t(k)] == facet.borderInward[j]) {
                if (intersection[size_t(k)] < f) break;
            } else if (intersection[size_t(k)] > f) {
                break;
            }
        }
        if (j != facet.numBorders) continue;
        const PatchPlane &sp = pc->planes[facet.surfacePlane];
        float offset = Vec_Dot(sw->offsets[sp.signBits], sp.plane);
        float d1 = Vec_Dot(sw->start, sp.plane) - sp.plane[3] + offset;
        float d2 = Vec_Dot(sw->end, sp.plane) - sp.plane[3] + offset;
        // The hit was found at the true crossing and is now pulled back by 0.125: 30 in front to
        // 10 behind ends at 29.875 / 40 = 0.746875. Lowering the fraction makes later facets
        // compete with this one.
        float frac = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        sw->trace.fraction = frac < 0 ? 0 : frac;
        SetTracePlane(sw->trace, sp.plane);
        RecordDebugHit(pc, &facet);
    }
}

}  // namespace

// Treats each facet as a convex solid grown by the box and keeps the interval in which the moving
// centre is behind all its planes. Hits only lower trace.fraction, so the nearest one wins across
// facets and across calls.
void CM_TraceThroughPatchCollision(SweepState *sw, const PatchCollision *pc) {
    comPatchTraceCount++;
    if (sw->isPoint) {
        TracePointThroughPatch(sw, pc);
        return;
    }
    for (int i = 0; i < pc->numFacets; i++) {
        const PatchFacet &facet = pc->facets[i];
        // The -1 marks a sweep that has not entered through any plane, and lets an entry at 0
        // still count as a rise.
        float enter = -1, leave = 1;
        // Stays -1 while the surface plane gives the latest entry, otherwise it is the border that
        // does.
        int hitnum = -1;
        bool hit;
        const PatchPlane &sp = pc->planes[facet.surfacePlane];
        // The plane of the latest entry. It is filled each time enter rises, so it is set whenever
        // the enter >= 0 test below succeeds.
        float plane[4], best[4];
        Vec_Copy(sp.plane, plane);
        plane[3] = sp.plane[3] - Vec_Dot(sw->offsets[sp.signBits], plane);
        if (!CheckFacetPlane(plane, sw->start, sw->end, &enter, &leave, &hit)) continue;
        if (hit) std::memcpy(best, plane, sizeof best);
        int j;
        for (j = 0; j < facet.numBorders; j++) {
            const PatchPlane &bp = pc->planes[facet.borderPlanes[j]];
            // The facet lies on the inward side; the sweep tests the outside in front.
            if (facet.borderInward[j]) {
                Vec_Scale(bp.plane, -1, plane);
                plane[3] = -bp.plane[3];
            } else {
                Vec_Copy(bp.plane, plane);
                plane[3] = bp.plane[3];
            }
            // With the normal now facing away from the facet, adding the size of the projection
            // moves the border outward. A border at x = 64 and a box reaching 15 along x give 79.
            plane[3] += std::fabs(Vec_Dot(sw->offsets[bp.signBits], plane));
            if (!CheckFacetPlane(plane, sw->start, sw->end, &enter, &leave, &hit)) break;
            if (hit) {
                hitnum = j;
                std::memcpy(best, plane, sizeof best);
            }
        }
        if (j < facet.numBorders) continue;
        if (hitnum == facet.numBorders - 1) continue;  // never clip against the back side
        // A sweep that starts behind all planes still has enter at -1 and is not a hit here.
        if (enter < leave && enter >= 0 && enter < sw->trace.fraction) {
            sw->trace.fraction = enter;
            SetTracePlane(sw->trace, best);
            RecordDebugHit(pc, &facet);
        }
    }
}

// Finds out whether the box at the start of the sweep touches a facet: it must straddle the
// surface plane and be on the facet's side of, or straddling, each border. The bevels are borders
// too and reject boxes that only come near a corner.
bool CM_PositionTestInPatchCollision(const SweepState *sw, const PatchCollision *pc) {
    for (int i = 0; i < 3; i++)
        if (sw->bounds[0][i] > pc->bounds[1][i] || sw->bounds[1][i] < pc->bounds[0][i]) return false;
    static std::vector<int> side;
    side.resize(size_t(pc->numPlanes));
    for (int i = 0; i < pc->numPlanes; i++) {
        const PatchPlane &p = pc->planes[i];
        // The box's reach along the normal. With the centre 10 from the plane and a reach of 15
        // the box straddles it and counts as on; at 20 it is clear of the plane.
        float offset = std::fabs(Vec_Dot(sw->offsets[p.signBits], p.plane));
        float d = Vec_Dot(sw->start, p.plane) - p.plane[3];
        side[size_t(i)] = d > offset ? SIDE_FRONT : d < -offset ? SIDE_BACK : SIDE_ON;
    }
    for (int i = 0; i < pc->numFacets; i++) {
        const PatchFacet &facet = pc->facets[i];
        if (side[size_t(facet.surfacePlane)] != SIDE_ON) continue;
        int j;
        for (j = 0; j < facet.numBorders; j++) {
            int s = side[size_t(facet.borderPlanes[j])];
            if (s == SIDE_ON) continue;
            // Front is the facet's side when borderInward is set, back when it is not. One border
            // with the box wholly on the other side separates the two.
            if (s != (facet.borderInward[j] ? SIDE_FRONT : SIDE_BACK)) break;
        }
        if (j == facet.numBorders) return true;
    }
    return false;
}

// [SECTION] debug drawing

void CM_DebugDrawPatches(void (*drawPoly)(int color, int numPoints, const float *points)) {
    Cvar_Get("r_debugSurface", "0", 0);
    ConsoleVar *cm_debugSize = Cvar_Get("cm_debugSize", "2", 0);
    const PatchCollision *pc = debugState.patch;
    if (!pc) return;
    // A plane of the facet as drawn: flipped when not inward, with the extent of a player-sized
    // box along its normal.
    auto facetPlane = [&](const PatchFacet &facet, int k, vec3_t n, float *d) {
        static const vec3_t boxMins = {-15, -15, -28}, boxMaxs = {15, 15, 28};
        // The index one past the borders stands for the surface plane, so callers can walk all
        // planes in a single loop.
        int planeNum = k < facet.numBorders ? facet.borderPlanes[k] : facet.surfacePlane;
        bool inward = k < facet.numBorders ? facet.borderInward[k] != 0 : true;
        const float *p = pc->planes[planeNum].plane;
        Vec_Copy(p, n);
        *d = p[3];
        if (!inward) {
            // After this the normal points to the side the facet lies on, which is the side
            // ClipWinding keeps.
            Vec_Negate(n);
            *d = -*d;
        }
        // Picks the box corner furthest along the normal. Straight up gives 28, and with
        // cm_debugSize at 2 the function returns 30.
        float extent = 0;
        for (int j = 0; j < 3; j++) extent += n[j] * (n[j] > 0 ? boxMaxs[j] : boxMins[j]);
        return extent + cm_debugSize->value;
    };
    for (int i = 0; i < pc->numFacets; i++) {
        const PatchFacet &facet = pc->facets[i];
        // the borders, then the surface plane
        for (int k = 0; k < facet.numBorders + 1; k++) {
            vec3_t n;
            float d;
            d = 0;
            // Kept as a statement of its own because the call writes d: inside the sum below, the
            // order of reading and writing d would not be fixed.
            float raise = facetPlane(facet, k, n, &d);
            Winding *w = BaseWindingForPlane(n, d + raise);
            for (int l = 0; l < facet.numBorders + 1 && w; l++) {
                if (l == k) continue;
                vec3_t on;
                float od;
                float lower = facetPlane(facet, l, on, &od);
                // The cutting planes are moved back by their extent, which widens the outline to
                // about where a box of that size would be stopped.
                w = ClipWinding(w, on, od - lower, POINT_EPSILON);
            }
            // ClipWinding has already freed the polygon when it returns null, so there is nothing
            // to release.
            if (!w) {
                Com_Print("winding chopped away by border planes\n");
                continue;
            }
            // The facet last hit is drawn in colour 4 and the rest of the patch in colour 1.
            drawPoly(&facet == debugState.facet ? 4 : 1, w->numPoints, w->p[0]);
            FreeWinding(w);
        }
    }
    if (debugState.haveBlock) {
        // The recorded cell goes out as two triangles, corners 0-1-2 and 2-3-0, since its four
        // corners need not lie in one plane.
        vec3_t tri[3];
        Vec_Copy(debugState.block[0], tri[0]);
        Vec_Copy(debugState.block[1], tri[1]);
        Vec_Copy(debugState.block[2], tri[2]);
        drawPoly(2, 3, tri[0]);
        Vec_Copy(debugState.block[2], tri[0]);
        Vec_Copy(debugState.block[3], tri[1]);
        Vec_Copy(debugState.block[0], tri[2]);
        drawPoly(2, 3, tri[0]);
    }
}
