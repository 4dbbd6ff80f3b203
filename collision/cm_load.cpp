// Map loading: the header and collision lumps of a version-12 map turned into the collision
// data, with every index and count checked against what the file holds; the inline models, the
// temporary box model and the accessors of the loaded data.
#include "collision/cm_local.h"

#include "collision/collision_testing.h"
#include "core/console/common.h"
#include "core/seams/seam_client.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

// Reads a map file lump by lump into the global cm, which the accessors at the end and the other
// collision code then use. CM_LoadMap drives it: header first, then the lumps in an order that
// lets each one be checked against the counts of those before it. Memory comes from
// CM_AllocMapBlock, which remembers each block so that a client's map can be freed again. After
// the lumps, one reusable box model is built in spare slots behind the map's own records, and the
// areas are grouped. A failure on the way drops everything loaded so far and passes the error on.
CollisionMap cm;
CollisionModel boxModel;
// These two point into the spare records at the end of cm.planes and cm.brushes, so they are valid
// only as long as the map is. Null means no map is loaded.
CollisionPlane *boxPlanes = nullptr;
CollisionBrush *boxBrush = nullptr;

// Null until the first load and again after CM_ClearMap, so code that can run without a map tests
// them before use.
ConsoleVar *cm_noAreas = nullptr;
ConsoleVar *cm_noCurves = nullptr;
ConsoleVar *cm_playerCurveClip = nullptr;

