// Scenes: entities, sprites, polygons and dynamic lights added one by one into the current
// frame block, then rendered as one view from a view definition; the polygons are queued by
// each view of the scene.
#include "renderer/tr_scene.h"

#include "core/text/msec_clock.h"
#include "renderer/tr_light.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Gathers what callers add into the current frame block and turns it into drawn views. The running
// totals in tr.sceneCounts, indexed by these constants, say where the next item goes, while
// tr.firstSceneCounts marks where the current scene begins. Items must therefore be added before
// RE_RenderScene, which takes the range between the two, draws the view, lights the entities and
// moves the starts up for the next scene. Sky surfaces reported during a view can trigger a nested
// sky view, which borrows the shared tr.view and feView and puts them back.
enum { COUNT_ENTITIES = 0, COUNT_SPRITES = 1, COUNT_DLIGHTS = 2, COUNT_POLYS = 3, COUNT_POLYVERTS = 4 };

// Each polygon's surface record: its kind word, then its index in the frame's polygons.
struct PolySurface {
    int surfaceKind;
    int poly;
};
// One set per frame block, indexed like that block's polygons. Addresses of these records go into
// the surface queue, so filling one block must not overwrite the records of the other.
PolySurface polySurfaces[2][MAX_SCENE_POLYS];

// The mask of the last scene drawn with a world, kept across frames to detect a change.
uint8_t previousAreaMask[32];
int sceneNumber;

// The sky portal: the portalsky surfaces the current view found, their bounds, and whether the
// sky view was drawn in this scene. The in-portal flag is the front end's skyPortalDrawing.
constexpr int MAX_SKY_SURFACES = 32;
struct SkyPortalState {
    WorldSurface *surfaces[MAX_SKY_SURFACES];
    int numSurfaces;
    const WorldNode *boundsLeaf;
    float mins[3], maxs[3];
    int drawnThisScene;
    int lastWarningTime;
    int warned;
};
SkyPortalState skyPortal;

}  // namespace

void R_AddSkySurface(WorldSurface *surface) {
    // Sky seen from inside the sky view is refused, since it would ask for another sky view.
    if (feView.skyPortalDrawing) {
        // Warns at most once a second of scene time, and at once if the clock has gone back. After
        // a warning at 5000, a call at 5400 is silent, while calls at 6000 or 200 print.
        if (!skyPortal.warned || tr.scene.time - skyPortal.lastWarningTime >= 1000 ||
            tr.scene.time < skyPortal.lastWarningTime) {
            skyPortal.warned = 1;
            skyPortal.lastWarningTime = tr.scene.time;
            ri.Printf(RPRINT_WARNING, "WARNING: sky being drawn in a sky portal!  Bad!  Bad!\n");
        }
        return;
    }
    // Surfaces past the limit are not kept. The list serves to tell whether some sky is on screen,
    // not to draw it.
    if (skyPortal.numSurfaces < MAX_SKY_SURFACES)
        skyPortal.surfaces[skyPortal.numSurfaces++] = surface;
    if (skyPortal.boundsLeaf) {
        Bounds_AddPoint(skyPortal.boundsLeaf->mins, skyPortal.mins, skyPortal.maxs);
        Bounds_AddPoint(skyPortal.boundsLeaf->maxs, skyPortal.mins, skyPortal.maxs);
    }
}

namespace {

bool Ready() { return tr.registered && backEndData[tr.smpFrame]; }

// Returns the first fog whose box touches the polygon's bounds, or 0 for none. Slot 0 is not a
// real fog, which is why fewer than two entries mean there is nothing to search.
int PolyFog(const ScenePolyVertex *verts, int count) {
    if (!tr_world || tr_world->numFogs < 2 || feView.skyPortalDrawing)
        return 0;
    float mins[3], maxs[3];
    Bounds_Clear(mins, maxs);
    for (int i = 0; i < count; i++)
        Bounds_AddPoint(verts[i].xyz, mins, maxs);
    for (int f = 1; f < tr_world->numFogs; f++) {
        const WorldFog &fog = tr_world->fogs[f];
        bool overlap = true;
        // Boxes overlap only if they do so on all three axes, and touching counts: a polygon from
        // 10 to 20 meets a fog from 20 to 40.
        for (int k = 0; k < 3; k++)
            overlap = overlap && maxs[k] >= fog.bounds[0][k] && mins[k] <= fog.bounds[1][k];
        if (overlap)
            return f;
    }
    return 0;
}

}  // namespace

