// MD4 models: loading (the file is kept whole once every level, surface, vertex, weight and
// triangle has been checked against it), queueing the first level's surfaces, and skinning them
// in the back end from two frames' bone matrices.
#include "renderer/tr_model.h"

#include "renderer/tr_model_local.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_surface.h"

#include <cstring>
#include <vector>

namespace {

// Returns false so that a check can report and fail in one statement, as in `return Refuse(name,
// "size")`.
bool Refuse(const char *name, const char *what) {
    ri.Printf(RPRINT_WARNING, "R_LoadMD4: %s has a bad %s\n", name, what);
    return false;
}

// Copies the bytes out instead of casting the pointer, so a record can be read at any alignment
// while its offsets are still unchecked. The caller must have shown that sizeof(T) bytes are
// there.
template <typename T> T Read(const uint8_t *at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Checks one surface in the order its fields become usable: the fixed part, its size and counts,
// then the arrays those describe. `base` is the surface's offset in the file and `room` the bytes
// left in its level. On success the byte ranges it uses are appended to `regions`, which CheckMd4
// tests for overlap once all levels are known.
bool CheckSurface(const uint8_t *surfaceStart, int64_t base, int64_t room, int numBones, const char *name,
                  std::vector<ModelRegion> &regions) {
    if (room < static_cast<int64_t>(sizeof(Md4Surface)))
        return Refuse(name, "surface offset");
    auto surface = Read<Md4Surface>(surfaceStart);
    // The size is also the step to the next surface. It must cover at least the fixed part so the
    // walk moves forward, and be a multiple of 4 so the next surface stays aligned when R_LoadMD4
    // reads it through a pointer.
    if (surface.ofsEnd < static_cast<int>(sizeof surface) || surface.ofsEnd > room || (surface.ofsEnd & 3))
        return Refuse(name, "surface size");
    if (surface.numVerts < 0 || surface.numTriangles < 0 || surface.numBoneReferences < 0)
        return Refuse(name, "surface count");
    if (surface.numVerts > SHADER_MAX_VERTEXES)
        ri.Error(SEVERITY_DROP, "R_LoadMD3: %s has more than %i verts on a surface (%i)", name, SHADER_MAX_VERTEXES,
                 surface.numVerts);
    if (surface.numTriangles > SHADER_MAX_TRIANGLES)
        ri.Error(SEVERITY_DROP, "R_LoadMD3: %s has more than %i triangles on a surface (%i)", name,
                 SHADER_MAX_TRIANGLES, surface.numTriangles);
    int64_t size = surface.ofsEnd;
    // A triangle is three 4-byte indexes, 12 bytes, and a bone reference is 4. For the vertices
    // only the start is tested here, because their total length is known only after walking them.
    if (!R_RecordsFit(surface.ofsTriangles, surface.numTriangles, 12, size) ||
        !R_RecordsFit(surface.ofsBoneReferences, surface.numBoneReferences, 4, size) || !R_RecordsFit(surface.ofsVerts, 0, 0, size))
        return Refuse(name, "surface offset");
    // RB_TessMD4 copies these indexes into the batch without testing them, so each must name a
    // vertex of this surface.
    for (int i = 0; i < surface.numTriangles * 3; i++) {
        int32_t index = Read<int32_t>(surfaceStart + surface.ofsTriangles + 4 * i);
        if (index < 0 || index >= surface.numVerts)
            return Refuse(name, "triangle index");
    }
    // Vertices are of varying length: each one's weights must lie inside the surface.
    int64_t at = surface.ofsVerts;
    for (int v = 0; v < surface.numVerts; v++) {
        // The fixed part has to fit before numWeights can be read from it; that count then decides
        // how far the vertex reaches. A vertex with 2 weights advances `at` by sizeof(Md4Vertex) +
        // 2 * sizeof(Md4Weight).
        if (!R_RecordsFit(at, 1, sizeof(Md4Vertex), size))
            return Refuse(name, "vertex");
        auto vertex = Read<Md4Vertex>(surfaceStart + at);
        at += sizeof(Md4Vertex);
        if (!R_RecordsFit(at, vertex.numWeights, sizeof(Md4Weight), size))
            return Refuse(name, "vertex weight count");
        for (int w = 0; w < vertex.numWeights; w++) {
            // Reads the first four bytes of the weight, so boneIndex must remain the first field
            // of Md4Weight. Skinning indexes the bone matrices with it unchecked.
            int32_t bone = Read<int32_t>(surfaceStart + at + static_cast<int64_t>(w) * sizeof(Md4Weight));
            if (bone < 0 || bone >= numBones)
                return Refuse(name, "bone index");
        }
        at += static_cast<int64_t>(vertex.numWeights) * sizeof(Md4Weight);
    }
    // Marked as written because R_LoadMD4 changes fields in the surface's fixed part. If another
    // record shared those bytes, the change would alter data that had already passed its checks.
    regions.push_back({base, base + static_cast<int64_t>(sizeof surface), true});
    regions.push_back({base + surface.ofsTriangles, base + surface.ofsTriangles + surface.numTriangles * 12LL, false});
    regions.push_back({base + surface.ofsBoneReferences,
                       base + surface.ofsBoneReferences + surface.numBoneReferences * 4LL, false});
    // After the walk `at` is the end of the last vertex's weights, which gives this range its true
    // length.
    regions.push_back({base + surface.ofsVerts, base + at, false});
    return true;
}

// Checks the whole file without changing it. The header is read at once, so the caller must
// already know that `length` covers it.
bool CheckMd4(const uint8_t *file, int length, const char *name) {
    auto header = Read<Md4Header>(file);
    int64_t end = header.ofsEnd;
    // From here on ofsEnd is the limit for all offsets, not `length`; bytes after it are tolerated
    // but no record may reach into them.
    if (end < static_cast<int64_t>(sizeof header) || end > length)
        return Refuse(name, "size");
    if (header.numBones < 0 || header.numLODs < 0)
        return Refuse(name, "count");
    // Each bone adds a 3x4 matrix of floats to the frame, 12 * 4 = 48 bytes, so 30 bones add 1440.
    // The 64-bit sum keeps a huge bone count from wrapping to a small size.
    int64_t frameSize = static_cast<int64_t>(sizeof(Md4Frame)) + 48LL * header.numBones;
    if (!R_RecordsFit(header.ofsFrames, header.numFrames, frameSize, end))
        return Refuse(name, "frame list");
    std::vector<ModelRegion> regions = {
        {0, sizeof header, false},
        {header.ofsFrames, header.ofsFrames + header.numFrames * frameSize, false},
    };
    int64_t lodOffset = header.ofsLODs;
    for (int l = 0; l < header.numLODs; l++) {
        if (!R_RecordsFit(lodOffset, 1, sizeof(Md4Lod), end))
            return Refuse(name, "level offset");
        auto lod = Read<Md4Lod>(file + lodOffset);
        // As with surfaces, the level's size must cover its own header so the loop advances, end
        // inside the file, and keep the next level 4-byte aligned.
        if (lod.ofsEnd < static_cast<int>(sizeof lod) || lodOffset + lod.ofsEnd > end || (lod.ofsEnd & 3) ||
            lod.numSurfaces < 0)
            return Refuse(name, "level size");
        int64_t lodEnd = lod.ofsEnd;
        regions.push_back({lodOffset, lodOffset + static_cast<int64_t>(sizeof lod), false});
        // Surface offsets count from the start of their level, not of the file, hence the sums
        // with lodOffset below.
        int64_t at = lod.ofsSurfaces;
        for (int s = 0; s < lod.numSurfaces; s++) {
            if (!R_RecordsFit(at, 0, 0, lodEnd))
                return Refuse(name, "surface offset");
            if (!CheckSurface(file + lodOffset + at, lodOffset + at, lodEnd - at, header.numBones, name, regions))
                return false;
            // CheckSurface has just accepted this ofsEnd, so the step is positive and stays within
            // the level.
            at += Read<int32_t>(file + lodOffset + at + offsetof(Md4Surface, ofsEnd));
        }
        lodOffset += lod.ofsEnd;
    }
    if (!R_ModelRegionsDisjoint(regions))
        return Refuse(name, "layout (overlapping records)");
    return true;
}

}  // namespace

// Returns true with `model` filled in. Each path that returns false does so before `model` is
// touched. The caller's buffer is only read; the model keeps its own copy.
bool R_LoadMD4(ModelRecord *model, const void *buffer, int length, const char *name) {
    const auto *file = static_cast<const uint8_t *>(buffer);
    if (length < static_cast<int>(sizeof(Md4Header)))
        return Refuse(name, "header");
    auto header = Read<Md4Header>(file);
    if (header.version != MD4_VERSION) {
        ri.Printf(RPRINT_WARNING, "R_LoadMD4: %s has wrong version (%i should be %i)\n", name, header.version,
                  MD4_VERSION);
        return false;
    }
    // Drawing clamps frame numbers into the model's frames, which needs at least one frame to land
    // on.
    if (header.numFrames < 1) {
        ri.Printf(RPRINT_WARNING, "R_LoadMD4: %s has no frames\n", name);
        return false;
    }
    if (!CheckMd4(file, length, name))
        return false;

    // All `length` bytes are copied, so offsets checked against the buffer hold unchanged in the
    // copy, and dataSize grows by the same amount.
    auto *copy = static_cast<Md4Header *>(ri.AllocCleared(length));
    std::memcpy(copy, file, static_cast<size_t>(length));
    model->dataSize += length;
    auto *lod = ModelAt<Md4Lod>(copy, copy->ofsLODs);
    for (int l = 0; l < copy->numLODs; l++) {
        auto *surface = ModelAt<Md4Surface>(lod, lod->ofsSurfaces);
        for (int s = 0; s < lod->numSurfaces; s++) {
            // The address of ident is what R_AddMD4Surfaces queues, so the type must stand here
            // whatever value the file had.
            surface->ident = SF_MD4;
            // The file need not end these names with a zero. The shader name is used as a string
            // just below, and the surface name is printed by RB_TessMD4.
            surface->name[sizeof(surface->name) - 1] = 0;
            surface->shader[sizeof(surface->shader) - 1] = 0;
            // The way back to the header is the copy's own, whatever the file said.
            surface->ofsHeader = static_cast<int32_t>(reinterpret_cast<uint8_t *>(copy) -
                                                      reinterpret_cast<uint8_t *>(surface));
            RenderShader *shader = R_AcquireShader(surface->shader, -1, 1, 1, 1);
            // Index 0 stands for a shader that is missing or fell back to the default.
            surface->shaderIndex = !shader || shader == trShaders.defaultShader || shader->defaulted ? 0 : shader->index;
            surface = ModelAt<Md4Surface>(surface, surface->ofsEnd);
        }
        lod = ModelAt<Md4Lod>(lod, lod->ofsEnd);
    }
    model->md4 = copy;
    model->type = MODEL_MD4;
    return true;
}

void R_AddMD4Surfaces(SceneEntity *, ModelRecord *model) {
    const auto *md4 = static_cast<const Md4Header *>(model->md4);
    // Loading accepts a file with no levels, and then ofsLODs was never checked, so it must not be
    // followed.
    if (!md4 || md4->numLODs < 1)
        return;
    const auto *lod = ModelAt<Md4Lod>(md4, md4->ofsLODs);
    const auto *surface = ModelAt<Md4Surface>(lod, lod->ofsSurfaces);
    for (int s = 0; s < lod->numSurfaces; s++) {
        // The queue holds a pointer into the model's copy, so that copy must outlive the drawing
        // of the scene.
        R_QueueSurface(const_cast<int *>(&surface->ident), R_GetShaderByHandle(surface->shaderIndex), 0, 0);
        surface = ModelAt<Md4Surface>(surface, surface->ofsEnd);
    }
}

// Each weight holds the vertex position relative to its own bone, so the result is the weighted
// sum of every bone's transform of its own offset. With weights 0.75 and 0.25 whose bones give x =
// 8 and x = 12, x is 6 + 3 = 9. Weights are used as stored, not scaled to sum to 1. The fourth
// components and the second texture coordinate pair are left alone. Returns the address just past
// the last vertex.
const Md4Vertex *R_SkinMD4Vertices(const Md4Vertex *vertex, int count, const float (*bones)[3][4], float (*xyz)[4],
                                   float (*normal)[4], float (*st)[2][2]) {
    for (int i = 0; i < count; i++) {
        // Everything the vertex holds is read before anything is written.
        const auto *weights = reinterpret_cast<const Md4Weight *>(vertex + 1);
        const int numWeights = vertex->numWeights;
        const float n0 = vertex->normal[0], n1 = vertex->normal[1], n2 = vertex->normal[2];
        const float s0 = vertex->st[0], t0 = vertex->st[1];
        float px, py, pz, nx, ny, nz;
        if (numWeights == 1) {
            // Most vertices hang on one bone: no sum to build, and the next vertex lies a fixed
            // step on, so its loads need not wait for this one's weight count.
            const Md4Weight &weight = weights[0];
            const float *m = &bones[weight.boneIndex][0][0];
            const float k = weight.weight, ox = weight.offset[0], oy = weight.offset[1], oz = weight.offset[2];
            px = k * (m[0] * ox + m[1] * oy + m[2] * oz + m[3]);
            py = k * (m[4] * ox + m[5] * oy + m[6] * oz + m[7]);
            pz = k * (m[8] * ox + m[9] * oy + m[10] * oz + m[11]);
            // Normals take only the 3x3 part, without m[3], m[7] and m[11], since a direction does
            // not move with the bone. The sum is not normalised.
            nx = k * (m[0] * n0 + m[1] * n1 + m[2] * n2);
            ny = k * (m[4] * n0 + m[5] * n1 + m[6] * n2);
            nz = k * (m[8] * n0 + m[9] * n1 + m[10] * n2);
            vertex = reinterpret_cast<const Md4Vertex *>(weights + 1);
        } else {
            // With no weights the loop below adds nothing, and the vertex lands at the origin with
            // a zero normal.
            px = py = pz = nx = ny = nz = 0;
            for (int w = 0; w < numWeights; w++) {
                const Md4Weight &weight = weights[w];
                const float *m = &bones[weight.boneIndex][0][0];
                const float k = weight.weight, ox = weight.offset[0], oy = weight.offset[1], oz = weight.offset[2];
                px += k * (m[0] * ox + m[1] * oy + m[2] * oz + m[3]);
                py += k * (m[4] * ox + m[5] * oy + m[6] * oz + m[7]);
                pz += k * (m[8] * ox + m[9] * oy + m[10] * oz + m[11]);
                nx += k * (m[0] * n0 + m[1] * n1 + m[2] * n2);
                ny += k * (m[4] * n0 + m[5] * n1 + m[6] * n2);
                nz += k * (m[8] * n0 + m[9] * n1 + m[10] * n2);
            }
            vertex = reinterpret_cast<const Md4Vertex *>(weights + (numWeights > 0 ? numWeights : 0));
        }
        xyz[i][0] = px;
        xyz[i][1] = py;
        xyz[i][2] = pz;
        normal[i][0] = nx;
        normal[i][1] = ny;
        normal[i][2] = nz;
        st[i][0][0] = s0;
        st[i][0][1] = t0;
    }
    return vertex;
}

// Appends one surface to the current batch, posed for the current entity. It relies on ofsHeader
// as set by R_LoadMD4 and on the index and bone checks made while loading.
void RB_TessMD4(const Md4Surface *surface) {
    // Tests the surface against an empty batch, because one larger than that would not fit however
    // much room is made.
    if (surface->numVerts >= SHADER_MAX_VERTEXES || surface->numTriangles * 3 >= SHADER_MAX_INDEXES) {
        ri.Printf(RPRINT_WARNING, "RB_TessMD4: surface '%s' does not fit a batch, skipped\n", surface->name);
        return;
    }
    const auto *header = ModelAt<Md4Header>(surface, surface->ofsHeader);
    const RefEntity &e = *reinterpret_cast<const RefEntity *>(backEnd.currentEntity->refEntity);
    int frame = R_ClampModelFrame(e.frame, header->numFrames);
    int oldFrame = R_ClampModelFrame(e.oldFrame, header->numFrames);
    // With both frames equal, blending would only reproduce the same matrices, so 0 selects the
    // frame's own bones and skips the work.
    float backlerp = frame == oldFrame ? 0.0f : e.backlerp;

    RB_CheckOverflow(surface->numVerts, surface->numTriangles * 3);
    // Read after RB_CheckOverflow, so it matches the batch as that call leaves it. Indexes are
    // stored relative to it: with 100 vertices already queued, index 2 becomes 102.
    int base = tess.numVertexes;
    const auto *triangles = ModelAt<int32_t>(surface, surface->ofsTriangles);
    for (int i = 0; i < surface->numTriangles * 3; i++)
        tess.indexes[tess.numIndexes + i] = static_cast<uint32_t>(triangles[i] + base);
    tess.numIndexes += surface->numTriangles * 3;

    const auto *bones = reinterpret_cast<const float (*)[3][4]>(Md4Bones(Md4FrameAt(header, frame)));
    // The blended pose: only the back end uses it, one surface at a time.
    static std::vector<float> blended;
    if (backlerp != 0) {
        const float *now = &bones[0][0][0];
        const float *old = Md4Bones(Md4FrameAt(header, oldFrame))[0];
        // Twelve floats per bone. At backlerp 0.25 each is 0.75 of the current frame plus 0.25 of
        // the old one; the blended matrices are not made orthogonal again.
        size_t values = static_cast<size_t>(header->numBones) * 12;
        blended.resize(values);
        for (size_t i = 0; i < values; i++)
            blended[i] = (1 - backlerp) * now[i] + backlerp * old[i];
        bones = reinterpret_cast<const float (*)[3][4]>(blended.data());
    }
    R_SkinMD4Vertices(ModelAt<Md4Vertex>(surface, surface->ofsVerts), surface->numVerts, bones, tess.xyz + base,
                      tess.normal + base, tess.texCoords + base);
    // Raised last, since the new vertices are written from `base`, the old count.
    tess.numVertexes += surface->numVerts;
}
