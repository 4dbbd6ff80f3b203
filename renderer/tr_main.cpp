// The front end's shared pieces: the view counter, the current placement, the frustum, the box
// and sphere culls every surface adder uses, and queueing a surface with its packed sort key.
#include "renderer/tr_world.h"

#include "renderer/tr_draw2d.h"
#include "renderer/tr_image.h"
#include "renderer/tr_model.h"
#include "renderer/tr_model_local.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <cstring>

FrontEndView feView;
int viewCount;

namespace {

// Each model kind's surface adder by the model's type.
void AddModelSurfaces(SceneEntity *entity, ModelRecord *model) {
    switch (model->type) {
    case MODEL_MD3:
        R_AddMD3Surfaces(entity, model);
        break;
    case MODEL_MD4:
        R_AddMD4Surfaces(entity, model);
        break;
    case MODEL_TIKI:
        R_AddTikiSurfaces(entity, model);
        break;
    default:
        break;
    }
}
int listFullWarned;    // the list-full warning prints once a frame
int shaderKeyWarned;
int warnedFrame = -1;

int CullPlanes() { return 4 + (feView.farCullCount ? 1 : 0); }

}  // namespace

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
    if (warnedFrame != tr.frameCount) {
        warnedFrame = tr.frameCount;
        R_ResetQueueWarnings();
    }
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

namespace {

// Entries move as whole 16-byte blocks: one load and one store each, not one per field.
static_assert(sizeof(SortedSurface) == 16, "a sorted surface is moved as one 16-byte block");
using EntryBlock = uint64_t __attribute__((vector_size(16)));

inline void SwapEntries(SortedSurface *a, SortedSurface *b) {
    EntryBlock x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    std::memcpy(a, &y, sizeof y);
    std::memcpy(b, &x, sizeof x);
}

// Splits list[lo, hi] around the key of its middle entry (swapped to the front first); the
// pivot's final position. Guarded: the scan up from lo stops at hi. Unguarded: it may read
// list[hi + 1], which the caller knows holds a key at least as large as any in the range, so it
// stops there as the guarded scan would (the same positions, the same swaps).
template <bool Guarded>
inline int PartitionRange(SortedSurface *list, int lo, int hi) {
    SwapEntries(&list[lo], &list[lo + (hi - lo) / 2]);
    const uint32_t pivot = list[lo].sort;
    // Each scan is a loop of its own: a load, a compare and one branch back per entry.
    SortedSurface *up = list + lo, *down = list + hi + 1;
    SortedSurface *const last = list + hi;
    for (;;) {
        if constexpr (Guarded) {
            do
                up++;
            while (up <= last && up->sort < pivot);
        } else {
            while ((++up)->sort < pivot) {
            }
        }
        while ((--down)->sort > pivot) {
        }
        if (up >= down)
            break;
        SwapEntries(up, down);
    }
    SwapEntries(&list[lo], down);
    return static_cast<int>(down - list);
}

// The selection sort of a range of eight or fewer entries: the first of the largest keys is
// swapped to the end, then the same for the range before it. Two shapes are common in draw lists
// and have a known result: keys already ascending, none equal (each largest is already last:
// nothing moves), and keys all equal (the first entry is swapped to the end again and again: the
// range turns by one, the first entry going last).
inline void SortShortRange(SortedSurface *list, int lo, int hi) {
    if (hi <= lo)
        return;
    bool ascending = true, equal = true;
    for (int k = lo; k < hi; k++) {
        const uint32_t a = list[k].sort, b = list[k + 1].sort;
        ascending &= a < b;
        equal &= a == b;
    }
    if (ascending)
        return;
    if (equal) {
        SortedSurface first = list[lo];
        std::memmove(&list[lo], &list[lo + 1], sizeof(SortedSurface) * static_cast<size_t>(hi - lo));
        list[hi] = first;
        return;
    }
    for (; hi > lo; hi--) {
        int largest = lo;
        for (int k = lo + 1; k <= hi; k++) {
            if (list[k].sort > list[largest].sort)
                largest = k;
        }
        SwapEntries(&list[largest], &list[hi]);
    }
}

}  // namespace

