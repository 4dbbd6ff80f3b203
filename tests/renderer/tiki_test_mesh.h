// A skeletal TIKI model's mesh skinned on the test's side: each bone placed by the TIKI system's
// own tag orientation at (anim, frame), each vertex the weighted sum of its bone offsets scaled by
// the definition, moved to origin. What the pixel suites compare the renderer's drawing against.
#pragma once

#include "renderer/tr_world.h"
#include "tiki/tiki_public.h"

#include <array>
#include <cstdint>
#include <vector>

namespace renderer_test {

struct TikiTestMesh {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;  // into points
};

inline TikiTestMesh SkinTikiMesh(int handle, int anim, int frame, const float origin[3]) {
    const ModelRecord *model = R_GetModelByHandle(handle);
    const tikidef_t *def = TIKI_GetTiki(model->tiki);
    const sklfile_t *skel = TIKI_GetSkel(def->skelHandle);
    TikiEntityAnimState state{};
    state.anim = state.oldAnim = anim;
    state.frame = state.oldFrame = static_cast<int16_t>(frame);
    state.crossblendLerp = state.torsoCrossblendLerp = -1;
    state.hasLegsAnim = 1;
    state.scale = 1;
    for (int &bone : state.boneControllerBones)
        bone = -1;
    std::vector<TagOrientation> bones;
    for (int b = 0; b < skel->numBones; b++)
        bones.push_back(TIKI_Tag_LerpOrientation(model->tiki, &state, b));
    TikiTestMesh mesh;
    const auto *surface = TIKI_At<sklsurface_t>(skel, skel->ofsSurfaces);
    for (int s = 0; s < skel->numSurfaces; s++, surface = TIKI_At<sklsurface_t>(surface, surface->ofsEnd)) {
        int base = static_cast<int>(mesh.points.size());
        const auto *p = TIKI_At<uint8_t>(surface, surface->ofsVerts);
        for (int v = 0; v < surface->numVerts; v++) {
            const auto *vert = reinterpret_cast<const sklvertex_t *>(p);
            const auto *weights = reinterpret_cast<const sklweight_t *>(vert + 1);
            std::array<float, 3> position{origin[0], origin[1], origin[2]};
            for (int w = 0; w < vert->numWeights; w++) {
                const TagOrientation &bone = bones[weights[w].bone];
                for (int k = 0; k < 3; k++) {
                    float local = bone.origin[k];
                    for (int r = 0; r < 3; r++)
                        local += def->scale * weights[w].offset[r] * bone.axis[r][k];
                    position[k] += weights[w].weight * local;
                }
            }
            mesh.points.push_back(position);
            p += sizeof(sklvertex_t) + sizeof(sklweight_t) * vert->numWeights;
        }
        const auto *tri = TIKI_At<int32_t>(surface, surface->ofsTriangles);
        for (int t = 0; t < surface->numTriangles; t++)
            mesh.triangles.push_back({base + tri[3 * t], base + tri[3 * t + 1], base + tri[3 * t + 2]});
    }
    return mesh;
}

}  // namespace renderer_test