void RE_AddRefEntityToScene(const RefEntity *entity) {
    // An entity beyond the limit is dropped without a message.
    if (!Ready() || !entity || tr.sceneCounts[COUNT_ENTITIES] >= MAX_SCENE_ENTITIES_ADDED)
        return;
    // Tested before a slot is taken, so a bad type does not use up a count.
    if (entity->reType < 0 || entity->reType > 7)
        ri.Error(SEVERITY_DROP, "RE_AddRefEntityToScene: bad reType %i", entity->reType);
    SceneEntity &out = backEndData[tr.smpFrame]->entities[tr.sceneCounts[COUNT_ENTITIES]++];
    // The whole record is copied, so the caller may reuse its entity straight away.
    std::memcpy(out.refEntity, entity, sizeof(RefEntity));
    // Slots are used again in later frames, so the lighting marks of the previous occupant must be
    // cleared.
    out.lightingCalculated = 0;
    out.touchedByDlights = 0;
    out.renderFlags = entity->renderfx;
    out.shaderTime = entity->shaderTime;
}

void RE_AddSpriteToScene(const RefEntity *entity) {
    if (!Ready() || !entity || tr.sceneCounts[COUNT_SPRITES] >= MAX_SCENE_SPRITES)
        return;
    SceneSprite &out = backEndData[tr.smpFrame]->sprites[tr.sceneCounts[COUNT_SPRITES]++];
    // Clears whatever an earlier frame left in the slot before the fields are filled.
    out = {};
    out.surfaceKind = 14;
    out.hModel = entity->hModel;
    Vec_Copy(entity->origin, out.origin);
    out.scale = entity->scale;
    std::memcpy(out.axis, entity->axis, sizeof(out.axis));
    std::memcpy(out.shaderRGBA, entity->shaderRGBA, sizeof(out.shaderRGBA));
    // Keeps the low byte only: frame 257 becomes 1.
    out.frame = entity->frame & 0xff;
    out.renderFlags = entity->renderfx;
    out.shaderTime = entity->shaderTime;
}

void RE_AddPolygonToScene(int shader, int count, const PolyVertex *verts, int renderFlags) {
    // A polygon without vertices draws nothing and would reach for a fog with empty bounds.
    if (!Ready() || count < 1 || !verts)
        return;
    // A polygon is taken whole or not at all. Both limits are checked before a count changes, so a
    // refusal leaves the scene as it was.
    if (tr.sceneCounts[COUNT_POLYVERTS] + count > MAX_SCENE_POLYVERTS ||
        tr.sceneCounts[COUNT_POLYS] >= MAX_SCENE_POLYS) {
        ri.Printf(RPRINT_WARNING, "Exceeded MAX POLYS\n");
        return;
    }
    BackEndFrameData *frame = backEndData[tr.smpFrame];
    int index = tr.sceneCounts[COUNT_POLYS]++;
    ScenePoly &poly = frame->polys[index];
    poly.shader = shader;
    poly.numVerts = count;
    // All polygons share one vertex array. This one's run starts at the current total, so the
    // total may move on only after the copy.
    poly.firstVert = tr.sceneCounts[COUNT_POLYVERTS];
    poly.renderFlags = renderFlags;
    ScenePolyVertex *out = frame->polyVerts + poly.firstVert;
    for (int i = 0; i < count; i++) {
        Vec_Copy(verts[i].xyz, out[i].xyz);
        out[i].st[0] = verts[i].st[0];
        out[i].st[1] = verts[i].st[1];
        std::memcpy(out[i].modulate, verts[i].modulate, 4);
    }
    tr.sceneCounts[COUNT_POLYVERTS] += count;
    // Found once, when the polygon is added, and reused by every view that queues it.
    poly.fogIndex = PolyFog(out, count);
    polySurfaces[tr.smpFrame][index] = {SF_POLY, index};
}

