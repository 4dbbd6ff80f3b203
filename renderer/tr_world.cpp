// World traversal: the leaf holding a point, marking the leaves visible from the view's cluster
// and area mask, the walk down the node tree against the frustum with plane bits, per-kind
// culls and dynamic-light masks of each surface, and the surfaces of brush models.
#include "renderer/tr_world.h"

#include <algorithm>
#include <cstring>

// Stamp of the current marking. A node counts as visible while its visframe equals this, so
// raising it unmarks the whole tree without touching a node.
int visCount;

namespace {

// The scene's lights in the space of the placement being walked.
float dlightPositions[MAX_SCENE_DLIGHTS][3];
// Points into the current frame block's light array. Index i here, dlightPositions[i] and bit i of
// every light mask refer to the same light.
const SceneDynamicLight *sceneDlights;
int numSceneDlights;

int PlaneSide(const float mins[3], const float maxs[3], const Plane *plane) {
    return Bounds_PlaneSide(mins, maxs, plane);
}

// Clears the bit of each light whose distance from the face's plane exceeds its radius, on either
// side. With radius 50, a light 60 units off the plane loses its bit and one 40 units behind it
// keeps it. The face's outline is not tested, so a light far to the side but near the plane stays
// in.
int FaceLightMask(const FaceSurface *face, int bits) {
    for (int i = 0; i < numSceneDlights; i++) {
        if (!(bits & (1u << i)))
            continue;
        float d = Vec_Dot(dlightPositions[i], face->plane.normal) - face->plane.distance;
        if (d < -sceneDlights[i].radius || d > sceneDlights[i].radius)
            bits &= ~(1u << i);
    }
    return bits;
}

// Keeps a light when the cube of its radius overlaps the grid's box on all three axes; one
// separated axis is enough to drop it. The cube is larger than the sphere, so a light near a
// corner may stay without reaching the grid.
int GridLightMask(const GridSurface *grid, int bits) {
    for (int i = 0; i < numSceneDlights; i++) {
        if (!(bits & (1u << i)))
            continue;
        float r = sceneDlights[i].radius;
        for (int k = 0; k < 3; k++) {
            if (dlightPositions[i][k] - r > grid->meshBounds[1][k] || dlightPositions[i][k] + r < grid->meshBounds[0][k]) {
                bits &= ~(1u << i);
                break;
            }
        }
    }
    return bits;
}

// Each kind's mask for the frame block the front end fills.
void StoreLightMask(int *data, int bits) {
    switch (*data) {
    case SF_FACE: reinterpret_cast<FaceSurface *>(data)->dlightBits[tr.smpFrame] = bits; break;
    case SF_GRID: reinterpret_cast<GridSurface *>(data)->dlightBits[tr.smpFrame] = bits; break;
    case SF_TRIANGLES: reinterpret_cast<SoupSurface *>(data)->dlightBits[tr.smpFrame] = bits; break;
    default: break;
    }
}

void AddWorldSurface(WorldSurface *surf, int dlightBits) {
    if (surf->viewCount == viewCount)
        return;
    // A surface can be listed by several leaves, so the stamp lets it in once per view. It is set
    // before the culls, which also spares a rejected surface from being tested again.
    surf->viewCount = viewCount;
    int *data = surf->data;
    WorldShaderInfo info{};
    R_DescribeWorldShader(surf->shader, &info);
    if (!r_nocull->integer) {
        if (*data == SF_GRID) {
            auto *grid = reinterpret_cast<GridSurface *>(data);
            if (r_nocurves->integer)
                return;
            // The cheap sphere test decides most clearly placed patches; the box is tested just
            // when the sphere crosses a frustum plane. World patches need no move into an entity's
            // space, hence the separate sphere routine.
            int sphere = feView.entityNum == ENTITYNUM_WORLD ? R_CullWorldSphere(grid->localOrigin, grid->meshRadius)
                                                               : R_CullLocalSphere(grid->localOrigin, grid->meshRadius);
            if (sphere == CULL_OUTSIDE) {
                tr.pc.sphereCullPatchOut++;
                return;
            }
            if (sphere == CULL_CROSSING) {
                tr.pc.sphereCullPatchClip++;
                int box = R_CullLocalBounds(grid->meshBounds);
                if (box == CULL_OUTSIDE) {
                    tr.pc.boxCullPatchOut++;
                    return;
                }
                if (box == CULL_CROSSING)
                    tr.pc.boxCullPatchClip++;
                else
                    tr.pc.boxCullPatchIn++;
            } else {
                tr.pc.sphereCullPatchIn++;
            }
        } else if (*data == SF_TRIANGLES) {
            if (R_CullLocalBounds(reinterpret_cast<SoupSurface *>(data)->bounds) == CULL_OUTSIDE)
                return;
        } else if (*data == SF_FACE) {
            auto *face = reinterpret_cast<FaceSurface *>(data);
            if (info.cullType != 2 && r_facePlaneCull->integer) {
                float d = Vec_Dot(feView.orientation.viewOrigin, face->plane.normal);
                // The 8 units of slack keep a face seen nearly edge-on. For a front-culled face at
                // plane distance 100, a view origin at 91 along the normal drops it and one at 93
                // keeps it. The view origin must be in the same space as the plane, which the
                // current orientation provides.
                if (info.cullType == 0 && d < face->plane.distance - 8)
                    return;
                if (info.cullType == 1 && d > face->plane.distance + 8)
                    return;
            }
        }
    }
    if (dlightBits) {
        int before = dlightBits;
        switch (*data) {
        case SF_FACE: dlightBits = FaceLightMask(reinterpret_cast<FaceSurface *>(data), dlightBits); break;
        case SF_GRID: dlightBits = GridLightMask(reinterpret_cast<GridSurface *>(data), dlightBits); break;
        case SF_TRIANGLES: break;
        // Other kinds have no mask field, so they are queued as unlit. Triangle soups above keep
        // the whole incoming mask untested.
        default: dlightBits = 0; break;
        }
        StoreLightMask(data, dlightBits);
        tr.pc.dlightSurfaces++;
        if (before && !dlightBits)
            tr.pc.dlightSurfacesCulled++;
    }
    if (info.isPortalSky) {
        R_AddSkySurface(surf);
        return;
    }
    R_QueueSurface(data, surf->shader, surf->fogIndex, dlightBits ? 1 : 0);
}

// Stopping at the first stamped node is sound because stamping runs up to the root: a stamped
// node's ancestors are already stamped. WalkTree relies on this, since it drops a subtree at its
// first unstamped node.
void StampWithParents(WorldNode *node) {
    for (; node && node->visframe != visCount; node = node->parent)
        node->visframe = visCount;
}

void MarkLeaves() {
    RenderWorld &w = *tr_world;
    WorldNode *leaf = R_PointInLeaf(feView.pvsOrigin);
    int cluster = leaf->cluster;
    bool showModified = r_showcluster->modified != 0;
    // The marks depend on the view's cluster and the area mask, so they are kept while neither
    // changes. A change of r_showcluster also forces a pass, which lets its message print.
    if (cluster == tr.viewCluster && !feView.areaMaskModified && !showModified)
        return;
    if (showModified || r_showcluster->integer) {
        r_showcluster->modified = 0;
        if (r_showcluster->integer)
            ri.Printf(RPRINT_ALWAYS, "cluster:%i  area:%i\n", cluster, leaf->area);
    }
    feView.areaMaskModified = 0;
    visCount++;
    tr.viewCluster = cluster;
    // With visibility turned off, or a view point in no cluster, every node is marked.
    if (r_novis->integer || cluster == -1) {
        for (int i = 0; i < w.numNodes; i++)
            w.nodes[i].visframe = visCount;
        return;
    }
    const uint8_t *row = R_ClusterPVS(cluster);
    for (int i = 0; i < w.numNodes; i++) {
        WorldNode *node = &w.nodes[i];
        // Decision nodes are tested as cluster 0, area 0. Whatever that yields, a visible leaf
        // still brings its own ancestors in through StampWithParents.
        int c = node->contents == -1 ? 0 : node->cluster;
        int a = node->contents == -1 ? 0 : node->area;
        // One bit per cluster: cluster 10 is bit 2 of byte 1. The lower limit of one cluster lets
        // cluster 0 pass in a map that has none.
        if (c < 0 || c >= std::max(w.numClusters, 1) || !(row[c >> 3] & (1 << (c & 7))))
            continue;
        // Area -1 lies outside every area: no mask bit cuts it off.
        if (a >= 0 && (feView.areaMask[a >> 3] & (1 << (a & 7))))
            continue;
        if (node->visframe != visCount)
            StampWithParents(node);
    }
}

// Bit p of planeBits means frustum plane p still has to be tested, and each stack entry carries
// the bits left by its ancestors. The light mask goes down unsplit; AddWorldSurface narrows it per
// surface.
void WalkTree(WorldNode *root, int planeBits, int dlightBits) {
    WalkEntry *stack = tr_world->walkStack;
    int depth = 0;
    stack[depth++] = {root, planeBits};
    while (depth > 0) {
        WalkEntry entry = stack[--depth];
        WorldNode *node = entry.node;
        int bits = entry.planeBits;
        if (node->visframe != visCount)
            continue;
        if (!r_nocull->integer) {
            bool outside = false;
            for (int p = 0; p < 5; p++) {
                int bit = 1 << p;
                if (!(bits & bit) || (p == 4 && !feView.farCullCount))
                    continue;
                int side = PlaneSide(node->mins, node->maxs, &feView.frustum[p]);
                if (side == 2) {
                    outside = true;
                    break;
                }
                // A box wholly in front of a plane holds children that are too, so they skip that
                // plane: 31 without bit 2 leaves 27.
                if (side == 1)
                    bits &= ~bit;
            }
            if (outside)
                continue;
        }
        if (node->contents == -1) {
            // Child 0 first, as a recursive walk would take them.
            stack[depth++] = {node->children[1], bits};
            stack[depth++] = {node->children[0], bits};
            continue;
        }
        tr.pc.leafs++;
        Bounds_AddPoint(node->mins, feView.visBounds[0], feView.visBounds[1]);
        Bounds_AddPoint(node->maxs, feView.visBounds[0], feView.visBounds[1]);
        for (int i = 0; i < node->numMarkSurfaces; i++)
            AddWorldSurface(node->firstMarkSurface[i], dlightBits);
    }
}

void TakeSceneDlights() {
    numSceneDlights = std::min(tr.scene.numDlights, MAX_SCENE_DLIGHTS);
    if (numSceneDlights < 0)
        numSceneDlights = 0;
    sceneDlights = backEndData[tr.smpFrame] ? backEndData[tr.smpFrame]->dlights + tr.scene.firstDlight : nullptr;
    // A run of lights that does not fit in the array is dropped whole, not shortened, so later
    // loops can index it by count alone.
    if (!sceneDlights || tr.scene.firstDlight < 0 || tr.scene.firstDlight + numSceneDlights > MAX_SCENE_DLIGHTS)
        numSceneDlights = 0;
}

int AllLightsMask() {
    // Three lights give binary 111, or 7. Thirty-two need their own case because shifting a 32-bit
    // value by 32 is undefined.
    return numSceneDlights >= 32 ? static_cast<int>(0xffffffffu) : static_cast<int>((1u << numSceneDlights) - 1);
}

}  // namespace

