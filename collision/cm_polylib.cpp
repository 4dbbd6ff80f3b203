// Windings (convex polygons on a plane, used to validate patch facets and bevels) and decal
// fragments: a small polygon projected onto the brush faces it meets, clipped to each brush.
#include "collision/cm_local.h"

#include "core/console/common.h"
#include "core/console/zone.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// ClipWinding also uses these values as indexes into its counts array, so they must stay 0 to 2.
enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

// Covers the header and exactly the points asked for, whatever length p is declared with.
int WindingBytes(int points) { return int(offsetof(Winding, p) + sizeof(vec3_t) * size_t(points)); }

}  // namespace

// The block comes back zeroed, with numPoints 0. The capacity is not recorded, so the caller must
// set numPoints and know how many points fit.
Winding *AllocWinding(int points) {
    auto *w = static_cast<Winding *>(Z_TagMalloc(WindingBytes(points), ZONE_GENERAL));
    std::memset(w, 0, size_t(WindingBytes(points)));
    return w;
}

void FreeWinding(Winding *w) {
    if (w->numPoints == WINDING_FREED) Com_RaiseError(SEVERITY_FATAL, "FreeWinding: freed a freed winding");
    // Marked before the release, since the block must not be touched after Z_Free; the check above
    // looks for this mark.
    w->numPoints = WINDING_FREED;
    Z_Free(w);
}

Winding *CopyWinding(const Winding *w) {
    Winding *c = AllocWinding(w->numPoints);
    std::memcpy(c, w, size_t(WindingBytes(w->numPoints)));
    return c;
}

void WindingBounds(const Winding *w, vec3_t mins, vec3_t maxs) {
    // Starts inside out so that the first point replaces both; a winding without points leaves
    // mins at 99999 and maxs at -99999.
    mins[0] = mins[1] = mins[2] = 99999;
    maxs[0] = maxs[1] = maxs[2] = -99999;
    for (int i = 0; i < w->numPoints; i++)
        for (int j = 0; j < 3; j++) {
            float v = w->p[i][j];
            if (v < mins[j]) mins[j] = v;
            if (v > maxs[j]) maxs[j] = v;
        }
}

Winding *BaseWindingForPlane(const vec3_t normal, float dist) {
    float max = -MAX_WORLD_COORD;
    int x = -1;
    for (int i = 0; i < 3; i++) {
        float v = std::fabs(normal[i]);
        if (v > max) {
            x = i;
            max = v;
        }
    }
    if (x == -1) Com_RaiseError(SEVERITY_DROP, "BaseWindingForPlane: no axis found");
    vec3_t vup = {0, 0, 0};
    // The helper axis must not be the dominant one: with normal (0, 0, 1), a z axis would shrink
    // to nothing once its part along the normal is removed, so x is taken.
    if (x == 2)
        vup[0] = 1;
    else
        vup[2] = 1;
    float v = Vec_Dot(vup, normal);
    Vec_MA(vup, -v, normal, vup);
    Vec_Normalize(vup);
    vec3_t org, vright;
    Vec_Scale(normal, dist, org);
    Vec_Cross(vup, normal, vright);
    Vec_Scale(vup, MAX_WORLD_COORD, vup);
    Vec_Scale(vright, MAX_WORLD_COORD, vright);
    Winding *w = AllocWinding(4);
    // For normal (0, 0, 1) and dist 16, the corners lie at plus or minus MAX_WORLD_COORD in x and
    // y, all with z 16.
    for (int j = 0; j < 3; j++) {
        w->p[0][j] = org[j] - vright[j] + vup[j];
        w->p[1][j] = org[j] + vright[j] + vup[j];
        w->p[2][j] = org[j] + vright[j] - vup[j];
        w->p[3][j] = org[j] - vright[j] - vup[j];
    }
    w->numPoints = 4;
    return w;
}

