// The collision services of the server: the collision model's routines behind the table.
#include "server/sv_collision.h"

namespace {

// CM_LoadMap hands the checksum back through a pointer, while the table's entry returns it, so
// this adapter turns one into the other.
int LoadMap(const char *name, int clientLoad) {
    int checksum = 0;
    CM_LoadMap(name, clientLoad, &checksum);
    return checksum;
}

int LeafsInBox(const vec3_t mins, const vec3_t maxs, int *list, int capacity, int *lastLeaf) {
    return CM_LeafsInBox(mins, maxs, list, capacity, lastLeaf);
}

// The entries are matched to the fields by position. LeafCluster and LeafArea share a signature,
// so swapping them would still compile.
constexpr ServerCollision kCollisionModel = {
    LoadMap, CM_InlineModel, CM_CountInlineModels, CM_InlineModelBounds, CM_GetEntityText, LeafsInBox,
    CM_LeafCluster, CM_LeafArea, CM_LeafForPoint, CM_ClusterVisData, CM_TraceBox, CM_TraceBoxTransformed,
    CM_BoxModelForBounds, CM_ContentsAtPoint, CM_ContentsAtPointTransformed, CM_BrushAtPoint,
    CM_ClearAreaPortals, CM_ChangeAreaPortalState, CM_AreasLinked, CM_AreaMaskForArea,
};

}  // namespace

ServerCollision svCollision = kCollisionModel;

// Copies the whole table, so every entry replaced since start-up is undone at once.
void ServerCollision_Reset() { svCollision = kCollisionModel; }
