// World sectors: a fixed binary tree over the world's bounds in which every solid or visible
// entity is linked at the deepest node that holds its box whole, so box queries and traces only
// look at entities near them; and the entity-aware traces and content queries built on it.
#include "server/sv_local.h"

#include "core/console/common.h"
#include "core/text/shared_math.h"
#include "core/text/shared_string.h"
#include "server/server_testing.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Keeps each linked entity in two parallel stores, a list threaded through the server entities and
// a packed array of boxes, both found by the same sector index. Linking and unlinking must change
// the two together, since unlinking walks the list while box queries read the array. The tree has
// to be built before entities are linked; relinking then refreshes an entity's bounds, areas and
// clusters before choosing its sector. Box traces test the world first, then the entities a query
// returns, and keep the nearest hit.
WorldSectorNode sectors[SECTOR_NODES];
// Nodes handed out so far. Zero means there is no tree, and both linking and querying stop early
// on it.
int sectorCount = 0;

// A packed copy of each linked entity's world bounds, kept per sector in blocks of four (each
// coordinate of four boxes side by side), so that box queries test four boxes at a time in small
// arrays instead of walking the module's large entity records. A sector's boxes are in the order
// of linking: its list runs from the last box to the first.
struct BoxBlock {
    float minX[4], minY[4], minZ[4], maxX[4], maxY[4], maxZ[4];
    // Index into sv.entities, the value box queries return.
    int number[4];
};
struct SectorBoxes {
    // May hold more blocks than count needs, because a removal leaves the last block in place.
    std::vector<BoxBlock> blocks;
    // Boxes in use. With 5, block 0 is full and only lane 0 of block 1 is valid; later lanes hold
    // leftovers.
    int count = 0;
};
// Indexed like sectors, so a node's position in that array finds its boxes.
SectorBoxes sectorBoxes[SECTOR_NODES];

void ClearSectorBoxes() {
    for (SectorBoxes &s : sectorBoxes) {
        // Clearing a vector keeps its capacity, so relinking after a rebuild can reuse the memory.
        s.blocks.clear();
        s.count = 0;
    }
}

void CopyBox(BoxBlock &to, int toLane, const BoxBlock &from, int fromLane) {
    to.minX[toLane] = from.minX[fromLane];
    to.minY[toLane] = from.minY[fromLane];
    to.minZ[toLane] = from.minZ[fromLane];
    to.maxX[toLane] = from.maxX[fromLane];
    to.maxY[toLane] = from.maxY[fromLane];
    to.maxZ[toLane] = from.maxZ[fromLane];
    to.number[toLane] = from.number[fromLane];
}

void AppendBox(SectorBoxes &s, int number, const vec3_t mins, const vec3_t maxs) {
    // The next free place follows from the count: with 6 boxes it is block 1, lane 2.
    size_t block = static_cast<size_t>(s.count / 4);
    int lane = s.count % 4;
    // A block emptied by an earlier removal is used again; a new one is added only when none is
    // left.
    if (block == s.blocks.size())
        s.blocks.emplace_back();
    BoxBlock &b = s.blocks[block];
    b.minX[lane] = mins[0];
    b.minY[lane] = mins[1];
    b.minZ[lane] = mins[2];
    b.maxX[lane] = maxs[0];
    b.maxY[lane] = maxs[1];
    b.maxZ[lane] = maxs[2];
    b.number[lane] = number;
    s.count++;
}

// Removes an entity's box, keeping the others in their order.
void RemoveBox(SectorBoxes &s, int number) {
    int at = -1;
    for (int i = 0; i < s.count; i++)
        if (s.blocks[static_cast<size_t>(i / 4)].number[i % 4] == number) {
            at = i;
            break;
        }
    if (at < 0)
        return;
    // Later boxes each move down one place instead of the last filling the gap, which would break
    // the match with the list order. Removing box 2 of 6 moves 3 to 2, 4 to 3 (across the block
    // boundary) and 5 to 4.
    for (int i = at; i + 1 < s.count; i++)
        CopyBox(s.blocks[static_cast<size_t>(i / 4)], i % 4, s.blocks[static_cast<size_t>((i + 1) / 4)], (i + 1) % 4);
    s.count--;
}

