// The map builder: compiles a Scene into a version-12 map file with all twenty lumps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/map_scene.h"

namespace tools {

// What the builder made, for messages and for tests that want to know without reading lumps.
struct MapStats {
    int shaders = 0, planes = 0, nodes = 0, leaves = 0, clusters = 0, areas = 0;
    int brushes = 0, surfaces = 0, lightmaps = 0, models = 0, fogs = 0, lights = 0;
    int gridPoints = 0;
    int invisiblePairs = 0;  // ordered cluster pairs that cannot see each other
};

// Builds the map file's bytes; throws ToolError naming the problem when the scene is
// inconsistent (leaks, doors between fewer than two areas, bad boxes, patches out of limits...).
std::vector<uint8_t> BuildMap(const Scene &scene, MapStats *stats = nullptr);

}  // namespace tools
