// The front end's shared pieces: the view counter, the current placement, the frustum, the box
// and sphere culls every surface adder uses, and queueing a surface with its packed sort key.
#include "renderer/tr_world.h"

#include "renderer/tr_shader.h"

#include <cmath>
#include <utility>
#include <cstring>

FrontEndView feView;
int viewCount;

namespace {

void NoSkySurface(WorldSurface *) {}
int listFullWarned;    // the list-full warning prints once a frame
int shaderKeyWarned;

int CullPlanes() { return 4 + (feView.farCullCount ? 1 : 0); }

}  // namespace

void (*R_AddSkySurfaceHook)(WorldSurface *surface) = NoSkySurface;

void R_ResetQueueWarnings() { listFullWarned = shaderKeyWarned = 0; }

void R_SetWorldOrientation(const float viewOrigin[3]) {
    Orientation &o = feView.orientation;
    o = {};
    for (int i = 0; i < 3; i++)
        o.axis[i][i] = 1;
    Vec_Copy(viewOrigin, o.viewOrigin);
    feView.entityNum = ENTITYNUM_WORLD;
}

void R_BuildFrustum(const float origin[3], const float axis[3][3], float fovX, float fovY) {
    float a = fovX * static_cast<float>(M_PI) / 360.0f, b = fovY * static_cast<float>(M_PI) / 360.0f;
    float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    for (int k = 0; k < 3; k++) {
        feView.frustum[0].normal[k] = sa * axis[0][k] + ca * axis[1][k];
        feView.frustum[1].normal[k] = sa * axis[0][k] - ca * axis[1][k];
        feView.frustum[2].normal[k] = sb * axis[0][k] + cb * axis[2][k];
        feView.frustum[3].normal[k] = sb * axis[0][k] - cb * axis[2][k];
    }
    for (int i = 0; i < 4; i++) {
        feView.frustum[i].type = 3;
        feView.frustum[i].distance = Vec_Dot(origin, feView.frustum[i].normal);
        Plane_SetSignBits(&feView.frustum[i]);
    }
}

int R_CullLocalBounds(const float bounds[2][3]) {
    if (r_nocull->integer)
        return CULL_CROSSING;
    const Orientation &o = feView.orientation;
    float corners[8][3];
    for (int i = 0; i < 8; i++) {
        float v[3] = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
        for (int k = 0; k < 3; k++)
            corners[i][k] = o.origin[k] + v[0] * o.axis[0][k] + v[1] * o.axis[1][k] + v[2] * o.axis[2][k];
    }
    bool anyBack = false;
    for (int p = 0; p < CullPlanes(); p++) {
        const Plane &plane = feView.frustum[p];
        bool front = false, back = false;
        for (const float *corner : corners) {
            if (Vec_Dot(corner, plane.normal) > plane.distance)
                front = true;
            else
                back = true;
        }
        if (!front)
            return CULL_OUTSIDE;
        anyBack = anyBack || back;
    }
    return anyBack ? CULL_CROSSING : CULL_INSIDE;
}

int R_CullWorldSphere(const float point[3], float radius) {
    if (r_nocull->integer)
        return CULL_CROSSING;
    bool crossing = false;
    for (int p = 0; p < CullPlanes(); p++) {
        float d = Vec_Dot(point, feView.frustum[p].normal) - feView.frustum[p].distance;
        if (d < -radius)
            return CULL_OUTSIDE;
        if (d <= radius)
            crossing = true;
    }
    return crossing ? CULL_CROSSING : CULL_INSIDE;
}

int R_CullLocalSphere(const float point[3], float radius) {
    const Orientation &o = feView.orientation;
    float world[3];
    for (int k = 0; k < 3; k++)
        world[k] = o.origin[k] + point[0] * o.axis[0][k] + point[1] * o.axis[1][k] + point[2] * o.axis[2][k];
    return R_CullWorldSphere(world, radius);
}

void R_QueueSurface(int *surface, RenderShader *shader, int fogIndex, int dlightBits) {
    // A full list stops taking surfaces rather than wrapping over the ones queued first.
    if (tr.numDrawSurfs >= MAX_DRAWSURFS) {
        if (!listFullWarned++)
            ri.Printf(RPRINT_WARNING, "WARNING: R_QueueSurface: the draw list is full (%i)\n", MAX_DRAWSURFS);
        return;
    }
    int shaderKey = shader ? shader->sortedIndex + 1 : 0;
    // Ten bits hold the shader, five the fog: a larger number would land in another field.
    if (shaderKey > 1023 || shaderKey < 0) {
        if (!shaderKeyWarned++)
            ri.Printf(RPRINT_WARNING, "WARNING: R_QueueSurface: shader %i does not fit the sort key\n", shaderKey);
        return;
    }
    if (fogIndex < 0 || fogIndex >= MAX_WORLD_FOGS)
        fogIndex = 0;
    SortedSurface &entry = backEndData[tr.smpFrame]->drawSurfs[tr.numDrawSurfs++];
    entry.sort = (static_cast<uint32_t>(shaderKey) << 22) | (static_cast<uint32_t>(feView.entityNum & 0x3ff) << 12) |
                 (static_cast<uint32_t>(fogIndex) << 3) | (static_cast<uint32_t>(dlightBits) & 3);
    entry.surface = surface;
}

void R_SortSurfaceList(SortedSurface *list, int count) {
    if (count < 2)
        return;
    // Quicksort with the pending ranges on a fixed stack: the larger half is pushed and the
    // smaller one taken next, so 64 entries cover any list; short ranges end in a selection
    // sort that moves the largest key to the end.
    struct Range {
        int lo, hi;  // inclusive
    } stack[64];
    int depth = 0;
    stack[depth++] = {0, count - 1};
    while (depth > 0) {
        Range r = stack[--depth];
        while (r.hi - r.lo + 1 > 8) {
            int mid = r.lo + (r.hi - r.lo) / 2;
            std::swap(list[r.lo], list[mid]);
            uint32_t pivot = list[r.lo].sort;
            int i = r.lo, j = r.hi + 1;
            for (;;) {
                do {
                    i++;
                } while (i <= r.hi && list[i].sort < pivot);
                do {
                    j--;
                } while (list[j].sort > pivot);
                if (i >= j)
                    break;
                std::swap(list[i], list[j]);
            }
            std::swap(list[r.lo], list[j]);
            Range left = {r.lo, j - 1}, right = {j + 1, r.hi};
            if (left.hi - left.lo > right.hi - right.lo) {
                stack[depth++] = left;
                r = right;
            } else {
                stack[depth++] = right;
                r = left;
            }
        }
        for (int hi = r.hi; hi > r.lo; hi--) {
            int largest = r.lo;
            for (int k = r.lo + 1; k <= hi; k++) {
                if (list[k].sort > list[largest].sort)
                    largest = k;
            }
            std::swap(list[largest], list[hi]);
        }
    }
}
