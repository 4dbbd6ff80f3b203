// Clusters and areas: the visibility rows, the area-portal reference counts, the grouping of
// areas joined through open portals, and the portal state kept in saved games.
#include "collision/cm_local.h"

#include "core/console/common.h"
#include "core/text/shared_string.h"

#include <cstring>
#include <vector>

// Holds a square matrix of open-portal counts in cm.areaPortals and gives each area a flood
// number, so asking whether two areas connect is one comparison. The functions here that change
// the matrix end in CM_FloodAreaGroups, which renumbers the areas; without that the answers would
// be stale. Saved games store the area count and the raw matrix, and the flood numbers are worked
// out again after reading. The visibility row of a cluster is found by its offset, except without
// visibility data, when one shared row serves every cluster.
const byte *CM_ClusterVisData(int cluster) {
    if (cluster < 0 || cluster >= cm.numClusters || !cm.vised) return cm.visibility;
    return cm.visibility + size_t(cluster) * size_t(cm.clusterBytes);
}

namespace {

// Gives floodNum to areaNum and to everything reachable from it over counts above zero. The caller
// picks an area not yet numbered in this pass.
void FloodArea(int areaNum, int floodNum) {
    // An explicit stack: a map of 256 areas in a chain must not recurse 256 deep per call.
    std::vector<int> stack = {areaNum};
    while (!stack.empty()) {
        int a = stack.back();
        stack.pop_back();
        CollisionArea &area = cm.areas[a];
        // An area can be on the stack twice: with 0, 1 and 2 all joined, 0 pushes 1 and 2, then 2
        // pushes 1 again before 1 has its number. The second visit finds the same number and is
        // skipped.
        if (area.floodValid == cm.floodValid) {
            if (area.floodNum == floodNum) continue;
            Com_RaiseError(SEVERITY_DROP, "FloodArea_r: reflooded");
        }
        area.floodNum = floodNum;
        area.floodValid = cm.floodValid;
        const int *row = cm.areaPortals + size_t(a) * size_t(cm.numAreas);
        for (int i = 0; i < cm.numAreas; i++)
            if (row[i] > 0 && cm.areas[i].floodValid != cm.floodValid) stack.push_back(i);
    }
}

}  // namespace

void CM_FloodAreaGroups() {
    // Raising the pass counter makes all older numbers stale at once, so nothing has to be
    // cleared. With four areas and only 0 and 2 joined, the numbers become 1, 2, 1, 3.
    cm.floodValid++;
    int floodNum = 0;
    for (int i = 0; i < cm.numAreas; i++) {
        if (cm.areas[i].floodValid == cm.floodValid) continue;
        floodNum++;
        FloodArea(i, floodNum);
    }
}

void CM_ChangeAreaPortalState(int area1, int area2, int open) {
    if (area1 < 0 || area2 < 0) return;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas)
        Com_RaiseError(SEVERITY_DROP, "CM_ChangeAreaPortalState: bad area number");
    int n = cm.numAreas;
    // Counts rather than flags, since several portals may join the same two areas: with two open,
    // closing one leaves 1 and the areas stay linked. Both halves of the matrix change together to
    // keep it symmetric.
    int delta = open ? 1 : -1;
    cm.areaPortals[area1 * n + area2] += delta;
    cm.areaPortals[area2 * n + area1] += delta;
    if (cm.areaPortals[area2 * n + area1] < 0) Com_DevPrint("CM_AdjustAreaPortalState: negative reference count\n");
    CM_FloodAreaGroups();
}

void CM_ClearAreaPortals() {
    if (cm.areaPortals) std::memset(cm.areaPortals, 0, size_t(cm.numAreas) * size_t(cm.numAreas) * sizeof(int));
    CM_FloodAreaGroups();
}

