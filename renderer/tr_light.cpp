// Entity lighting: one ambient and one directed colour with a direction from the map's light grid
// (and the scene's dynamic lights), the six-colour sphere lighting of skeletal models from the
// sphere lights around them, the sun and the worldspawn ambient, and the per-vertex colour
// callbacks the back end calls for "lightingDiffuse" and "lightingSpecular" stages.
//
// Console variables read: r_ambientScale, r_directedScale, r_debuglight, r_light_nolight,
// r_light_emphasize, r_light_emphasizePercent, r_fullbright, r_mapOverBrightBits, r_light_lines,
// r_light_sun_line.
//
// The sun and traced sphere lights need collision traces, which belong to the main thread: sphere
// lighting is therefore worked out in the front end once per scene (R_LightSceneEntities) and the
// back end only installs the callback that blends the resolved colours.
#include "renderer/tr_light.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_image.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_tiki.h"
#include "renderer/tr_world.h"

#include "collision/cm_public.h"
#include "core/text/shared_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The six axis directions of a sphere-lit model, in the order of AxisLightSet.
const float AXIS_DIRS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// The nine sample points around the light sphere's centre, in units of its radius.
const float LEAF_SAMPLES[9][3] = {{0, 0, 0},  {0, 0, 1},   {1, 0, 0},   {0, 1, 0}, {-1, 0, 0},
                                  {0, -1, 0}, {1, 1, 0},   {-1, -1, 0}, {0, 0, -1}};

// Returns a copy of the entity's record, so changes to the result do not reach the scene entity.
// The entity must not be null.
RefEntity Ref(const SceneEntity *entity) {
    RefEntity e;
    std::memcpy(&e, entity->refEntity, sizeof e);
    return e;
}

// A world vector in the entity's axes.
void ToEntityAxes(const RefEntity &e, const float in[3], float out[3]) {
    // The copy lets in and out be the same array. The axes are not normalized here, so a scaled
    // entity gives a scaled result.
    float v[3] = {in[0], in[1], in[2]};
    for (int i = 0; i < 3; i++)
        out[i] = Vec_Dot(v, e.axis[i]);
}

// Two to the power of the map's overbright bits less the shift already in force: 1 bit with shift
// 0 gives 2, and 1 bit with shift 1 gives 1.
float OverbrightFactor() {
    return std::ldexp(1.0f, r_mapOverBrightBits->integer - tr.overbrightShift);
}

// A squared distance, kept at 1 or more: a light standing on the point it lights would give an
// unbounded term, then NaN colours.
float SafeSquare(float d2) { return d2 < 1.0f ? 1.0f : d2; }

// The current vertex-colour callback and the entity it was installed for.
struct ColorCallback {
    // Null means that nothing is installed, and RB_EntityLighting then picks a function itself.
    VertexColorFunc func = nullptr;
    const SceneEntity *entity = nullptr;
} current;

// The entity dynamic-light list of the back end's current sphere-lit entity.
struct EntityDlight {
    float position[3];   // relative to the entity origin, in the entity's axes
    int light;           // index into the scene's lights
};
// Filled by R_LightSkeletalEntity and read per vertex by R_VertexColorsWithDlights, so it holds
// good for one entity at a time.
struct EntityDlights {
    int hasDlights = 0;
    int count = 0;
    EntityDlight lights[MAX_ENTITY_DLIGHTS];
} entityDlights;

// The sphere lights gathered for the model being lit, and the stamp that keeps a light from
// being gathered twice.
SphereLight *gathered[MAX_SPHERE_LIGHTS];
// Set to 0 by FindLightLeaves, raised by GatherLights and read by R_ResolveSphereLightingIn for
// the same model.
int numGathered;
// Raised once for each model. A light whose reference equals it is already in the list, so the
// marks need no clearing between models.
int gatherStamp;

// What the front end's light pass leaves for the back end of each frame block: its debug lines
// and the number of lights it gathered. The front end fills its own block only, which the back
// end reads once that block's list runs.
struct BlockLightState {
    // Starting at -1 makes frame 0 look new to FrontBlock.
    int frame = -1;          // the frame that filled it
    int gathered = 0;
    int numLines = 0;
    LightLine lines[MAX_LIGHT_LINES];
};
// Indexed by the low bit of the frame number on both sides, tr.smpFrame in front and
// backEnd.smpFrame behind.
BlockLightState blockLight[2];

// The first call in a frame empties the block. Later scenes of the same frame add to it, so a
// frame with several views keeps the lines of each.
BlockLightState &FrontBlock() {
    BlockLightState &block = blockLight[tr.smpFrame & 1];
    if (block.frame != tr.frameCount) {
        block.frame = tr.frameCount;
        block.gathered = 0;
        block.numLines = 0;
    }
    return block;
}

void AddLightLine(const float start[3], const float end[3], const float startColor[3], const float endColor[3],
                  int onTop) {
    BlockLightState &block = FrontBlock();
    // Lines beyond the limit are dropped without a message.
    if (block.numLines >= MAX_LIGHT_LINES)
        return;
    LightLine &line = block.lines[block.numLines++];
    Vec_Copy(start, line.start);
    Vec_Copy(end, line.end);
    Vec_Copy(startColor, line.startColor);
    Vec_Copy(endColor, line.endColor);
    line.onTop = onTop;
    // The scene's first entity index serves as its mark. RB_DrawLightLines compares it with the
    // scene being drawn, so one view's lines stay out of another.
    line.scene = tr.scene.firstEntity;
}

