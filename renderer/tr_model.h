// The entry points of the model kinds: registration of TIKI names, the front end's surface adders
// by model type, and the entity lighting those adders call before queueing surfaces.
#pragma once

struct SceneEntity;
struct ModelRecord;

// Registers a ".tik" name into the record (type MODEL_TIKI, its shaders per surface and skin);
// false leaves the record to be marked bad.
bool R_LoadTikiModel(ModelRecord *model, const char *name);

// Queue the surfaces of one scene entity of the matching model type for the current view.
void R_AddMD3Surfaces(SceneEntity *entity, ModelRecord *model);
void R_AddMD4Surfaces(SceneEntity *entity, ModelRecord *model);
void R_AddTikiSurfaces(SceneEntity *entity, ModelRecord *model);

// Entity lighting: one ambient, one directed colour and a direction from the light grid and the
// scene's dynamic lights; and the six-colour set of sphere-lit skeletal models.
void R_LightEntityFromGrid(SceneEntity *entity);
void R_LightSkeletalEntity(SceneEntity *entity);