void RE_AddDynamicLightToScene(const float *origin, float radius, float r, float g, float b, int type) {
    // Lights without a positive radius, lights past the limit and all lights on these two cards
    // are ignored silently.
    if (!Ready() || !origin || tr.sceneCounts[COUNT_DLIGHTS] >= MAX_SCENE_DLIGHTS || radius <= 0 ||
        glConfig.hardwareType == CARD_RIVA128 || glConfig.hardwareType == CARD_PERMEDIA2)
        return;
    SceneDynamicLight &out = backEndData[tr.smpFrame]->dlights[tr.sceneCounts[COUNT_DLIGHTS]++];
    out = {};
    Vec_Copy(origin, out.origin);
    out.color[0] = r;
    out.color[1] = g;
    out.color[2] = b;
    out.radius = radius;
    out.type = type;
}

SceneEntity *RE_GetSceneEntity(int entityNumber) {
    if (!Ready())
        return nullptr;
    // Searches from slot 0, not from the start of the current scene, so entities of earlier scenes
    // in this block are found too. The first match wins, and the result points into the block
    // itself.
    for (int i = 0; i < tr.sceneCounts[COUNT_ENTITIES]; i++) {
        SceneEntity &e = backEndData[tr.smpFrame]->entities[i];
        int32_t number;
        // The entity is stored as raw bytes, so the number is copied out rather than read through
        // a cast pointer.
        std::memcpy(&number, e.refEntity + offsetof(RefEntity, entityNumber), 4);
        if (number == entityNumber)
            return &e;
    }
    return nullptr;
}

// Decides from the flags whether an item belongs in the current view. The mirror rule depends on
// the kind of item: entities can be hidden in portal views, while other items can be confined to
// them.
bool R_ShownInView(int renderFlags, bool entity) {
    if (entity ? (renderFlags & RFX_HIDDEN_IN_MIRRORS) && feView.isPortal
               : (renderFlags & RFX_MIRROR_ONLY) && !feView.isPortal)
        return false;
    // The sky view shows only items flagged for it, and the other views show none of those. The
    // comparison relies on skyPortalDrawing being exactly 0 or 1.
    if (feView.skyPortalDrawing != ((renderFlags & RFX_SKY_PORTAL) != 0))
        return false;
    // A portal view needs an explicit flag, whereas the main view takes everything not reserved
    // for portals.
    if (feView.isPortal)
        return (renderFlags & (RFX_PORTAL_ONLY | RFX_IN_PORTALS)) != 0;
    return !(renderFlags & RFX_PORTAL_ONLY);
}

void R_QueueScenePolys() {
    // Polygon vertices are given in world space, so the surfaces are queued under the world's
    // entity number.
    feView.entityNum = ENTITYNUM_WORLD;
    BackEndFrameData *frame = backEndData[tr.smpFrame];
    for (int i = 0; i < tr.scene.numPolys; i++) {
        int index = tr.scene.firstPoly + i;
        const ScenePoly &poly = frame->polys[index];
        if (!R_ShownInView(poly.renderFlags, false))
            continue;
        R_QueueSurface(&polySurfaces[tr.smpFrame][index].surfaceKind, R_GetShaderByHandle(poly.shader), poly.fogIndex, 0);
    }
}