// The pointer is already moved to the scene's first light, so callers index from 0 to numDlights -
// 1. It is null when the frame block is missing.
const SceneDynamicLight *FrontDlights() {
    return backEndData[tr.smpFrame] ? backEndData[tr.smpFrame]->dlights + tr.scene.firstDlight : nullptr;
}
const SceneDynamicLight *BackDlights() {
    BackEndFrameData *frame = backEndData[backEnd.smpFrame & 1];
    // Without r_smp there is no second block, so an odd frame number falls back to block 0.
    if (!frame)
        frame = backEndData[0];
    return frame ? frame->dlights + backEnd.scene.firstDlight : nullptr;
}

// Traces a point, a box of zero size, and is true when nothing solid lies between the ends. The
// optional result tells what was hit; the fraction starts at 1, which counts as clear.
bool PointTraceClear(const float start[3], const float end[3], TraceResult *out) {
    TraceResult trace{};
    trace.fraction = 1.0f;
    const float zero[3] = {0, 0, 0};
    ri.CM_TraceBox(&trace, start, end, zero, zero, 0, CONTENTS_SOLID_MASK, 0);
    if (out)
        *out = trace;
    return trace.fraction >= 1.0f;
}

// [SECTION] sphere lighting (front end)
struct SphereWork {
    SceneEntity *entity;
    RefEntity e;
    int flags;
    float local[3];    // the light sphere's centre in the model's space
    float world[3];    // and in the world
    float radius;
    WorldNode *leaves[MAX_LIGHT_LEAVES];
    int numLeaves;
    // Points at the entity's own axisLight, so each addition goes straight into the entity and
    // there is no copy back at the end.
    float (*colors)[3];
};

void SetSix(float (*colors)[3], float value) {
    for (int k = 0; k < 6; k++)
        colors[k][0] = colors[k][1] = colors[k][2] = value;
}

// Turns the sphere's centre by the entity's axes and adds it to the lighting point. With unturned
// axes, a point of (10, 0, 0) and a centre of (0, 0, 40) it gives (10, 0, 40). Without a sphere it
// returns false and leaves the outputs as they were.
bool ComputeSphere(const SceneEntity *entity, const RefEntity &e, const LightSphere *sphere, float local[3],
                   float world[3], float *radius) {
    if (!sphere)
        return false;
    Vec_Copy(sphere->centre, local);
    *radius = sphere->radius;
    float point[3];
    R_EntityLightingPoint(entity, point);
    for (int i = 0; i < 3; i++)
        world[i] = point[i] + local[0] * e.axis[0][i] + local[1] * e.axis[1][i] + local[2] * e.axis[2][i];
    return true;
}

// Finds the distinct map leaves that the light sphere touches and resets the gathering state.
// False means that no further lighting is worked out: the colours are then the plain level, set
// here or earlier by the caller.
bool FindLightLeaves(SphereWork &w, const LightSphere *sphere) {
    if ((tr.scene.flags & VIEWFLAG_NO_WORLD) || (w.flags & RFX_FIXED_LIGHT) || !tr_world) {
        SetSix(w.colors, static_cast<float>(trImages.lightScaleByte));
        return false;
    }
    if (!ComputeSphere(w.entity, w.e, sphere, w.local, w.world, &w.radius))
        return false;
    gatherStamp++;
    w.numLeaves = 0;
    numGathered = 0;
    for (const auto &o : LEAF_SAMPLES) {
        float p[3];
        // The two diagonal samples lie 1.41 radii from the centre, so leaves slightly outside the
        // sphere can be found too.
        for (int i = 0; i < 3; i++)
            p[i] = w.world[i] + w.radius * o[i];
        WorldNode *leaf = R_PointInLeaf(p);
        if (!leaf || leaf->area == -1 || w.numLeaves >= MAX_LIGHT_LEAVES)
            continue;
        // Several of the nine points often fall into one leaf. Listing it once keeps the limited
        // array for different leaves.
        if (std::find(w.leaves, w.leaves + w.numLeaves, leaf) != w.leaves + w.numLeaves)
            continue;
        w.leaves[w.numLeaves++] = leaf;
    }
    return true;
}

// False: sphere lighting stops with the identity-light colours plus the extra.
bool BaseColors(SphereWork &w) {
    float extra[3] = {0, 0, 0};
    // The entity's own colour takes precedence: with both flags set, the minimum light is not
    // added.
    if (w.flags & RFX_ADD_LIGHT_COLOR) {
        for (int i = 0; i < 3; i++)
            extra[i] = w.e.shaderRGBA[i];
    } else if (w.flags & RFX_MIN_LIGHT) {
        extra[0] = extra[1] = extra[2] = 32 * trImages.lightScale;
    }
    // Needs sphere lights in the map, r_fullbright off and at least one leaf. Otherwise the full
    // light level replaces the worldspawn ambient, and the sun, the lights and the finishing step
    // are skipped.
    bool lit = tr_world->numSphereLights > 0 && !r_fullbright->integer && w.numLeaves > 0;
    for (int k = 0; k < 6; k++)
        for (int i = 0; i < 3; i++)
            w.colors[k][i] = (lit ? worldspawnLight.ambientLight[i] : trImages.lightScaleByte) + extra[i];
    return lit;
}

