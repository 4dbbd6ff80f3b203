// Writer of MD4 skeletal model files: frames of 3 x 4 bone matrices, levels of detail of
// surfaces whose vertices are weighted offsets in bone space. Frame bounds are computed by
// skinning the first level's vertices with each frame's bones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/map_scene.h"

namespace tools {

using BoneMatrix = std::array<std::array<float, 4>, 3>;  // rows: rotation | translation

struct Md4WeightDesc {
    int bone = 0;
    float weight = 1;
    Vec3 offset{};
};

struct Md4VertexDesc {
    Vec3 normal{0, 0, 1};
    float st[2] = {0, 0};
    std::vector<Md4WeightDesc> weights;
};

struct Md4SurfaceDesc {
    std::string name;
    std::string shader;
    std::vector<Md4VertexDesc> verts;
    std::vector<std::array<int, 3>> triangles;
};

struct Md4ModelDesc {
    std::string name;
    int numBones = 1;
    std::vector<std::vector<BoneMatrix>> frames;      // per frame, one per bone
    std::vector<std::vector<Md4SurfaceDesc>> lods;    // per level, its surfaces
};

std::vector<uint8_t> WriteMd4(const Md4ModelDesc &model);
// The identity rotation with a translation.
BoneMatrix BoneTranslation(float x, float y, float z);

}  // namespace tools