void R_SortSurfaceList(SortedSurface *list, int count) {
    if (count < 2)
        return;
    // Quicksort with the pending ranges on a fixed stack: the larger half is pushed and the
    // smaller one taken next, so 64 entries cover any list; short ranges end in a selection
    // sort that moves the largest key to the end.
    //
    // After a split, every key left of the pivot is at most the pivot's and every key right of
    // it at least; so the entry just past any range but the last one of the list holds a key
    // at least as large as the range's, and there the split's upward scan needs no bound.
    struct Range {
        int lo, hi;  // inclusive
    } stack[64];
    int depth = 0;
    stack[depth++] = {0, count - 1};
    while (depth > 0) {
        Range r = stack[--depth];
        while (r.hi - r.lo + 1 > 8) {
            int j = r.hi == count - 1 ? PartitionRange<true>(list, r.lo, r.hi) : PartitionRange<false>(list, r.lo, r.hi);
            Range left = {r.lo, j - 1}, right = {j + 1, r.hi};
            if (left.hi - left.lo > right.hi - right.lo) {
                stack[depth++] = left;
                r = right;
            } else {
                stack[depth++] = right;
                r = left;
            }
        }
        SortShortRange(list, r.lo, r.hi);
    }
}

namespace {

int entitySurface[1] = {SF_ENTITY};

void MultiplyMatrix(const float *a, const float *b, float *out) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a[4 * i + k] * b[4 * k + j];
            out[4 * i + j] = sum;
        }
}

// The viewer's model matrix; the world placement shares it with an identity axis.
void OrientForViewer(ViewParameters &view) {
    static const float flip[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const Orientation &o = view.orientation;
    float viewer[16] = {};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            viewer[4 * c + r] = o.axis[r][c];
    for (int r = 0; r < 3; r++)
        viewer[12 + r] = -Vec_Dot(o.origin, o.axis[r]);
    viewer[15] = 1;
    Orientation world{};
    for (int i = 0; i < 3; i++)
        world.axis[i][i] = 1;
    Vec_Copy(o.origin, world.viewOrigin);
    MultiplyMatrix(viewer, flip, world.modelMatrix);
    view.world = world;
    std::memcpy(view.orientation.modelMatrix, world.modelMatrix, sizeof(world.modelMatrix));
}

void BuildProjection(ViewParameters &view, float fovX, float fovY, bool walked) {
    float zNear = r_znear->value;
    float zFar = 2048;
    if (!(tr.scene.flags & VIEWFLAG_NO_WORLD) && walked && feView.visBounds[0][0] <= feView.visBounds[1][0]) {
        float farthest = 0;
        for (int i = 0; i < 8; i++) {
            float corner[3] = {feView.visBounds[i & 1][0], feView.visBounds[(i >> 1) & 1][1],
                               feView.visBounds[(i >> 2) & 1][2]};
            float d[3];
            Vec_Subtract(corner, view.orientation.origin, d);
            farthest = std::max(farthest, Vec_Dot(d, d));
        }
        zFar = std::sqrt(farthest);
    }
    // A far plane on the near one would divide by zero in the matrix.
    zFar = std::max(zFar, zNear + 1);
    view.zFar = zFar;
    float xmax = zNear * std::tan(fovX * static_cast<float>(M_PI) / 360.0f);
    float ymax = zNear * std::tan(fovY * static_cast<float>(M_PI) / 360.0f);
    float *m = view.projectionMatrix;
    std::memset(m, 0, sizeof(view.projectionMatrix));
    m[0] = 2 * zNear / (2 * xmax);
    m[5] = 2 * zNear / (2 * ymax);
    m[10] = -(zFar + zNear) / (zFar - zNear);
    m[11] = -1;
    m[14] = -2 * zFar * zNear / (zFar - zNear);
}

}  // namespace

