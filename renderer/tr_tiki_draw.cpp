// TIKI surfaces in the back end: vertex-animated surfaces blend two frames of 16-bit positions,
// skeletal surfaces are skinned with the bone matrices the front end built, and both drop
// vertices by the entity's level of detail through the surface's collapse map. Bad model data
// is skipped with a warning: the back end may run on the render thread, where no error can be
// raised.
#include "renderer/tr_tiki.h"

#include "renderer/tr_image.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_surface.h"

#include "core/text/shared_math.h"
#include "tiki/tiki_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One warning per bad surface in a row, not one per frame.
const void *lastBadSurface;

// Only the address of the last bad surface is kept, and it is compared, not read. A repeat stays
// silent until a different surface fails, so two bad surfaces drawn in turn warn each time.
void SkipBad(const void *surface, const char *what) {
    if (surface == lastBadSurface)
        return;
    lastBadSurface = surface;
    ri.Printf(RPRINT_WARNING, "WARNING: skipping a TIKI surface: %s\n", what);
}

bool PortalView() { return backEnd.view.isPortal || backEnd.view.isMirror; }

// Needs a current entity. Both surface routines call CurrentState first, which gives null without
// one.
const RefEntity &CurrentRef() { return *reinterpret_cast<const RefEntity *>(backEnd.currentEntity->refEntity); }

TikiEntityState *CurrentState() {
    if (!backEnd.currentEntity)
        return nullptr;
    return R_TikiEntityState(backEnd.currentEntity, backEnd.smpFrame);
}

// Room for n vertices and the surface's indexes, or false (with a warning) when the surface does
// not fit a whole batch.
bool Reserve(const void *surface, int n, int numTriangles) {
    // The index count is the worst case: collapsing can drop triangles but adds none, so 3 *
    // numTriangles covers whatever WriteIndexes appends later.
    if (n >= SHADER_MAX_VERTEXES || numTriangles < 0 || 3 * numTriangles >= SHADER_MAX_INDEXES) {
        SkipBad(surface, "more vertices or triangles than a batch holds");
        return false;
    }
    RB_CheckOverflow(n, 3 * numTriangles);
    return true;
}

// Writes the indexes, or false (nothing written) when a triangle or collapse entry is bad.
bool WriteIndexes(const void *surface, const int32_t *triangles, int numTriangles, const int32_t *collapse,
                  int numVerts, int n) {
    // The base is the batch's present vertex count, so the indexes must be written before the
    // caller adds its vertices to that count. numIndexes moves only on success, which leaves a
    // half-written run past the end, where the next surface overwrites it.
    int written = R_TikiCollapseIndexes(triangles, numTriangles, collapse, numVerts, n,
                                        static_cast<uint32_t>(tess.numVertexes), tess.indexes + tess.numIndexes);
    if (written < 0) {
        SkipBad(surface, "a triangle or collapse entry outside the surface");
        return false;
    }
    tess.numIndexes += written;
    return true;
}

// Lights the entity before its vertices reach a diffuse-lit stage.
void LightIfDiffuse() {
    if (tess.shader && tess.shader->usesDiffuseLighting && backEnd.currentEntity)
        R_LightSkeletalEntity(backEnd.currentEntity);
}

// Unpacks a normal stored as two angles of one byte each. Times 4, a byte becomes a sine table
// index, and 256 entries further on the same table gives the cosine. For 0x0040, lat is 0 and lng
// is 256, a quarter turn, so the result is (1, 0, 0).
void DecodeNormal(uint16_t packed, float out[3]) {
    int lat = ((packed >> 8) & 0xff) * 4;
    int lng = (packed & 0xff) * 4;
    const float *table = tr.sinTable;
    float sinLat = table[lat & (FUNCTABLE_SIZE - 1)], cosLat = table[(lat + 256) & (FUNCTABLE_SIZE - 1)];
    float sinLng = table[lng & (FUNCTABLE_SIZE - 1)], cosLng = table[(lng + 256) & (FUNCTABLE_SIZE - 1)];
    out[0] = cosLat * sinLng;
    out[1] = sinLat * sinLng;
    out[2] = cosLng;
}

// One stored vertex of an animated surface. The file's data is indexed directly as an array of
// these, so the size must stay 8 bytes.
struct TanVertex {
    int16_t xyz[3];
    uint16_t normal;
};
static_assert(sizeof(TanVertex) == 8);

