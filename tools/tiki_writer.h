// Writers of the TIKI binary files: skeletal models (SKL version 3), skeletal animations
// (SKAN version 3) and vertex animations with tags (TAN version 2).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/map_scene.h"

namespace tools {

namespace tiki {
constexpr int32_t SKL_IDENT = 0x204C4B53;   // "SKL "
constexpr int32_t SKAN_IDENT = 0x4E414B53;  // "SKAN"
constexpr int32_t TAN_IDENT = 0x204E4154;   // "TAN "
constexpr int32_t SKL_VERSION = 3;
constexpr int32_t SKAN_VERSION = 3;
constexpr int32_t TAN_VERSION = 2;
constexpr int SKL_HEADER_SIZE = 92;
constexpr int SKL_BONE_SIZE = 72;
constexpr int SKL_SURFACE_HEADER_SIZE = 96;
constexpr int SKL_WEIGHT_SIZE = 20;
constexpr int SKAN_HEADER_SIZE = 108;
constexpr int SKAN_FRAME_SIZE = 40;
constexpr int SKAN_BONE_SIZE = 16;
constexpr int TAN_HEADER_SIZE = 176;
constexpr int TAN_FRAME_SIZE = 68;
constexpr int TAN_TAG_FRAME_SIZE = 48;
constexpr int TAN_SURFACE_HEADER_SIZE = 104;
constexpr int MAX_BONES = 100;
constexpr int MAX_SURFACE_VERTS = 1000;
constexpr int MAX_SURFACE_TRIANGLES = 2000;
constexpr int MAX_TAN_TAGS = 16;
constexpr float QUAT_SCALE = 32767.0f;   // stored quaternion components
constexpr float OFFSET_SCALE = 63.0f;    // stored bone offsets
}  // namespace tiki

using Triangle = std::array<int, 3>;

struct SklBone {
    std::string name;
    int parent = -1;  // must come before its children
    int flags = 0;    // 1: follows the first channel when two are blended
};

struct SklWeight {
    int bone = 0;
    float weight = 1;
    Vec3 offset{};  // the position in the bone's space
};

struct SklVertex {
    Vec3 normal{0, 0, 1};
    float st[2] = {0, 0};
    std::vector<SklWeight> weights;
};

struct SklSurface {
    std::string name;
    std::vector<Triangle> triangles;
    std::vector<SklVertex> verts;
    std::vector<int> collapse;  // empty: each vertex collapses to the one before it
    int minLod = 0;             // 0: all the vertices (no level of detail drops any)
};

struct SklModel {
    std::string name;
    std::vector<SklBone> bones;
    std::vector<SklSurface> surfaces;
};

struct SkanBonePose {
    float quat[4] = {0, 0, 0, 1};  // x, y, z, w
    Vec3 offset{};                 // relative to the parent
};

struct SkanFrame {
    Vec3 mins{}, maxs{};
    float radius = 0;
    Vec3 delta{};
    std::vector<SkanBonePose> bones;
};

struct SkanAnimation {
    std::string name;
    int numBones = 0;
    float frameTime = 0.1f;
    std::vector<SkanFrame> frames;
};

struct TagFrame {
    Vec3 origin{};
    float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

struct TanTag {
    std::string name;
    std::vector<TagFrame> frames;
};

struct TanSurface {
    std::string name;
    std::vector<Triangle> triangles;
    std::vector<std::array<float, 2>> st;
    std::vector<std::vector<Vec3>> positions;  // per frame, per vertex
    std::vector<std::vector<Vec3>> normals;    // per frame, per vertex; empty: +z
    std::vector<int> collapse;
    int minLod = 0;
};

struct TanModel {
    std::string name;
    int numFrames = 0;
    float frameTime = 0.1f;
    std::vector<Vec3> frameDelta;  // per frame movement; empty: none
    std::vector<TanSurface> surfaces;
    std::vector<TanTag> tags;
};

// Each writer refuses a model that breaks its format's limits or its own indexes.
std::vector<uint8_t> WriteSkl(const SklModel &model);
std::vector<uint8_t> WriteSkan(const SkanAnimation &anim);
std::vector<uint8_t> WriteTan(const TanModel &model);

// The files of one definition must agree: every skeletal animation moves the skeleton's bones,
// and every vertex animation has the first one's surfaces (names and vertex counts) and tags.
void CheckSkeletalSet(const SklModel &skeleton, const std::vector<const SkanAnimation *> &anims);
void CheckVertexSet(const std::vector<const TanModel *> &anims);

// The 16-bit normal of a TAN vertex: high byte the azimuth, low byte the angle from +z,
// each in 256ths of a full turn.
uint16_t EncodeNormal(const Vec3 &n);

}  // namespace tools