void R_OrientForEntity(const RefEntity &e, const ViewParameters &view, Orientation &out) {
    // Beams, rails and lightning give their points in world space: they draw in the view's world
    // placement, whatever their axis holds (a client leaves it zero).
    if (e.reType != 0) {
        out = view.world;
        return;
    }
    out = {};
    Vec_Copy(e.origin, out.origin);
    std::memcpy(out.axis, e.axis, sizeof(out.axis));
    float m[16] = {};
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++)
            m[4 * c + r] = e.axis[c][r];
    Vec_Copy(e.origin, &m[12]);
    m[15] = 1;
    MultiplyMatrix(m, view.world.modelMatrix, out.modelMatrix);
    float delta[3];
    Vec_Subtract(view.orientation.origin, e.origin, delta);
    float scale = 1;
    if (e.nonNormalizedAxes) {
        float length = Vec_Length(e.axis[0]);
        scale = length ? 1.0f / length : 0.0f;
    }
    for (int k = 0; k < 3; k++)
        out.viewOrigin[k] = Vec_Dot(delta, e.axis[k]) * scale;
}

namespace {

void AddEntitySurfaces(const ViewParameters &view) {
    if (!r_drawentities->integer)
        return;
    BackEndFrameData *frame = backEndData[tr.smpFrame];
    for (int i = 0; i < tr.scene.numEntities; i++) {
        SceneEntity &entity = frame->entities[tr.scene.firstEntity + i];
        RefEntity e;
        std::memcpy(&e, entity.refEntity, sizeof(e));
        feView.entityNum = tr.scene.firstEntity + i;
        entity.touchedByDlights = 0;
        if (!R_ShownInView(e.renderfx, true))
            continue;
        switch (e.reType) {
        case 0: {
            R_OrientForEntity(e, view, feView.orientation);
            ModelRecord *model = R_GetModelByHandle(e.hModel);
            if (model->type == MODEL_BAD) {
                if (!((e.renderfx & RFX_MIRROR_ONLY) && !feView.isPortal))
                    R_QueueSurface(entitySurface, trShaders.defaultShader, 0, 0);
            } else if (model->type == MODEL_BRUSH) {
                entity.touchedByDlights = R_AddBrushModelSurfaces(model->bmodel) != 0;
            } else if (model->type == MODEL_MD3 || model->type == MODEL_MD4 || model->type == MODEL_TIKI) {
                AddModelSurfaces(&entity, model);
            } else if (model->type != MODEL_SPRITE) {
                ri.Error(SEVERITY_DROP, "R_AddEntitySurfaces: Bad modeltype");
            }
            break;
        }
        case 2:
            ri.Error(SEVERITY_DROP, "R_AddEntitySurfaces: Sprite being added to entities, should be added to sprite list");
            break;
        case 3: case 4: case 5: case 6:
            if (!((e.renderfx & RFX_MIRROR_ONLY) && !feView.isPortal))
                R_QueueSurface(entitySurface, R_GetShaderByHandle(e.customShader), R_PointFogIndex(e.origin, e.radius),
                               0);
            break;
        case 7:
            break;
        default:
            ri.Error(SEVERITY_DROP, "R_AddEntitySurfaces: Bad reType");
        }
        R_SetWorldOrientation(view.orientation.origin);
    }
}

// The far plane: the view's request, overridden by r_farplane and its companions. It culls as the
// fifth frustum plane (unless told not to) and fogs towards its colour (unless r_farplane_nofog).
void SetUpFarPlane(const ViewParameters &parms, int farCull) {
    ViewParameters &view = tr.view;
    feView.farCullCount = 0;
    view.farPlaneFog = view.farPlaneCull = 0;
    if (feView.skyPortalDrawing) {
        view.farPlaneDistance = 0;
        return;
    }
    float distance = parms.farPlaneDistance;
    int cull = farCull != 0;
    if (r_farplane->integer) {
        distance = r_farplane->value;
        std::sscanf(r_farplane_color->string, "%f %f %f", &view.farPlaneColor[0], &view.farPlaneColor[1],
                    &view.farPlaneColor[2]);
        cull = !r_farplane_nocull->integer;
    }
    if (!(distance > 0)) {
        view.farPlaneDistance = 0;
        return;
    }
    view.farPlaneDistance = distance;
    Plane &far = feView.frustum[4];
    float point[3];
    Vec_MA(view.orientation.origin, distance, view.orientation.axis[0], point);
    Vec_Scale(view.orientation.axis[0], -1, far.normal);
    far.distance = Vec_Dot(point, far.normal);
    far.type = 3;
    Plane_SetSignBits(&far);
    view.farPlaneFog = !r_farplane_nofog->integer;
    view.farPlaneCull = cull;
    feView.farCullCount = cull;
}

}  // namespace