// Bit k set when box k of the block touches the query box (no separation on any axis).
int TouchingBoxes(const BoxBlock &b, const vec3_t mins, const vec3_t maxs) {
#if defined(__SSE2__)
    // Loads are unaligned because a block only has the alignment of its floats. The comparisons
    // are strict, so boxes that share just a face count as touching.
    __m128 apart = _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(b.minX), _mm_set1_ps(maxs[0])),
                                       _mm_cmpgt_ps(_mm_loadu_ps(b.minY), _mm_set1_ps(maxs[1]))),
                             _mm_cmpgt_ps(_mm_loadu_ps(b.minZ), _mm_set1_ps(maxs[2])));
    apart = _mm_or_ps(apart, _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(_mm_loadu_ps(b.maxX), _mm_set1_ps(mins[0])),
                                                 _mm_cmplt_ps(_mm_loadu_ps(b.maxY), _mm_set1_ps(mins[1]))),
                                       _mm_cmplt_ps(_mm_loadu_ps(b.maxZ), _mm_set1_ps(mins[2]))));
    // The mask has a bit for each separated lane, so it is inverted and cut to four bits: lanes 1
    // and 3 apart give 10, which becomes 5, lanes 0 and 2 touching.
    return ~_mm_movemask_ps(apart) & 15;
#else
    int touching = 0;
    for (int k = 0; k < 4; k++)
        if (!(b.minX[k] > maxs[0] || b.minY[k] > maxs[1] || b.minZ[k] > maxs[2] || b.maxX[k] < mins[0] ||
              b.maxY[k] < mins[1] || b.maxZ[k] < mins[2]))
            touching |= 1 << k;
    return touching;
#endif
}

// Takes nodes from the array parent first, which puts the root at index 0, where linking and
// queries start. The array must have room for the full tree down to SECTOR_TREE_DEPTH.
WorldSectorNode *BuildSector(int depth, const vec3_t mins, const vec3_t maxs) {
    WorldSectorNode *node = &sectors[sectorCount++];
    // An axis of -1 marks a leaf and is what stops the descents.
    if (depth == SECTOR_TREE_DEPTH) {
        node->axis = -1;
        node->children[0] = node->children[1] = nullptr;
        return node;
    }
    // Halves the longer horizontal side, y on a tie, and never z. A 4096 by 2048 area is cut
    // across x, and its 2048 by 2048 halves then across y.
    node->axis = (maxs[0] - mins[0]) > (maxs[1] - mins[1]) ? 0 : 1;
    node->split = 0.5f * (maxs[node->axis] + mins[node->axis]);
    vec3_t mins1, maxs1, mins2, maxs2;
    Vec_Copy(mins, mins1);
    Vec_Copy(mins, mins2);
    Vec_Copy(maxs, maxs1);
    Vec_Copy(maxs, maxs2);
    maxs1[node->axis] = mins2[node->axis] = node->split;
    // Child 0 is the half above the split and child 1 the half below; linking and querying both
    // rely on this order.
    node->children[0] = BuildSector(depth + 1, mins2, maxs2);
    node->children[1] = BuildSector(depth + 1, mins1, maxs1);
    return node;
}

bool AnyAngle(const vec3_t a) { return a[0] != 0 || a[1] != 0 || a[2] != 0; }

// Works out netState.solid: 0 for triggers and some contents, a packed size for boxes, 0xffffff
// for brush models, and otherwise the solid type itself.
int PackSolid(const GameEntity *e) {
    switch (e->solidType) {
    case SOLIDTYPE_TRIGGER:
        return 0;
    case SOLIDTYPE_BOX:
        // These are whole-value comparisons: contents of 0x100000 give 0, but 0x100001 still gets
        // a packed size.
        if (e->contents == 0 || e->contents == 0x100000 || e->contents == 0x4000000)
            return 0;
        return Com_PackBoxSize(e->boundsMin, e->boundsMax);
    case SOLIDTYPE_BSP:
        // Here a single matching bit is enough, so 0x100001 gives 0. Contents of -1 have every bit
        // set and would match too, hence the separate test.
        if (e->contents != -1 && (e->contents & 0x4100000))
            return 0;
        return 0xffffff;
    default:
        return e->solidType;
    }
}

}  // namespace