void RE_RenderScene(const RefViewDef *def) {
    if (!tr.registered || !def)
        return;
    GLimp_WriteLog("====== RE_RenderScene =====\n");
    if (r_norefresh->integer)
        return;
    int start = ri.Milliseconds();
    // Views without a world, marked by the flag, may be drawn with no map loaded.
    if (!tr_world && !(def->flags & VIEWFLAG_NO_WORLD))
        ri.Error(SEVERITY_DROP, "R_RenderScene: NULL worldmodel");
    SceneDef &scene = tr.scene;
    scene.x = def->x;
    scene.y = def->y;
    scene.width = def->width;
    scene.height = def->height;
    scene.fovX = def->fovX;
    scene.fovY = def->fovY;
    Vec_Copy(def->viewOrigin, scene.viewOrigin);
    std::memcpy(scene.viewAxis, def->viewAxis, sizeof(scene.viewAxis));
    scene.time = def->time;
    scene.flags = def->flags;
    scene.floatTime = def->time * 0.001f;
    std::memcpy(scene.texts, def->texts, sizeof(scene.texts));
    // Forces an end on each string, in case the caller filled the whole array.
    for (auto &text : scene.texts)
        text[sizeof(text) - 1] = 0;
    scene.skyPortal = def->skyPortal;
    scene.skyAlpha = def->skyAlpha;
    Vec_Copy(def->skyOrigin, scene.skyOrigin);
    std::memcpy(scene.skyAxis, def->skyAxis, sizeof(scene.skyAxis));
    feView.areaMaskModified = 0;
    if (!(def->flags & VIEWFLAG_NO_WORLD)) {
        // Compared before the copy below overwrites the old mask. Scenes without a world skip this
        // block, so one drawn between two world scenes does not count as a change.
        if (std::memcmp(previousAreaMask, def->areaMask, sizeof(previousAreaMask)) != 0)
            feView.areaMaskModified = 1;
        std::memcpy(previousAreaMask, def->areaMask, sizeof(previousAreaMask));
        std::memcpy(feView.areaMask, def->areaMask, sizeof(feView.areaMask));
    }
    // The scene owns what was added since the previous one: with a start of 12 and a total of 20
    // it covers entities 12 to 19.
    scene.firstEntity = tr.firstSceneCounts[COUNT_ENTITIES];
    scene.numEntities = tr.sceneCounts[COUNT_ENTITIES] - scene.firstEntity;
    scene.firstSprite = tr.firstSceneCounts[COUNT_SPRITES];
    scene.numSprites = tr.sceneCounts[COUNT_SPRITES] - scene.firstSprite;
    scene.firstDlight = tr.firstSceneCounts[COUNT_DLIGHTS];
    scene.numDlights = tr.sceneCounts[COUNT_DLIGHTS] - scene.firstDlight;
    // Hides the lights from this scene; their records stay in the block and the totals still count
    // them.
    if (!r_dynamiclight->integer || r_vertexLight->integer == 1 || glConfig.hardwareType == CARD_PERMEDIA2)
        scene.numDlights = 0;
    scene.firstPoly = tr.firstSceneCounts[COUNT_POLYS];
    scene.numPolys = tr.sceneCounts[COUNT_POLYS] - scene.firstPoly;
    tr.frameSceneNum++;
    sceneNumber++;
    // Allows one sky view for this scene.
    skyPortal.drawnThisScene = 0;

    ViewParameters parms{};
    Vec_Copy(def->viewOrigin, parms.orientation.origin);
    std::memcpy(parms.orientation.axis, def->viewAxis, sizeof(parms.orientation.axis));
    parms.viewportX = def->x;
    // The definition measures y from the top, OpenGL from the bottom: on a screen 480 high, a view
    // at y 0 with height 100 starts at 380.
    parms.viewportY = glConfig.height - (def->y + def->height);
    parms.viewportWidth = def->width;
    parms.viewportHeight = def->height;
    parms.farPlaneDistance = def->farPlaneDistance;
    Vec_Copy(def->farPlaneColor, parms.farPlaneColor);
    // Set before drawing, because R_ShownInView reads both flags to choose what appears.
    feView.isPortal = 0;
    feView.skyPortalDrawing = 0;
    Vec_Copy(def->viewOrigin, feView.pvsOrigin);
    R_DrawView(parms, def->fovX, def->fovY, def->farPlaneCull);
    // After the views: the model areas have placed their entities (frames, bounds) by now.
    R_LightSceneEntities();

    tr.firstSceneDrawSurf = tr.numDrawSurfs;
    tr.firstSceneSpriteSurf = tr.numSpriteSurfs;
    // Moves all five starts up, vertices included, so the next scene begins after this one's
    // items.
    for (int i = 0; i < 5; i++)
        tr.firstSceneCounts[i] = tr.sceneCounts[i];
    tr.frontEndMsec += Msec_Diff(ri.Milliseconds(), start);
}

// [SECTION] sky portal
void R_ClearSkyPortal() {
    feView.skyPortalDrawing = 0;
    skyPortal.numSurfaces = 0;
}