// Adds sunlight when the centre of the light sphere can see the sky in the sun's direction.
void AddSun(SphereWork &w) {
    if (!worldspawnLight.sunEnabled)
        return;
    float end[3];
    Vec_MA(w.world, SUN_TRACE_DISTANCE, worldspawnLight.sunDirection, end);
    TraceResult trace;
    PointTraceClear(w.world, end, &trace);
    // The trace has to end on a sky surface. One that hits nothing at all counts as no sun, just
    // like one stopped by a wall.
    bool sky = trace.fraction < 1.0f && (trace.surfaceFlags & SURF_SKY);
    if (r_light_sun_line->integer) {
        // From the light sphere's centre to where the sun trace ended: yellow at the centre when
        // it reached the sky, black when it did not; always on top.
        const float yellow[3] = {1, 1, 0}, black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
        AddLightLine(w.world, trace.endpos, sky ? yellow : black, white, 1);
    }
    if (!sky)
        return;
    float sun[3];
    ToEntityAxes(w.e, worldspawnLight.sunDirection, sun);
    // The entity's axes may be scaled, so the length is brought back to 1 before the dot products
    // are used as weights.
    Vec_Normalize(sun);
    for (int k = 0; k < 6; k++) {
        // A side gets sun by the cosine of its angle to it. For a sun at (0.6, 0, 0.8) the +x side
        // gets 0.6 of the sun colour, +z gets 0.8 and the other four get none.
        float d = Vec_Dot(AXIS_DIRS[k], sun);
        if (d > 0)
            for (int i = 0; i < 3; i++)
                w.colors[k][i] += d * worldspawnLight.sunColor[i];
    }
}

// A set bit means that the area is cut off from the view. Area 10 is bit 2 of byte 1. An area
// number out of range counts as not cut.
bool AreaCut(int area) {
    if (area < 0 || area >= MAX_WORLD_AREAS)
        return false;
    return (feView.areaMask[area >> 3] & (1 << (area & 7))) != 0;
}

// With visibility data the candidates are the lights listed by the leaves that the sphere touches.
// Lights whose own leaf lies in a cut-off area are passed over.
void GatherLights(SphereWork &w) {
    RenderWorld *world = tr_world;
    if (world->vis) {
        for (int l = 0; l < w.numLeaves; l++) {
            WorldNode *leaf = w.leaves[l];
            for (int i = 0; i < leaf->numLights; i++) {
                SphereLight *light = leaf->lights[i];
                // Neighbouring leaves can list the same light. The stamp makes sure it is added to
                // the model's colours once.
                if (!light || light->reference == gatherStamp)
                    continue;
                if (light->leaf && AreaCut(light->leaf->area))
                    continue;
                light->reference = gatherStamp;
                gathered[numGathered++] = light;
                // The list is full, so the remaining leaves are not looked at.
                if (numGathered >= MAX_SPHERE_LIGHTS)
                    return;
            }
        }
    } else {
        for (int i = 0; i < world->numSphereLights; i++)
            gathered[numGathered++] = &world->sphereLights[i];
    }
}

// L: the light's position relative to the model's centre, in the model's axes.
void LightOffset(const SphereWork &w, const float position[3], float L[3]) {
    float rel[3];
    Vec_Subtract(position, w.e.origin, rel);
    ToEntityAxes(w.e, rel, L);
    Vec_Subtract(L, w.local, L);
}

// With r_light_lines at or below a light's strength g: a line from the light to the light
// sphere's centre and one from the light along each of the model's six axis directions (as long
// as the sphere's radius), in the light's colour scaled by g / 255 (kept at most 1).
void LightLines(const SphereWork &w, const float position[3], float g, const float lightColor[3]) {
    float threshold = r_light_lines->value;
    if (threshold == 0 || g < threshold)
        return;
    float color[3];
    Vec_Scale(lightColor, g / 255.0f, color);
    // Dividing by the largest channel keeps the hue where plain clamping would shift it: (2, 1,
    // 0.5) becomes (1, 0.5, 0.25).
    float largest = std::max(color[0], std::max(color[1], color[2]));
    if (largest > 1)
        Vec_Scale(color, 1 / largest, color);
    AddLightLine(position, w.world, color, color, 0);
    for (int k = 0; k < 6; k++) {
        float end[3];
        // Even k goes along an axis and odd k against it, in the order of AXIS_DIRS: k = 3 is
        // minus the second axis.
        Vec_MA(position, (k & 1 ? -1.0f : 1.0f) * w.radius, w.e.axis[k / 2], end);
        AddLightLine(position, end, color, color, 0);
    }
}

