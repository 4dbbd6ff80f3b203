// Point and box queries: the leaf holding a point, the leaves and brushes a box touches, and
// the contents of the solid at a point in the world or in a placed inline model.
#include "collision/cm_local.h"

#include "core/startup/com_frame.h"
#include "core/console/common.h"

// A child number of 0 or more is a node, and a negative one is a leaf stored as -1 - leaf, so -1
// means leaf 0 and -5 leaf 4.
int CM_LeafForPointFromNode(const vec3_t point, int num) {
    comPointContentsCount++;
    while (num >= 0) {
        const CollisionNode &node = cm.nodes[num];
        const CollisionPlane *plane = node.plane;
        // Types 0 to 2 are positive unit axes, where the dot product is just one coordinate.
        float d = plane->type < 3 ? point[plane->type] - plane->distance : Vec_Dot(plane->normal, point) - plane->distance;
        // A point exactly on the plane goes to the front child.
        num = d < 0 ? node.children[1] : node.children[0];
    }
    return -1 - num;
}

int CM_LeafForPoint(const vec3_t point) {
    if (!cm.numNodes) return 0;
    return CM_LeafForPointFromNode(point, 0);
}

namespace {

// State of one box query, shared by the whole walk. Only the list that matches the collector is
// set, and the bounds pointers are borrowed from the caller.
struct BoxQuery {
    const vec3_t *mins;
    const vec3_t *maxs;
    int count = 0;
    int capacity = 0;
    bool overflowed = false;
    int lastLeaf = 0;
    int *leafList = nullptr;
    CollisionBrush **brushList = nullptr;
};

void StoreLeaf(BoxQuery &q, int leafnum) {
    // Noted before the capacity test, so a full list does not stop lastLeaf from advancing.
    if (cm.leafs[leafnum].cluster != -1) q.lastLeaf = leafnum;
    if (q.count >= q.capacity) {
        q.overflowed = true;
        return;
    }
    q.leafList[q.count++] = leafnum;
}

void StoreBrushes(BoxQuery &q, int leafnum) {
    LeafLists lists = CM_TreeLeafLists(leafnum);
    const float *mins = *q.mins, *maxs = *q.maxs;
    for (int k = 0; k < lists.numBrushes; k++) {
        CollisionBrush *b = &cm.brushes[lists.brushes[k]];
        // A brush can be listed in several leaves. It is stamped before the box test, so one that
        // misses is not tested again either.
        if (b->checkCount == cm.checkCount) continue;
        b->checkCount = cm.checkCount;
        int i = 0;
        // Touching is not overlap: a box ending at x 32 misses a brush that starts at 32.
        for (; i < 3; i++)
            if (mins[i] >= b->bounds[1][i] || maxs[i] <= b->bounds[0][i]) break;
        if (i != 3) continue;
        if (q.count >= q.capacity) {
            // Set only when a further overlapping brush turns up, so a list filled exactly to
            // capacity is not an overflow.
            q.overflowed = true;
            return;
        }
        q.brushList[q.count++] = b;
    }
}

// Recurses only where the box straddles a plane, and then only for the front child; the back child
// continues in the loop. Leaves are therefore collected front first.
template <typename Collect>
void BoxWalk(BoxQuery &q, int nodenum, Collect collect) {
    while (nodenum >= 0) {
        const CollisionNode &node = cm.nodes[nodenum];
        int s = Bounds_PlaneSide(*q.mins, *q.maxs, node.plane);
        if (s == 1) {
            nodenum = node.children[0];
        } else if (s == 2) {
            nodenum = node.children[1];
        } else {
            BoxWalk(q, node.children[0], collect);
            nodenum = node.children[1];
        }
    }
    collect(q, -1 - nodenum);
}

}  // namespace

