// MD3 and MD4 registration over arbitrary bytes on the recording driver: a fresh registration
// sequence per input, the model registered under an MD3 name (the ident picks the loader), and
// on success every query and the back end's tessellation of the first level's surfaces with two
// frames blended. Drop errors (surfaces over the limits) are the loaders' refusals.
#pragma once

#include "fuzz/renderer_material_fuzz.h"
#include "renderer/tr_model.h"
#include "renderer/tr_model_local.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "tiki/tiki_public.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace model_fuzz {

inline void Draw(const ModelRecord *model) {
    SceneEntity entity{};
    RefEntity e{};
    e.frame = 1;
    e.oldFrame = 0;
    e.backlerp = 0.5f;
    std::memcpy(entity.refEntity, &e, sizeof e);
    backEnd.currentEntity = &entity;
    RB_BeginBatch(trShaders.defaultShader, 0);
    if (model->type == MODEL_MD3) {
        for (int level = 0; level < MD3_MAX_LODS; level++) {
            const auto *md3 = static_cast<const Md3Header *>(model->md3[level]);
            if (!md3)
                continue;
            const auto *surface = ModelAt<Md3Surface>(md3, md3->ofsSurfaces);
            for (int s = 0; s < md3->numSurfaces; s++) {
                RB_TessMD3(surface);
                surface = ModelAt<Md3Surface>(surface, surface->ofsEnd);
            }
        }
    } else if (model->type == MODEL_MD4) {
        const auto *md4 = static_cast<const Md4Header *>(model->md4);
        if (md4->numLODs > 0) {
            const auto *lod = ModelAt<Md4Lod>(md4, md4->ofsLODs);
            const auto *surface = ModelAt<Md4Surface>(lod, lod->ofsSurfaces);
            for (int s = 0; s < lod->numSurfaces; s++) {
                RB_TessMD4(surface);
                surface = ModelAt<Md4Surface>(surface, surface->ofsEnd);
            }
        }
    }
    RB_EndSurface();
    backEnd.currentEntity = &worldEntity;
}

inline int Run(const uint8_t *data, size_t size) {
    RendererExports *re = material_fuzz::Start();
    if (size > (1 << 20))
        return 0;
    material_fuzz::files["models/fuzz.md3"].assign(data, data + size);
    re->StartRegistration(nullptr);
    int handle = 0;
    try {
        handle = re->RegisterModel("models/fuzz.md3");
    } catch (const renderer_test::RendererError &) {
        return 0;
    }
    if (!handle)
        return 0;
    float mins[3], maxs[3];
    re->ModelBoundingBox(handle, mins, maxs);
    re->ModelBoundingRadius(handle);
    TagOrientation tag;
    re->LerpModelTag(&tag, handle, 0, 1, 0.5f, "tag_weapon");
    Draw(R_GetModelByHandle(handle));
    return 0;
}

}  // namespace model_fuzz