namespace {

constexpr int MAP_VERSION = 12;
// Twelve bytes come before the lump table, and 20 entries of 8 bytes follow: 12 + 160 = 172.
constexpr int HEADER_SIZE = 172;
constexpr int NUM_LUMPS = 20;

// Indices into the header's lump table. The numbers left out belong to lumps this loader neither
// checks nor reads.
enum : int {
    LUMP_SHADERS = 0,
    LUMP_PLANES = 1,
    LUMP_SURFACES = 3,
    LUMP_DRAWVERTS = 4,
    LUMP_LEAFBRUSHES = 6,
    LUMP_LEAFSURFACES = 7,
    LUMP_LEAFS = 8,
    LUMP_NODES = 9,
    LUMP_BRUSHSIDES = 10,
    LUMP_BRUSHES = 11,
    LUMP_MODELS = 13,
    LUMP_ENTITIES = 14,
    LUMP_VISIBILITY = 15,
};

// Record sizes in the file.
constexpr int SHADER_SIZE = 76, PLANE_SIZE = 16, SURFACE_SIZE = 108, DRAWVERT_SIZE = 44, LEAF_SIZE = 48,
              NODE_SIZE = 36, BRUSHSIDE_SIZE = 8, BRUSH_SIZE = 12, MODEL_SIZE = 40;
constexpr int PATCH_SURFACE_TYPE = 2;

struct LumpEntry {
    int offset;
    int length;
};

// The map being loaded: its header entries, the open file and the name for messages.
struct MapFile {
    const char *name = "";
    // Zero means there is nothing to close. Otherwise the destructor closes the file, also when a
    // loading step throws.
    FileHandle handle = 0;
    int fileLength = 0;
    LumpEntry lumps[NUM_LUMPS] = {};
    ~MapFile() {
        if (handle) FS_CloseHandle(handle);
    }
};

// Points at a local of CM_LoadMap and is set only while the lumps are read. BadMap and the lump
// readers use it without a test, so they must not be called at other times.
MapFile *loading = nullptr;

OXIL_NORETURN void BadMap(const char *what) { Com_RaiseError(SEVERITY_DROP, "CM_LoadMap: %s in %s", what, loading->name); }

// Copies the bytes instead of casting the pointer, so p needs no alignment, and turns the file's
// little-endian order into the machine's.
int32_t ReadInt(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return Endian_LittleLong(v);
}

float ReadFloat(const uint8_t *p) {
    float v;
    std::memcpy(&v, p, 4);
    return Endian_LittleFloat(v);
}

// Zeroed static memory for count records of size bytes; counts come from lump lengths, so the
// product stays far below the limit for any file the file system can open.
template <typename T>
T *AllocRecords(int64_t count) {
    // The product is taken in 64 bits so that it can't wrap before the limit is tested. Zero
    // records still get a block of one byte.
    int64_t bytes = count * int64_t(sizeof(T));
    if (count < 0 || bytes >= INT_MAX) BadMap("lump too large");
    return static_cast<T *>(CM_AllocMapBlock(int(bytes > 0 ? bytes : 1)));
}

// Returns the whole lump, or an empty vector without touching the file when its length is zero.
// ReadHeader has already held offset and length against the file size, so the buffer can't grow
// past that.
std::vector<uint8_t> CM_LoadLump(int lump) {
    const LumpEntry &l = loading->lumps[lump];
    std::vector<uint8_t> buffer;
    if (l.length == 0) return buffer;
    buffer.resize(size_t(l.length));
    if (FS_Seek(loading->handle, l.offset, ORIGIN_SET) != 0)
        Com_RaiseError(SEVERITY_DROP, "CM_LoadLump: Error seeking to lump.");
    if (FS_Read(buffer.data(), l.length, loading->handle) != l.length) BadMap("short read");
    return buffer;
}

// The number of records of a lump, or the drop error for a length that is not a whole number.
int RecordCount(int lump, int recordSize) {
    int length = loading->lumps[lump].length;
    if (length % recordSize) Com_RaiseError(SEVERITY_DROP, "CM_LoadMap: funny lump size in %s", loading->name);
    return length / recordSize;
}

// True when first .. first + count - 1 lies inside 0 .. total - 1.
bool RangeInside(int first, int count, int total) {
    // The sum is widened, so a huge first and count from a damaged file can't wrap to a small
    // number. An empty range may start right at the end: 5, 0, 5 passes.
    return first >= 0 && count >= 0 && int64_t(first) + count <= total;
}

void RefreshLoadingScreen() { clientSeam.RefreshLoadingScreen(); }

// The file's plane record holds only a normal and a distance. The type and sign bits are worked
// out from the normal, which must therefore be filled in first.
void SetPlaneTypeAndSigns(CollisionPlane *p) {
    p->type = byte(Vec_UnitAxis(p->normal));
    Plane_SetSignBits(p);
}

void LoadShaders() {
    int count = RecordCount(LUMP_SHADERS, SHADER_SIZE);
    if (count < 1) Com_RaiseError(SEVERITY_DROP, "Map with no shaders");
    std::vector<uint8_t> data = CM_LoadLump(LUMP_SHADERS);
    cm.shaders = AllocRecords<CollisionShader>(count);
    cm.numShaders = count;
    for (int i = 0; i < count; i++) {
        const uint8_t *in = data.data() + i * SHADER_SIZE;
        CollisionShader &out = cm.shaders[i];
        std::memcpy(out.name, in, 64);
        // A name that fills all 64 bytes has no terminator of its own and loses its last character
        // here.
        out.name[63] = 0;
        out.surfaceFlags = ReadInt(in + 64);
        out.contentFlags = ReadInt(in + 68);
        out.subdivisions = ReadInt(in + 72);
    }
}

void LoadPlanes() {
    int count = RecordCount(LUMP_PLANES, PLANE_SIZE);
    if (count < 1) Com_RaiseError(SEVERITY_DROP, "Map with no planes");
    std::vector<uint8_t> data = CM_LoadLump(LUMP_PLANES);
    // The extra planes are for the box model. numPlanes leaves them out, so a plane number from
    // the file that would reach them is refused.
    cm.planes = AllocRecords<CollisionPlane>(int64_t(count) + BOX_PLANES);
    cm.numPlanes = count;
    for (int i = 0; i < count; i++) {
        const uint8_t *in = data.data() + i * PLANE_SIZE;
        CollisionPlane &out = cm.planes[i];
        for (int j = 0; j < 3; j++) out.normal[j] = ReadFloat(in + 4 * j);
        out.distance = ReadFloat(in + 12);
        SetPlaneTypeAndSigns(&out);
    }
}

// Surfaces and draw vertices: every solid patch gets its collision facets.
void LoadPatches() {
    int count = RecordCount(LUMP_SURFACES, SURFACE_SIZE);
    std::vector<uint8_t> surfaces = CM_LoadLump(LUMP_SURFACES);
    // The division drops an incomplete record at the end, so numVerts counts only whole vertices.
    int numVerts = loading->lumps[LUMP_DRAWVERTS].length / DRAWVERT_SIZE;
    std::vector<uint8_t> verts = CM_LoadLump(LUMP_DRAWVERTS);
    cm.numSurfaces = count;
    // One entry for each surface in the file, so surface numbers index it directly. Surfaces that
    // are not patches, or whose contents miss PATCH_CONTENTS_MASK, keep the null of the zeroed
    // block, and users have to test for it.
    cm.surfaces = AllocRecords<CurvedPatch *>(count);
    std::vector<vec3_t> points(MAX_PATCH_VERTS);
    for (int i = 0; i < count; i++) {
        const uint8_t *in = surfaces.data() + i * SURFACE_SIZE;
        if (ReadInt(in + 8) != PATCH_SURFACE_TYPE) continue;
        int shaderNum = ReadInt(in);
        if (shaderNum < 0 || shaderNum >= cm.numShaders) BadMap("bad surface shader number");
        const CollisionShader &shader = cm.shaders[shaderNum];
        if (!(shader.contentFlags & PATCH_CONTENTS_MASK)) continue;
        int width = ReadInt(in + 96), height = ReadInt(in + 100);
        // Tested before the product, because two negative sizes would give a plausible count: -3
        // by -3 is 9.
        if (width < 0 || height < 0)
            Com_RaiseError(SEVERITY_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
                           static_cast<void *>(points.data()));
        // In 32 bits 65536 by 65536 would wrap to 0 and pass the limit. Once the limit holds, the
        // narrowing to int below loses nothing.
        int64_t numPoints = int64_t(width) * height;
        if (numPoints > MAX_PATCH_VERTS) Com_RaiseError(SEVERITY_DROP, "ParseMesh: MAX_PATCH_VERTS");
        int firstVert = ReadInt(in + 12);
        if (!RangeInside(firstVert, int(numPoints), numVerts)) BadMap("bad patch vertex range");
        for (int p = 0; p < numPoints; p++) {
            const uint8_t *v = verts.data() + size_t(firstVert + p) * DRAWVERT_SIZE;
            for (int j = 0; j < 3; j++) points[p][j] = ReadFloat(v + 4 * j);
        }
        auto *patch = static_cast<CurvedPatch *>(CM_AllocMapBlock(sizeof(CurvedPatch)));
        patch->surfaceFlags = shader.surfaceFlags;
        patch->contents = shader.contentFlags;
        patch->subdivisions = float(shader.subdivisions);
        // Raised before the facets are generated, so the value kept in the patch is the one they
        // were built with.
        if (patch->subdivisions < MIN_PATCH_TOLERANCE) patch->subdivisions = MIN_PATCH_TOLERANCE;
        patch->pc = CM_GeneratePatchFacets(width, height, points.data(), patch->subdivisions);
        cm.surfaces[i] = patch;
    }
}

void LoadLeafBrushes() {
    int count = RecordCount(LUMP_LEAFBRUSHES, 4);
    std::vector<uint8_t> data = CM_LoadLump(LUMP_LEAFBRUSHES);
    // The one extra entry is where CM_SetupBoxModel stores the number of the box brush.
    cm.leafBrushes = AllocRecords<int>(int64_t(count) + 1);
    cm.numLeafBrushes = count;
    for (int i = 0; i < count; i++) cm.leafBrushes[i] = ReadInt(data.data() + 4 * i);
    // The values are brush numbers, checked once the brushes are known.
}

void LoadLeafSurfaces() {
    int count = RecordCount(LUMP_LEAFSURFACES, 4);
    std::vector<uint8_t> data = CM_LoadLump(LUMP_LEAFSURFACES);
    cm.leafSurfaces = AllocRecords<int>(count);
    cm.numLeafSurfaces = count;
    for (int i = 0; i < count; i++) {
        cm.leafSurfaces[i] = ReadInt(data.data() + 4 * i);
        // Unlike the leaf brushes, these can be checked at once, since LoadPatches has already set
        // numSurfaces.
        if (cm.leafSurfaces[i] < 0 || cm.leafSurfaces[i] >= cm.numSurfaces) BadMap("bad leaf surface");
    }
}

// Besides filling the leafs, this finds out how many clusters and areas there are, as the file
// states neither count here. Leaf brushes and leaf surfaces must be loaded first for the range
// checks.
void LoadLeafs() {
    int count = RecordCount(LUMP_LEAFS, LEAF_SIZE);
    if (count < 1) Com_RaiseError(SEVERITY_DROP, "Map with no leafs");
    std::vector<uint8_t> data = CM_LoadLump(LUMP_LEAFS);
    cm.leafs = AllocRecords<CollisionLeaf>(count);
    cm.numLeafs = count;
    for (int i = 0; i < count; i++) {
        const uint8_t *in = data.data() + i * LEAF_SIZE;
        CollisionLeaf &out = cm.leafs[i];
        out.cluster = ReadInt(in);
        out.area = ReadInt(in + 4);
        out.firstLeafSurface = ReadInt(in + 32);
        out.numLeafSurfaces = ReadInt(in + 36);
        out.firstLeafBrush = ReadInt(in + 40);
        out.numLeafBrushes = ReadInt(in + 44);
        // Every cluster holds at least one leaf, so a cluster number at or past the leaf count
        // is damage (and would size the visibility rows past what the map could fill).
        if (out.cluster < -1 || out.cluster >= count) BadMap("bad leaf cluster");
        if (out.area < -1) BadMap("bad leaf area");
        if (out.area >= MAX_MAP_AREAS) BadMap("more than 256 areas");
        if (!RangeInside(out.firstLeafBrush, out.numLeafBrushes, cm.numLeafBrushes)) BadMap("bad leaf brush range");
        if (!RangeInside(out.firstLeafSurface, out.numLeafSurfaces, cm.numLeafSurfaces))
            BadMap("bad leaf surface range");
        // The count is the highest number seen plus one: a leaf in cluster 6 makes at least 7
        // clusters. A value of -1 never raises it. LoadVisibility may later put the count of its
        // lump in place of this one.
        if (out.cluster >= cm.numClusters) cm.numClusters = out.cluster + 1;
        if (out.area >= cm.numAreas) cm.numAreas = out.area + 1;
    }
    if (cm.numAreas > MAX_MAP_AREAS) BadMap("more than 256 areas");
    cm.areas = AllocRecords<CollisionArea>(cm.numAreas);
    // A square matrix with a row and a column for each area. It starts zeroed, which means that
    // every portal is closed.
    cm.areaPortals = AllocRecords<int>(int64_t(cm.numAreas) * cm.numAreas);
}

// Every node reachable from node 0 once: the children form a tree without cycles or sharing,
// and no deeper than the recursive tree walks of traces and box queries can go.
void CheckNodeTree() {
    std::vector<uint8_t> seen(size_t(cm.numNodes), 0);
    std::vector<std::pair<int, int>> stack = {{0, 1}};
    seen[0] = 1;
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (depth > MAX_TREE_DEPTH) BadMap("node tree too deep");
        for (int child : cm.nodes[n].children) {
            if (child < 0) continue;
            // Nodes are marked when pushed, not when popped, so a node naming the same child twice
            // is caught at the second one. It also means that no node is on the stack more than
            // once and the loop must end.
            if (seen[size_t(child)]) BadMap("node tree has a cycle");
            seen[size_t(child)] = 1;
            stack.push_back({child, depth + 1});
        }
    }
}