WorldNode *R_PointInLeaf(const float *point) {
    if (!tr_world)
        ri.Error(SEVERITY_DROP, "R_PointInLeaf: bad model");
    WorldNode *node = tr_world->nodes;
    while (node->contents == -1) {
        float d = Vec_Dot(point, node->plane->normal) - node->plane->distance;
        // A point exactly on the plane goes to child 1.
        node = node->children[d > 0 ? 0 : 1];
    }
    return node;
}

const uint8_t *R_ClusterPVS(int cluster) {
    // Without visibility data, or for a cluster out of range, the novis row stands in, so callers
    // get a row to index either way. Otherwise rows lie end to end: with 16 bytes each, cluster 3
    // starts at byte 48.
    if (!tr_world->vis || cluster < 0 || cluster >= tr_world->numClusters)
        return tr_world->novis;
    return tr_world->vis + static_cast<size_t>(cluster) * tr_world->clusterBytes;
}

// Subtracts the placement's origin and projects the rest on its axes. A light at (110,0,0) with
// the origin at (100,0,0) and axis[1] of (-1,0,0) gets -10 as its second coordinate.
void R_MoveDlightsToOrientation(int count, const SceneDynamicLight *lights, const Orientation &o, float out[][3]) {
    for (int i = 0; i < count; i++) {
        float offset[3];
        Vec_Subtract(lights[i].origin, o.origin, offset);
        for (int k = 0; k < 3; k++)
            out[i][k] = Vec_Dot(offset, o.axis[k]);
    }
}

