// The scene description the map builder compiles: solid boxes, rooms, carved openings,
// slanted brushes, doors, curved patches, a fog volume, lights and entities.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tools/map_format.h"

namespace tools {

using Vec3 = std::array<float, 3>;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// A material the map names, with the flags the collision model and the renderer read from it.
struct SceneShader {
    std::string name;
    int surfaceFlags = 0;
    int contentFlags = bsp::CONTENTS_SOLID;
};

struct SceneBox {
    Vec3 mins, maxs;
    std::string shader;
};

// A box cut by one more plane: the brush keeps the part where dot(normal, p) <= dist.
struct SceneSlant {
    Vec3 mins, maxs;
    std::string shader;
    Vec3 normal;
    float dist;
};

// A door: a solid box drawn and collided as its own inline model, standing in an opening
// between two areas; the builder gives it the entity keys plus "model" "*N".
struct SceneDoor {
    Vec3 mins, maxs;
    std::string shader;
    KeyValues keys;
};

// A curved patch: width x height control points, row after row (odd sizes, quadratic pieces).
struct ScenePatch {
    int width = 0, height = 0;
    std::vector<Vec3> points;
    std::string shader;
};

struct SceneFog {
    Vec3 mins, maxs;
    std::string shader;
};

struct SceneLight {
    Vec3 origin;
    Vec3 color;       // 0..1 per channel
    float radius;     // the light reaches this far, falling off linearly
    bool flare = false;
};

// A triangle soup: vertex-lit triangles.
struct SceneSoup {
    std::vector<Vec3> points;
    std::vector<int> indexes;
    std::string shader;
};

struct Scene {
    std::vector<SceneShader> shaders;
    KeyValues worldspawn;
    std::vector<SceneBox> solids;
    std::vector<SceneSlant> slants;
    std::vector<SceneDoor> doors;
    std::vector<ScenePatch> patches;
    std::vector<SceneFog> fogs;
    std::vector<SceneLight> lights;
    std::vector<SceneSoup> soups;
    std::vector<KeyValues> entities;
    Vec3 ambient = {0.08f, 0.08f, 0.09f};  // light every lit point gets

    // Declares a shader (or changes the flags of one declared before).
    void DeclareShader(const std::string &name, int surfaceFlags, int contentFlags);
    // Adds a solid box; solid space it overlaps is taken from the boxes added before it.
    void AddBox(const Vec3 &mins, const Vec3 &maxs, const std::string &shader);
    // A hollow room: the interior mins..maxs, enclosed by six solid boxes `thickness` thick.
    void AddRoom(const Vec3 &mins, const Vec3 &maxs, float thickness, const std::string &wall,
                 const std::string &floor, const std::string &ceiling);
    // Adds a solid box; solid space it overlaps is taken from the boxes before it.
    // Removes solid space: every solid box overlapping the region is cut into the pieces outside it.
    void Carve(const Vec3 &mins, const Vec3 &maxs);
    // An arch of two quadratic pieces over the box: it spans the box along `axis` (0 = x, 1 = y),
    // its feet on the box's floor, its crown at the box's top, as deep as the box on the other axis.
    void AddArch(const Vec3 &mins, const Vec3 &maxs, int axis, const std::string &shader);
    // A four-sided pyramid of triangle-soup faces standing on `base`.
    void AddPyramid(const Vec3 &base, float size, float height, const std::string &shader);
    void AddEntity(const KeyValues &keys) { entities.push_back(keys); }
};

// Reads the text form of a scene (one statement a line, '#' comments); `source` names the text in
// messages. Refuses unknown statements and malformed numbers with the line they are on.
Scene ParseScene(const std::string &text, const std::string &source);

}  // namespace tools