// Checks against the array size, not the nodes in use, so an index past the built tree gives a
// zeroed node.
const WorldSectorNode *SV_SectorNode(int n) { return n >= 0 && n < SECTOR_NODES ? &sectors[n] : nullptr; }

void SV_ClearWorldSectors() {
    std::memset(sectors, 0, sizeof(sectors));
    ClearSectorBoxes();
    sectorCount = 0;
}

void SV_BuildWorldSectors() {
    std::memset(sectors, 0, sizeof(sectors));
    ClearSectorBoxes();
    sectorCount = 0;
    // The old sector pointers must go with the old tree, or the next relink would try to unlink
    // from lists that are now empty.
    for (ServerEntity &e : sv.entities) {
        e.sector = nullptr;
        e.nextInSector = nullptr;
    }
    vec3_t mins, maxs;
    // Inline model 0 supplies the bounds of the whole tree.
    svCollision.InlineModelBounds(svCollision.InlineModel(0), mins, maxs);
    BuildSector(0, mins, maxs);
    int count = svCollision.CountInlineModels();
    // Looks up the remaining inline models by name, \"*1\" onwards; model 0 is left out.
    for (int i = 1; i < count; ++i)
        SV_FindIndex_Model(Com_Format("*%i", i));
}

void SV_UnlinkEntity(GameEntity *entity) {
    ServerEntity *sent = SV_SvEntityForGentity(entity);
    // Cleared before the sector test, so an entity that was in no sector is also marked as out of
    // the world.
    entity->inWorld = 0;
    WorldSectorNode *node = sent->sector;
    if (!node)
        return;
    sent->sector = nullptr;
    // Pointer differences give the sector index and the entity number under which AppendBox stored
    // the box.
    RemoveBox(sectorBoxes[node - sectors], static_cast<int>(sent - sv.entities));
    // The list is singly linked: the head is replaced directly, while any other entry needs a
    // search for the one before it.
    if (node->firstEntity == sent) {
        node->firstEntity = sent->nextInSector;
        sent->nextInSector = nullptr;
        return;
    }
    for (ServerEntity *scan = node->firstEntity; scan; scan = scan->nextInSector) {
        if (scan->nextInSector == sent) {
            scan->nextInSector = sent->nextInSector;
            sent->nextInSector = nullptr;
            return;
        }
    }
    Com_Print("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

// Must be called again after an entity moves, turns or changes size, as queries see only the
// bounds copied here. An inactive entity, or one whose box reaches no leaf, ends up unlinked.
void SV_RelinkEntity(GameEntity *entity) {
    ServerEntity *sent = SV_SvEntityForGentity(entity);
    // Leaving the old sector first keeps an entity from being in two lists at once.
    if (sent->sector)
        SV_UnlinkEntity(entity);
    if (!entity->active)
        return;

    entity->netState.solid = PackSolid(entity);

    // Only a turned brush model needs its box rotated. This branch reads the axis and origin from
    // netState, so those must be current before the call; the other branch uses position.
    if (entity->solidType == SOLIDTYPE_BSP && AnyAngle(entity->orientation)) {
        vec3_t mins, maxs;
        Vec_Copy(entity->boundsMin, mins);
        Vec_Copy(entity->boundsMax, maxs);
        Bounds_Rotate(entity->netState.axis, mins, maxs);
        Vec_Add(entity->netState.origin, mins, entity->worldMin);
        Vec_Add(entity->netState.origin, maxs, entity->worldMax);
    } else {
        Vec_Add(entity->position, entity->boundsMin, entity->worldMin);
        Vec_Add(entity->position, entity->boundsMax, entity->worldMax);
    }
    // Grows the box by one unit on each side, so 16 to 32 becomes 15 to 33, and a query that just
    // reaches the entity still finds it.
    for (int k = 0; k < 3; ++k) {
        entity->worldMin[k] -= 1;
        entity->worldMax[k] += 1;
    }

    // Reset before the leaf query, so an entity that touches no leaf keeps no clusters or areas
    // from its previous place.
    sent->clusterCount = 0;
    sent->overflowCluster = 0;
    sent->area = sent->area2 = -1;
    int leaves[MAX_TOTAL_ENT_LEAFS];
    int lastLeaf = 0;
    int count = svCollision.LeafsInBox(entity->worldMin, entity->worldMax, leaves, MAX_TOTAL_ENT_LEAFS, &lastLeaf);
    if (count == 0)
        return;

    // Records up to two different areas. Leaves in areas 3, 3 and 5 give area 3 and area2 5; a
    // further area 7 replaces area2, and is reported only during loading and for an entity without
    // a parent.
    for (int i = 0; i < count; ++i) {
        int area = svCollision.LeafArea(leaves[i]);
        if (area == -1)
            continue;
        if (sent->area == -1) {
            sent->area = area;
        } else if (sent->area != area) {
            if (sent->area2 != -1 && sent->area2 != area && sv.state == SERVER_LOADING &&
                entity->netState.parent == ENTITYNUM_NONE) {
                const float *o = entity->netState.origin;
                Com_DevPrint("Object %i touching 3 areas at %.2f %.2f %.2f with absmin %.2f %.2f %.2f and absmax "
                             "%.2f %.2f %.2f\n",
                             entity->netState.number, o[0], o[1], o[2], entity->worldMin[0], entity->worldMin[1],
                             entity->worldMin[2], entity->worldMax[0], entity->worldMax[1], entity->worldMax[2]);
            }
            sent->area2 = area;
        }
    }
    entity->area = sent->area;

    for (int i = 0; i < count; ++i) {
        int cluster = svCollision.LeafCluster(leaves[i]);
        if (cluster == -1)
            continue;
        sent->clusters[sent->clusterCount++] = cluster;
        // The cluster array is full, so the last leaf's cluster is kept apart and the rest are not
        // listed. The break also prevents a write past the array.
        if (sent->clusterCount == MAX_ENTITY_CLUSTERS) {
            sent->overflowCluster = svCollision.LeafCluster(lastLeaf);
            break;
        }
    }

    // Added as unsigned because overflow of a signed int is undefined.
    entity->linkSerial = static_cast<int>(static_cast<unsigned>(entity->linkSerial) + 1u);  // wraps
    WorldSectorNode *node = &sectors[0];
    if (sectorCount == 0)
        return;  // no world: nothing to link into
    // Goes down only while the box lies strictly on one side. With a split at 0, a box from 15 to
    // 33 goes to child 0, while one from -1 to 33 stays at this node.
    while (node->axis != -1) {
        if (entity->worldMin[node->axis] > node->split)
            node = node->children[0];
        else if (entity->worldMax[node->axis] < node->split)
            node = node->children[1];
        else
            break;
    }
    sent->sector = node;
    // New entities go to the head of the list but the end of the box array, which is why queries
    // read the array backwards.
    sent->nextInSector = node->firstEntity;
    node->firstEntity = sent;
    AppendBox(sectorBoxes[node - sectors], static_cast<int>(sent - sv.entities), entity->worldMin, entity->worldMax);
    entity->inWorld = 1;
}

// Writes the numbers of entities whose bounds touch the box and returns how many. Only the bounds
// are compared, so callers must still test the exact shape.
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int max) {
    if (sectorCount == 0)
        return 0;
    int count = 0;
    // A node is pushed at most once, by its parent, so one slot per node is enough.
    const WorldSectorNode *stack[SECTOR_NODES];
    int depth = 0;
    stack[depth++] = &sectors[0];
    while (depth > 0) {
        const WorldSectorNode *node = stack[--depth];
        const SectorBoxes &boxes = sectorBoxes[node - sectors];
        // From the last linked box to the first, as the sector's list runs.
        for (int b = (boxes.count - 1) / 4; boxes.count > 0 && b >= 0; b--) {
            const BoxBlock &block = boxes.blocks[static_cast<size_t>(b)];
            int touching = TouchingBoxes(block, mins, maxs);
            // The last block may be partly filled: with 6 boxes, block 1 has 2 valid lanes and the
            // mask 3 drops leftovers in lanes 2 and 3.
            int lanes = boxes.count - 4 * b;
            if (lanes < 4)
                touching &= (1 << lanes) - 1;
            for (int k = 3; touching && k >= 0; k--) {
                if (!(touching & (1 << k)))
                    continue;
                touching &= ~(1 << k);
                // Tested only when another box touches, so exactly max results give no warning;
                // one more ends the query with the list full.
                if (count == max) {
                    Com_Print("SV_AreaEntities: MAXCOUNT\n");
                    return count;
                }
                list[count++] = block.number[k];
            }
        }
        if (node->axis == -1)
            continue;
        // Strict tests suffice because a box that meets the split was kept at this node. A query
        // across the split pushes both children, and child 1 is visited first.
        if (maxs[node->axis] > node->split)
            stack[depth++] = node->children[0];
        if (mins[node->axis] < node->split)
            stack[depth++] = node->children[1];
    }
    return count;
}

// A brush model is clipped by its own inline model unless it is set to be solid as a box; then,
// like everything else, it gets a box made from its bounds.
ClipHandle SV_EntityClipHandle(const GameEntity *e) {
    if (e->isBrushModel && e->solidType != SOLIDTYPE_BOX)
        return svCollision.InlineModel(e->netState.modelindex);
    return svCollision.BoxModelForBounds(e->boundsMin, e->boundsMax, e->contents);
}

namespace {

void TraceEntity(TraceResult *r, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                 const GameEntity *e, int contentMask, int capsule) {
    ClipHandle model = SV_EntityClipHandle(e);
    static const vec3_t noAngles = {0, 0, 0};
    // Follows the same condition as SV_EntityClipHandle: only a real brush model is turned, and
    // boxes stay aligned to the axes.
    const float *angles = e->isBrushModel && e->solidType != SOLIDTYPE_BOX ? e->orientation : noAngles;
    svCollision.TraceBoxTransformed(r, start, end, mins, maxs, model, contentMask, e->position, angles, capsule);
    // The number is set only when something was hit or the trace began inside the entity.
    if (r->fraction < 1.0f || r->startsolid)
        r->entityNum = e->netState.number;
}

}  // namespace

void SV_TraceAgainstEntity(TraceResult *result, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                           const vec3_t end, int entityNum, int contentMask) {
    std::memset(result, 0, sizeof(*result));
    // An entity number out of range counts as a miss: the full fraction, ending at the requested
    // end.
    if (entityNum < 0 || entityNum >= sv.moduleEntityCount) {
        result->fraction = 1.0f;
        Vec_Copy(end, result->endpos);
        return;
    }
    const GameEntity *e = SV_GameEntityAt(entityNum);
    if (!(contentMask & e->contents)) {
        result->fraction = 1.0f;
        return;
    }
    static const vec3_t zero = {0, 0, 0};
    // Null mins or maxs stand for zero, so leaving out both traces a point. Capsule is off here.
    TraceEntity(result, start, mins ? mins : zero, maxs ? maxs : zero, end, e, contentMask, 0);
}

void SV_TraceBox(TraceResult *result, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                 int passEntityNum, int contentMask, int capsule) {
    static const vec3_t zero = {0, 0, 0};
    if (!mins) mins = zero;
    if (!maxs) maxs = zero;
    // The world goes first, because its fraction is what entities have to beat.
    svCollision.TraceBox(result, start, end, mins, maxs, 0, contentMask, capsule);
    result->entityNum = result->fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    if (result->startsolid)
        result->entityNum = ENTITYNUM_WORLD;
    // Nothing can be nearer than a fraction of 0, so the entities are skipped.
    if (result->fraction == 0.0f)
        return;

    vec3_t boxMins, boxMaxs;
    // Bounds of the whole sweep plus one unit: moving from 0 to 100 with mins -16 and maxs 16
    // covers -17 to 117.
    for (int k = 0; k < 3; ++k) {
        boxMins[k] = (start[k] < end[k] ? start[k] : end[k]) + mins[k] - 1;
        boxMaxs[k] = (start[k] > end[k] ? start[k] : end[k]) + maxs[k] + 1;
    }
    int touch[MAX_GENTITIES];
    int count = SV_AreaEntities(boxMins, boxMaxs, touch, MAX_GENTITIES);

    // Stays ENTITYNUM_NONE for a missing or unowned pass entity, which turns the shared-owner test
    // off; otherwise all unowned entities would count as siblings.
    int passOwner = ENTITYNUM_NONE;
    if (passEntityNum != ENTITYNUM_NONE && passEntityNum >= 0 && passEntityNum < sv.moduleEntityCount)
        passOwner = SV_GameEntityAt(passEntityNum)->owner;
    bool havePass = passEntityNum != ENTITYNUM_NONE;

    for (int i = 0; i < count && !result->allsolid; ++i) {
        const GameEntity *e = SV_GameEntityAt(touch[i]);
        if (e->solidType == SOLIDTYPE_NOT || e->solidType == SOLIDTYPE_TRIGGER)
            continue;
        // Skips the pass entity, its owner, others with that owner, and whatever it owns. If
        // entity 70 is owned by 5, then 5 and everything 5 owns are ignored.
        if (havePass) {
            int number = touch[i];
            if (number == passEntityNum)
                continue;
            if (passOwner != ENTITYNUM_NONE && (number == passOwner || e->owner == passOwner))
                continue;
            if (e->owner == passEntityNum)
                continue;
        }
        if (!(e->contents & contentMask))
            continue;
        TraceResult trace;
        TraceEntity(&trace, start, mins, maxs, end, e, contentMask, capsule);
        // Being wholly inside an entity also ends the loop, as no later candidate could change
        // that.
        if (trace.allsolid) {
            result->allsolid = 1;
            result->entityNum = e->netState.number;
        } else if (trace.startsolid) {
            result->startsolid = 1;
            result->entityNum = e->netState.number;
        }
        // Only a strictly nearer hit replaces the result: after a world hit at 0.8, an entity at
        // 0.5 wins and a later one at 0.6 or 0.5 does not. The copy would lose an earlier
        // startsolid, so that flag is saved and put back.
        if (trace.fraction < result->fraction) {
            bool startsolid = result->startsolid;
            *result = trace;
            result->entityNum = e->netState.number;
            if (startsolid)
                result->startsolid = 1;
        }
    }
}

// Combines the world's contents at the point with those of each entity there. Unlike SV_TraceBox
// it ignores only the pass entity itself, not its owner or siblings.
int SV_ContentsAtPoint(const vec3_t point, int passEntityNum) {
    int contents = svCollision.ContentsAtPoint(point, 0);
    int touch[MAX_GENTITIES];
    // The point serves as both corners, a box of no size that still touches any bounds around it.
    int count = SV_AreaEntities(point, point, touch, MAX_GENTITIES);
    for (int i = 0; i < count; ++i) {
        if (touch[i] == passEntityNum)
            continue;
        const GameEntity *e = SV_GameEntityAt(touch[i]);
        if (e->contents == 0)
            continue;
        ClipHandle model = SV_EntityClipHandle(e);
        // Bounds are only a first sieve; this asks the entity's own model, placed by its netState
        // origin and angles.
        contents |= svCollision.ContentsAtPointTransformed(point, model, e->netState.origin, e->netState.angles);
    }
    return contents;
}

// Counts by walking the lists, not from the packed counts, and prints every slot, so sectors
// outside the built tree show 0.
void SV_SectorListCmd() {
    for (int i = 0; i < SECTOR_NODES; ++i) {
        int count = 0;
        for (ServerEntity *sent = sectors[i].firstEntity; sent; sent = sent->nextInSector)
            ++count;
        Com_Print("sector %i: %i entities\n", i, count);
    }
}
