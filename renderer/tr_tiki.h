// TIKI models in the renderer: what the front end leaves for the back end per frame block (the
// per-entity pose records, the scene's bone matrices, the vertex-animated surface records) and
// the entry points the registry, the front end and the back end's dispatch call.
//
// Configuration: r_lerpmodels (blend with the previous frame), r_lodscale, r_lodbias, r_showlod
// (draw each entity's level-of-detail number), r_showskel (draw the bones instead of the mesh),
// cg_shadows (stencil and projected shadow passes).
#pragma once

#include "renderer/tr_local.h"
#include "tiki/tiki_formats.h"

#include <cstdint>

struct ModelRecord;

// [SECTION] limits
constexpr int MAX_SCENE_BONES = 2000;         // bone matrices one scene's skeletal models may take
constexpr int MAX_FRAME_BONES = 4 * MAX_SCENE_BONES;  // room per frame block: a few scenes a frame
constexpr int MAX_TIKI_SURFACE_RECORDS = 2048;  // vertex-animated surfaces queued per frame block

constexpr int SF_TIKI_TAN = 11;  // a vertex-animated surface record
constexpr int SF_TIKI_SKEL = 12;  // a skeletal surface (its ident word overwritten)


// [SECTION] records
// One bone matrix: rotation, origin and axis rows in the model's unscaled space.
struct TikiBone {
    float quat[4];
    float origin[3];
    float axis[3][3];
};
static_assert(sizeof(TikiBone) == 64);

// The record queued for one vertex-animated surface: its kind word, then the current and the
// previous animation's surface.
struct TikiSurfaceRecord {
    int surfaceKind;  // SF_TIKI_TAN
    const tansurface_t *current;
    const tansurface_t *previous;
};

// What the front end found for one scene entity of a TIKI model.
struct TikiEntityState {
    const tikidef_t *def;
    const void *currentFrame;   // tanframe_t or skanframe_t
    const void *previousFrame;
    int currentFrameNum;        // the frames' numbers in their animations
    int previousFrameNum;
    int firstBone;              // into the frame block's bone matrices; -1 for a vertex model
    float lodFraction;          // normal views; -1 once the skeleton display drew it
    float portalLodFraction;    // portal and mirror views
};

// [SECTION] routines
// Registers the shaders of every surface and skin of the model's definition (at loading, and
// again through R_TouchTikiModel when a registration touches a kept TIKI model).
void R_RegisterTikiShaders(ModelRecord *model);
void R_AddSkelSurfaces(SceneEntity *entity, const char *modelName, const tikidef_t *def, bool personal);

// The state of a scene entity of the frame block being filled (front end) or drawn (back end);
// null for an entity outside the block's entity array.
TikiEntityState *R_TikiEntityState(const SceneEntity *entity, int frameBlock);
// The bone matrices of a frame block.
TikiBone *R_TikiBones(int frameBlock);
// Starts the TIKI part of a frame block again (the front end does it when a new frame begins).
void R_TikiStartBlock(int frameBlock);

// Vertex count for a surface at a fraction: numVerts x fraction, at least minLod, at most
// numVerts; 0 (not drawn) when minLod is 0 or less.
int R_TikiLodVertexCount(int numVerts, int minLod, float fraction);
// Writes the surface's triangles, collapsed to its first n vertices, as indexes plus base into
// out; returns the number of indexes written (at most 3 x numTriangles).
int R_TikiCollapseIndexes(const int32_t *triangles, int numTriangles, const int32_t *collapse, int numVerts, int n,
                          uint32_t base, uint32_t *out);

// The model light sphere of a TIKI entity for entity lighting: the current frame's box centre
// moved by the definition's origin and light offsets, and half its radius, both scaled by the
// entity's and the model's scale. False for an entity the TIKI area has not placed.
bool R_TikiLightSphere(const SceneEntity *entity, float localCentre[3], float *radius);

// Skins n skeletal vertex records (weights already checked against the skeleton) with the bone
// matrices: positions the weighted sum of the bones' placements of the offsets, times k; normals
// turned by the first weight's bone; texture coordinates copied. Returns the record after them.
const uint8_t *R_SkinTikiVertices(const uint8_t *cursor, int n, const TikiBone *bones, float k, float (*xyz)[4],
                                  float (*normal)[4], float (*st)[2][2]);

// The back end's entries for surface kinds 11 and 12.
void RB_SurfaceTikiAnimated(const int *surface);
void RB_SurfaceSkeletal(const int *surface);