// Takes ownership of in, so the caller must go on with the returned pointer only: in itself when
// nothing lies behind, a new winding when it was cut, null when no point is in front.
Winding *ClipWinding(Winding *in, const vec3_t normal, float dist, float epsilon) {
    // The clip keeps at most count + 4 points, and no winding holds more than 64.
    float dists[MAX_POINTS_ON_WINDING + 4];
    int sides[MAX_POINTS_ON_WINDING + 4];
    int counts[3] = {0, 0, 0};
    int n = in->numPoints;
    if (n > MAX_POINTS_ON_WINDING) Com_RaiseError(SEVERITY_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
    for (int i = 0; i < n; i++) {
        float d = Vec_Dot(in->p[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
        counts[sides[i]]++;
    }
    // Repeating the first point's entry lets the edge from the last point back to the first be
    // read as i + 1.
    sides[n] = sides[0];
    dists[n] = dists[0];
    // Points within epsilon do not count as front, so a winding lying in the plane is dropped too.
    if (!counts[SIDE_FRONT]) {
        FreeWinding(in);
        return nullptr;
    }
    if (!counts[SIDE_BACK]) return in;

    int maxPoints = n + 4;
    Winding *f = AllocWinding(maxPoints);
    for (int i = 0; i < n; i++) {
        const float *p1 = in->p[i];
        if (sides[i] == SIDE_ON || sides[i] == SIDE_FRONT) {
            if (f->numPoints >= maxPoints) Com_RaiseError(SEVERITY_DROP, "ClipWinding: points exceeded estimate");
            Vec_Copy(p1, f->p[f->numPoints]);
            f->numPoints++;
            // A point on the plane is already the cut point, so the edge leaving it adds no other.
            if (sides[i] == SIDE_ON) continue;
        }
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;
        const float *p2 = in->p[(i + 1) % n];
        // The ends lie on opposite sides here: distances 6 and -2 give 6 / 8, a cut at 0.75 of the
        // edge.
        float dot = dists[i] / (dists[i] - dists[i + 1]);
        vec3_t mid;
        for (int j = 0; j < 3; j++) {
            // On an axial plane the coordinate is known exactly, so it is set directly and picks
            // up no rounding error.
            if (normal[j] == 1)
                mid[j] = dist;
            else if (normal[j] == -1)
                mid[j] = -dist;
            else
                mid[j] = p1[j] + dot * (p2[j] - p1[j]);
        }
        if (f->numPoints >= maxPoints) Com_RaiseError(SEVERITY_DROP, "ClipWinding: points exceeded estimate");
        Vec_Copy(mid, f->p[f->numPoints]);
        f->numPoints++;
    }
    if (f->numPoints > MAX_POINTS_ON_WINDING) Com_RaiseError(SEVERITY_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
    FreeWinding(in);
    return f;
}

// [SECTION] decal fragments

namespace {

// Each input point adds at most itself and one crossing, so twice the accepted input always fits.
constexpr int MAX_CLIPPED_POINTS = MAX_DECAL_POINTS * 2 + 2;
constexpr float DECAL_CLIP_EPSILON = 0.5f;
// The projection must run nearly straight into a face, within about 26 degrees of its reversed
// normal.
constexpr float DECAL_MIN_FACING = -0.9f;

// Keeps the part of a polygon in front of the plane; more than 13 points in give nothing.
int ClipPolygon(int numIn, const vec3_t *in, const vec3_t normal, float dist, vec3_t *out) {
    // The caller feeds each result into the next clip, so a polygon that has grown past the limit
    // on the way is dropped here.
    if (numIn > MAX_DECAL_POINTS) return 0;
    float dists[MAX_DECAL_POINTS + 1];
    int sides[MAX_DECAL_POINTS + 1];
    int front = 0, back = 0;
    for (int i = 0; i < numIn; i++) {
        dists[i] = Vec_Dot(in[i], normal) - dist;
        if (dists[i] > DECAL_CLIP_EPSILON) {
            sides[i] = SIDE_FRONT;
            front++;
        } else if (dists[i] < -DECAL_CLIP_EPSILON) {
            sides[i] = SIDE_BACK;
            back++;
        } else {
            sides[i] = SIDE_ON;
        }
    }
    if (!front) return 0;
    if (!back) {
        std::memcpy(out, in, sizeof(vec3_t) * size_t(numIn));
        return numIn;
    }
    sides[numIn] = sides[0];
    dists[numIn] = dists[0];
    int numOut = 0;
    for (int i = 0; i < numIn; i++) {
        const float *p1 = in[i];
        const float *p2 = in[(i + 1) % numIn];
        // out must not overlap in, because later steps still read in, including its first point
        // for the closing edge.
        if (sides[i] != SIDE_BACK) Vec_Copy(p1, out[numOut++]);
        if ((sides[i] == SIDE_FRONT && sides[i + 1] == SIDE_BACK) ||
            (sides[i] == SIDE_BACK && sides[i + 1] == SIDE_FRONT)) {
            float d = dists[i] - dists[i + 1];
            // Works in both directions: distances -2 and 6 give -2 / -8, a crossing at 0.25 of the
            // edge.
            float dot = d == 0 ? 0 : dists[i] / d;
            for (int j = 0; j < 3; j++) out[numOut][j] = p1[j] + (p2[j] - p1[j]) * dot;
            numOut++;
        }
    }
    return numOut;
}

}  // namespace

// Slides the polygon along the projection onto each suitable brush side, then cuts it by the
// brush's other sides. Returns the number of fragments stored, whose points lie one run after
// another in pointBuffer.
int CM_DecalFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                      vec3_t *pointBuffer, int maxFragments, DecalFragment *fragmentBuffer) {
    if (numPoints <= 0 || numPoints > MAX_DECAL_POINTS || maxFragments <= 0) return 0;
    vec3_t dir;
    Vec_Copy(projection, dir);
    float len = Vec_Normalize(dir);

    vec3_t mins, maxs;
    Bounds_Clear(mins, maxs);
    for (int i = 0; i < numPoints; i++) {
        vec3_t t;
        Bounds_AddPoint(points[i], mins, maxs);
        Vec_Add(points[i], projection, t);
        Bounds_AddPoint(t, mins, maxs);
    }
    CollisionBrush *brushes[MAX_DECAL_BRUSHES];
    int numBrushes = CM_BrushesInBox(mins, maxs, brushes, MAX_DECAL_BRUSHES);

    int usedPoints = 0, numFragments = 0;
    for (int b = 0; b < numBrushes; b++) {
        const CollisionBrush *brush = brushes[b];
        for (int s = 0; s < brush->numSides; s++) {
            const CollisionBrushSide *side = &brush->sides[s];
            if (side->surfaceFlags & DECAL_SKIP_SURFACES) continue;
            const CollisionPlane *plane = side->plane;
            float cosine = Vec_Dot(dir, plane->normal);
            // This also keeps cosine at -0.9 or below, so the division further down cannot meet
            // zero.
            if (cosine > DECAL_MIN_FACING) continue;

            vec3_t poly[MAX_CLIPPED_POINTS], clipped[MAX_CLIPPED_POINTS];
            bool reaches = true;
            for (int i = 0; i < numPoints; i++) {
                // Stops one unit short of the plane along dir: a point 10 units in front with
                // cosine -1 gets t = 9.
                float t = -(Vec_Dot(plane->normal, points[i]) - plane->distance) / cosine - 1;
                // A single point out of range rejects the whole side.
                if (t > len || t < -len) {
                    reaches = false;
                    break;
                }
                Vec_MA(points[i], t, dir, poly[i]);
            }
            if (!reaches) continue;

            int count = numPoints;
            for (int o = 0; o < brush->numSides && count; o++) {
                // The points sit 0.9 to 1 unit outside their own side, beyond the clip epsilon, so
                // clipping by it would remove them all.
                if (o == s) continue;
                vec3_t reversed;
                // Brush normals point outward and ClipPolygon keeps the front, so the plane is
                // flipped: for +x at 64, a point at x 40 gets -40 + 64 = 24 and stays.
                Vec_Scale(brush->sides[o].plane->normal, -1, reversed);
                count = ClipPolygon(count, poly, reversed, -brush->sides[o].plane->distance, clipped);
                std::memcpy(poly, clipped, sizeof(vec3_t) * size_t(count));
            }
            if (!count) continue;
            // A fragment is stored whole or not at all; the first that does not fit ends the
            // search, and earlier ones stay valid.
            if (usedPoints + count > maxPoints) return numFragments;
            std::memcpy(pointBuffer + usedPoints, poly, sizeof(vec3_t) * size_t(count));
            fragmentBuffer[numFragments].firstPoint = usedPoints;
            fragmentBuffer[numFragments].numPoints = count;
            usedPoints += count;
            numFragments++;
            if (numFragments >= maxFragments) return numFragments;
        }
    }
    return numFragments;
}