void R_DrawView(const ViewParameters &parms, float fovX, float fovY, int farCull) {
    if (parms.viewportWidth < 1 || parms.viewportHeight < 1)
        return;
    fovX = std::clamp(fovX, 1.0f, 179.0f);
    fovY = std::clamp(fovY, 1.0f, 179.0f);
    feView.fovX = fovX;
    feView.fovY = fovY;
    viewCount++;
    tr.view = parms;
    int firstDraw = tr.numDrawSurfs;
    int firstSprite = tr.numSpriteSurfs;
    viewCount++;
    OrientForViewer(tr.view);
    R_SetWorldOrientation(tr.view.orientation.origin);
    R_BuildFrustum(tr.view.orientation.origin, tr.view.orientation.axis, fovX, fovY);
    SetUpFarPlane(parms, farCull);
    if (!feView.skyPortalDrawing)
        R_ResetSkyBounds();
    Bounds_Clear(feView.visBounds[0], feView.visBounds[1]);
    bool walked = tr_world && r_drawworld->integer && !(tr.scene.flags & VIEWFLAG_NO_WORLD);
    R_MarkAndWalkWorld();
    if (!(tr.scene.flags & VIEWFLAG_NO_WORLD))
        R_AddSwipeSurfaces();
    R_QueueScenePolys();
    BuildProjection(tr.view, fovX, fovY, walked);
    R_SetWorldOrientation(tr.view.orientation.origin);
    AddEntitySurfaces(tr.view);
    R_AddSpriteSurfaces();
    int count = tr.numDrawSurfs - firstDraw;
    SortedSurface *list = backEndData[tr.smpFrame]->drawSurfs + firstDraw;
    R_SortSurfaceList(list, count);
    int spriteCount = tr.numSpriteSurfs - firstSprite;
    SortedSurface *sprites = backEndData[tr.smpFrame]->spriteSurfs + firstSprite;
    R_SortSurfaceList(sprites, spriteCount);
    // The sky view's commands go before this view's.
    R_DrawSkyPortalView();
    // Portal surfaces sort first after the opaque ones: at most one portal view, never from
    // inside another.
    if (!feView.isPortal) {
        for (int i = 0; i < count; i++) {
            int sorted = static_cast<int>(list[i].sort >> 22);
            if (sorted < 1 || sorted > trShaders.numShaders || !trShaders.sortedShaders[sorted - 1])
                continue;
            const RenderShader *shader = trShaders.sortedShaders[sorted - 1];
            if (shader->sort > 1.0f)
                break;
            if (shader->sort == 0)
                ri.Error(SEVERITY_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
            if (R_PortalViewForSurface(list[i], static_cast<int>((list[i].sort >> 12) & 0x3ff))) {
                if (r_portalOnly->integer)
                    return;
                break;
            }
        }
    }
    R_AddDrawSurfsCmd(list, count);
    if (spriteCount > 0)
        R_AddSpriteSurfsCmd(sprites, spriteCount);
    tr.pc.viewCluster = tr.viewCluster;
    R_DrawDebugLines();
    if (r_debugSurface->integer && ri.CM_DebugDrawPatches) {
        // The collision model draws the patch a trace last met, with GL at once.
        R_SubmitCommandList();
        GL_Bind(trImages.whiteImage);
        GL_CullFace(CT_FRONT_SIDED);
        ri.CM_DebugDrawPatches(R_DrawCollisionDebugPolygon);
    }
}

void R_DrawCollisionDebugPolygon(int color, int numPoints, const float *points) {
    // Filled in its colour (bit 0 red, 1 green, 2 blue), added over the picture...
    GL_State(GSB_DEPTH_WRITE | 0x22);
    kglColor3f(static_cast<float>(color & 1), static_cast<float>((color >> 1) & 1),
               static_cast<float>((color >> 2) & 1));
    kglBegin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++)
        kglVertex3fv(points + 3 * i);
    kglEnd();
    // ...then outlined in white over everything.
    GL_State(GSB_DEPTH_WRITE | GSB_LINE_MODE | 0x22);
    kglDepthRange(0, 0);
    kglColor3f(1, 1, 1);
    kglBegin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++)
        kglVertex3fv(points + 3 * i);
    kglEnd();
    kglDepthRange(0, 1);
}