void R_MarkAndWalkWorld() {
    if (!r_drawworld->integer || (tr.scene.flags & VIEWFLAG_NO_WORLD) || !tr_world)
        return;
    feView.entityNum = ENTITYNUM_WORLD;
    // With r_lockpvs set the previous marks stay in force, so the walk still follows the old
    // view's visibility.
    if (!r_lockpvs->integer)
        MarkLeaves();
    Bounds_Clear(feView.visBounds[0], feView.visBounds[1]);
    TakeSceneDlights();
    // World surfaces are in world space, so the origins are copied unmoved. This must precede the
    // walk, whose light tests read dlightPositions.
    for (int i = 0; i < numSceneDlights; i++)
        Vec_Copy(sceneDlights[i].origin, dlightPositions[i]);
    WalkTree(tr_world->nodes, 31, AllLightsMask());
}

// Expects feView.orientation to hold the model's placement already, as both the cull and the light
// move use it. It overwrites the shared dlightPositions, so these are valid for one placement at a
// time.
int R_AddBrushModelSurfaces(const BrushModel *bmodel) {
    if (R_CullLocalBounds(bmodel->bounds) == CULL_OUTSIDE)
        return 0;
    TakeSceneDlights();
    R_MoveDlightsToOrientation(numSceneDlights, sceneDlights, feView.orientation, dlightPositions);
    int mask = 0;
    for (int i = 0; i < numSceneDlights; i++) {
        float r = sceneDlights[i].radius;
        bool touches = true;
        for (int k = 0; k < 3; k++) {
            if (dlightPositions[i][k] - bmodel->bounds[1][k] > r || bmodel->bounds[0][k] - dlightPositions[i][k] > r)
                touches = false;
        }
        if (touches)
            mask |= 1 << i;
    }
    // AddWorldSurface stores a mask just when it is given a nonzero one, so storing here first
    // clears bits left in this frame block by earlier use.
    for (int i = 0; i < bmodel->numSurfaces; i++)
        StoreLightMask(bmodel->firstSurface[i].data, mask);
    for (int i = 0; i < bmodel->numSurfaces; i++)
        AddWorldSurface(&bmodel->firstSurface[i], mask);
    return mask;
}