// Draws straight through GL rather than the batch: three lines per bone for its axes in red, green
// and blue, and a cyan line to its parent. Bone origins are scaled by k, but the axis lines keep a
// length factor of 4 at any model scale.
void DrawSkeleton(const sklfile_t *skel, const TikiBone *bones, float k) {
    GL_Bind(trImages.whiteImage);
    GL_State(GSB_DEPTH_WRITE);
    kglBegin(GL_LINES);
    for (int b = 0; b < skel->numBones; b++) {
        const TikiBone &bone = bones[b];
        float origin[3];
        Vec_Scale(bone.origin, k, origin);
        for (int axis = 0; axis < 3; axis++) {
            float color[3] = {0, 0, 0}, end[3];
            color[axis] = 1;
            Vec_MA(origin, 4, bone.axis[axis], end);
            kglColor3f(color[0], color[1], color[2]);
            kglVertex3fv(origin);
            kglVertex3fv(end);
        }
        // The same test as in R_AddSkelSurfaces: a parent that is not a lower-numbered bone makes
        // this bone a root, which has nothing to be joined to.
        int parent = TIKI_SkelBone(skel, b)->parent;
        if (parent >= 0 && parent < b) {
            float from[3];
            Vec_Scale(bones[parent].origin, k, from);
            kglColor3f(0, 1, 1);
            kglVertex3fv(from);
            kglVertex3fv(origin);
        }
    }
    kglEnd();
    // The current colour outlives kglEnd, so it is put back to white for what is drawn next.
    kglColor3f(1, 1, 1);
}

}  // namespace

// The product is truncated, then raised to minLod. With 200 vertices and minLod 20, a fraction of
// 0.25 gives 50, while 0.05 gives 10 and is raised to 20. A fraction above 1 is cut back to
// numVerts.
int R_TikiLodVertexCount(int numVerts, int minLod, float fraction) {
    int n = static_cast<int>(static_cast<float>(numVerts) * fraction);
    if (n < minLod) {
        if (minLod <= 0)
            return 0;
        n = minLod;
    }
    return std::clamp(n, 0, std::max(numVerts, 0));
}

// Returns -1 for bad data, possibly after writing part of out, so a caller must not count those
// indexes. Example with numVerts 4, n 3, collapse[3] 1 and base 100: triangle (0, 2, 3) becomes
// 100, 102, 101, while (1, 2, 3) becomes (1, 2, 1) and is dropped.
int R_TikiCollapseIndexes(const int32_t *triangles, int numTriangles, const int32_t *collapse, int numVerts, int n,
                          uint32_t base, uint32_t *out) {
    // The upper bound on numVerts keeps the fixed-size map below from being overrun.
    if (numVerts > TIKI_MAX_SURFACE_VERTS || n > numVerts || numTriangles < 0)
        return -1;
    int written = 0;
    // At full detail the collapse entries are not read, so bad ones do no harm here, and the
    // triangles are copied in order.
    if (n == numVerts) {
        for (int i = 0; i < 3 * numTriangles; i++) {
            if (triangles[i] < 0 || triangles[i] >= numVerts)
                return -1;
            out[written++] = static_cast<uint32_t>(triangles[i]) + base;
        }
        return written;
    }
    int map[TIKI_MAX_SURFACE_VERTS];
    // The first n vertices stand for themselves. Vertex 0 has no lower vertex to fall to, so n
    // must be at least 1 when the surface has vertices and is being collapsed.
    for (int i = 0; i < numVerts; i++) {
        if (i < n) {
            map[i] = i;
            continue;
        }
        // Each vertex falls to a lower-numbered one, whose place is already known.
        if (collapse[i] < 0 || collapse[i] >= i)
            return -1;
        map[i] = map[collapse[i]];
    }
    for (int t = 0; t < numTriangles; t++) {
        const int32_t *tri = triangles + 3 * t;
        if (tri[0] < 0 || tri[0] >= numVerts || tri[1] < 0 || tri[1] >= numVerts || tri[2] < 0 || tri[2] >= numVerts)
            return -1;
        int a = map[tri[0]], b = map[tri[1]], c = map[tri[2]];
        // Two corners fell onto one vertex, so the triangle has no area left.
        if (a == b || b == c || a == c)
            continue;
        out[written++] = static_cast<uint32_t>(a) + base;
        out[written++] = static_cast<uint32_t>(b) + base;
        out[written++] = static_cast<uint32_t>(c) + base;
    }
    return written;
}

