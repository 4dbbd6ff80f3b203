// World map loading: reads the drawing lumps of a version-12 map lump by lump into the render
// world (shaders, planes, lightmaps, surfaces, the node tree, fogs, inline models, visibility,
// the light grid, sphere lights). Every offset, count and index read from the file is checked
// before use; a fault ends the load with a drop error naming the map.
#include "renderer/tr_world.h"

#include "renderer/tr_image.h"
#include "renderer/tr_light.h"
#include "renderer/tr_shader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Turns the map file into one static record, worldRecord, which the loaders fill in place and in a
// fixed order, because later lumps are checked against and linked to what earlier ones left there.
// R_ReadWorldLump fetches each lump into a temporary block, the converters copy what they need
// into world memory, and the block is freed on return. tr_world points at the record only once the
// last loader has finished, so it stays null while a load is under way or after one is dropped.
// RE_SetWorldVisibility, if used, has to be called before RE_LoadWorldMap.
RenderWorld worldRecord;
RenderWorld *tr_world;
WorldLoadCounts worldLoadCounts;
TextureImage **worldLightmaps;  // numWorldLightmaps entries in the world's memory
// Zero sends ShaderForShaderNum and SoupLightmap to lightmap index -2, so this must be settled
// before any surface is parsed.
int numWorldLightmaps;

namespace {

const uint8_t *pendingVisibility;  // handed in by RE_SetWorldVisibility for the next load

// One lump read into a temporary block, freed when the converter is done.
struct Lump {
    // Stays null for an empty lump, so nothing may be read through Get unless length covers the
    // record.
    uint8_t *data = nullptr;
    int length = 0;
    Lump() = default;
    Lump(const Lump &) = delete;
    Lump &operator=(const Lump &) = delete;
    ~Lump() {
        if (data)
            ri.FreeMemory(data);
    }
    // Copies the bytes out rather than casting the pointer, since a record may sit at an unaligned
    // address. It does no range check: the caller keeps record below length / recordSize. With
    // 36-byte records, record 2 at offset 4 reads from byte 76.
    template <typename T>
    T Get(int record, int recordSize, int offset) const {
        T value;
        std::memcpy(&value, data + static_cast<size_t>(record) * recordSize + offset, sizeof(T));
        return value;
    }
    int Int(int i) const { return Get<int32_t>(i, 4, 0); }
};

// State of the load in progress. There is one instance, reset by RE_LoadWorldMap, so loads cannot
// overlap or nest.
struct LoadState {
    FileHandle file = 0;
    int fileLength = 0;
    int position = 0;        // where the next read starts
    const char *path = nullptr;
    // Word 1 is the version; from word 3 on come offset and length pairs, one pair per lump.
    int32_t header[MAP_HEADER_SIZE / 4];
    // Set by LoadNodesAndLeaves and used afterwards to check the leaf numbers in the sphere light
    // lumps.
    int numLeaves = 0;
};

LoadState load;

// Closes the map file however the load ends.
struct FileCloser {
    ~FileCloser() {
        if (load.file) {
            ri.FS_CloseHandle(load.file);
            load.file = 0;
        }
    }
};

[[noreturn]] void LoadError(const char *format, ...) OXIL_PRINTF(1, 2);
// Formats into a fixed buffer, cutting long messages short, and hands the result on through "%s"
// so that a percent sign in a map name is not taken as a format again.
void LoadError(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ri.Error(SEVERITY_DROP, "%s", text);
    std::abort();  // never reached: the error slot does not return
}

// The division comes first so that count * size cannot wrap before it is compared with the 1 GiB
// cap. A negative int passed as count turns into a huge size_t and is refused too.
// LoadNodesAndLeaves counts on the block being zeroed, as it tests parent pointers before writing
// them. Many callers ask for one entry extra so that an empty lump still gets a real block.
void *WorldAlloc(size_t count, size_t size) {
    // Lumps are bounded by the file, but a record can grow several times in memory.
    if (count > static_cast<size_t>(INT_MAX) / (size ? size : 1) || count * size > (size_t{1} << 30))
        LoadError("LoadMap: %s needs too much memory", worldRecord.name);
    return ri.AllocCleared(static_cast<int>(count * size));
}

// Lump 2, for example, has its offset in header[7] and its length in header[8].
int LumpOffset(int lump) { return load.header[3 + 2 * lump]; }
int LumpLength(int lump) { return load.header[4 + 2 * lump]; }

// Reads lump `lump` whole, checking its extent against the file and its size against its record.
void R_ReadWorldLump(int lump, int recordSize, Lump *out) {
    // The extent test subtracts instead of adding, so a huge offset cannot overflow: in a file of
    // 1000 bytes a lump of 300 may start at 700 at the latest. A recordSize of 0 skips the
    // whole-record test, for lumps that are not plain arrays.
    int ofs = LumpOffset(lump), len = LumpLength(lump);
    if (ofs < 0 || len < 0 || len > load.fileLength || ofs > load.fileLength - len)
        LoadError("LoadMap: lump %i lies outside %s", lump, worldRecord.name);
    if (recordSize > 0 && len % recordSize != 0)
        LoadError("LoadMap: funny lump size in %s", worldRecord.name);
    out->length = len;
    if (len == 0)
        return;
    // A file inside a pack reads forwards only: a lump before the last one opens the file again.
    if (ofs < load.position) {
        ri.FS_CloseHandle(load.file);
        // Cleared before the reopening, so that if it fails FileCloser does not close the old
        // handle a second time.
        load.file = 0;
        FileHandle again = 0;
        ri.FS_FOpenFileRead(load.path, &again, false, true);
        if (!again)
            LoadError("CM_LoadLump: Error seeking to lump.");
        load.file = again;
    }
    if (ri.FS_Seek(load.file, ofs, ORIGIN_SET) < 0)
        LoadError("CM_LoadLump: Error seeking to lump.");
    // The block goes into the Lump before the read, which makes the Lump its owner from the start.
    out->data = static_cast<uint8_t *>(ri.AllocTemp(len));
    if (ri.FS_Read(out->data, len, load.file) != len)
        LoadError("LoadMap: lump %i of %s is cut short", lump, worldRecord.name);
    // Kept in step with the file so the next call can tell whether its lump lies ahead or behind.
    load.position = ofs + len;
}

bool Terminated(const uint8_t *name, int size) { return std::memchr(name, 0, size) != nullptr; }

// The normal is stored first because the axis type and the sign bits are both worked out from the
// plane itself.
void SetPlane(Plane *plane, const float normal[3], float dist) {
    Vec_Copy(normal, plane->normal);
    plane->distance = dist;
    plane->type = static_cast<byte>(Vec_UnitAxis(plane->normal));
    Plane_SetSignBits(plane);
}

// [SECTION] shaders and planes

void LoadShaders() {
    // The 76-byte records are kept raw: a name in the first 64 bytes and the surface flags at byte
    // 64. ShaderForShaderNum and MapShaderSurfaceFlags index straight into this copy.
    Lump l;
    R_ReadWorldLump(0, 76, &l);
    RenderWorld &w = worldRecord;
    w.numShaders = l.length / 76;
    w.shaders = static_cast<uint8_t *>(WorldAlloc(l.length ? l.length : 1, 1));
    if (l.length)
        std::memcpy(w.shaders, l.data, l.length);
    // The names are later passed on as C strings, so one without a zero in its 64 bytes would be
    // read on into the fields behind it.
    for (int i = 0; i < w.numShaders; i++) {
        if (!Terminated(w.shaders + 76 * i, 64))
            LoadError("LoadMap: shader %i has an unterminated name in %s", i, w.name);
    }
}

// Does not check shaderNum. ParseMesh may call it only because ShaderForShaderNum has already
// refused a number out of range.
int MapShaderSurfaceFlags(int shaderNum) {
    int32_t flags;
    std::memcpy(&flags, worldRecord.shaders + 76 * shaderNum + 64, 4);
    return flags;
}

void LoadPlanes() {
    Lump l;
    R_ReadWorldLump(1, 16, &l);
    RenderWorld &w = worldRecord;
    w.numPlanes = l.length / 16;
    w.planes = static_cast<Plane *>(WorldAlloc(w.numPlanes + 1, sizeof(Plane)));
    for (int i = 0; i < w.numPlanes; i++) {
        float normal[3] = {l.Get<float>(i, 16, 0), l.Get<float>(i, 16, 4), l.Get<float>(i, 16, 8)};
        SetPlane(&w.planes[i], normal, l.Get<float>(i, 16, 12));
    }
}

// Nodes and fog sides get their planes through here, so a bad number is caught before it becomes a
// pointer. The what argument only words the error.
Plane *PlaneNumber(int planeNum, const char *what) {
    if (planeNum < 0 || planeNum >= worldRecord.numPlanes)
        LoadError("LoadMap: %s names plane %i of %i in %s", what, planeNum, worldRecord.numPlanes, worldRecord.name);
    return &worldRecord.planes[planeNum];
}

// [SECTION] lightmaps

void HSVtoRGB(float h, float s, float v, float rgb[3]) {
    // Hue 0 to 1 is spread over five sectors instead of six, so it runs from red to magenta and
    // does not wrap back to red. With s = 1 and v = 0.5, a hue of 0.5 gives h = 2.5, sector 2, f =
    // 0.5 and the colour (0, 0.5, 0.25). A hue of exactly 1 lands in the default case with f = 0.
    h *= 5;
    int i = static_cast<int>(std::floor(h));
    float f = h - i;
    float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: rgb[0] = v; rgb[1] = t; rgb[2] = p; break;
    case 1: rgb[0] = q; rgb[1] = v; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = v; rgb[2] = t; break;
    case 3: rgb[0] = p; rgb[1] = q; rgb[2] = v; break;
    case 4: rgb[0] = t; rgb[1] = p; rgb[2] = v; break;
    default: rgb[0] = v; rgb[1] = p; rgb[2] = q; break;
    }
}

