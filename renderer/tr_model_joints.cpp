// Where the model kinds and entity lighting join the front end. Until each area lands, its entry
// here does the least: nothing loads, nothing is queued, entities are lit by a plain white ambient.
#include "renderer/tr_model.h"

#include "renderer/tr_local.h"

bool R_LoadTikiModel(ModelRecord *, const char *) { return false; }

void R_TouchTikiModel(ModelRecord *) {}

void R_AddTikiSurfaces(SceneEntity *, ModelRecord *) {}

void R_LightEntityFromGrid(SceneEntity *entity) {
    for (int i = 0; i < 3; i++) {
        entity->ambientLight[i] = 255;
        entity->directedLight[i] = 0;
        entity->lightDir[i] = i == 2 ? 1.0f : 0.0f;
        entity->ambientLightRGBA[i] = 255;
    }
    entity->ambientLightRGBA[3] = 255;
    entity->lightingCalculated = 1;
}

void R_LightSkeletalEntity(SceneEntity *entity) { R_LightEntityFromGrid(entity); }