// [SECTION] debug lines
namespace {

constexpr GLenum LINE_STIPPLE = 0x0B24;  // LINE_STIPPLE
const DebugLine *debugLineArray;  // the array the capacity below was taken for
int debugLineCapacity;

}  // namespace

int R_DebugLineCapacity() {
    // The engine sizes its array from g_numdebuglines when it makes it; a later change of the
    // (latched) setting does not grow that array, so the capacity is kept per array address.
    DebugLine *array = ri.debugLines ? *ri.debugLines : nullptr;
    if (array != debugLineArray) {
        debugLineArray = array;
        debugLineCapacity = array ? std::max(g_numdebuglines->integer, 0) : 0;
    }
    return debugLineCapacity;
}

void R_DebugLine(const float *start, const float *end, float r, float g, float b, float alpha) {
    if (!ri.debugLines || !ri.numDebugLines || !*ri.debugLines || !start || !end)
        return;
    int capacity = R_DebugLineCapacity();
    int &count = *ri.numDebugLines;
    if (count < 0)
        count = 0;
    if (count >= capacity) {
        ri.Printf(RPRINT_ALWAYS, "R_DebugLine: Exceeded MAX_DEBUG_LINES\n");
        return;
    }
    DebugLine &line = (*ri.debugLines)[count++];
    Vec_Copy(start, line.start);
    Vec_Copy(end, line.end);
    line.color[0] = r;
    line.color[1] = g;
    line.color[2] = b;
    line.alpha = alpha;
    line.width = 1.0f;
    line.stippleFactor = 1;
    line.stipplePattern = 0xFFFF;
}

void R_DrawDebugLines() {
    if (!ri.debugLines || !ri.numDebugLines || !*ri.debugLines || *ri.numDebugLines <= 0 ||
        (tr.scene.flags & VIEWFLAG_NO_WORLD) || feView.skyPortalDrawing)
        return;
    // Never past what the array holds, whatever the count says.
    int count = std::min(*ri.numDebugLines, R_DebugLineCapacity());
    const DebugLine *lines = *ri.debugLines;
    R_SubmitCommandList();
    GL_Bind(trImages.whiteImage);
    if (r_debuglines_depthmask->integer) {
        GL_State(GSB_DEPTH_WRITE | GSB_LINE_MODE);
        kglDepthRange(0, 0);
    } else {
        GL_State(GSB_LINE_MODE);
    }
    kglDisableClientState(GL_COLOR_ARRAY);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    bool stipple = r_stipplelines->integer != 0;
    int factor = 4, pattern = 0xFFFF;
    float width = 1.0f;
    if (stipple) {
        kglEnable(LINE_STIPPLE);
        kglLineStipple(factor, static_cast<GLushort>(pattern));
        kglLineWidth(width);
    }
    bool open = false;
    for (int i = 0; i < count; i++) {
        const DebugLine &line = lines[i];
        if (stipple && (line.stippleFactor != factor || line.stipplePattern != pattern || line.width != width)) {
            // A batch restarts to change the stipple (no empty batch before the first line).
            if (open)
                kglEnd();
            open = false;
            factor = line.stippleFactor;
            pattern = line.stipplePattern;
            width = line.width;
            kglLineStipple(factor, static_cast<GLushort>(pattern));
            kglLineWidth(width);
        }
        if (!open) {
            kglBegin(GL_LINES);
            open = true;
        }
        kglColor4f(line.color[0], line.color[1], line.color[2], line.alpha);
        kglVertex3fv(line.start);
        kglVertex3fv(line.end);
    }
    if (open)
        kglEnd();
    kglLineStipple(1, 0xFFFF);
    kglLineWidth(1.0f);
    kglDisable(LINE_STIPPLE);
    kglDepthRange(0, 1);
}