void LoadLightmaps() {
    R_SubmitCommandList();
    Lump l;
    R_ReadWorldLump(2, 0, &l);
    // Only whole pictures count; the division drops a remainder. Returning below leaves
    // numWorldLightmaps at the zero RE_LoadWorldMap gave it, which is what the shader lookup goes
    // by.
    int count = l.length / LIGHTMAP_LUMP_BYTES;
    if (r_vertexLight->integer || glConfig.hardwareType == CARD_PERMEDIA2 || count < 1)
        return;
    // The table takes as many as the map holds; the image table bounds the number of pictures.
    worldLightmaps = static_cast<TextureImage **>(WorldAlloc(static_cast<size_t>(count), sizeof(TextureImage *)));
    // One buffer serves each picture in turn, expanded from three bytes a texel to four, so
    // R_CreateImage must be done with the pixels when it returns.
    static uint8_t image[LIGHTMAP_SIDE * LIGHTMAP_SIDE * 4];
    float brightest = 0;
    for (int m = 0; m < count; m++) {
        const uint8_t *src = l.data + static_cast<size_t>(m) * LIGHTMAP_LUMP_BYTES;
        for (int p = 0; p < LIGHTMAP_SIDE * LIGHTMAP_SIDE; p++) {
            const uint8_t *in = src + 3 * p;
            uint8_t *out = image + 4 * p;
            // Mode 2 shows light intensity as a colour scale instead of the lightmap itself.
            if (r_lightmap->integer == 2) {
                // The weights add up to 1.078, so a white texel comes to about 275 and has to be
                // clamped to 1. A grey of 100 gives 107.8, or a hue of about 0.42.
                float intensity = 0.33f * in[0] + 0.685f * in[1] + 0.063f * in[2];
                intensity = intensity > 255 ? 1.0f : intensity / 255.0f;
                brightest = std::max(brightest, intensity);
                float rgb[3];
                HSVtoRGB(intensity, 1.0f, 0.5f, rgb);
                for (int c = 0; c < 3; c++)
                    out[c] = static_cast<uint8_t>(rgb[c] * 255);
                out[3] = 255;
            } else {
                uint8_t rgba[4] = {in[0], in[1], in[2], 255};
                R_ColorShiftLightingBytes(rgba, out);
            }
        }
        char name[32];
        std::snprintf(name, sizeof(name), "*lightmap%d", m);
        worldLightmaps[m] = R_CreateImage(name, image, LIGHTMAP_SIDE, LIGHTMAP_SIDE, 0, 0, 0, 0, IMG_GL_CLAMP);
        // Raised only after the slot is filled, so the count never covers an entry without its
        // picture.
        numWorldLightmaps = m + 1;
    }
    R_ShareWorldLightmaps(worldLightmaps, numWorldLightmaps);
    if (r_lightmap->integer == 2)
        ri.Printf(RPRINT_ALWAYS, "Brightest lightmap value: %d\n", static_cast<int>(brightest * 255));
}

// [SECTION] surfaces

struct SurfaceLumps {
    // Held together for the whole surface loop, since each surface record refers to ranges in the
    // other two lumps. All three are freed when LoadSurfaces returns.
    Lump surfaces, verts, indexes;
    int numVerts = 0, numIndexes = 0;
};

// The record is 27 four-byte words: 0 shader, 1 fog, 2 surface type, 3 and 4 vertex range, 5 and 6
// index range, 7 lightmap, 21 to 23 normal, 24 and 25 patch size, 26 patch subdivision. Words 12
// to 20 depend on the type: patches keep their bounds in 15 to 20, while flares keep an origin in
// 12 to 14 and a colour in 15 to 17.
constexpr int SURFACE_RECORD = 108;

int SurfWord(const Lump &l, int i, int word) { return l.Get<int32_t>(i, SURFACE_RECORD, 4 * word); }
float SurfFloat(const Lump &l, int i, int word) { return l.Get<float>(i, SURFACE_RECORD, 4 * word); }

// The file's vertex has the same layout as WorldVertex, so changing that struct breaks the reading
// of the lump. The index must already have passed CheckRange. The colour is shifted in place,
// which R_ColorShiftLightingBytes allows.
void ReadVertex(const SurfaceLumps &s, int index, WorldVertex *out) {
    std::memcpy(out, s.verts.data + static_cast<size_t>(index) * sizeof(WorldVertex), sizeof(WorldVertex));
    R_ColorShiftLightingBytes(out->color, out->color);
}