// The records vary in length, a vertex followed by its own weights, so they can't be indexed and
// must be walked from the first one.
const uint8_t *R_SkinTikiVertices(const uint8_t *cursor, int n, const TikiBone *bones, float k, float (*xyz)[4],
                                  float (*normal)[4], float (*st)[2][2]) {
    for (int i = 0; i < n; i++) {
        const auto *vert = reinterpret_cast<const sklvertex_t *>(cursor);
        const auto *weights = reinterpret_cast<const sklweight_t *>(vert + 1);
        const int numWeights = vert->numWeights;
        float position[3] = {0, 0, 0};
        for (int w = 0; w < numWeights; w++) {
            // The offset is in the bone's own space. For a bone at (10, 0, 0) with unturned axes,
            // offset (1, 2, 3) and weight 1 give (11, 2, 3), which k = 2 turns into (22, 4, 6).
            const TikiBone &bone = bones[weights[w].bone];
            const float *off = weights[w].offset;
            for (int a = 0; a < 3; a++)
                position[a] += weights[w].weight * (bone.origin[a] + off[0] * bone.axis[0][a] +
                                                    off[1] * bone.axis[1][a] + off[2] * bone.axis[2][a]);
        }
        cursor += sizeof(sklvertex_t) + sizeof(sklweight_t) * static_cast<size_t>(numWeights > 0 ? numWeights : 0);
        for (int a = 0; a < 3; a++)
            xyz[i][a] = k * position[a];
        if (numWeights > 0) {
            // k is left out, so a normal keeps its length as long as the bone's axis rows are unit
            // length and at right angles.
            const TikiBone &bone = bones[weights[0].bone];
            for (int a = 0; a < 3; a++)
                normal[i][a] = vert->normal[0] * bone.axis[0][a] + vert->normal[1] * bone.axis[1][a] +
                               vert->normal[2] * bone.axis[2][a];
        } else {
            // Without weights there is no bone to follow: the position stays at the model's zero
            // point and the normal is copied unturned.
            for (int a = 0; a < 3; a++)
                normal[i][a] = vert->normal[a];
        }
        st[i][0][0] = vert->texCoords[0];
        st[i][0][1] = vert->texCoords[1];
    }
    return cursor;
}

// Both frames' positions are unpacked and blended on the way into the batch. The record names the
// surfaces, while the frames, their numbers and the detail fraction come from the entity's state.
void RB_SurfaceTikiAnimated(const int *surface) {
    const auto *record = reinterpret_cast<const TikiSurfaceRecord *>(surface);
    const TikiEntityState *state = CurrentState();
    if (!state || !state->def || !state->currentFrame || !state->previousFrame || !record->current ||
        !record->previous)
        return;
    const tansurface_t *cur = record->current, *old = record->previous;
    int n = R_TikiLodVertexCount(cur->numVerts, cur->minLod, PortalView() ? state->portalLodFraction : state->lodFraction);
    if (n <= 0)
        return;
    int curFrame = state->currentFrameNum, oldFrame = state->previousFrameNum;
    if (curFrame < 0 || curFrame >= cur->numFrames) {
        SkipBad(cur, "a frame outside the surface");
        return;
    }
    // A previous animation whose surface does not match is not blended.
    bool sameShape = old->numVerts == cur->numVerts && oldFrame >= 0 && oldFrame < old->numFrames;
    // Room is made before tess.numVertexes is read into first below, since making room may change
    // that count.
    if (!Reserve(cur, n, cur->numTriangles))
        return;
    const auto *C = static_cast<const tanframe_t *>(state->currentFrame);
    const auto *O = static_cast<const tanframe_t *>(state->previousFrame);
    const RefEntity &e = CurrentRef();
    // The previous frame's share: 0 shows the current frame alone, and 0.25 mixes three quarters
    // of it with one quarter of the previous.
    float b = e.backlerp;
    if (!r_lerpmodels->integer || !sameShape || (cur == old && C == O))
        b = 0;
    // The loop below reads the old vertex even when b is 0, so the old pointers are turned to the
    // current surface, whose vertex count and frame are known to fit.
    if (!sameShape) {
        old = cur;
        oldFrame = curFrame;
        O = C;
    }
    LightIfDiffuse();
    const tikidef_t *def = state->def;
    float k = e.scale * def->scale;
    float o[3];
    Vec_Scale(def->origin, k, o);
    int first = tess.numVertexes;
    // Indexes go first because they can fail; at this point no vertex has been written or counted.
    if (!WriteIndexes(cur, TIKI_At<int32_t>(cur, cur->ofsTriangles), cur->numTriangles,
                      TIKI_At<int32_t>(cur, cur->ofsCollapse), cur->numVerts, n))
        return;
    // Frames lie one after another with numVerts vertices each, so frame 3 of a 100-vertex surface
    // starts at vertex 300.
    const auto *cv = TIKI_At<TanVertex>(cur, cur->ofsXyzNormals) + curFrame * cur->numVerts;
    const auto *ov = TIKI_At<TanVertex>(old, old->ofsXyzNormals) + oldFrame * old->numVerts;
    const auto *st = TIKI_At<float>(cur, cur->ofsSt);
    for (int i = 0; i < n; i++) {
        int v = first + i;
        for (int a = 0; a < 3; a++) {
            // Each frame has its own scale and offset, so both positions are unpacked before they
            // are blended. A stored 20 with scale 0.5 and offset 3 becomes 13.
            float now = C->scale[a] * float(cv[i].xyz[a]) + C->offset[a];
            float then = O->scale[a] * float(ov[i].xyz[a]) + O->offset[a];
            tess.xyz[v][a] = o[a] + k * ((1 - b) * now + b * then);
        }
        float normal[3];
        DecodeNormal(cv[i].normal, normal);
        // A mix of two unit normals is shorter than 1 unless they agree, so it is brought back to
        // unit length.
        if (b != 0) {
            float previous[3];
            DecodeNormal(ov[i].normal, previous);
            for (int a = 0; a < 3; a++)
                normal[a] = (1 - b) * normal[a] + b * previous[a];
            Vec_Normalize(normal);
        }
        for (int a = 0; a < 3; a++)
            tess.normal[v][a] = normal[a];
        tess.texCoords[v][0][0] = st[2 * i];
        tess.texCoords[v][0][1] = st[2 * i + 1];
    }
    tess.numVertexes += n;
}

