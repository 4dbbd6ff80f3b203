// Portal and mirror views: a surface whose shader sorts as a portal shows the scene from the
// camera a portal marker entity names, or mirrored about the surface; one level deep.
#include "renderer/tr_scene.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int MARKER_RANGE = 64;  // a marker lies within this of the portal's plane

}  // namespace

// Matrices are column by column, with the translation in m[12] to m[14]; the point's fourth
// component is taken as 1. The eye-space result is the input to the projection and is also
// returned.
void R_ModelPointToClip(const float point[3], const float *m, const float *p, float eye[4], float clip[4]) {
    for (int i = 0; i < 4; i++)
        eye[i] = point[0] * m[i] + point[1] * m[4 + i] + point[2] * m[8 + i] + m[12 + i];
    for (int i = 0; i < 4; i++)
        clip[i] = eye[0] * p[i] + eye[1] * p[4 + i] + eye[2] * p[8 + i] + eye[3] * p[12 + i];
}

Plane R_SurfacePlane(const int *surface) {
    Plane plane{};
    if (*surface == SF_FACE)
        return reinterpret_cast<const FaceSurface *>(surface)->plane;
    if (*surface == SF_TRIANGLES) {
        auto *soup = reinterpret_cast<const SoupSurface *>(surface);
        // Only the first triangle defines the plane, so the surface is assumed flat. Fewer than
        // three indexes or a failed plane falls through to the default.
        if (soup->numIndexes >= 3 &&
            Plane_FromPoints(&plane, soup->verts[soup->indexes[0]].xyz, soup->verts[soup->indexes[1]].xyz,
                             soup->verts[soup->indexes[2]].xyz))
            return plane;
    }
    // Starts afresh, because the failed attempt above may have left values in `plane`. The result
    // is the plane x = 0.
    plane = {};
    plane.normal[0] = 1;
    Plane_SetSignBits(&plane);
    return plane;
}

// Measures the point along the surface's axes from its origin, then lays the same amounts along
// the camera's axes from the camera. For a mirror at x = 0, whose first axis is negated in the
// camera, a point at x = 10 goes to x = -10.
void R_ReflectPoint(const float in[3], const Orientation &surface, const Orientation &camera, float out[3]) {
    float local[3];
    Vec_Subtract(in, surface.origin, local);
    Vec_Copy(camera.origin, out);
    for (int i = 0; i < 3; i++)
        Vec_MA(out, Vec_Dot(local, surface.axis[i]), camera.axis[i], out);
}

void R_ReflectVector(const float in[3], const Orientation &surface, const Orientation &camera, float out[3]) {
    // `out` is cleared before `in` is read, so the two must not be the same array.
    Vec_Clear(out);
    for (int i = 0; i < 3; i++)
        Vec_MA(out, Vec_Dot(in, surface.axis[i]), camera.axis[i], out);
}