// Lights the model from a beam. With spotRadiusByDistance at 0 or more the beam is a cone from the
// light's origin, widening by that much per unit of distance. A negative value is the size of a
// disc from which the beam starts, with a fixed slope of 1.25.
void AddSpotLight(SphereWork &w, const SphereLight &light) {
    float c = light.spotRadiusByDistance;
    float P[3], slope;
    if (c >= 0) {
        Vec_Copy(light.origin, P);
        slope = c;
    } else {
        float rel[3], offset[3];
        Vec_Subtract(w.world, light.origin, rel);
        // Takes out the part along the beam and leaves the sideways offset to the model, cut to
        // the disc's size. With rel (100, 0, 30), a beam along x and a value of -16, the offset
        // (0, 0, 30) becomes (0, 0, 16), so the light starts at the point of the disc nearest the
        // model.
        Vec_MA(rel, -Vec_Dot(rel, light.spotDir), light.spotDir, offset);
        float length = Vec_Length(offset);
        if (length > -c)
            Vec_Scale(offset, -c / length, offset);
        Vec_Add(light.origin, offset, P);
        slope = 1.25f;
    }
    float L[3];
    LightOffset(w, P, L);
    // Strength falls with the square of the distance. Below 1, less than one step of the 0 to 255
    // range, the light is dropped.
    float g = LIGHT_FALLOFF * std::fabs(light.intensity) / SafeSquare(Vec_Dot(L, L));
    if (g < 1)
        return;
    float s[3];
    ToEntityAxes(w.e, light.spotDir, s);
    // The distance from the light to the model's centre along the beam, negative when the centre
    // is behind the light. If the whole sphere is behind, the light ends here and draws no debug
    // lines.
    float q = -Vec_Dot(L, s);
    if (q < -w.radius)
        return;
    for (int k = 0; k < 6; k++) {
        float facing = -Vec_Dot(s, AXIS_DIRS[k]);
        if (facing < 0 || q < 0)
            continue;
        float off[3];
        // What is left of L without its part along the beam: the centre's offset from the beam's
        // axis, to be compared with the beam's radius R at that distance.
        Vec_MA(L, q, s, off);
        float distance = Vec_Length(off);
        float R = q * slope;
        if (distance >= R)
            continue;
        // The outer 32 units of the beam fade out. With R = 100, a distance of 60 gives 1, 84
        // gives 0.5, and 100 or more is skipped above. A beam narrower than 32 is dimmed even on
        // its axis: R = 16 gives 0.5 there.
        float edge = distance <= R - 32 ? 1.0f : (R - distance) / 32.0f;
        float contribution = edge * facing * g;
        if (contribution > 0)
            for (int i = 0; i < 3; i++)
                w.colors[k][i] += contribution * light.color[i];
    }
    LightLines(w, P, g, light.color);
}

// Adds one gathered light to the six colours. Models with RFX_NEGATIVE_LIGHTS take the lights of
// negative intensity and the others take the positive ones, so this test comes first and saves the
// trace for lights that do not apply.
void AddSphereLight(SphereWork &w, const SphereLight &light) {
    bool negative = (w.flags & RFX_NEGATIVE_LIGHTS) != 0;
    if ((light.intensity > 0 && negative) || (light.intensity < 0 && !negative))
        return;
    if (light.needsTrace && !PointTraceClear(w.world, light.origin, nullptr))
        return;
    if (light.spotLight) {
        AddSpotLight(w, light);
        return;
    }
    float L[3];
    LightOffset(w, light.origin, L);
    float g = LIGHT_FALLOFF * std::fabs(light.intensity) / SafeSquare(Vec_Dot(L, L));
    if (g < 1)
        return;
    for (int k = 0; k < 6; k++) {
        float v[3];
        // Adding the radius along the side's own direction lets light wrap round the model. With
        // the light at (0, 0, 100) and radius 20, the +x side sees (20, 0, 100) and still gets
        // 0.196 of the light, +z gets all of it and -z none.
        Vec_MA(L, w.radius, AXIS_DIRS[k], v);
        // A zero vector has no direction to weigh by, so this side is passed over.
        if (Vec_Normalize(v) == 0)
            continue;
        float d = Vec_Dot(v, AXIS_DIRS[k]);
        if (d >= 0)
            for (int i = 0; i < 3; i++)
                w.colors[k][i] += g * d * light.color[i];
    }
    LightLines(w, light.origin, g, light.color);
}

// Scales the three channels together, so the hue stays: (510, 255, 0) becomes (255, 127.5, 0).
// Colours within range are left alone.
void RescaleTo255(float color[3]) {
    float largest = std::max(color[0], std::max(color[1], color[2]));
    if (largest > 255)
        Vec_Scale(color, 255 / largest, color);
}

// Works out the main light direction and applies the console scalings. It runs after the sun and
// the lights, because it reads their sum.
void FinishSphereColors(SphereWork &w) {
    float dir[3] = {0, 0, 0};
    // Each side pulls the direction its way by the length of its colour, and opposite sides
    // cancel: 100 on +x against 40 on -x leaves 60 towards +x.
    for (int k = 0; k < 6; k++)
        Vec_MA(dir, Vec_Length(w.colors[k]), AXIS_DIRS[k], dir);
    Vec_Normalize(dir);
    Vec_Copy(dir, w.entity->lightDir);
    int percent = r_light_emphasizePercent->integer;
    if (percent)
        for (int k = 0; k < 6; k++)
            Vec_Scale(w.colors[k], 1 + percent * 0.01f, w.colors[k]);
    // Settings of 0 and 1 add nothing; from 2 up, the value is added to each channel.
    if (r_light_emphasize->integer > 1)
        for (int k = 0; k < 6; k++)
            for (int i = 0; i < 3; i++)
                w.colors[k][i] += r_light_emphasize->value;
    // With dynamic lights in the scene the overbright factor is left to R_VertexColorsWithDlights,
    // which applies it before adding them. Applying it here as well would count it twice.
    if (tr.scene.numDlights == 0) {
        float factor = OverbrightFactor();
        for (int k = 0; k < 6; k++) {
            Vec_Scale(w.colors[k], factor, w.colors[k]);
            RescaleTo255(w.colors[k]);
        }
    }
}

// [SECTION] the callbacks (back end)
uint8_t ClampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

const SceneEntity *CurrentEntity() { return backEnd.currentEntity; }

