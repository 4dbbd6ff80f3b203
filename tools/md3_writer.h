// Writer of MD3 model files: frames of vertex positions per surface, tags per frame, shader
// names per surface. Frame bounds, local origins and radii are computed from the positions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/map_scene.h"

namespace tools {

struct Md3TagDesc {
    std::string name;
    Vec3 origin{};
    float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

struct Md3SurfaceDesc {
    std::string name;
    std::vector<std::string> shaders;
    std::vector<std::array<float, 2>> st;           // one per vertex
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::vector<Vec3>> positions;       // per frame, one per vertex
    std::vector<std::vector<Vec3>> normals;         // per frame; empty: every normal +z
};

struct Md3ModelDesc {
    std::string name;
    int numFrames = 1;
    std::vector<std::vector<Md3TagDesc>> tags;      // per frame, the same names in each
    std::vector<Md3SurfaceDesc> surfaces;
};

std::vector<uint8_t> WriteMd3(const Md3ModelDesc &model);
// The two-byte latitude/longitude form of a unit normal.
int16_t EncodeMd3Normal(const Vec3 &normal);

}  // namespace tools
