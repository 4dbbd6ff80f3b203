// Swipe trails: ribbons between two moving points whose points fade with age. The client begins
// trails and adds points; every view queues the trails with points; the back end draws each as
// one triangle strip. The back end draws copies kept per frame block, so the front end may begin
// the next frame's trails while the render thread draws this one's.
#include "renderer/tr_draw2d.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_world.h"

#include <cmath>
#include <cstring>

namespace {

SwipeTrail trails[MAX_SWIPES];
int numTrails = 0;
int trailFrame = -1;
// The copies the back end draws, one set per frame block.
SwipeTrail frameTrails[2][MAX_SWIPES];

// Whether the newest point has faded at the trail's time.
bool NewestFaded(const SwipeTrail &trail) {
    if (trail.numPoints < 1)
        return true;
    float a = R_SwipeAlpha(trail, trail.points[trail.numPoints - 1]);
    return !(a > 0);
}

}  // namespace

int R_SwipeCount() { return numTrails; }
SwipeTrail *R_SwipeTrail(int index) { return index >= 0 && index < MAX_SWIPES ? &trails[index] : nullptr; }

float R_SwipeAlpha(const SwipeTrail &trail, const SwipeEdge &point) {
    return 1.0f - (trail.time - point.time) * (1.0f / trail.life);
}

void RE_SwipeBegin(float time, float life, ShaderHandle shader) {
    if (tr.frameCount != trailFrame)
        numTrails = 0;
    else if (numTrails >= MAX_SWIPES)
        return;
    SwipeTrail &trail = trails[numTrails++];
    trail.surfaceType = 13;
    trail.life = life;
    trail.time = time;
    trail.lastUpdate = 0;
    trail.shader = shader;
    trail.numPoints = 0;
    if (shader < 0 && life != 0)
        ri.Printf(RPRINT_DEVELOPER, "RE_SwipeBegin: Invalid shader handle\n");
    trailFrame = tr.frameCount;
}

void RE_SwipeAddPoint(const float *first, const float *second, float time) {
    // Before any begin there is no trail to add to.
    if (numTrails < 1 || !first || !second)
        return;
    SwipeTrail &trail = trails[numTrails - 1];
    if (trail.numPoints >= MAX_SWIPE_POINTS)
        return;
    SwipeEdge &point = trail.points[trail.numPoints++];
    std::memcpy(point.first, first, sizeof(point.first));
    std::memcpy(point.second, second, sizeof(point.second));
    point.time = time;
}

int R_PrepareSwipeSurfaces(int sceneTime, SwipeTrail **copies) {
    int count = 0;
    for (int i = 0; i < numTrails; i++) {
        SwipeTrail &trail = trails[i];
        if (trail.numPoints < 1)
            continue;
        int elapsed = trail.lastUpdate ? sceneTime - trail.lastUpdate : 0;
        trail.lastUpdate = sceneTime;
        if (elapsed)
            trail.time += static_cast<float>(elapsed);
        // A trail whose newest point has faded is not drawn again (decided here, on the main
        // thread, rather than by the back end writing into the table).
        if (NewestFaded(trail)) {
            trail.numPoints = 0;
            continue;
        }
        SwipeTrail &copy = frameTrails[tr.smpFrame & 1][i];
        std::memcpy(&copy, &trail, offsetof(SwipeTrail, points) + sizeof(SwipeEdge) * trail.numPoints);
        copies[count++] = &copy;
    }
    return count;
}

void R_AddSwipeSurfaces() {
    if (numTrails < 1)
        return;
    feView.entityNum = ENTITYNUM_WORLD;
    SwipeTrail *copies[MAX_SWIPES];
    int count = R_PrepareSwipeSurfaces(tr.scene.time, copies);
    for (int i = 0; i < count; i++)
        R_QueueSurface(&copies[i]->surfaceType, R_GetShaderByHandle(copies[i]->shader), 0, 0);
}

void RB_TessSwipe(SwipeTrail *trail) {
    if (!trail || trail->numPoints < 1)
        return;
    int n = trail->numPoints;
    // A long trail goes on in further batches (the immediate layer restarts the strip).
    int vertexes = 2 * n < SHADER_MAX_VERTEXES - 1 ? 2 * n : SHADER_MAX_VERTEXES - 1;
    int indexes = 6 * n < SHADER_MAX_INDEXES - 1 ? 6 * n : SHADER_MAX_INDEXES - 1;
    RB_Check2DRoom(vertexes, indexes);
    RB_StripBegin();
    for (int i = 0; i < n; i++) {
        const SwipeEdge &point = trail->points[i];
        float a = R_SwipeAlpha(*trail, point);
        if (!(a > 0)) {
            if (i == n - 1)
                trail->numPoints = 0;
            continue;
        }
        if (point.time > trail->time)
            continue;
        if (a > 1)
            a = 1;
        float s = static_cast<float>(i) / static_cast<float>(n);
        RB_ImmediateColor4f(a, a, a, a);
        RB_ImmediateTexCoord2f(s, 1);
        RB_ImmediateVertex3fv(point.first);
        RB_ImmediateTexCoord2f(s, 0);
        RB_ImmediateVertex3fv(point.second);
    }
    RB_StripEnd();
}