void LoadNodes() {
    int count = RecordCount(LUMP_NODES, NODE_SIZE);
    if (count < 1) Com_RaiseError(SEVERITY_DROP, "Map has no nodes");
    std::vector<uint8_t> data = CM_LoadLump(LUMP_NODES);
    cm.nodes = AllocRecords<CollisionNode>(count);
    cm.numNodes = count;
    for (int i = 0; i < count; i++) {
        const uint8_t *in = data.data() + i * NODE_SIZE;
        CollisionNode &out = cm.nodes[i];
        int planeNum = ReadInt(in);
        if (planeNum < 0 || planeNum >= cm.numPlanes) BadMap("bad node plane number");
        out.plane = cm.planes + planeNum;
        for (int j = 0; j < 2; j++) {
            int child = ReadInt(in + 4 + 4 * j);
            // A child of zero or more is a node; a negative one is a leaf, stored as -1 minus its
            // number. So -1 is leaf 0 and -5 is leaf 4. Later tree walks follow these values
            // without checking them again.
            if (child >= count || (child < 0 && -1 - int64_t(child) >= cm.numLeafs)) BadMap("bad node child");
            out.children[j] = child;
        }
    }
    CheckNodeTree();
}

void LoadBrushSides() {
    int count = RecordCount(LUMP_BRUSHSIDES, BRUSHSIDE_SIZE);
    std::vector<uint8_t> data = CM_LoadLump(LUMP_BRUSHSIDES);
    // The spare sides at the end are the box model's, and like the spare planes they are not part
    // of the count.
    cm.brushSides = AllocRecords<CollisionBrushSide>(int64_t(count) + BOX_SIDES);
    cm.numBrushSides = count;
    for (int i = 0; i < count; i++) {
        const uint8_t *in = data.data() + i * BRUSHSIDE_SIZE;
        CollisionBrushSide &out = cm.brushSides[i];
        int planeNum = ReadInt(in);
        if (planeNum < 0 || planeNum >= cm.numPlanes) BadMap("bad brush side plane number");
        out.plane = cm.planes + planeNum;
        out.shaderNum = ReadInt(in + 4);
        if (out.shaderNum < 0 || out.shaderNum >= cm.numShaders)
            Com_RaiseError(SEVERITY_DROP, "CMod_LoadBrushSides: bad shaderNum: %i", out.shaderNum);
        // Copied from the shader, so the flags of a side can be read without going through its
        // shader number.
        out.surfaceFlags = cm.shaders[out.shaderNum].surfaceFlags;
    }
}