int CM_LeafsInBox(const vec3_t mins, const vec3_t maxs, int *list, int capacity, int *lastLeaf, bool *overflowed) {
    cm.checkCount++;
    BoxQuery q;
    // An array parameter is really a pointer to float, so the cast restores the array pointer type
    // that BoxQuery holds.
    q.mins = reinterpret_cast<const vec3_t *>(mins);
    q.maxs = reinterpret_cast<const vec3_t *>(maxs);
    q.capacity = capacity;
    q.leafList = list;
    if (cm.numNodes) BoxWalk(q, 0, StoreLeaf);
    if (lastLeaf) *lastLeaf = q.lastLeaf;
    if (overflowed) *overflowed = q.overflowed;
    return q.count;
}

int CM_BrushesInBox(const vec3_t mins, const vec3_t maxs, CollisionBrush **list, int capacity, bool *overflowed) {
    // A new count makes the stamps of earlier queries stale; without it, brushes found last time
    // would be skipped.
    cm.checkCount++;
    BoxQuery q;
    q.mins = reinterpret_cast<const vec3_t *>(mins);
    q.maxs = reinterpret_cast<const vec3_t *>(maxs);
    q.capacity = capacity;
    q.brushList = list;
    if (cm.numNodes) BoxWalk(q, 0, StoreBrushes);
    if (overflowed) *overflowed = q.overflowed;
    return q.count;
}

namespace {

// The brush is the space behind all its planes, so one plane with the point in front settles it; a
// point on a face counts as inside.
bool BrushContainsPoint(const CollisionBrush &b, const vec3_t p) {
    for (int i = 0; i < b.numSides; i++) {
        const CollisionPlane *plane = b.sides[i].plane;
        if (Vec_Dot(p, plane->normal) > plane->distance) return false;
    }
    return true;
}

// Handle 0 is the world, where the tree narrows the search to one leaf; other models bring their
// own brush list.
LeafLists LeafForQuery(const vec3_t p, ClipHandle model) {
    if (model) return CM_ModelLeafLists(CM_ClipHandleToModel(model));
    return CM_TreeLeafLists(CM_LeafForPointFromNode(p, 0));
}

}  // namespace

int CM_ContentsAtPoint(const vec3_t p, ClipHandle model) {
    if (!cm.numNodes) return 0;
    LeafLists lists = LeafForQuery(p, model);
    int contents = 0;
    for (int k = 0; k < lists.numBrushes; k++) {
        const CollisionBrush &b = cm.brushes[lists.brushes[k]];
        // Overlapping brushes add up, so the result can combine the flags of several.
        if (BrushContainsPoint(b, p)) contents |= b.contents;
    }
    return contents;
}

int CM_BrushAtPoint(const vec3_t p, ClipHandle model) {
    if (!cm.numNodes) return -1;
    LeafLists lists = LeafForQuery(p, model);
    for (int k = 0; k < lists.numBrushes; k++)
        if (BrushContainsPoint(cm.brushes[lists.brushes[k]], p)) return lists.brushes[k];
    // Brush numbers start at 0, so a miss needs -1.
    return -1;
}

// Turns a world point into the frame of a model placed at angles: the rows are forward, left and
// up, so the mapping is a rotation (right would mirror the model).
void CM_RotateIntoModel(const vec3_t angles, vec3_t p) {
    vec3_t forward, right, up;
    Angles_ToVectors(angles, forward, right, up);
    vec3_t t;
    // p is overwritten in place, so the dot products need the untouched copy.
    Vec_Copy(p, t);
    p[0] = Vec_Dot(t, forward);
    // With forward (1, 0, 0), right (0, -1, 0) and up (0, 0, 1), the point (3, 5, 7) comes back
    // unchanged, since -(-5) is 5.
    p[1] = -Vec_Dot(t, right);
    p[2] = Vec_Dot(t, up);
}

int CM_ContentsAtPointTransformed(const vec3_t p, ClipHandle model, const vec3_t origin, const vec3_t angles) {
    vec3_t local;
    // The origin comes off first, because the model turns about its own origin. The box model is
    // never turned.
    Vec_Subtract(p, origin, local);
    if (model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2])) CM_RotateIntoModel(angles, local);
    return CM_ContentsAtPoint(local, model);
}