// The sign of each normal component picks one side of a pair and its size is the weight. A normal
// of (0.6, 0, 0.8) gives 0.6 of +x plus 0.8 of +z. The weights can add up to more than 1, so
// callers have to limit the result.
void DirectionalColor(const float (*axisLight)[3], const float *n, float out[3]) {
    const float *cx = n[0] >= 0 ? axisLight[0] : axisLight[1];
    const float *cy = n[1] >= 0 ? axisLight[2] : axisLight[3];
    const float *cz = n[2] >= 0 ? axisLight[4] : axisLight[5];
    for (int i = 0; i < 3; i++)
        out[i] = std::fabs(n[0]) * cx[i] + std::fabs(n[1]) * cy[i] + std::fabs(n[2]) * cz[i];
}

}  // namespace

// The colour function of the back end's current entity: the installed one, else (a model whose
// shader asks for diffuse light without a skeletal lighting pass, e.g. an MD3) grid lighting.
void RB_EntityLighting() {
    VertexColorFunc func = R_CurrentVertexColorFunc();
    if (!func) {
        SceneEntity *entity = backEnd.currentEntity;
        // The world entity, or none at all, has no grid lighting and gets white.
        if (entity && entity != &worldEntity) {
            float point[3];
            R_EntityLightingPoint(entity, point);
            R_LightEntityFromGridAt(backEnd.scene, BackDlights(), entity, point);
            func = R_VertexColorsDiffuse;
        } else {
            func = R_VertexColorsWhite;
        }
        // Remembered for the current entity, so its later batches skip the choice above.
        R_SetVertexColorFunc(func);
    }
    func();
}

// The first specular stage of the batch gives the light point and the scale.
void RB_SpecularAlpha() {
    const ShaderPass *pass = nullptr;
    for (int i = 0; i < tess.numPasses && tess.xstages && !pass; i++)
        if (tess.xstages[i] && tess.xstages[i]->alphaGen == AGEN_LIGHTING_SPECULAR)
            pass = tess.xstages[i];
    static const float DEFAULT_ORIGIN[3] = {-960, 1980, 96};
    // Without a specular stage the default point and a maximum of 255 are used.
    R_SpecularAlphaFromPoint(tess.stageColors, pass ? pass->alphaMax : 255.0f,
                             pass ? pass->specularOrigin : DEFAULT_ORIGIN);
}

// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int R_RoundToInt(float value) { return static_cast<int>(std::lround(value)); }

void R_EntityLightingPoint(const SceneEntity *entity, float out[3]) {
    RefEntity e = Ref(entity);
    Vec_Copy((e.renderfx & RFX_OWN_LIGHT_POINT) ? e.lightingOrigin : e.origin, out);
}