int CM_AreasLinked(int area1, int area2) {
    if (cm_noAreas && cm_noAreas->integer) return 1;
    if (area1 < 0 || area2 < 0) return 0;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas) Com_RaiseError(SEVERITY_DROP, "area >= cm.numAreas");
    return cm.areas[area1].floodNum == cm.areas[area2].floodNum ? 1 : 0;
}

// Bits are only added to the mask, so the caller clears it first or gets a union with what it
// held. Ten areas take 2 bytes, and area 9 is bit 1 of byte 1.
int CM_AreaMaskForArea(byte *mask, int area) {
    int bytes = (cm.numAreas + 7) >> 3;
    if ((cm_noAreas && cm_noAreas->integer) || area == -1) {
        std::memset(mask, 0xff, size_t(bytes));
        return bytes;
    }
    if (area < 0 || area >= cm.numAreas) Com_RaiseError(SEVERITY_DROP, "CM_AreaMaskForArea: bad area number");
    int floodNum = cm.areas[area].floodNum;
    for (int i = 0; i < cm.numAreas; i++)
        if (cm.areas[i].floodNum == floodNum) mask[i >> 3] |= byte(1 << (i & 7));
    return bytes;
}

int CM_AreaPortalStateSize() { return 4 + 4 * cm.numAreas * cm.numAreas; }

void CM_WritePortalState(byte *out) {
    int32_t n = Endian_LittleLong(cm.numAreas);
    std::memcpy(out, &n, 4);
    for (int i = 0; i < cm.numAreas * cm.numAreas; i++) {
        int32_t v = Endian_LittleLong(cm.areaPortals[i]);
        std::memcpy(out + 4 + 4 * i, &v, 4);
    }
}

// Counts from a saved game replace the current ones only when they are whole and symmetric: a
// portal open one way only is no state the game can make.
void CM_ReadPortalState(const byte *data, int length) {
    int32_t n = 0;
    if (length >= 4) std::memcpy(&n, data, 4);
    n = Endian_LittleLong(n);
    if (length < 4 || n != cm.numAreas) Com_RaiseError(SEVERITY_DROP, "numareaportals differs from save game");
    if (length < CM_AreaPortalStateSize()) Com_RaiseError(SEVERITY_DROP, "CM_LoadAreaPortals: short portal state");
    // The counts are gathered aside, so a failed check leaves the current portals untouched.
    std::vector<int> counts(size_t(n) * size_t(n));
    for (size_t i = 0; i < counts.size(); i++) {
        int32_t v;
        std::memcpy(&v, data + 4 + 4 * i, 4);
        counts[i] = Endian_LittleLong(v);
    }
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            if (counts[size_t(a) * n + b] != counts[size_t(b) * n + a])
                Com_RaiseError(SEVERITY_DROP, "CM_LoadAreaPortals: bad portal counts in save game");
    if (!counts.empty()) std::memcpy(cm.areaPortals, counts.data(), counts.size() * sizeof(int));
    CM_FloodAreaGroups();
}

void CM_SaveAreaPortals(FileHandle f) {
    std::vector<byte> data(static_cast<size_t>(CM_AreaPortalStateSize()));
    CM_WritePortalState(data.data());
    FS_Write(data.data(), int(data.size()), f);
}

void CM_LoadAreaPortals(FileHandle f) {
    int32_t n = 0;
    if (FS_Read(&n, 4, f) != 4 || Endian_LittleLong(n) != cm.numAreas)
        Com_RaiseError(SEVERITY_DROP, "numareaportals differs from save game");
    std::vector<byte> data(static_cast<size_t>(CM_AreaPortalStateSize()));
    // The count goes back in file byte order, because CM_ReadPortalState swaps it itself.
    std::memcpy(data.data(), &n, 4);
    int rest = int(data.size()) - 4;
    if (FS_Read(data.data() + 4, rest, f) != rest) Com_RaiseError(SEVERITY_DROP, "CM_LoadAreaPortals: short portal state");
    CM_ReadPortalState(data.data(), int(data.size()));
}