void LoadBrushes() {
    int count = RecordCount(LUMP_BRUSHES, BRUSH_SIZE);
    std::vector<uint8_t> data = CM_LoadLump(LUMP_BRUSHES);
    // One brush more than the file holds, for the box model.
    cm.brushes = AllocRecords<CollisionBrush>(int64_t(count) + 1);
    cm.numBrushes = count;
    for (int i = 0; i < count; i++) {
        const uint8_t *in = data.data() + i * BRUSH_SIZE;
        CollisionBrush &out = cm.brushes[i];
        int firstSide = ReadInt(in), numSides = ReadInt(in + 4);
        if (!RangeInside(firstSide, numSides, cm.numBrushSides)) BadMap("bad brush side range");
        // The bounds come from the six axial sides that lead every brush.
        if (numSides > 0 && numSides < 6) BadMap("brush with fewer than six sides");
        out.sides = cm.brushSides + firstSide;
        out.numSides = numSides;
        out.shaderNum = ReadInt(in + 8);
        if (out.shaderNum < 0 || out.shaderNum >= cm.numShaders)
            Com_RaiseError(SEVERITY_DROP, "CMod_LoadBrushes: bad shaderNum: %i", out.shaderNum);
        out.contents = cm.shaders[out.shaderNum].contentFlags;
        // A brush without sides is allowed and keeps the zero bounds of its fresh block, as there
        // are no planes to take them from.
        if (numSides) CM_BrushBoundsFromSides(&out);
    }
    // The check that LoadLeafBrushes had to put off, because the number of brushes is known only
    // now.
    for (int i = 0; i < cm.numLeafBrushes; i++)
        if (cm.leafBrushes[i] < 0 || cm.leafBrushes[i] >= cm.numBrushes) BadMap("bad leaf brush");
}