// The queued pointer is the loaded skeleton's own surface, shared by the entities using it. What
// differs between them, the bones, scale and level of detail, comes from the entity's state.
void RB_SurfaceSkeletal(const int *surface) {
    const auto *skelSurface = reinterpret_cast<const sklsurface_t *>(surface);
    TikiEntityState *state = CurrentState();
    if (!state || !state->def || state->firstBone < 0)
        return;
    const tikidef_t *def = state->def;
    const auto *skel = static_cast<const sklfile_t *>(ri.TIKI_GetSkel(def->skelHandle));
    if (!skel)
        return;
    // Weights number bones from 0 within the skeleton, so the pointer is moved to where this
    // entity's run of matrices starts.
    const TikiBone *bones = R_TikiBones(backEnd.smpFrame) + state->firstBone;
    int numBones = skel->numBones;
    if (state->firstBone + numBones > MAX_FRAME_BONES) {
        SkipBad(skelSurface, "bones outside the bone buffer");
        return;
    }
    const RefEntity &e = CurrentRef();
    float k = e.scale * def->scale;
    if (r_showskel->integer) {
        // Once per entity: the fraction marks it drawn.
        if (state->lodFraction != -1) {
            // The entity's other surfaces and passes find this mark and draw nothing. StoreLod
            // writes a new fraction when the entity is next placed in a normal view.
            state->lodFraction = -1;
            DrawSkeleton(skel, bones, k);
        }
        return;
    }
    int n = R_TikiLodVertexCount(skelSurface->numVerts, skelSurface->minLod,
                                 PortalView() ? state->portalLodFraction : state->lodFraction);
    if (n <= 0)
        return;
    if (!Reserve(skelSurface, n, skelSurface->numTriangles))
        return;
    // Check the vertices first, so that a bad one leaves the batch as it was.
    const auto *cursor = TIKI_At<uint8_t>(skelSurface, skelSurface->ofsVerts);
    const auto *end = TIKI_At<uint8_t>(skelSurface, skelSurface->ofsEnd);
    {
        const uint8_t *p = cursor;
        // Only the n vertices that will be skinned are checked. The walk must step exactly as
        // R_SkinTikiVertices does, since that routine tests neither the bones nor the end of the
        // data.
        for (int i = 0; i < n; i++) {
            if (end - p < int(sizeof(sklvertex_t))) {
                SkipBad(skelSurface, "a vertex outside the surface");
                return;
            }
            const auto *vert = reinterpret_cast<const sklvertex_t *>(p);
            const auto *weights = reinterpret_cast<const sklweight_t *>(vert + 1);
            // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
            // overflowing. With 64 bytes left after the vertex and 20 per weight, at most 3
            // weights pass.
            if (vert->numWeights < 0 || (end - p - int(sizeof(sklvertex_t))) / 20 < vert->numWeights) {
                SkipBad(skelSurface, "a vertex outside the surface");
                return;
            }
            for (int w = 0; w < vert->numWeights; w++) {
                if (weights[w].bone < 0 || weights[w].bone >= numBones) {
                    SkipBad(skelSurface, "a weight on a bone outside the skeleton");
                    return;
                }
            }
            p += sizeof(sklvertex_t) + 20 * vert->numWeights;
        }
    }
    LightIfDiffuse();
    int first = tess.numVertexes;
    if (!WriteIndexes(skelSurface, TIKI_At<int32_t>(skelSurface, skelSurface->ofsTriangles), skelSurface->numTriangles,
                      TIKI_At<int32_t>(skelSurface, skelSurface->ofsCollapse), skelSurface->numVerts, n))
        return;
    // The skinned data lands directly in the batch arrays from first on, matching the base the
    // indexes were given, and is counted afterwards.
    R_SkinTikiVertices(cursor, n, bones, k, tess.xyz + first, tess.normal + first, tess.texCoords + first);
    tess.numVertexes += n;
}