// With r_singleShader on, every shader except a sky is replaced by the default one.
RenderShader *ApplySingleShader(RenderShader *shader) {
    if (!r_singleShader->integer)
        return shader;
    WorldShaderInfo info{};
    R_DescribeWorldShader(shader, &info);
    return info.isSky ? shader : trShaders.defaultShader;
}

int SurfaceFlagsOf(RenderShader *shader) {
    WorldShaderInfo info{};
    R_DescribeWorldShader(shader, &info);
    return info.surfaceFlags;
}

// Shared by all surfaces that are not to be drawn. The data pointer of a surface leads to an int
// holding its kind, so pointing here gives a valid kind without an allocation. Nothing may write
// through it, as that would change every skipped surface at once.
int skipSurface[1] = {SF_SKIP};

// Checks first + count against a lump of `total` entries.
void CheckRange(int first, int count, int total, const char *what, int surface) {
    // Compares count with total - first so the sum cannot overflow. With 100 entries, first 98 and
    // count 3 fails because 3 > 2, while first 100 with count 0 passes.
    if (first < 0 || count < 0 || first > total || count > total - first)
        LoadError("LoadMap: surface %i has %s out of range in %s", surface, what, worldRecord.name);
}

// Goes over the triangles twice: once to check the indexes and count the triangles to keep, so the
// block can be sized, and once to copy them. Both passes must use the same test or the copy would
// overrun the block.
void ParseFace(const SurfaceLumps &s, int i, WorldSurface *surf) {
    int firstVert = SurfWord(s.surfaces, i, 3), numVerts = SurfWord(s.surfaces, i, 4);
    int firstIndex = SurfWord(s.surfaces, i, 5), numIndexes = SurfWord(s.surfaces, i, 6);
    CheckRange(firstVert, numVerts, s.numVerts, "vertices", i);
    CheckRange(firstIndex, numIndexes, s.numIndexes, "indexes", i);
    if (numIndexes % 3)
        LoadError("LoadMap: surface %i has a partial triangle in %s", i, worldRecord.name);
    surf->shader = ApplySingleShader(ShaderForShaderNum(SurfWord(s.surfaces, i, 0), SurfWord(s.surfaces, i, 7)));
    // Uses the flags of the shader as finally chosen, and leaves before the index values are
    // looked at.
    if (SurfaceFlagsOf(surf->shader) & MAP_SHADER_NODRAW) {
        surf->data = skipSurface;
        return;
    }
    int numPoints = numVerts;
    if (numPoints > MAX_FACE_POINTS) {
        ri.Printf(RPRINT_WARNING, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
        numPoints = MAX_FACE_POINTS;
        surf->shader = trShaders.defaultShader;
    }
    // Triangles naming a point past the kept ones are dropped with the points.
    int kept = 0;
    for (int t = 0; t < numIndexes; t += 3) {
        bool inside = true;
        for (int k = 0; k < 3; k++) {
            int index = s.indexes.Int(firstIndex + t + k);
            // Checked against the vertices the file claims, not the kept ones: an index past the
            // claim ends the load, while one past the limit only loses its triangle.
            if (index < 0 || index >= numVerts)
                LoadError("LoadMap: surface %i has a bad index %i in %s", i, index, worldRecord.name);
            inside = inside && index < numPoints;
        }
        kept += inside ? 3 : 0;
    }
    // Header, points and indices share one block. With 4 points and 6 indices, the indices begin 4
    // * 32 = 128 bytes after the start of points and the block ends 24 bytes later. ofsIndices is
    // a byte offset from the start of the face.
    size_t size = offsetof(FaceSurface, points) + sizeof(float[8]) * numPoints + sizeof(int) * kept;
    auto *face = static_cast<FaceSurface *>(WorldAlloc(size, 1));
    face->surfaceKind = SF_FACE;
    face->numPoints = numPoints;
    face->numIndices = kept;
    face->ofsIndices = static_cast<int>(offsetof(FaceSurface, points) + sizeof(float[8]) * numPoints);
    for (int p = 0; p < numPoints; p++) {
        WorldVertex v;
        ReadVertex(s, firstVert + p, &v);
        float *out = face->points[p];
        Vec_Copy(v.xyz, out);
        out[3] = v.st[0];
        out[4] = v.st[1];
        out[5] = v.lightmap[0];
        out[6] = v.lightmap[1];
        // The eighth float slot carries the four colour bytes as they are; it must not be read as
        // a number.
        std::memcpy(&out[7], v.color, 4);
    }
    auto *indexes = reinterpret_cast<int *>(reinterpret_cast<uint8_t *>(face) + face->ofsIndices);
    int n = 0;
    for (int t = 0; t < numIndexes; t += 3) {
        int tri[3];
        for (int k = 0; k < 3; k++)
            tri[k] = s.indexes.Int(firstIndex + t + k);
        // Testing the upper limit is enough here, since the first pass refused negative indexes.
        if (tri[0] < numPoints && tri[1] < numPoints && tri[2] < numPoints) {
            for (int k = 0; k < 3; k++)
                indexes[n++] = tri[k];
        }
    }
    float normal[3] = {SurfFloat(s.surfaces, i, 21), SurfFloat(s.surfaces, i, 22), SurfFloat(s.surfaces, i, 23)};
    // The distance is taken from the first point along the stored normal. A face without points
    // has no points[0] to read, so it gets 0.
    SetPlane(&face->plane, normal, numPoints ? Vec_Dot(face->points[0], normal) : 0.0f);
    surf->data = &face->surfaceKind;
}

void ParseMesh(const SurfaceLumps &s, int i, WorldSurface *surf) {
    int shaderNum = SurfWord(s.surfaces, i, 0);
    // This call also validates shaderNum, so it has to come before the flags are fetched by that
    // number.
    surf->shader = ApplySingleShader(ShaderForShaderNum(shaderNum, SurfWord(s.surfaces, i, 7)));
    // Reads the flags from the map's own record, so the answer stays the same when r_singleShader
    // has put in the default shader.
    if (MapShaderSurfaceFlags(shaderNum) & MAP_SHADER_NODRAW) {
        surf->data = skipSurface;
        return;
    }
    int firstVert = SurfWord(s.surfaces, i, 3), numVerts = SurfWord(s.surfaces, i, 4);
    CheckRange(firstVert, numVerts, s.numVerts, "vertices", i);
    int width = SurfWord(s.surfaces, i, 24), height = SurfWord(s.surfaces, i, 25);
    // The grid builder works on odd sides of 3 to 65 and a copy of at most 1024 points.
    bool sidesOk = width >= 3 && height >= 3 && width <= MAX_GRID_SIZE && height <= MAX_GRID_SIZE && (width & 1) &&
                   (height & 1);
    // The sides are tested first, which keeps width * height small enough not to overflow. A patch
    // of 65 x 15 has 975 points and passes; 65 x 17 has 1105 and is skipped. The last test keeps
    // the copy within the vertex range checked above.
    if (!sidesOk || width * height > MAX_PATCH_POINTS || width * height > numVerts) {
        ri.Printf(RPRINT_WARNING, "WARNING: patch %i of %s is %i x %i, skipped\n", i, worldRecord.name, width, height);
        surf->data = skipSurface;
        return;
    }
    // Scratch space reused by each patch, so its contents hold only until the next call.
    static WorldVertex points[MAX_PATCH_POINTS];
    for (int p = 0; p < width * height; p++)
        ReadVertex(s, firstVert + p, &points[p]);
    float subdivide = SurfFloat(s.surfaces, i, 26);
    WorldShaderInfo info{};
    R_DescribeWorldShader(surf->shader, &info);
    float scale = r_subdivisions->value / 4.0f;
    // The patch's own value comes first, then the shader's, both scaled by r_subdivisions relative
    // to 4; failing both, the setting is used as it is. With r_subdivisions at 8, a patch value of
    // 16 becomes 32, and a patch and shader without a value get 8.
    if (subdivide != 0)
        subdivide *= scale;
    else if (info.subdivisions != 0)
        subdivide = info.subdivisions * scale;
    else
        subdivide = r_subdivisions->value;
    GridSurface *grid = R_BuildPatchGrid(width, height, subdivide, points);
    float bounds[2][3];
    // The box for level of detail comes from the record, not from the points just read.
    for (int k = 0; k < 3; k++) {
        bounds[0][k] = SurfFloat(s.surfaces, i, 15 + k);
        bounds[1][k] = SurfFloat(s.surfaces, i, 18 + k);
    }
    float middle[3], offset[3];
    for (int k = 0; k < 3; k++)
        middle[k] = 0.5f * (bounds[0][k] + bounds[1][k]);
    Vec_Subtract(bounds[0], middle, offset);
    Vec_Copy(middle, grid->lodOrigin);
    // Half the diagonal of the box: for corners (0,0,0) and (60,80,0) the middle is (30,40,0) and
    // the radius 50.
    grid->lodRadius = Vec_Length(offset);
    surf->data = &grid->surfaceKind;
}

// Triangle soups ignore the lightmap number in their record and choose between the two special
// indices instead.
int SoupLightmap() {
    return r_fullbright->integer || numWorldLightmaps == 0 ? -2 : -3;
}

void ParseTriSurf(const SurfaceLumps &s, int i, WorldSurface *surf) {
    int firstVert = SurfWord(s.surfaces, i, 3), numVerts = SurfWord(s.surfaces, i, 4);
    int firstIndex = SurfWord(s.surfaces, i, 5), numIndexes = SurfWord(s.surfaces, i, 6);
    CheckRange(firstVert, numVerts, s.numVerts, "vertices", i);
    CheckRange(firstIndex, numIndexes, s.numIndexes, "indexes", i);
    surf->shader = ApplySingleShader(ShaderForShaderNum(SurfWord(s.surfaces, i, 0), SoupLightmap()));
    auto *soup = static_cast<SoupSurface *>(WorldAlloc(1, sizeof(SoupSurface)));
    soup->surfaceKind = SF_TRIANGLES;
    soup->numIndexes = numIndexes;
    soup->numVerts = numVerts;
    // The extra entry here and in verts keeps the request above zero for a soup without indexes or
    // vertices.
    soup->indexes = static_cast<int *>(WorldAlloc(numIndexes + 1, sizeof(int)));
    soup->verts = static_cast<WorldVertex *>(WorldAlloc(numVerts + 1, sizeof(WorldVertex)));
    // The box must be reset before points are added, since the cleared memory would otherwise make
    // the world origin count as one of them.
    Bounds_Clear(soup->bounds[0], soup->bounds[1]);
    for (int v = 0; v < numVerts; v++) {
        ReadVertex(s, firstVert + v, &soup->verts[v]);
        Bounds_AddPoint(soup->verts[v].xyz, soup->bounds[0], soup->bounds[1]);
    }
    for (int k = 0; k < numIndexes; k++) {
        int index = s.indexes.Int(firstIndex + k);
        if (index < 0 || index >= numVerts)
            ri.Error(SEVERITY_DROP, "Bad index in triangle surface");
        soup->indexes[k] = index;
    }
    float extent[3];
    for (int k = 0; k < 3; k++)
        soup->localOrigin[k] = 0.5f * (soup->bounds[0][k] + soup->bounds[1][k]);
    Vec_Subtract(soup->bounds[1], soup->bounds[0], extent);
    // This is the full diagonal, twice the distance from localOrigin to a corner, where ParseMesh
    // uses half. A box of 60 x 80 x 0 gives 100.
    soup->radius = Vec_Length(extent);
    surf->data = &soup->surfaceKind;
}

// Asks for lightmap index -3 and does not go through ApplySingleShader, so a flare keeps its
// shader when r_singleShader is on.
void ParseFlare(const SurfaceLumps &s, int i, WorldSurface *surf) {
    surf->shader = ShaderForShaderNum(SurfWord(s.surfaces, i, 0), -3);
    auto *flare = static_cast<FlareSurface *>(WorldAlloc(1, sizeof(FlareSurface)));
    flare->surfaceKind = SF_FLARE;
    for (int k = 0; k < 3; k++) {
        flare->origin[k] = SurfFloat(s.surfaces, i, 12 + k);
        flare->color[k] = SurfFloat(s.surfaces, i, 15 + k);
        flare->normal[k] = SurfFloat(s.surfaces, i, 21 + k);
    }
    surf->data = &flare->surfaceKind;
}

// The number of fogs in the file, before LoadFogs limits it to the table. LoadSurfaces checks
// against this one, so a fog that is merely past the limit does not end the load.
int numFileFogs;

void LoadSurfaces() {
    SurfaceLumps s;
    R_ReadWorldLump(3, SURFACE_RECORD, &s.surfaces);
    R_ReadWorldLump(4, sizeof(WorldVertex), &s.verts);
    R_ReadWorldLump(5, 4, &s.indexes);
    s.numVerts = s.verts.length / static_cast<int>(sizeof(WorldVertex));
    s.numIndexes = s.indexes.length / 4;
    RenderWorld &w = worldRecord;
    w.numSurfaces = s.surfaces.length / SURFACE_RECORD;
    w.surfaces = static_cast<WorldSurface *>(WorldAlloc(w.numSurfaces + 1, sizeof(WorldSurface)));
    worldLoadCounts = {};
    for (int i = 0; i < w.numSurfaces; i++) {
        WorldSurface *surf = &w.surfaces[i];
        int fogNum = SurfWord(s.surfaces, i, 1);
        if (fogNum < -1 || fogNum >= numFileFogs)
            LoadError("LoadMap: surface %i names fog %i of %i in %s", i, fogNum, numFileFogs, w.name);
        // Slot 0 of the fog table stands for no fog, so file numbers move up by one: -1 becomes 0
        // and 2 becomes 3. A fog beyond the table also becomes 0, matching the ones LoadFogs
        // ignores.
        surf->fogIndex = fogNum < 0 || fogNum + 1 >= MAX_WORLD_FOGS ? 0 : fogNum + 1;
        // Each parser sets surf->data, if only to skipSurface, and the loop below relies on that.
        // The counters include skipped surfaces.
        switch (SurfWord(s.surfaces, i, 2)) {
        case 1:
            ParseFace(s, i, surf);
            worldLoadCounts.faces++;
            break;
        case 2:
            ParseMesh(s, i, surf);
            worldLoadCounts.meshes++;
            break;
        case 3:
            ParseTriSurf(s, i, surf);
            worldLoadCounts.trisurfs++;
            break;
        case 4:
            ParseFlare(s, i, surf);
            worldLoadCounts.flares++;
            break;
        default:
            ri.Error(SEVERITY_DROP, "Bad surfaceType");
        }
    }
    // A separate pass, because it runs with the data of every surface in place. The kind is read
    // through the int pointer before the cast, as only SF_GRID data is a GridSurface.
    for (int i = 0; i < w.numSurfaces; i++) {
        if (*w.surfaces[i].data == SF_GRID) {
            auto *grid = reinterpret_cast<GridSurface *>(w.surfaces[i].data);
            if (grid->lodFixed != 2)
                R_ShareGridLodErrors(i, grid);
        }
    }
    ri.Printf(RPRINT_ALWAYS, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", worldLoadCounts.faces,
              worldLoadCounts.meshes, worldLoadCounts.trisurfs, worldLoadCounts.flares);
}

// [SECTION] leaf surfaces, leaves and nodes

void LoadMarkSurfaces() {
    // Turns surface numbers into pointers, so the surface array must exist by now and must not
    // move afterwards.
    Lump l;
    R_ReadWorldLump(7, 4, &l);
    RenderWorld &w = worldRecord;
    w.numMarkSurfaces = l.length / 4;
    w.markSurfaces = static_cast<WorldSurface **>(WorldAlloc(w.numMarkSurfaces + 1, sizeof(WorldSurface *)));
    for (int i = 0; i < w.numMarkSurfaces; i++) {
        int n = l.Int(i);
        if (n < 0 || n >= w.numSurfaces)
            LoadError("LoadMap: leaf surface %i names surface %i of %i in %s", i, n, w.numSurfaces, w.name);
        w.markSurfaces[i] = &w.surfaces[n];
    }
}

// Puts decision nodes and leaves in one array, nodes first, so leaf n is nodes[numDecisionNodes +
// n]. A contents of -1 marks a decision node and 0 a leaf.
void LoadNodesAndLeaves() {
    Lump nodes, leaves;
    R_ReadWorldLump(9, 36, &nodes);
    R_ReadWorldLump(8, 48, &leaves);
    RenderWorld &w = worldRecord;
    int numNodes = nodes.length / 36;
    load.numLeaves = leaves.length / 48;
    if (load.numLeaves == 0)
        LoadError("LoadMap: %s has no leaves", w.name);
    w.numDecisionNodes = numNodes;
    w.numNodes = numNodes + load.numLeaves;
    w.nodes = static_cast<WorldNode *>(WorldAlloc(w.numNodes, sizeof(WorldNode)));
    // Room for an entry per node and leaf, with one to spare.
    w.walkStack = static_cast<WalkEntry *>(WorldAlloc(w.numNodes + 1, sizeof(WalkEntry)));
    for (int i = 0; i < numNodes; i++) {
        WorldNode *out = &w.nodes[i];
        out->contents = -1;
        out->plane = PlaneNumber(nodes.Get<int32_t>(i, 36, 0), "a node");
        for (int k = 0; k < 3; k++) {
            out->mins[k] = static_cast<float>(nodes.Get<int32_t>(i, 36, 12 + 4 * k));
            out->maxs[k] = static_cast<float>(nodes.Get<int32_t>(i, 36, 24 + 4 * k));
        }
        for (int c = 0; c < 2; c++) {
            int child = nodes.Get<int32_t>(i, 36, 4 + 4 * c);
            // A child is a node after the root or a leaf, and has no other parent: the nodes form
            // a tree, so every walk down from the root ends. The range is checked before the
            // leaf's index is worked out from it (-1 - child cannot overflow; numNodes - 1 - child can).
            bool inRange = child >= 0 ? child < numNodes : -1 - child < load.numLeaves;
            // Negative children count leaves from -1 down. With 10 decision nodes, child -1 is
            // leaf 0 at index 10 and child -3 is leaf 2 at index 12. Index 0 is refused below
            // because the root can be nobody's child.
            int index = !inRange ? 0 : child >= 0 ? child : numNodes + (-1 - child);
            if (!inRange || index == 0 || w.nodes[index].parent)
                LoadError("LoadMap: node %i has a bad child %i in %s", i, child, w.name);
            out->children[c] = &w.nodes[index];
            w.nodes[index].parent = out;
        }
    }
    // Every decision node but the root has a parent; reaching them all from the root rules out a
    // loop among the others.
    if (numNodes > 0) {
        int reached = 0;
        WorldNode **stack = static_cast<WorldNode **>(ri.AllocTemp(sizeof(WorldNode *) * (numNodes + 1)));
        int depth = 0;
        stack[depth++] = &w.nodes[0];
        while (depth > 0) {
            WorldNode *node = stack[--depth];
            reached++;
            for (WorldNode *child : node->children) {
                // Leaves still have the zero contents of the fresh block at this point, so they
                // are not pushed. The depth test keeps the stack within its allocation.
                if (child->contents == -1 && child - w.nodes < numNodes && depth < numNodes)
                    stack[depth++] = child;
            }
        }
        ri.FreeMemory(stack);
        // Example: the root has two leaves as children, while nodes 1 and 2 name each other. Each
        // has a single parent, yet the walk reaches 1 node of 3.
        if (reached != numNodes)
            LoadError("LoadMap: the nodes of %s do not form a tree", w.name);
    }
    w.numClusters = 0;
    w.numAreas = 0;
    for (int i = 0; i < load.numLeaves; i++) {
        WorldNode *out = &w.nodes[numNodes + i];
        out->contents = 0;
        out->cluster = leaves.Get<int32_t>(i, 48, 0);
        out->area = leaves.Get<int32_t>(i, 48, 4);
        // The cluster count (and the visibility row size after it) is the largest cluster plus
        // one, rounded up: a number that leaves no room for that is refused before any sum.
        if (out->cluster < -1 || out->cluster > INT_MAX - 64)
            LoadError("LoadMap: leaf %i has a bad cluster %i in %s", i, out->cluster, w.name);
        if (out->area < -1 || out->area >= MAX_WORLD_AREAS)
            LoadError("LoadMap: leaf %i has a bad area %i in %s", i, out->area, w.name);
        // A cluster of -1 adds nothing to the count; leaves with clusters -1, 0 and 4 give 5. The
        // areas work the same way.
        w.numClusters = std::max(w.numClusters, out->cluster + 1);
        w.numAreas = std::max(w.numAreas, out->area + 1);
        for (int k = 0; k < 3; k++) {
            out->mins[k] = static_cast<float>(leaves.Get<int32_t>(i, 48, 8 + 4 * k));
            out->maxs[k] = static_cast<float>(leaves.Get<int32_t>(i, 48, 20 + 4 * k));
        }
        int first = leaves.Get<int32_t>(i, 48, 32), count = leaves.Get<int32_t>(i, 48, 36);
        if (first < 0 || count < 0 || first > w.numMarkSurfaces || count > w.numMarkSurfaces - first)
            LoadError("LoadMap: leaf %i has leaf surfaces out of range in %s", i, w.name);
        // Points into markSurfaces, so LoadMarkSurfaces must have run. For an empty range it may
        // point just past the last entry, and only numMarkSurfaces tells whether it may be read.
        out->firstMarkSurface = w.markSurfaces + first;
        out->numMarkSurfaces = count;
    }
}

// [SECTION] fogs

void CountFogs() {
    // Works from the header alone, so the count is known to LoadSurfaces before the lump is read.
    // The lump's place in the file is checked later, when LoadFogs reads it.
    int len = LumpLength(12);
    if (len < 0 || len % 72)
        LoadError("LoadMap: funny lump size in %s", worldRecord.name);
    numFileFogs = len / 72;
}

void LoadFogs() {
    Lump fogs, brushes, sides;
    R_ReadWorldLump(12, 72, &fogs);
    R_ReadWorldLump(11, 12, &brushes);
    R_ReadWorldLump(10, 8, &sides);
    RenderWorld &w = worldRecord;
    int count = fogs.length / 72;
    if (count + 1 > MAX_WORLD_FOGS) {
        ri.Printf(RPRINT_WARNING, "WARNING: %s has %i fogs; those past %i are ignored\n", w.name, count,
                  MAX_WORLD_FOGS - 1);
        count = MAX_WORLD_FOGS - 1;
    }
    // Slot 0 stays zeroed as the entry for no fog; the fogs of the file start at slot 1.
    w.numFogs = count + 1;
    w.fogs = static_cast<WorldFog *>(WorldAlloc(w.numFogs, sizeof(WorldFog)));
    int numBrushes = brushes.length / 12, numSides = sides.length / 8;
    for (int i = 0; i < count; i++) {
        WorldFog *out = &w.fogs[i + 1];
        const uint8_t *record = fogs.data + 72 * i;
        if (!Terminated(record, 64))
            LoadError("LoadMap: fog %i has an unterminated shader name in %s", i, w.name);
        int brushNum = fogs.Get<int32_t>(i, 72, 64), visibleSide = fogs.Get<int32_t>(i, 72, 68);
        out->originalBrushNumber = brushNum;
        if (brushNum < 0 || brushNum >= numBrushes)
            ri.Error(SEVERITY_DROP, "fog brushNumber out of range");
        int firstSide = brushes.Get<int32_t>(brushNum, 12, 0);
        // Six sides are read from here on. When the lump holds fewer than six in all, the
        // right-hand side is negative and each firstSide of 0 or more is refused.
        if (firstSide < 0 || firstSide > numSides - 6)
            ri.Error(SEVERITY_DROP, "fog brush sideNumber out of range");
        // The first six sides are taken as axis pairs, lower then upper: 0 and 1 for x, 2 and 3
        // for y, 4 and 5 for z. The lower side faces down its axis, so its distance is negated: a
        // box from x = 128 to 256 has distances -128 and 256.
        for (int j = 0; j < 3; j++) {
            Plane *minus = PlaneNumber(sides.Get<int32_t>(firstSide + 2 * j, 8, 0), "a fog side");
            Plane *plus = PlaneNumber(sides.Get<int32_t>(firstSide + 2 * j + 1, 8, 0), "a fog side");
            out->bounds[0][j] = -minus->distance;
            out->bounds[1][j] = plus->distance;
        }
        RenderShader *shader = R_AcquireWorldShader(reinterpret_cast<const char *>(record), -1, 1, 1);
        WorldShaderInfo info{};
        R_DescribeWorldShader(shader, &info);
        out->shader = shader;
        std::memcpy(out->parms, info.fogParms, sizeof(out->parms));
        out->colorInt = Color_PackRGBA(info.fogParms[0] * tr.identityLight, info.fogParms[1] * tr.identityLight,
                                       info.fogParms[2] * tr.identityLight, 1.0f);
        // The floor of 1 prevents a division by zero. A fogParms[3] of 512 gives 1/4096, and 0
        // gives 1/8.
        out->tcScale = 1.0f / (8.0f * std::max(info.fogParms[3], 1.0f));
        if (visibleSide == -1) {
            out->hasSurface = 0;
        } else {
            // Subtracts from the side count rather than adding to firstSide, which a large
            // visibleSide could overflow.
            if (visibleSide < 0 || visibleSide > numSides - 1 - firstSide)
                LoadError("LoadMap: fog %i has a bad visible side %i in %s", i, visibleSide, w.name);
            Plane *plane = PlaneNumber(sides.Get<int32_t>(firstSide + visibleSide, 8, 0), "a fog side");
            // Stores the same plane facing the other way, with normal and distance both negated.
            for (int k = 0; k < 3; k++)
                out->surface[k] = -plane->normal[k];
            out->surface[3] = -plane->distance;
            out->hasSurface = 1;
        }
    }
}

// [SECTION] models, visibility, light grid, sphere lights

void LoadSubmodels() {
    // Model 0 supplies the bounds for LoadLightGrid, so this has to run before it.
    Lump l;
    R_ReadWorldLump(13, 40, &l);
    RenderWorld &w = worldRecord;
    w.numBModels = l.length / 40;
    w.bmodels = static_cast<BrushModel *>(WorldAlloc(w.numBModels + 1, sizeof(BrushModel)));
    for (int i = 0; i < w.numBModels; i++) {
        BrushModel *out = &w.bmodels[i];
        for (int k = 0; k < 3; k++) {
            out->bounds[0][k] = l.Get<float>(i, 40, 4 * k);
            out->bounds[1][k] = l.Get<float>(i, 40, 12 + 4 * k);
        }
        int first = l.Get<int32_t>(i, 40, 24), count = l.Get<int32_t>(i, 40, 28);
        if (first < 0 || count < 0 || first > w.numSurfaces || count > w.numSurfaces - first)
            LoadError("LoadMap: model %i has surfaces out of range in %s", i, w.name);
        out->firstSurface = w.surfaces + first;
        out->numSurfaces = count;
        char name[16];
        std::snprintf(name, sizeof(name), "*%d", i);
        // A record already registered under this name is taken over, so loading another map does
        // not use up new table entries for the same names.
        int handle = R_FindModelByName(name);
        ModelRecord *model = handle > 0 ? R_GetModelByHandle(handle) : R_AllocModel();
        if (!model)
            LoadError("LoadMap: the model table is full loading %s", w.name);
        std::snprintf(model->name, sizeof(model->name), "%s", name);
        model->type = MODEL_BRUSH;
        model->bmodel = out;
    }
}

void LoadVisibility() {
    Lump l;
    R_ReadWorldLump(15, 0, &l);
    RenderWorld &w = worldRecord;
    // Rounds up to a multiple of 64, so 70 clusters give 128. LoadNodesAndLeaves keeps clusters
    // low enough that adding 63 cannot overflow.
    int rowBytes = (w.numClusters + 63) & ~63;
    w.novis = static_cast<uint8_t *>(WorldAlloc(rowBytes + 64, 1));
    // Every bit is set, so as a visibility row this one shows all clusters.
    std::memset(w.novis, 0xff, rowBytes + 64);
    const uint8_t *given = pendingVisibility;
    pendingVisibility = nullptr;  // a block serves the load it was given for
    if (l.length == 0) {
        w.vis = nullptr;
        return;
    }
    if (l.length < 8)
        LoadError("LoadMap: the visibility of %s is cut short", w.name);
    // The lump starts with the number of rows and the bytes per row. The size is tested by
    // division so that the product cannot overflow, and a row must have a bit for each cluster:
    // 100 clusters need at least 13 bytes.
    int clusters = l.Int(0), bytes = l.Int(1);
    if (clusters < 0 || bytes < 0 || (clusters > 0 && bytes > (l.length - 8) / clusters) ||
        static_cast<int64_t>(bytes) * 8 < clusters)
        LoadError("LoadMap: the visibility of %s does not fit its lump", w.name);
    // Leaves name clusters of the rows.
    if (w.numClusters > clusters)
        LoadError("LoadMap: a leaf of %s names cluster %i of %i", w.name, w.numClusters - 1, clusters);
    // The file's count replaces the one from the leaves, which may be lower if the last clusters
    // have no leaf.
    w.numClusters = clusters;
    w.clusterBytes = bytes;
    if (given) {
        // The caller's block is used directly, not copied, so it must hold the same rows as the
        // lump and stay valid as long as this world is in use.
        w.vis = given;
    } else {
        auto *rows = static_cast<uint8_t *>(WorldAlloc(static_cast<size_t>(clusters) * bytes + 1, 1));
        std::memcpy(rows, l.data + 8, static_cast<size_t>(clusters) * bytes);
        w.vis = rows;
    }
    // The file's rows may be longer than its leaves called for, and the all-visible row must not
    // be shorter than a real one.
    if (rowBytes < bytes) {
        w.novis = static_cast<uint8_t *>(WorldAlloc(bytes, 1));
        std::memset(w.novis, 0xff, bytes);
    }
}

void LoadLightGrid() {
    Lump l;
    R_ReadWorldLump(16, 8, &l);
    RenderWorld &w = worldRecord;
    // The spacing of the grid points along x, y and z.
    const float size[3] = {192, 192, 320};
    int64_t points = 1;
    for (int i = 0; i < 3; i++) {
        w.lightGridSize[i] = size[i];
        w.lightGridInverseSize[i] = 1.0f / size[i];
        float mins = w.numBModels ? w.bmodels[0].bounds[0][i] : 0, maxs = w.numBModels ? w.bmodels[0].bounds[1][i] : 0;
        // Grid points lie on multiples of the spacing inside model 0's bounds. For x from -300 to
        // 500, the origin is -192, the top is 384 and there are (384 + 192) / 192 + 1 = 4 points.
        w.lightGridOrigin[i] = size[i] * std::ceil(mins / size[i]);
        float top = size[i] * std::floor(maxs / size[i]);
        double cells = (static_cast<double>(top) - w.lightGridOrigin[i]) / size[i] + 1;
        // Staying below a million per axis keeps the conversion to int valid and lets points * 8
        // fit in 64 bits. A NaN from bad bounds fails both comparisons and gives 0.
        w.lightGridBounds[i] = cells > 0 && cells < 1e6 ? static_cast<int>(cells) : 0;
        points *= w.lightGridBounds[i];
    }
    // A size that does not match costs the map its light grid, not the load. The zero test matters
    // for an empty lump, which would otherwise match a grid without points.
    if (points * 8 != l.length || points == 0) {
        ri.Printf(RPRINT_VERBOSE, "WARNING: light grid mismatch\n");
        w.lightGridData = nullptr;
        return;
    }
    w.lightGridData = static_cast<uint8_t *>(WorldAlloc(l.length, 1));
    std::memcpy(w.lightGridData, l.data, l.length);
    for (int64_t p = 0; p < points; p++) {
        uint8_t *point = w.lightGridData + 8 * p;
        // Each point has 8 bytes: two colours of three bytes at 0 and 3, and two more bytes that
        // are copied unchanged.
        for (int half = 0; half < 2; half++) {
            uint8_t rgba[4] = {point[3 * half], point[3 * half + 1], point[3 * half + 2], 255};
            R_ColorShiftLightingBytes(rgba, rgba);
            std::memcpy(point + 3 * half, rgba, 3);
        }
    }
}

void LoadSphereLights() {
    RenderWorld &w = worldRecord;
    int len = LumpLength(17);
    if (len < 0 || len % 56)
        LoadError("LoadMap: funny lump size in spherelight data for %s\n", w.name);
    // Tested before anything is read, as the lights go into a table of fixed size.
    if (len / 56 > MAX_SPHERE_LIGHTS)
        LoadError("LoadMap: Too many spherelights on map %s, limit is %d\n", w.name, MAX_SPHERE_LIGHTS);
    Lump l;
    R_ReadWorldLump(17, 56, &l);
    w.numSphereLights = l.length / 56;
    for (int i = 0; i < w.numSphereLights; i++) {
        SphereLight *out = &w.sphereLights[i];
        for (int k = 0; k < 3; k++) {
            out->origin[k] = l.Get<float>(i, 56, 4 * k);
            out->color[k] = l.Get<float>(i, 56, 12 + 4 * k);
            out->spotDir[k] = l.Get<float>(i, 56, 40 + 4 * k);
        }
        out->intensity = l.Get<float>(i, 56, 24);
        int leaf = l.Get<int32_t>(i, 56, 28);
        if (leaf < 0 || leaf >= load.numLeaves)
            LoadError("LoadMap: sphere light %i names leaf %i of %i in %s", i, leaf, load.numLeaves, w.name);
        // Leaves follow the decision nodes in the array: with 10 nodes, leaf 3 is nodes[13].
        out->leaf = &w.nodes[w.numDecisionNodes + leaf];
        out->needsTrace = l.Get<int32_t>(i, 56, 32);
        out->spotLight = l.Get<int32_t>(i, 56, 36);
        out->spotRadiusByDistance = l.Get<float>(i, 56, 52);
    }
}

void LoadSphereLightVis() {
    RenderWorld &w = worldRecord;
    int len = LumpLength(18);
    if (len < 0 || len % 4)
        LoadError("LoadMap: funny lump size in spherelight vis data for %s\n", w.name);
    Lump l;
    R_ReadWorldLump(18, 4, &l);
    int total = l.length / 4;
    if (total == load.numLeaves)
        return;  // every list is a lone -1
    // The lump is one list per leaf, in leaf order, each closed by -1. For three leaves, the words
    // 4 7 -1 -1 2 -1 give leaf 0 the lights 4 and 7, leaf 1 none and leaf 2 the light 2. Leaves
    // past the end of the lump keep the empty list of the cleared node.
    int pos = 0;
    for (int leaf = 0; leaf < load.numLeaves && pos < total; leaf++) {
        int start = pos;
        // Numbers are checked while the list is measured, so the copy below can use them directly.
        while (pos < total && l.Int(pos) != -1) {
            int n = l.Int(pos);
            if (n < 0 || n >= w.numSphereLights)
                LoadError("LoadMap: leaf %i lists sphere light %i of %i in %s", leaf, n, w.numSphereLights, w.name);
            pos++;
        }
        if (pos >= total)
            LoadError("LoadMap: the sphere-light lists of %s run past their lump", w.name);
        int count = pos - start;
        pos++;  // the terminator
        if (count == 0)
            continue;
        WorldNode *node = &w.nodes[w.numDecisionNodes + leaf];
        node->lights = static_cast<SphereLight **>(WorldAlloc(count, sizeof(SphereLight *)));
        node->numLights = count;
        for (int k = 0; k < count; k++)
            node->lights[k] = &w.sphereLights[l.Int(start + k)];
    }
}

// The base name: the path without its directories, then without its extension.
void SetNames(const char *path) {
    std::snprintf(worldRecord.name, sizeof(worldRecord.name), "%s", path);
    const char *slash = std::strrchr(path, '/');
    std::snprintf(worldRecord.baseName, sizeof(worldRecord.baseName), "%s", slash ? slash + 1 : path);
    // Searched for in the base name, so a dot in a directory name is left alone: maps/v1.2/arena
    // loses only its directories, and maps/arena.bsp becomes arena.
    char *dot = std::strrchr(worldRecord.baseName, '.');
    if (dot)
        *dot = 0;
}

}  // namespace

