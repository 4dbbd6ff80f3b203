// Internal state of the map builder, shared by its tree, lighting and visibility stages.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tools/map_builder.h"
#include "tools/map_format.h"

namespace tools::mapc {

constexpr float EPSILON = 0.01f;
constexpr float LUXEL_SIZE = 16.0f;     // world units per lightmap texel
constexpr float MAX_FACE_CHUNK = 1024;  // faces are cut so one fits a lightmap page
constexpr float TEXTURE_REPEAT = 128;   // world units per texture repeat
constexpr float LIGHT_BYTE_SCALE = 64;  // lighting 1.0 becomes this byte (the renderer brightens 4x)
constexpr int PATCH_LUXELS = 17;        // lightmap texels along each side of a patch

struct Box3 {
    Vec3 mins, maxs;
};

struct PlaneF {
    Vec3 normal;
    float dist;
};

struct WorldBrush {
    std::vector<PlaneF> planes;  // the six axial sides first: -x, +x, -y, +y, -z, +z
    Box3 bounds;
    int shader = 0;
    int contents = 0;
    bool axialBox = false;  // a plain box: fills whole leaves
};

struct Cell {
    Box3 bounds;
    bool solid = false;
    bool inside = false;  // reached from an entity: the level's open space
    bool doorCell = false;
    int cluster = -1, area = -1;
    std::vector<int> surfaces, brushes;
};

struct TreeNode {
    int axis = 0;
    float dist = 0;
    int planeNum = 0;
    int children[2] = {0, 0};
    Box3 bounds;
};

struct BuiltSurface {
    bsp::Surface rec{};
    std::vector<bsp::DrawVert> verts;
    std::vector<int> indexes;
    Box3 bounds;
    // Lightmap sampling: planar faces map luxel (x, y) to lmOrigin + x*lmS + y*lmT.
    bool lightmapped = false;
    int lmWidth = 0, lmHeight = 0;
    Vec3 lmOrigin{}, lmS{}, lmT{}, normal{};
    int patch = -1;  // index into the scene's patches for curved surfaces
};

struct Builder {
    const Scene &scene;
    MapStats stats;

    std::vector<bsp::Shader> shaders;
    std::map<std::string, int> shaderIndex;
    std::vector<bsp::Plane> planes;
    std::map<std::tuple<float, float, float, float>, int> planeIndex;

    std::vector<WorldBrush> brushes;  // world brushes, then the doors'
    int worldBrushCount = 0;
    Box3 world;

    std::vector<TreeNode> nodes;
    std::vector<Cell> leaves;
    std::vector<std::vector<int>> adjacency;
    int clusterCount = 0, areaCount = 0;

    std::vector<BuiltSurface> surfaces;  // world surfaces, then the doors'
    int worldSurfaceCount = 0;
    std::vector<int> doorFirstSurface, doorFirstBrush;

    std::vector<std::vector<uint8_t>> lightmapPages;
    std::vector<uint8_t> visRows;
    int visRowBytes = 0;
    std::vector<bsp::GridPoint> grid;
    std::vector<int> lightLeaf;

    explicit Builder(const Scene &s) : scene(s) {}

    int ShaderNum(const std::string &name, const char *user);
    // The flags of a shader of the lump (the builder adds shaders of its own, such as the flares').
    SceneShader ShaderInfo(int num) const {
        return {shaders[num].name, shaders[num].surfaceFlags, shaders[num].contentFlags};
    }
    int PlaneNum(const Vec3 &normal, float dist);
    int LeafForPoint(const Vec3 &p) const;
    // True when the segment a-b runs through the inside of a solid world brush.
    bool SegmentBlocked(const Vec3 &a, const Vec3 &b) const;
    bool PointInSolid(const Vec3 &p) const;
    bool ClusterVisible(int a, int b) const {
        return (visRows[a * visRowBytes + (b >> 3)] >> (b & 7)) & 1;
    }
};

// Stages, in the order BuildMap runs them (after the brushes, the tree and the areas).
void MakeSurfaces(Builder &b);       // drawing surfaces and the leaves' surface lists
void MakeLeafBrushes(Builder &b);    // the leaves' brush lists
void LightSurfaces(Builder &b);      // lightmap pages, vertex colours of soups
void ComputeVisibility(Builder &b);  // cluster rows
void ComputeLightGrid(Builder &b);   // grid points, sphere lights' leaves

// Lighting of a point with a normal (twoSided: either face takes light), 0..n per channel.
Vec3 LightAt(const Builder &b, const Vec3 &point, const Vec3 &normal, bool twoSided);

inline float Dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 Add(const Vec3 &a, const Vec3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 Sub(const Vec3 &a, const Vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 Scale(const Vec3 &a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline Vec3 Cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalize(const Vec3 &v);
bool BoxesTouch(const Box3 &a, const Box3 &b);    // overlap or share a face, edge or corner
bool BoxesOverlap(const Box3 &a, const Box3 &b);  // overlap with positive volume

// Evaluates a patch of quadratic pieces at (u, v) in 0..1, with its surface normal.
void EvaluatePatch(const ScenePatch &p, float u, float v, Vec3 *point, Vec3 *normal);

}  // namespace tools::mapc
