// Entity lighting and the sun: grid lighting, the six-colour sphere lighting of skeletal models,
// the per-vertex colour callbacks the back end's diffuse colour generation calls, specular alpha,
// the worldspawn's sun and ambient keys, and the lens flares and coronas drawn after each view.
//
// Threading: everything that traces (the sun, traced sphere lights, flare visibility and the
// r_place_sunflare aid) runs in the front end on the main thread and is handed to the back end
// inside the frame block; the back end only reads those results, the world and its scene copy.
//
// Index of this file
// [SECTION] limits
// [SECTION] worldspawn light state
// [SECTION] entity lighting
// [SECTION] light debug lines
// [SECTION] lens flares
#pragma once

#include "renderer/tr_local.h"
#include "renderer/tr_scene.h"

#include <cstdint>

struct SceneEntity;
struct RenderShader;

// [SECTION] limits (the render flags read here are in tr_scene.h)
constexpr int MAX_ENTITY_DLIGHTS = 32;      // the entity dynamic-light list
constexpr int MAX_LIGHT_LEAVES = 4;         // world leaves around a sphere-lit model
constexpr float LIGHT_FALLOFF = 7500.0f;    // the inverse-square scale of every light term
constexpr int SURF_SKY = 0x4;               // the surface flag of sky brushes
constexpr int CONTENTS_SOLID_MASK = 1;      // the contents the light and flare traces stop at
constexpr float SUN_TRACE_DISTANCE = 16384.0f;

// [SECTION] worldspawn light state (set at each world load)
struct WorldspawnLight {
    int sunEnabled;
    float sunColor[3];        // already scaled by the map's overbright shift
    float sunDirection[3];    // unit vector
    float ambientLight[3];
    int sunFlareGiven;
    float sunFlare[3];
    int sunFlareInPortalSky;
};
extern WorldspawnLight worldspawnLight;

// Reads the keys from the map's entity text (the world loader's last step).
void R_ReadWorldspawnLightKeys();

// [SECTION] entity lighting
// The six colours of a sphere-lit model, in the order +x, -x, +y, -y, +z, -z of its own axes.
struct AxisLightSet {
    float colors[6][3];
};

// How the front end left an entity's sphere lighting for the back end.
enum SphereLightState : int {
    SPHERE_UNRESOLVED = 0,   // not a sphere-lit entity in this frame, or not yet lit
    SPHERE_WHITE = 1,        // fixed light or r_light_nolight: every vertex white
    SPHERE_DIRECTIONAL = 2,  // the six colours (and the scene's dynamic lights when it has any)
};

// A model's light sphere: the centre in the model's own space and the radius.
struct LightSphere {
    float centre[3];
    float radius;
};

// The entity's lighting point: its lighting origin with RFX_OWN_LIGHT_POINT, else its origin.
void R_EntityLightingPoint(const SceneEntity *entity, float out[3]);

// Grid lighting against an explicit scene (its flags and dynamic lights) at a lighting point.
void R_LightEntityFromGridAt(const SceneDef &scene, const SceneDynamicLight *dlights, SceneEntity *entity,
                             const float point[3]);

// Sphere lighting of every sphere-lit entity of the current scene, in the front end (traces
// included); the back end's R_LightSkeletalEntity then installs the callbacks from the result.
void R_LightSceneEntities();
// Sphere lighting of one entity of the front end's current scene, in the light sphere of its
// TIKI model (R_TikiLightSphere); an entity without one falls back to identity-light colours.
void R_ResolveSphereLighting(SceneEntity *entity);
// The same in a given light sphere (null: none).
void R_ResolveSphereLightingIn(SceneEntity *entity, const LightSphere *sphere);

// The vertex-colour callbacks: all vertices of the current batch from positions and normals into
// tess.stageColors. The current one is installed per entity and forgotten when the entity changes.
void R_VertexColorsDiffuse();
void R_VertexColorsDirectional();
void R_VertexColorsWithDlights();
void R_VertexColorsWhite();
// The current callback for the back end's current entity, null when none was installed for it.
using VertexColorFunc = void (*)();
VertexColorFunc R_CurrentVertexColorFunc();
void R_SetVertexColorFunc(VertexColorFunc func);
// Forgets the entity the callback was installed for (no entity matches until one installs its
// own): at each world load and at the end of each draw-surfaces command, whose entity records
// the next command's may reuse.
void R_ResetVertexColorFunc(VertexColorFunc func);

// Alpha for "alphaGen lightingSpecular": into tess.stageColors' alpha.
void R_SpecularAlphaFromPoint(uint8_t (*alpha)[4], float maximum, const float lightPoint[3]);
int R_RoundToInt(float value);

// The colours of a diffuse-lit batch into tess.stageColors, and the alpha of a specular stage:
// what the stage iterators call for CGEN_LIGHTING_DIFFUSE and AGEN_LIGHTING_SPECULAR.
void RB_EntityLighting();
void RB_SpecularAlpha();
// Forgets the installed colour callback (renderer start).
void R_StartEntityLighting();

// [SECTION] light debug lines
// What r_light_lines and r_light_sun_line show: lines the front end's sphere lighting finds, kept
// per frame block in world space and drawn by the back end at the end of each view of their
// scene (inside the flare pass), with a colour at each end.
constexpr int MAX_LIGHT_LINES = 4096;
struct LightLine {
    float start[3], end[3];
    float startColor[3], endColor[3];   // 0..1
    int onTop;                          // depth range (0, 0): drawn over everything
    int scene;                          // the scene's first entity, telling a block's scenes apart
};
// Draws the back end's block lines of the current scene (the world's model-view is loaded).
void RB_DrawLightLines();
// Lights the front end gathered for sphere lighting since the back end last took them; the back
// end adds them to its frame counters once per frame block.
int RB_TakeLightsGathered(int block);

// [SECTION] lens flares
constexpr int MAX_FLARE_ELEMENTS = 20;
constexpr int MAX_FRAME_FLARES = 2048;   // flare sources resolved per frame block (all views)

struct FlareElement {
    float size;       // half-size in screen units (the screen spans -1..1)
    float offset;     // 0 at the source, 0.5 at the screen centre, 1 mirrored through it
    RenderShader *shader;
    float alpha;
};

// What the front end resolved for one flare of one view.
enum FlareKind : int { FLARE_SUN = 0, FLARE_ENTITY = 1, FLARE_CORONA = 2 };
struct FlareSource {
    int kind;
    int inSkyPortal;
    int tested;           // a visibility trace was made for it
    int visible;          // the visibility trace passed
    float position[3];
    float color[3];
};

// R_ClearFlares forgets the flare objects; R_LoadFlareDefinitions reads the three sections and
// the corona shader (both at each registration start, declared in tr_local.h).
// The front end's share of the flare pass for the view being submitted.
void R_ResolveFlaresForView(FlareView *out);
// The back end's flare pass at the end of a draw-surfaces command.
void RB_DrawLensFlares(const FlareView &flares);