// Works in two passes: the first checks the ranges and adds up their lengths, the second fills one
// shared block with the lists. Brushes and surfaces must be loaded before.
void LoadSubmodels() {
    int count = RecordCount(LUMP_MODELS, MODEL_SIZE);
    if (count < 1) Com_RaiseError(SEVERITY_DROP, "Map with no models");
    // Handle 383 is the box model's: a map may have that many models, not more.
    if (count > BOX_MODEL_HANDLE) Com_RaiseError(SEVERITY_DROP, "MAX_SUBMODELS exceeded");
    std::vector<uint8_t> data = CM_LoadLump(LUMP_MODELS);
    cm.cmodels = AllocRecords<CollisionModel>(count);
    cm.numSubModels = count;
    int64_t listLength = 0;
    for (int i = 1; i < count; i++) {
        const uint8_t *in = data.data() + i * MODEL_SIZE;
        int firstSurface = ReadInt(in + 24), numSurfaces = ReadInt(in + 28);
        int firstBrush = ReadInt(in + 32), numBrushes = ReadInt(in + 36);
        if (!RangeInside(firstBrush, numBrushes, cm.numBrushes)) BadMap("bad model brush range");
        if (!RangeInside(firstSurface, numSurfaces, cm.numSurfaces)) BadMap("bad model surface range");
        listLength += numBrushes + numSurfaces;
    }
    // The inline models' lists lie end to end in this block. A model with brushes 40 to 42 and
    // surfaces 7 and 8 writes 40, 41, 42, 7, 8, and the next model goes on from there.
    cm.modelLists = AllocRecords<int>(listLength);
    int *list = cm.modelLists;
    for (int i = 0; i < count; i++) {
        const uint8_t *in = data.data() + i * MODEL_SIZE;
        CollisionModel &out = cm.cmodels[i];
        for (int j = 0; j < 3; j++) {
            // The bounds are widened by one unit on each side: 0 to 64 in the file becomes -1 to
            // 65.
            out.mins[j] = ReadFloat(in + 4 * j) - 1;
            out.maxs[j] = ReadFloat(in + 12 + 4 * j) + 1;
        }
        out.brushList = cm.leafBrushes;
        out.surfaceList = cm.leafSurfaces;
        if (i == 0) continue;  // the world uses the tree
        int firstSurface = ReadInt(in + 24), numSurfaces = ReadInt(in + 28);
        int firstBrush = ReadInt(in + 32), numBrushes = ReadInt(in + 36);
        out.leaf.cluster = out.leaf.area = 0;
        out.brushList = list;
        // The index counts from the model's own list, so it is 0 and not firstBrush. An empty list
        // gets -1, which CM_ModelLeafLists never uses because it looks at the count first.
        out.leaf.firstLeafBrush = numBrushes ? 0 : -1;
        out.leaf.numLeafBrushes = numBrushes;
        for (int j = 0; j < numBrushes; j++) *list++ = firstBrush + j;
        out.surfaceList = list;
        out.leaf.firstLeafSurface = numSurfaces ? 0 : -1;
        out.leaf.numLeafSurfaces = numSurfaces;
        for (int j = 0; j < numSurfaces; j++) *list++ = firstSurface + j;
    }
}

void LoadEntityString() {
    std::vector<uint8_t> data = CM_LoadLump(LUMP_ENTITIES);
    cm.numEntityChars = int(data.size());
    // One byte more than the lump, so the text always ends in a zero.
    cm.entityString = AllocRecords<char>(int64_t(data.size()) + 1);
    if (!data.empty()) std::memcpy(cm.entityString, data.data(), data.size());
    cm.entityString[data.size()] = 0;
}

void LoadVisibility() {
    int length = loading->lumps[LUMP_VISIBILITY].length;
    if (!length) {
        // Without a visibility lump all clusters share one row of set bits, so everything is
        // visible. The cluster count rounded up to a multiple of 32 serves as the row length in
        // bytes: 40 clusters give 64, well over the 5 bytes needed. With no clusters the row is
        // still 32 bytes.
        cm.clusterBytes = (cm.numClusters + 31) & ~31;
        int rowBytes = cm.clusterBytes > 0 ? cm.clusterBytes : 32;
        cm.visibility = AllocRecords<byte>(rowBytes);
        std::memset(cm.visibility, 0xff, size_t(rowBytes));
        cm.vised = false;
        return;
    }
    if (length < 8) BadMap("bad visibility lump");
    std::vector<uint8_t> data = CM_LoadLump(LUMP_VISIBILITY);
    int numClusters = ReadInt(data.data()), rowBytes = ReadInt(data.data() + 4);
    // Each row needs one bit for each cluster, so 20 clusters need at least 3 bytes; longer rows
    // are accepted. All rows together must fit behind the two leading numbers.
    if (numClusters < 0 || rowBytes < 0 || rowBytes < (int64_t(numClusters) + 7) / 8 ||
        8 + int64_t(numClusters) * rowBytes > length)
        BadMap("bad visibility lump");
    // The lump's cluster count replaces the one found from the leafs. A leaf past it would have no
    // row, so such a map is refused before the count changes.
    for (int i = 0; i < cm.numLeafs; i++)
        if (cm.leafs[i].cluster >= numClusters) BadMap("leaf cluster beyond the visibility clusters");
    cm.numClusters = numClusters;
    cm.clusterBytes = rowBytes;
    cm.vised = true;
    cm.visibility = AllocRecords<byte>(length - 8);
    std::memcpy(cm.visibility, data.data() + 8, size_t(length - 8));
}