void R_ResetSkyBounds() {
    // The nested sky view must not wipe the list gathered by the view around it.
    if (feView.skyPortalDrawing)
        return;
    skyPortal.boundsLeaf = nullptr;
    skyPortal.numSurfaces = 0;
    for (int k = 0; k < 3; k++) {
        // An inverted box, so that the first point added becomes both its minimum and its maximum.
        skyPortal.mins[k] = 8192;
        skyPortal.maxs[k] = -8192;
    }
}

// Draws the world from the sky's origin if a gathered sky surface is on screen, at most once per
// scene, then restores the interrupted view.
void R_DrawSkyPortalView() {
    if (!skyPortal.numSurfaces || !tr.scene.skyPortal || skyPortal.drawnThisScene)
        return;
    if (feView.skyPortalDrawing) {
        ri.Printf(RPRINT_WARNING, "WARNING: Recursive skies found!  Make that not happen!\n");
        return;
    }
    bool anyOnScreen = false;
    int savedEntity = feView.entityNum;
    // The test concerns world surfaces, so the entity number is switched for its duration and put
    // back before the early return.
    feView.entityNum = ENTITYNUM_WORLD;
    for (int i = 0; i < skyPortal.numSurfaces && !anyOnScreen; i++)
        anyOnScreen = !SurfIsOffscreen(skyPortal.surfaces[i]->data, skyPortal.surfaces[i]->shader, ENTITYNUM_WORLD);
    feView.entityNum = savedEntity;
    if (!anyOnScreen)
        return;
    // Set before the nested view is drawn, so a call from within it returns at the first test.
    skyPortal.drawnThisScene = 1;
    // Full copies, because drawing the sky overwrites both shared records.
    ViewParameters saved = tr.view;
    FrontEndView savedFront = feView;
    ViewParameters sky = tr.view;
    sky.skyPortalDrawn = 1;
    if (r_skyportal->integer) {
        float origin[3];
        // All three numbers must parse. Neither tr.view nor feView has been altered at this point,
        // so the return needs no restoring.
        if (std::sscanf(r_skyportal_origin->string, "%f %f %f", &origin[0], &origin[1], &origin[2]) != 3) {
            ri.Printf(RPRINT_WARNING, "WARNING: Invalid sky portal origin: %s\n", r_skyportal_origin->string);
            return;
        }
        Vec_Copy(origin, sky.orientation.origin);
    } else {
        // An identity sky axis leaves the view's direction unchanged. The branch above, with its
        // origin from the console variable, keeps the direction in any case.
        Vec_Copy(tr.scene.skyOrigin, sky.orientation.origin);
        // The view turned by the sky axis: each view axis expressed through the sky's rows.
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++)
                sky.orientation.axis[i][k] = saved.orientation.axis[i][0] * tr.scene.skyAxis[0][k] +
                                             saved.orientation.axis[i][1] * tr.scene.skyAxis[1][k] +
                                             saved.orientation.axis[i][2] * tr.scene.skyAxis[2][k];
    }
    // Visibility must be worked out from the sky's origin, not the player's; restoring feView
    // brings the old origin back.
    Vec_Copy(sky.orientation.origin, feView.pvsOrigin);
    feView.skyPortalDrawing = 1;
    // The main view's commands come after the sky's and keep its colours: no clear of colour.
    saved.skyPortalDrawn = 1;
    // The main view's far plane distance must not carry over into the sky.
    sky.farPlaneDistance = 0;
    // An origin outside the map's clusters has nothing to show.
    if (tr_world && R_PointInLeaf(sky.orientation.origin)->cluster >= 0)
        R_DrawView(sky, savedFront.fovX, savedFront.fovY, 0);
    tr.view = saved;
    feView = savedFront;
    feView.skyPortalDrawing = 0;
    // The gathered surfaces have served their purpose and must not trigger another sky.
    skyPortal.numSurfaces = 0;
    // The restored view's placement and frustum; its projection stays as it was.
    R_SetWorldOrientation(tr.view.orientation.origin);
    // Comes after both restores, since it needs the main view's origin, axes and field of view
    // again.
    R_BuildFrustum(tr.view.orientation.origin, tr.view.orientation.axis, feView.fovX, feView.fovY);
}