// True means the portal view can be skipped: the face is wholly outside one side of the view, has
// no triangle towards the eye, or is out of the shader's range. Other surface types are reported
// and count as visible.
bool SurfIsOffscreen(const int *surface, const RenderShader *shader, int entityNum) {
    if (*surface != SF_FACE) {
        ri.Printf(RPRINT_WARNING, "WARNING: SurfIsOffscreen called on non-bmodel!\n");
        return false;
    }
    // Face points are in model space, so a face on an entity needs that entity's orientation. Its
    // viewOrigin is then used for the distance and facing tests too.
    Orientation o = tr.view.world;
    if (entityNum != ENTITYNUM_WORLD && entityNum >= 0 && entityNum < MAX_SCENE_ENTITIES) {
        RefEntity e;
        std::memcpy(&e, backEndData[tr.smpFrame]->entities[entityNum].refEntity, sizeof(e));
        R_OrientForEntity(e, tr.view, o);
    }
    auto *face = reinterpret_cast<const FaceSurface *>(surface);
    unsigned andBits = 0xffffffffu;
    for (int i = 0; i < face->numPoints; i++) {
        float eye[4], clip[4];
        R_ModelPointToClip(face->points[i], o.modelMatrix, tr.view.projectionMatrix, eye, clip);
        unsigned bits = 0;
        // Two bits per axis, one for each side. With clip w = 3, x = 5 sets bit 0 and y = -4 sets
        // bit 3.
        for (int j = 0; j < 3; j++) {
            if (clip[j] >= clip[3])
                bits |= 1u << (2 * j);
            else if (clip[j] <= -clip[3])
                bits |= 1u << (2 * j + 1);
        }
        // A bit survives only if each point is outside that same side. A face with some points off
        // the left and others off the right keeps no bit and is not rejected.
        andBits &= bits;
    }
    // With no points andBits still has all its bits set, which would wrongly read as off screen.
    if (face->numPoints && andBits)
        return true;
    auto *indexes = reinterpret_cast<const int *>(reinterpret_cast<const uint8_t *>(face) + face->ofsIndices);
    float shortest = 100000;
    int facing = 0;
    for (int t = 0; t + 2 < face->numIndices; t += 3) {
        float d[3];
        Vec_Subtract(face->points[indexes[t]], o.viewOrigin, d);
        // Distance is measured to the first corner of each triangle only, and only when the shader
        // sets a positive range.
        if (shader && shader->portalRange > 0)
            shortest = std::fmin(shortest, Vec_Length(d));
        // `d` runs from the eye to the surface, so a negative dot product means the normal points
        // back towards the viewer.
        if (Vec_Dot(d, face->plane.normal) < 0)
            facing++;
    }
    bool inRange = !shader || shader->portalRange <= 0 || shortest <= shader->portalRange;
    return !(facing > 0 && inRange);
}

// Fills `surface` and `camera` as the two frames that R_ReflectPoint and R_ReflectVector map
// between. Returns false if no marker lies near the plane, leaving `camera`, `pvsOrigin` and
// `isMirror` unset. For a surface on an entity it also changes feView, which the caller must
// restore.
bool R_FindPortalCamera(const SortedSurface &entry, int entityNum, Orientation *surface, Orientation *camera,
                        float pvsOrigin[3], int *isMirror) {
    Plane original = R_SurfacePlane(entry.surface);
    // `placed` is the plane turned and moved with the entity and positions the view; `matching` is
    // moved but keeps the original normal, and serves only to find the marker.
    Plane placed = original, matching = original;
    *surface = {};
    Vec_Copy(original.normal, surface->axis[0]);
    Vec_Perpendicular(surface->axis[1], surface->axis[0]);
    Vec_Cross(surface->axis[0], surface->axis[1], surface->axis[2]);
    BackEndFrameData *frame = backEndData[tr.smpFrame];
    if (entityNum != ENTITYNUM_WORLD && entityNum >= 0 && entityNum < MAX_SCENE_ENTITIES) {
        RefEntity e;
        std::memcpy(&e, frame->entities[entityNum].refEntity, sizeof(e));
        feView.entityNum = entityNum;
        R_OrientForEntity(e, tr.view, feView.orientation);
        float turned[3][3];
        for (int a = 0; a < 3; a++) {
            Vec_Clear(turned[a]);
            // Expresses the model-space axis in world space by summing the entity's axes, weighted
            // by its components.
            for (int k = 0; k < 3; k++)
                Vec_MA(turned[a], surface->axis[a][k], e.axis[k], turned[a]);
        }
        Vec_Copy(turned[0], placed.normal);
        // Moves the plane by the entity's origin along the normal: distance 10 with the entity 50
        // up an upward normal gives 60.
        placed.distance = original.distance + Vec_Dot(placed.normal, e.origin);
        for (int a = 0; a < 3; a++)
            Vec_Copy(turned[a], surface->axis[a]);
        matching.distance = original.distance + Vec_Dot(original.normal, e.origin);
    }
    for (int i = 0; i < tr.scene.numEntities; i++) {
        RefEntity marker;
        std::memcpy(&marker, frame->entities[tr.scene.firstEntity + i].refEntity, sizeof(marker));
        if (marker.reType != 7)
            continue;
        float d = Vec_Dot(marker.origin, matching.normal) - matching.distance;
        // The distance is signed, so markers on both sides of the plane qualify. The first one in
        // entity order is taken, not the nearest.
        if (d < -MARKER_RANGE || d > MARKER_RANGE)
            continue;
        Vec_Copy(marker.oldorigin, pvsOrigin);
        // A marker whose two origins are equal names no separate camera, and that marks the
        // surface as a mirror.
        if (marker.oldorigin[0] == marker.origin[0] && marker.oldorigin[1] == marker.origin[1] &&
            marker.oldorigin[2] == marker.origin[2]) {
            // Normal times distance is the plane's point nearest the world origin; any point on
            // the plane would serve. Sharing it and flipping only the first axis makes the mapping
            // a reflection.
            Vec_Scale(placed.normal, placed.distance, surface->origin);
            *camera = {};
            Vec_Copy(surface->origin, camera->origin);
            Vec_Scale(surface->axis[0], -1, camera->axis[0]);
            Vec_Copy(surface->axis[1], camera->axis[1]);
            Vec_Copy(surface->axis[2], camera->axis[2]);
            *isMirror = 1;
            return true;
        }
        // Slides the marker's origin along the normal onto the plane. On a plane at distance 60, a
        // marker at 70 gives -10.
        float along = placed.distance - Vec_Dot(marker.origin, placed.normal);
        Vec_MA(marker.origin, along, placed.normal, surface->origin);
        *camera = {};
        Vec_Copy(marker.oldorigin, camera->origin);
        std::memcpy(camera->axis, marker.axis, sizeof(camera->axis));
        // Flipping two axes is a half turn about the third, so a viewer in front of the surface is
        // placed behind the camera, looking out through it, with handedness kept.
        Vec_Scale(camera->axis[0], -1, camera->axis[0]);
        Vec_Scale(camera->axis[1], -1, camera->axis[1]);
        *isMirror = 0;
        return true;
    }
    return false;
}