void ReadHeader(MapFile &file, int *checksum) {
    uint8_t header[HEADER_SIZE];
    if (file.fileLength < HEADER_SIZE || FS_Read(header, HEADER_SIZE, file.handle) != HEADER_SIZE)
        BadMap("short header");
    // Stored and handed out before the version test, so the caller's checksum is already written
    // when a wrong version raises the error.
    cm.checksum = ReadInt(header + 8);
    if (checksum) *checksum = cm.checksum;
    int version = ReadInt(header + 4);
    if (version != MAP_VERSION)
        Com_RaiseError(SEVERITY_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i)", file.name, version,
                       MAP_VERSION);
    for (int i = 0; i < NUM_LUMPS; i++) {
        // The table holds pairs of offset and length from byte 12 on: lump 3 has its offset at
        // byte 36 and its length at byte 40.
        file.lumps[i].offset = ReadInt(header + 12 + 8 * i);
        file.lumps[i].length = ReadInt(header + 16 + 8 * i);
    }
    // Every lump the collision model reads lies inside the file.
    static constexpr int read[] = {LUMP_SHADERS,   LUMP_PLANES,    LUMP_SURFACES,   LUMP_DRAWVERTS, LUMP_LEAFBRUSHES,
                                   LUMP_LEAFSURFACES, LUMP_LEAFS,  LUMP_NODES,      LUMP_BRUSHSIDES, LUMP_BRUSHES,
                                   LUMP_MODELS,    LUMP_ENTITIES,  LUMP_VISIBILITY};
    for (int lump : read) {
        const LumpEntry &l = file.lumps[lump];
        // A lump of length zero may carry any offset, as CM_LoadLump never seeks to it. The end is
        // added up in 64 bits so that it can't wrap.
        if (l.length < 0 || (l.length > 0 && (l.offset < 0 || int64_t(l.offset) + l.length > file.fileLength)))
            BadMap("lump outside the file");
    }
}

// The blocks of the loaded map, and whether a client load made them.
std::vector<void *> mapBlocks;
bool clientOwnedMap = false;

// Forgets the loaded map; the blocks of a client load are freed first when freeClientData is set.
// A server load's blocks are the server's to free with the whole static pool, and so are a
// client load's once a server has freed that pool: then they are only forgotten.
void ClearMapData(bool freeClientData) {
    if (clientOwnedMap && freeClientData)
        for (void *block : mapBlocks) Z_Free(block);
    mapBlocks.clear();
    clientOwnedMap = false;
    // This also empties cm.name, so the next client load can't mistake the cleared data for a
    // loaded map.
    cm = CollisionMap{};
    boxModel = CollisionModel{};
    boxPlanes = nullptr;
    boxBrush = nullptr;
    CM_ClearPatchDebug();
}

}  // namespace

// Memory for map data has to come from here: a block taken directly from the zone would not be in
// mapBlocks and would stay behind when a client's map is freed.
void *CM_AllocMapBlock(int size) {
    void *block = Z_AllocStatic(size);
    mapBlocks.push_back(block);
    return block;
}

// Returns false and leaves the data alone when no map is loaded or a server loaded it.
bool CM_FreeClientMap() {
    if (!clientOwnedMap) return false;
    ClearMapData(true);
    return true;
}

void CM_ClearMap() {
    ClearMapData(false);
    // The next load registers the variables again (a console restart may have freed them).
    cm_noAreas = cm_noCurves = cm_playerCurveClip = r_debugSurfaceUpdate = nullptr;
}

// Relies on the first six sides being -x, +x, -y, +y, -z, +z. A plane facing down an axis stores
// its distance negated: a low x of -64 is stored as 64, and the minus sign here restores it. The
// brush must have at least six sides.
void CM_BrushBoundsFromSides(CollisionBrush *b) {
    b->bounds[0][0] = -b->sides[0].plane->distance;
    b->bounds[1][0] = b->sides[1].plane->distance;
    b->bounds[0][1] = -b->sides[2].plane->distance;
    b->bounds[1][1] = b->sides[3].plane->distance;
    b->bounds[0][2] = -b->sides[4].plane->distance;
    b->bounds[1][2] = b->sides[5].plane->distance;
}

