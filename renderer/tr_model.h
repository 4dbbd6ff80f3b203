// The entry points of the model kinds: registration of TIKI names, the front end's surface adders
// by model type, the level-of-detail and fog helpers they share, and the entity lighting those
// adders call before queueing surfaces.
#pragma once

struct SceneEntity;
struct ModelRecord;
struct TagOrientation;
struct ViewParameters;

// The model queries of the export table.
void RE_LerpModelTag(TagOrientation *tag, int handle, int startFrame, int endFrame, float fraction,
                     const char *tagName);
void RE_ModelBoundingBox(int handle, float *mins, float *maxs);
float RE_ModelBoundingRadius(int handle);
int RE_GetModelTiki(int handle);
void RE_ReloadTikiModels();

// Registers a ".tik" name into the record (type MODEL_TIKI, its shaders per surface and skin);
// false leaves the record to be marked bad.
bool R_LoadTikiModel(ModelRecord *model, const char *name);
// A TIKI model found again in a later registration sequence registers its surface shaders again.
void R_TouchTikiModel(ModelRecord *model);

// Queue the surfaces of one scene entity of the matching model type for the current view.
void R_AddMD3Surfaces(SceneEntity *entity, ModelRecord *model);
void R_AddMD4Surfaces(SceneEntity *entity, ModelRecord *model);
void R_AddTikiSurfaces(SceneEntity *entity, ModelRecord *model);

// The projected size of a sphere of that radius at point in the current view (0 behind the
// viewer, at most 1).
float R_ProjectRadius(float radius, const float point[3]);
// The level-of-detail fraction 0..1 of a sphere at point (1 the most detailed).
float R_LodFraction(const float point[3], float radius, float scale, float bias);
// The same two in a given view (the back end's, which draws the view the front end queued).
float R_ProjectRadiusInView(const ViewParameters &view, float radius, const float point[3]);
float R_LodFractionInView(const ViewParameters &view, const float point[3], float radius, float scale, float bias);
// The first fog volume a cube of half-size radius around point overlaps, 0 for none.
int R_PointFogIndex(const float point[3], float radius);

// Entity lighting: one ambient, one directed colour and a direction from the light grid and the
// scene's dynamic lights; and the six-colour set of sphere-lit skeletal models.
void R_LightEntityFromGrid(SceneEntity *entity);
void R_LightSkeletalEntity(SceneEntity *entity);