// Moves a map colour to the display's brightness while keeping its hue. If a channel exceeds 255,
// all three are scaled by the largest: with a shift of 1, (200, 100, 50) becomes (400, 200, 100)
// and then (255, 127, 63). Alpha passes through. in and out may be the same array, because the
// colour is read in full before out is written.
void R_ColorShiftLightingBytes(const uint8_t in[4], uint8_t out[4]) {
    int shift = r_mapOverBrightBits->integer - tr.overbrightShift;
    // A left shift of 23 is the most that keeps 255 within an int, and a right shift of 8 or more
    // leaves nothing of a byte, so both are cut off there.
    int rgb[3];
    for (int i = 0; i < 3; i++) {
        // A negative shift (the display brighter than the map) shifts right.
        if (shift >= 0)
            rgb[i] = shift < 24 ? in[i] << shift : 0x7fffff;
        else
            rgb[i] = -shift < 8 ? in[i] >> -shift : 0;
    }
    int largest = std::max(rgb[0], std::max(rgb[1], rgb[2]));
    if (largest > 255) {
        // The product is taken in 64 bits, since a strongly shifted channel times 255 does not fit
        // in an int.
        for (int &c : rgb)
            c = static_cast<int>(static_cast<int64_t>(c) * 255 / largest);
    }
    out[0] = static_cast<uint8_t>(rgb[0]);
    out[1] = static_cast<uint8_t>(rgb[1]);
    out[2] = static_cast<uint8_t>(rgb[2]);
    out[3] = in[3];
}