// The box model takes the spare planes, sides, brush and leaf-brush entry kept after the map's own.
static void CM_SetupBoxModel() {
    boxPlanes = cm.planes + cm.numPlanes;
    boxBrush = cm.brushes + cm.numBrushes;
    boxBrush->numSides = BOX_SIDES;
    boxBrush->sides = cm.brushSides + cm.numBrushSides;
    boxBrush->contents = CONTENTS_BOX_MODEL;
    boxModel = CollisionModel{};
    boxModel.leaf.numLeafBrushes = 1;
    boxModel.leaf.firstLeafBrush = cm.numLeafBrushes;
    // Completes the chain from the box model's leaf to the spare leaf-brush entry and on to the
    // spare brush, so the box is reached by the same lookups as the map's brushes.
    cm.leafBrushes[cm.numLeafBrushes] = cm.numBrushes;
    boxModel.brushList = cm.leafBrushes;
    boxModel.surfaceList = cm.leafSurfaces;
    for (int i = 0; i < 6; i++) {
        int side = i & 1;
        CollisionBrushSide *s = &cm.brushSides[cm.numBrushSides + i];
        // Each axis has four planes: facing up and down at the high end, then up and down at the
        // low end. The sides take the two that face outward: side 0 uses plane 0, side 1 plane 3,
        // side 2 plane 4, side 3 plane 7.
        s->plane = boxPlanes + (i * 2 + side);
        s->surfaceFlags = 0;
        s->shaderNum = 0;
        CollisionPlane *p = &boxPlanes[i * 2];
        p->type = byte(i >> 1);
        Vec_Clear(p->normal);
        p->normal[i >> 1] = 1;
        Plane_SetSignBits(p);
        p = &boxPlanes[i * 2 + 1];
        // Planes that face down an axis get types 3 to 5, the ones facing up 0 to 2.
        p->type = byte(3 + (i >> 1));
        Vec_Clear(p->normal);
        p->normal[i >> 1] = -1;
        Plane_SetSignBits(p);
    }
}

void CM_LoadMap(const char *name, int clientLoad, int *checksum) {
    if (!name || !name[0]) Com_RaiseError(SEVERITY_DROP, "CM_LoadMap: NULL name");

    cm_noAreas = Cvar_Get("cm_noAreas", "0", CVF_CHEAT);
    cm_noCurves = Cvar_Get("cm_noCurves", "0", CVF_CHEAT);
    cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVF_SAVED | CVF_CHEAT);
    r_debugSurfaceUpdate = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
    Com_DevPrint("CM_LoadMap( %s, %i )\n", name, clientLoad);

    // Only a server load fills in cm.name, so this matches when the server has already loaded the
    // same map, and the client then shares its data. A client that loads the same map twice by
    // itself reads the file twice.
    if (clientLoad && !std::strcmp(cm.name, name)) {
        if (checksum) *checksum = cm.checksum;
        return;
    }

    // Only a client load comes after a client load without the server's pool being freed between.
    ClearMapData(clientLoad != 0);

    MapFile file;
    file.name = name;
    file.fileLength = FS_FOpenFileRead(name, &file.handle, false, true);
    if (!file.handle || file.fileLength < 0) {
        // Cleared so that the destructor does not close a file that was not opened properly.
        file.handle = 0;
        Com_RaiseError(SEVERITY_DROP, "Couldn't load %s", name);
    }
    loading = &file;
    try {
        // The order matters. Patches need the shaders, leafs both leaf lists, nodes the planes and
        // leafs, brush sides the planes and shaders, brushes the sides, submodels the brushes and
        // surfaces, and visibility the leafs. Moved forward, a step would check against counts
        // that are still zero.
        ReadHeader(file, checksum);
        LoadShaders();
        RefreshLoadingScreen();
        LoadPlanes();
        RefreshLoadingScreen();
        LoadPatches();
        RefreshLoadingScreen();
        LoadLeafBrushes();
        RefreshLoadingScreen();
        LoadLeafSurfaces();
        RefreshLoadingScreen();
        LoadLeafs();
        RefreshLoadingScreen();
        LoadNodes();
        RefreshLoadingScreen();
        LoadBrushSides();
        RefreshLoadingScreen();
        LoadBrushes();
        RefreshLoadingScreen();
        LoadSubmodels();
        RefreshLoadingScreen();
        LoadEntityString();
        RefreshLoadingScreen();
        LoadVisibility();
        RefreshLoadingScreen();
    } catch (...) {
        // Nothing half loaded stays reachable: the data are as after a failed open.
        loading = nullptr;
        // Set before clearing so that a client's partial blocks are freed. Those of a server load
        // are only forgotten and go with the static pool.
        clientOwnedMap = clientLoad != 0;
        ClearMapData(true);
        throw;
    }
    loading = nullptr;

    CM_SetupBoxModel();
    // Until this first grouping every area has flood number 0, and CM_AreasLinked would call them
    // all linked although every portal is closed.
    CM_FloodAreaGroups();
    clientOwnedMap = clientLoad != 0;
    if (!clientLoad) {
        std::strncpy(cm.name, name, sizeof cm.name - 1);
        cm.name[sizeof cm.name - 1] = 0;
    }
}

