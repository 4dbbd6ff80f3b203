// Registering a ".tik" model: the TIKI system loads and owns the definition; the renderer gives
// every surface's shader names (one per skin) their shader handles.
#include "renderer/tr_tiki.h"

#include "renderer/tr_model.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"

namespace {

// A negative handle means no TIKI is registered, so the lookup is skipped and the caller gets
// null.
tikidef_t *DefinitionOf(const ModelRecord *model) {
    if (model->tiki < 0)
        return nullptr;
    return static_cast<tikidef_t *>(ri.TIKI_GetTiki(model->tiki));
}

}  // namespace

// Writes the handles into the shared definition itself, so models naming the same definition see
// the same handles. A model without a definition is left alone.
void R_RegisterTikiShaders(ModelRecord *model) {
    tikidef_t *def = DefinitionOf(model);
    if (!def)
        return;
    for (int s = 0; s < def->numSurfaces; s++) {
        auto *surface = TIKI_AtMut<tikidefsurface_t>(def, def->ofsSurfaces + s * int(sizeof(tikidefsurface_t)));
        // Clamps the count to 0..4 before it bounds the loop: -1 becomes 0 and 6 becomes 4.
        int skins = surface->numSkins < 0 ? 0 : (surface->numSkins > 4 ? 4 : surface->numSkins);
        for (int k = 0; k < skins; k++) {
            const char *name = surface->shaders[k];
            if (!name[0]) {
                surface->shaderHandles[k] = 0;
                continue;
            }
            // The surface flags are negative ("no mipmaps", "no picmip") while the arguments are
            // positive, hence the two negations.
            RenderShader *shader = R_AcquireShader(name, -1, !(surface->flags & TIKI_SURF_NOMIPMAPS),
                                                   !(surface->flags & TIKI_SURF_NOPICMIP), 1);
            surface->shaderHandles[k] = shader ? shader->index : 0;
        }
    }
}

void R_TouchTikiModel(ModelRecord *model) { R_RegisterTikiShaders(model); }

bool R_LoadTikiModel(ModelRecord *model, const char *name) {
    model->tiki = ri.TIKI_RegisterTiki(name);
    // On failure the type is left as it was and the negative handle stays in the record, which
    // DefinitionOf then treats as no definition.
    if (model->tiki < 0)
        return false;
    model->type = MODEL_TIKI;
    model->dataSize = 0;
    R_RegisterTikiShaders(model);
    return true;
}
