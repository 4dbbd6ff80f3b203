// The renderer's scene front end: the entities, sprites, polygons and lights of one frame's
// scene and the call that renders it. The records it takes live with the module interface.
#pragma once

#include "abi/ref_scene.h"

constexpr int MAX_SCENE_ENTITIES_ADDED = 1021;  // the last slots of the frame's array stay unused

struct SceneEntity;
void RE_AddRefEntityToScene(const RefEntity *entity);
void RE_AddSpriteToScene(const RefEntity *entity);
void RE_AddPolygonToScene(int shader, int count, const PolyVertex *verts, int renderFlags);
void RE_AddDynamicLightToScene(const float *origin, float radius, float r, float g, float b, int type);
void RE_RenderScene(const RefViewDef *def);
SceneEntity *RE_GetSceneEntity(int entityNumber);