const char *CM_MapName() { return cm.name; }

// Handles below the model count are the map's own, with 0 the world. LoadSubmodels limits that
// count, so no map model can take the handle of the box. Any other handle is a drop error, so the
// result is never null.
CollisionModel *CM_ClipHandleToModel(ClipHandle handle) {
    if (handle < 0) Com_RaiseError(SEVERITY_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
    if (handle < cm.numSubModels) return &cm.cmodels[handle];
    if (handle == BOX_MODEL_HANDLE) return &boxModel;
    if (handle < MAX_SUBMODELS)
        Com_RaiseError(SEVERITY_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels, handle,
                       MAX_SUBMODELS);
    Com_RaiseError(SEVERITY_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
}

// The leaf number is not checked: it must come from the node tree, whose children were checked at
// load, or lie in 0 to numLeafs - 1.
LeafLists CM_TreeLeafLists(int leafnum) {
    const CollisionLeaf &l = cm.leafs[leafnum];
    return {cm.leafBrushes + l.firstLeafBrush, l.numLeafBrushes, cm.leafSurfaces + l.firstLeafSurface,
            l.numLeafSurfaces};
}

// A pointer stays null when its count is zero, so the -1 that marks an empty list is never added
// to one. The world model has a zeroed leaf and gets two empty lists; its contents are found
// through CM_TreeLeafLists.
LeafLists CM_ModelLeafLists(const CollisionModel *model) {
    const CollisionLeaf &l = model->leaf;
    LeafLists lists{nullptr, l.numLeafBrushes, nullptr, l.numLeafSurfaces};
    if (l.numLeafBrushes) lists.brushes = model->brushList + l.firstLeafBrush;
    if (l.numLeafSurfaces) lists.surfaces = model->surfaceList + l.firstLeafSurface;
    return lists;
}

ClipHandle CM_InlineModel(int n) {
    if (n < 0 || n >= cm.numSubModels) Com_RaiseError(SEVERITY_DROP, "CM_InlineModel: bad number");
    return n;
}

int CM_CountInlineModels() { return cm.numSubModels; }

void CM_InlineModelBounds(ClipHandle model, vec3_t mins, vec3_t maxs) {
    CollisionModel *m = CM_ClipHandleToModel(model);
    Vec_Copy(m->mins, mins);
    Vec_Copy(m->maxs, maxs);
}

// There is a single box, so each call overwrites the one before: finish with the returned handle
// before asking for another box. The same number comes back each time.
ClipHandle CM_BoxModelForBounds(const vec3_t mins, const vec3_t maxs, int contents) {
    if (!boxBrush) Com_RaiseError(SEVERITY_DROP, "CM_BoxModelForBounds: no map loaded");
    for (int i = 0; i < 3; i++) {
        // For x from -16 to 24 the four planes get 24, -24, -16 and 16; the planes that face down
        // hold the negated value.
        boxPlanes[i * 4].distance = maxs[i];
        boxPlanes[i * 4 + 1].distance = -maxs[i];
        boxPlanes[i * 4 + 2].distance = mins[i];
        boxPlanes[i * 4 + 3].distance = -mins[i];
    }
    // Set directly, because the box's sides run +x, -x and so on, the reverse of the order
    // CM_BrushBoundsFromSides expects.
    Vec_Copy(mins, boxBrush->bounds[0]);
    Vec_Copy(maxs, boxBrush->bounds[1]);
    boxBrush->contents = contents;
    return BOX_MODEL_HANDLE;
}

// Never null: without a map the caller gets an empty text.
const char *CM_GetEntityText() { return cm.entityString ? cm.entityString : ""; }

// Null when the map has no visibility lump, whereas CM_ClusterVisData then returns the row of set
// bits.
const byte *CM_GetVisData() { return cm.vised ? cm.visibility : nullptr; }

int CM_NumLeafs() { return cm.numLeafs; }
int CM_NumClusters() { return cm.numClusters; }
int CM_NumAreas() { return cm.numAreas; }
int CM_ClusterBytes() { return cm.clusterBytes; }

// The result may be -1, for a leaf that belongs to no cluster, so test it before using it as an
// index.
int CM_LeafCluster(int leaf) {
    if (leaf < 0 || leaf >= cm.numLeafs) Com_RaiseError(SEVERITY_DROP, "CM_LeafCluster: bad number");
    return cm.leafs[leaf].cluster;
}

int CM_LeafArea(int leaf) {
    if (leaf < 0 || leaf >= cm.numLeafs) Com_RaiseError(SEVERITY_DROP, "CM_LeafArea: bad number");
    return cm.leafs[leaf].area;
}