bool R_PortalViewForSurface(const SortedSurface &entry, int entityNum) {
    if (feView.isPortal) {
        ri.Printf(RPRINT_DEVELOPER, "WARNING: recursive mirror/portal found\n");
        return false;
    }
    if (r_noportals->integer || r_fastsky->integer)
        return false;
    // The bits from 22 up hold the shader's sorted position plus one, so 5 selects
    // sortedShaders[4]. Out of range leaves a null shader, for which SurfIsOffscreen applies no
    // distance limit.
    int sorted = static_cast<int>(entry.sort >> 22);
    const RenderShader *shader = sorted >= 1 && sorted <= trShaders.numShaders ? trShaders.sortedShaders[sorted - 1] : nullptr;
    if (SurfIsOffscreen(entry.surface, shader, entityNum))
        return false;
    ViewParameters oldView = tr.view;
    FrontEndView oldFront = feView;
    ViewParameters newView = tr.view;
    newView.isPortal = 1;
    Orientation surface, camera;
    float pvsOrigin[3];
    int isMirror = 0;
    if (!R_FindPortalCamera(entry, entityNum, &surface, &camera, pvsOrigin, &isMirror)) {
        // The search may already have switched feView to the surface's entity.
        feView = oldFront;
        return false;
    }
    newView.isMirror = isMirror;
    tr.view.portalDrawn = 1;
    // Set in the saved copy as well, or restoring tr.view at the end would lose the flag.
    oldView.portalDrawn = 1;
    R_ReflectPoint(oldView.orientation.origin, surface, camera, newView.orientation.origin);
    // Geometry between the virtual eye and the portal must be cut away, so the plane passes
    // through the camera's origin. For a mirror the negation undoes the earlier flip and gives
    // back the surface's own normal.
    Vec_Scale(camera.axis[0], -1, newView.portalPlaneNormal);
    newView.portalPlaneDist = Vec_Dot(camera.origin, newView.portalPlaneNormal);
    for (int i = 0; i < 3; i++)
        R_ReflectVector(oldView.orientation.axis[i], surface, camera, newView.orientation.axis[i]);
    // Set after oldFront was saved. While the nested view is drawn it makes the test at the top
    // refuse further portals, and the restore below clears it.
    feView.isPortal = 1;
    Vec_Copy(pvsOrigin, feView.pvsOrigin);
    if (newView.viewportWidth >= 1 && newView.viewportHeight >= 1)
        R_DrawView(newView, oldFront.fovX, oldFront.fovY, oldFront.farCullCount);
    tr.view = oldView;
    feView = oldFront;
    return true;
}