// Lights an entity from the grid, then adds the scene's dynamic lights and leaves the result in
// the entity. Scene and lights are passed in because both ends call this, each with its own.
void R_LightEntityFromGridAt(const SceneDef &scene, const SceneDynamicLight *dlights, SceneEntity *entity,
                             const float point[3]) {
    if (entity->lightingCalculated)
        return;
    // The entity is marked at once, so the first call decides. A later one, even with another
    // point, changes nothing while the mark stands.
    entity->lightingCalculated = 1;
    RefEntity e = Ref(entity);
    const RenderWorld *world = tr_world;
    float ambient[3] = {0, 0, 0}, directed[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
    // Without a usable grid, ambient and directed light get one fixed level from the default sun
    // direction. Dynamic lights are still added below.
    if ((scene.flags & VIEWFLAG_NO_WORLD) || !world || !world->lightGridData || (e.renderfx & RFX_FIXED_LIGHT)) {
        float fixed = 150 * trImages.lightScale;
        for (int i = 0; i < 3; i++)
            ambient[i] = directed[i] = fixed;
        Vec_Copy(defaultSunDirection, dir);
    } else {
        int cell[3];
        float fraction[3];
        for (int i = 0; i < 3; i++) {
            // The position in grid cells: with origin -512, cell size 64 and point 100, v is
            // 9.5625, so cell 9 and fraction 0.5625. The cell is held inside the grid, and a value
            // that is not finite takes cell 0, since it cannot be converted to an int.
            float v = (point[i] - world->lightGridOrigin[i]) * world->lightGridInverseSize[i];
            float base = std::floor(v);
            fraction[i] = v - base;
            int top = world->lightGridBounds[i] - 1;
            cell[i] = std::isfinite(base) ? static_cast<int>(std::clamp(base, 0.0f, static_cast<float>(top))) : 0;
        }
        const int *bounds = world->lightGridBounds;
        float total = 0, sum[3] = {0, 0, 0};
        // Blends the eight corners of the cell. Bit i of j chooses the upper corner on axis i, so
        // j = 5 is up in x and z. The weights of all eight add up to 1.
        for (int j = 0; j < 8; j++) {
            float weight = 1;
            int corner[3];
            for (int i = 0; i < 3; i++) {
                bool up = (j >> i) & 1;
                weight *= up ? fraction[i] : 1 - fraction[i];
                // The corner past the last grid point is the last point itself.
                corner[i] = std::min(cell[i] + (up ? 1 : 0), bounds[i] - 1);
            }
            // Each sample has eight bytes: ambient colour, directed colour and two direction
            // angles. x runs fastest, then y, then z.
            const uint8_t *data =
                world->lightGridData + 8 * ((static_cast<size_t>(corner[2]) * bounds[1] + corner[1]) * bounds[0] + corner[0]);
            // A corner with black ambient is left out together with its weight, so it does not
            // darken the blend.
            if (!data[0] && !data[1] && !data[2])
                continue;
            total += weight;
            for (int i = 0; i < 3; i++) {
                ambient[i] += weight * data[i];
                directed[i] += weight * data[3 + i];
            }
            // A byte covers the full circle in 256 steps: 64 is a quarter turn. The first angle is
            // measured from the z axis, the second runs around it.
            float theta = data[6] * (2 * static_cast<float>(M_PI) / 256.0f);
            float phi = data[7] * (2 * static_cast<float>(M_PI) / 256.0f);
            float normal[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
            Vec_MA(sum, weight, normal, sum);
        }
        // Makes up for the corners left out: with a total of 0.5 both colours are doubled. The
        // direction needs no such step because it is normalized below. If all corners were left
        // out, the colours stay 0.
        if (total > 0 && total < 0.99f) {
            Vec_Scale(ambient, 1 / total, ambient);
            Vec_Scale(directed, 1 / total, directed);
        }
        Vec_Scale(ambient, r_ambientScale->value, ambient);
        Vec_Scale(directed, r_directedScale->value, directed);
        Vec_NormalizeTo(sum, dir);
    }
    if (e.renderfx & RFX_MIN_LIGHT)
        for (float &a : ambient)
            a += 32 * trImages.lightScale;
    for (int l = 0; dlights && l < scene.numDlights; l++) {
        const SceneDynamicLight &light = dlights[l];
        float delta[3];
        Vec_Subtract(light.origin, point, delta);
        float d2 = Vec_Dot(delta, delta);
        if (d2 > light.radius * light.radius)
            continue;
        // Dynamic lights raise the directed colour but leave the direction as it was. Within its
        // radius, a light at twice the distance gives a quarter of the power.
        float power = light.radius * LIGHT_FALLOFF / SafeSquare(d2);
        Vec_MA(directed, power, light.color, directed);
    }
    float largest = std::max(directed[0], std::max(directed[1], directed[2]));
    // Both colours shrink by the same factor, so their balance stays: a directed peak of 510
    // halves the ambient as well.
    if (largest > 255) {
        Vec_Scale(directed, 255 / largest, directed);
        Vec_Scale(ambient, 255 / largest, ambient);
    }
    if (e.renderfx & RFX_ADD_LIGHT_COLOR)
        for (int i = 0; i < 3; i++)
            ambient[i] += e.shaderRGBA[i];
    // Ambient is capped after the additions. The sum of ambient and directed light is limited
    // later, per vertex.
    for (float &a : ambient)
        a = std::min(a, static_cast<float>(trImages.lightScaleByte));
    if (r_debuglight->integer && (e.renderfx & RFX_HIDDEN_IN_MIRRORS)) {
        auto pick = [](const float *c) {
            float v = c[0];
            if (c[1] > v)
                v = c[1];
            else if (c[2] > v)
                v = c[2];
            return R_TruncateToInt(v);
        };
        ri.Printf(RPRINT_ALWAYS, "amb:%i  dir:%i\n", pick(ambient), pick(directed));
    }
    for (int i = 0; i < 3; i++) {
        entity->ambientLight[i] = ambient[i];
        entity->directedLight[i] = directed[i];
        entity->ambientLightRGBA[i] = ClampByte(R_RoundToInt(ambient[i]));
        // The direction is stored in the entity's axes, so R_VertexColorsDiffuse can use the
        // model's normals without turning them.
        entity->lightDir[i] = Vec_Dot(dir, e.axis[i]);
    }
    entity->ambientLightRGBA[3] = 255;
}

// The front end's way in: its own scene, its own frame block's lights and the entity's usual
// lighting point.
void R_LightEntityFromGrid(SceneEntity *entity) {
    float point[3];
    R_EntityLightingPoint(entity, point);
    R_LightEntityFromGridAt(tr.scene, FrontDlights(), entity, point);
}

void R_ResolveSphereLighting(SceneEntity *entity) {
    LightSphere sphere{};
    bool found = R_TikiLightSphere(entity, sphere.centre, &sphere.radius);
    R_ResolveSphereLightingIn(entity, found ? &sphere : nullptr);
}

// Works out the six side colours of one model, starting from safe defaults: each early return
// leaves an entity that the back end can draw. sphereLightState tells R_LightSkeletalEntity which
// kind of result it finds.
void R_ResolveSphereLightingIn(SceneEntity *entity, const LightSphere *sphere) {
    // Zeroed, because centre and radius are copied to the entity below even when FindLightLeaves
    // returned before setting them.
    SphereWork w{};
    w.entity = entity;
    w.e = Ref(entity);
    w.flags = w.e.renderfx;
    w.colors = entity->axisLight;
    entity->sphereLightState = SPHERE_UNRESOLVED;
    if (!(w.flags & (RFX_SPHERE_LIT | RFX_NEGATIVE_LIGHTS)))
        return;
    if ((w.flags & RFX_FIXED_LIGHT) || r_light_nolight->integer) {
        entity->sphereLightState = SPHERE_WHITE;
        return;
    }
    entity->sphereLightState = SPHERE_DIRECTIONAL;
    SetSix(w.colors, static_cast<float>(trImages.lightScaleByte));
    entity->lightDir[0] = entity->lightDir[1] = 0;
    entity->lightDir[2] = 1;
    bool found = FindLightLeaves(w, sphere);
    // Stored before the early return, since R_LightSkeletalEntity tests dynamic lights against
    // this sphere even when no sphere light was added.
    Vec_Copy(w.local, entity->lightSphereLocal);
    Vec_Copy(w.world, entity->lightSphereWorld);
    entity->lightSphereRadius = w.radius;
    if (!found || !BaseColors(w))
        return;
    // The sun and the lights add to the base colours, so BaseColors, which overwrites them, has to
    // come first.
    AddSun(w);
    GatherLights(w);
    FrontBlock().gathered += numGathered;
    for (int i = 0; i < numGathered; i++)
        AddSphereLight(w, *gathered[i]);
    FinishSphereColors(w);
}

void R_LightSceneEntities() {
    BackEndFrameData *frame = backEndData[tr.smpFrame];
    if (!frame)
        return;
    // Called for its reset: a frame without entities would otherwise keep the lines of an older
    // frame in this block.
    FrontBlock();
    for (int i = 0; i < tr.scene.numEntities; i++)
        R_ResolveSphereLighting(&frame->entities[tr.scene.firstEntity + i]);
}

// Chooses the colour callback for a skeletal model in the back end: grid light without the sphere
// flags, white for fixed light, the six colours alone, or the six colours with dynamic lights.
void R_LightSkeletalEntity(SceneEntity *entity) {
    RefEntity e = Ref(entity);
    if (!(e.renderfx & (RFX_SPHERE_LIT | RFX_NEGATIVE_LIGHTS))) {
        R_SetVertexColorFunc(R_VertexColorsDiffuse);
        float local[3], world[3], radius;
        LightSphere sphere{};
        bool placed = R_TikiLightSphere(entity, sphere.centre, &sphere.radius);
        // Without a light sphere the grid is read at the entity's lighting point instead.
        if (!ComputeSphere(entity, e, placed ? &sphere : nullptr, local, world, &radius))
            R_EntityLightingPoint(entity, world);
        R_LightEntityFromGridAt(backEnd.scene, BackDlights(), entity, world);
        return;
    }
    if (entity->sphereLightState == SPHERE_WHITE || (e.renderfx & RFX_FIXED_LIGHT) || r_light_nolight->integer) {
        R_SetVertexColorFunc(R_VertexColorsWhite);
        return;
    }
    // The front end did not resolve this entity, so its six colours are set to the plain level
    // before a callback reads them.
    if (entity->sphereLightState == SPHERE_UNRESOLVED)
        SetSix(entity->axisLight, static_cast<float>(trImages.lightScaleByte));
    entityDlights.count = 0;
    if (backEnd.scene.numDlights == 0) {
        entityDlights.hasDlights = 0;
        R_SetVertexColorFunc(R_VertexColorsDirectional);
        return;
    }
    entityDlights.hasDlights = 1;
    R_SetVertexColorFunc(R_VertexColorsWithDlights);
    const SceneDynamicLight *lights = BackDlights();
    for (int l = 0; lights && l < backEnd.scene.numDlights && entityDlights.count < MAX_ENTITY_DLIGHTS; l++) {
        float delta[3];
        Vec_Subtract(lights[l].origin, entity->lightSphereWorld, delta);
        // A light counts when its sphere overlaps the model's: radii of 40 and 200 reach 240
        // units. Comparing squares avoids the root.
        float reach = entity->lightSphereRadius + lights[l].radius;
        if (Vec_Dot(delta, delta) > reach * reach)
            continue;
        EntityDlight &out = entityDlights.lights[entityDlights.count++];
        float rel[3];
        Vec_Subtract(lights[l].origin, e.origin, rel);
        ToEntityAxes(e, rel, out.position);
        out.light = l;
    }
}

// A function installed for another entity counts as none, so one model's lighting is not carried
// over to the next.
VertexColorFunc R_CurrentVertexColorFunc() {
    return current.entity == backEnd.currentEntity ? current.func : nullptr;
}

void R_SetVertexColorFunc(VertexColorFunc func) {
    current.func = func;
    current.entity = backEnd.currentEntity;
}

// Stores the function with no entity, so it is not taken as the choice for any actual entity.
void R_ResetVertexColorFunc(VertexColorFunc func) { current = {func, nullptr}; }

void R_VertexColorsDiffuse() {
    const SceneEntity *entity = CurrentEntity();
    if (!entity)
        return R_VertexColorsWhite();
    for (int v = 0; v < tess.numVertexes; v++) {
        float d = Vec_Dot(tess.normal[v], entity->lightDir);
        uint8_t *out = tess.stageColors[v];
        // A vertex turned away from the light gets the ambient bytes prepared earlier, which saves
        // the per-channel sum.
        if (d <= 0) {
            std::memcpy(out, entity->ambientLightRGBA, 4);
            continue;
        }
        for (int i = 0; i < 3; i++)
            out[i] = ClampByte(std::min(255, R_RoundToInt(entity->ambientLight[i] + entity->directedLight[i] * d)));
        out[3] = 255;
    }
}

// For scenes without dynamic lights: FinishSphereColors has already scaled the six colours, so
// they are only blended, rounded and capped.
void R_VertexColorsDirectional() {
    const SceneEntity *entity = CurrentEntity();
    if (!entity)
        return R_VertexColorsWhite();
    for (int v = 0; v < tess.numVertexes; v++) {
        float c[3];
        DirectionalColor(entity->axisLight, tess.normal[v], c);
        uint8_t *out = tess.stageColors[v];
        for (int i = 0; i < 3; i++)
            out[i] = ClampByte(std::min(255, R_RoundToInt(c[i])));
        out[3] = 255;
    }
}

void R_VertexColorsWithDlights() {
    const SceneEntity *entity = CurrentEntity();
    if (!entity)
        return R_VertexColorsWhite();
    const SceneDynamicLight *lights = BackDlights();
    float factor = OverbrightFactor();
    for (int v = 0; v < tess.numVertexes; v++) {
        const float *n = tess.normal[v];
        float c[3];
        DirectionalColor(entity->axisLight, n, c);
        for (float &value : c)
            value = std::trunc(std::min(255.0f, value) * factor);
        for (int l = 0; lights && l < entityDlights.count; l++) {
            const EntityDlight &d = entityDlights.lights[l];
            float D[3];
            // The light's position and the vertex are both in the model's space, so nothing has to
            // be turned per vertex.
            Vec_Subtract(d.position, tess.xyz[v], D);
            float a = Vec_Dot(D, n);
            if (a < 0)
                continue;
            float length = std::sqrt(SafeSquare(Vec_Dot(D, D)));
            const SceneDynamicLight &light = lights[d.light];
            // a still contains the distance, so one division by length makes it a cosine and the
            // other two give the square falloff. A light 100 units straight above gives 100 /
            // 1000000, the same as 1 / 100 squared.
            float power = LIGHT_FALLOFF * light.radius * a / (length * length * length);
            Vec_MA(c, power, light.color, c);
        }
        float largest = std::max(c[0], std::max(c[1], c[2]));
        float smallest = std::min(c[0], std::min(c[1], c[2]));
        if (largest > 255 || smallest < 0) {
            float scale = largest > 0 ? 255 / largest : 0;
            Vec_Scale(c, scale, c);
        }
        uint8_t *out = tess.stageColors[v];
        for (int i = 0; i < 3; i++)
            out[i] = ClampByte(R_TruncateToInt(c[i]));
        out[3] = 255;
    }
}

void R_VertexColorsWhite() {
    for (int v = 0; v < tess.numVertexes; v++)
        std::memset(tess.stageColors[v], 255, 4);
}

// Writes a highlight into the alpha channel and leaves the colours alone. The light direction is
// mirrored about the normal, which should have unit length, and compared with the direction to the
// viewer.
void R_SpecularAlphaFromPoint(uint8_t (*alpha)[4], float maximum, const float lightPoint[3]) {
    const float *viewOrigin = backEnd.orientation.viewOrigin;
    for (int v = 0; v < tess.numVertexes; v++) {
        const float *xyz = tess.xyz[v];
        const float *n = tess.normal[v];
        float l[3], e[3], r[3];
        Vec_Subtract(lightPoint, xyz, l);
        Vec_Normalize(l);
        float nl = Vec_Dot(n, l);
        for (int i = 0; i < 3; i++)
            r[i] = 2 * nl * n[i] - l[i];
        Vec_Subtract(viewOrigin, xyz, e);
        float length = Vec_Length(e);
        // The view vector is not normalized, so the division is done here. A viewer standing on
        // the vertex gives 0.
        float s = length > 0 ? Vec_Dot(r, e) / length : 0;
        if (s < 0)
            s = 0;
        // The fourth power narrows the highlight: s = 0.5 gives 0.0625, which with a maximum of
        // 255 is 15.9 and is stored as 15.
        float s4 = s * s * s * s;
        alpha[v][3] = ClampByte(std::min(R_TruncateToInt(maximum * s4), R_TruncateToInt(maximum)));
    }
}

// Run by R_Init, so an entity pointer from before a restart cannot match the current one.
void R_StartEntityLighting() { current = {}; }

// [SECTION] light debug lines
const LightLine *R_FrameLightLines(int block, int *count) {
    const BlockLightState &state = blockLight[block & 1];
    *count = state.numLines;
    return state.lines;
}

// Reads the count and sets it to 0, so the same lights are not reported twice.
int RB_TakeLightsGathered(int block) {
    BlockLightState &state = blockLight[block & 1];
    int gatheredNow = state.gathered;
    state.gathered = 0;
    return gatheredNow;
}

void RB_DrawLightLines() {
    const BlockLightState &state = blockLight[backEnd.smpFrame & 1];
    if (state.numLines == 0 || (backEnd.scene.flags & VIEWFLAG_NO_WORLD))
        return;
    // The open batch is drawn first, since the calls below change GL state that it depends on.
    RB_EndOpenBatch();
    // A white texture lets the line colours through unchanged.
    GL_Bind(trImages.whiteImage);
    GL_State(GSB_LINE_MODE);
    kglDisableClientState(GL_COLOR_ARRAY);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // Lines hidden by the world first, then those drawn over everything (a depth range cannot
    // change inside one batch).
    for (int onTop = 0; onTop < 2; onTop++) {
        // A range of 0 to 0 puts the second pass at the nearest depth, in front of the world.
        kglDepthRange(0, onTop ? 0 : 1);
        bool open = false;
        for (int i = 0; i < state.numLines; i++) {
            const LightLine &line = state.lines[i];
            if (line.onTop != onTop || line.scene != backEnd.scene.firstEntity)
                continue;
            // The batch is opened at the first matching line, so a pass without lines makes no
            // begin and end pair.
            if (!open) {
                kglBegin(GL_LINES);
                open = true;
            }
            kglColor4f(line.startColor[0], line.startColor[1], line.startColor[2], 1);
            kglVertex3fv(line.start);
            kglColor4f(line.endColor[0], line.endColor[1], line.endColor[2], 1);
            kglVertex3fv(line.end);
        }
        if (open)
            kglEnd();
    }
    // The full depth range is put back for whatever is drawn next.
    kglDepthRange(0, 1);
}