RenderShader *ShaderForShaderNum(int shaderNum, int lightmapNum) {
    if (shaderNum < 0 || shaderNum >= worldRecord.numShaders)
        ri.Error(SEVERITY_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
    if (r_vertexLight->integer || glConfig.hardwareType == CARD_PERMEDIA2)
        lightmapNum = -3;
    // Comes after the -3 above on purpose of order: when both conditions hold, -2 is the result.
    if (r_fullbright->integer || numWorldLightmaps == 0)
        lightmapNum = -2;
    // Below the special indices (-1 none .. -4 two-dimensional) a number means nothing: none.
    if (lightmapNum < -4)
        lightmapNum = -1;
    return R_AcquireWorldShader(reinterpret_cast<const char *>(worldRecord.shaders + 76 * shaderNum), lightmapNum,
                                   1, 1);
}

// Only lets go of the world: pointers and counts are reset, but no memory is freed and worldRecord
// keeps its contents.
void R_ClearWorld() {
    tr_world = nullptr;
    numWorldLightmaps = 0;
    worldLightmaps = nullptr;
    R_ShareWorldLightmaps(nullptr, 0);
    worldBaseName[0] = 0;
}

// Holds for one load only. Without a call, or with null, LoadVisibility copies the rows from the
// map instead.
void RE_SetWorldVisibility(const uint8_t *vis) { pendingVisibility = vis; }

void RE_LoadWorldMap(const char *path) {
    // A default that does not depend on the map; at length 1.05 it normalizes to roughly (0.43,
    // 0.29, 0.86).
    float sun[3] = {0.45f, 0.3f, 0.9f};
    Vec_NormalizeTo(sun, defaultSunDirection);
    FileHandle f = 0;
    int length = ri.FS_FOpenFileRead(path, &f, false, true);
    if (!f || length < 0)
        ri.Error(SEVERITY_DROP, "RE_LoadWorldMap: %s not found", path);
    load = {};
    load.file = f;
    load.fileLength = length;
    load.path = path;
    // Where the file will stand after the header is read, so a first lump beyond the header needs
    // no reopening.
    load.position = MAP_HEADER_SIZE;
    FileCloser closer;
    worldRecord = {};
    tr_world = nullptr;
    // Set before the first LoadError below, since the messages name the map from worldRecord.
    SetNames(path);
    tr.numDrawSurfs = 0;
    numWorldLightmaps = 0;
    worldLightmaps = nullptr;
    R_ShareWorldLightmaps(nullptr, 0);
    if (length < MAP_HEADER_SIZE || ri.FS_Read(load.header, MAP_HEADER_SIZE, f) != MAP_HEADER_SIZE)
        LoadError("LoadMap: %s is too short for its header", worldRecord.name);
    if (load.header[1] != MAP_VERSION)
        ri.Error(SEVERITY_DROP, "RE_LoadWorldMap: %s has wrong version number (%i should be %i)", path,
                 load.header[1], MAP_VERSION);
    // The order matters. Surfaces need shaders, the lightmap count and the fog count; leaf
    // surfaces need surfaces; nodes need planes and leaf surfaces. Visibility needs the clusters
    // of the leaves, the light grid needs model 0, and the sphere lights need the leaves, with
    // their per-leaf lists last.
    LoadShaders();
    LoadPlanes();
    LoadLightmaps();
    CountFogs();
    LoadSurfaces();
    LoadMarkSurfaces();
    LoadNodesAndLeaves();
    LoadFogs();
    LoadSubmodels();
    LoadVisibility();
    LoadLightGrid();
    LoadSphereLights();
    LoadSphereLightVis();
    // From here on the world counts as loaded. The base name and the worldspawn keys follow once
    // the record is complete.
    tr_world = &worldRecord;
    std::snprintf(worldBaseName, sizeof(worldBaseName), "%s", worldRecord.baseName);
    R_ReadWorldspawnLightKeys();
}
