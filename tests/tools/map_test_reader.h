// A small reader of version-12 map files for the tests, written from the file's tables
// (field offsets within each record), independent of the builder's own record structs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace maptest {

inline int32_t I32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float F32(const uint8_t *p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr int kRecordSize[20] = {76, 16, 49152, 108, 44, 4, 4, 4, 48, 36, 8, 12, 72, 40, 0, 0, 8, 56, 4, 0};

struct MapFile {
    std::vector<uint8_t> bytes;

    int32_t Version() const { return I32(&bytes[4]); }
    int32_t LumpOffset(int k) const { return I32(&bytes[12 + 8 * k]); }
    int32_t LumpLength(int k) const { return I32(&bytes[16 + 8 * k]); }
    const uint8_t *Lump(int k) const { return bytes.data() + LumpOffset(k); }
    int Count(int k) const { return LumpLength(k) / kRecordSize[k]; }
    const uint8_t *Record(int k, int i) const { return Lump(k) + static_cast<size_t>(i) * kRecordSize[k]; }
    int32_t Int(int k, int i, int offset) const { return I32(Record(k, i) + offset); }
    float Float(int k, int i, int offset) const { return F32(Record(k, i) + offset); }

    // Named fields (lump, byte offset in the record).
    int NodeChild(int n, int c) const { return Int(9, n, 4 + 4 * c); }
    int NodePlane(int n) const { return Int(9, n, 0); }
    float PlaneNormal(int p, int k) const { return Float(1, p, 4 * k); }
    float PlaneDist(int p) const { return Float(1, p, 12); }
    int LeafCluster(int l) const { return Int(8, l, 0); }
    int LeafArea(int l) const { return Int(8, l, 4); }

    // The leaf holding a point, as the renderer finds it: child 0 when the point is in front of
    // the plane (distance above 0), else child 1, so a point on a plane goes to child 1.
    int LeafForPoint(float x, float y, float z) const {
        const float p[3] = {x, y, z};
        int n = 0;
        while (n >= 0) {
            int plane = NodePlane(n);
            float d = PlaneNormal(plane, 0) * p[0] + PlaneNormal(plane, 1) * p[1] + PlaneNormal(plane, 2) * p[2] - PlaneDist(plane);
            n = NodeChild(n, d > 0 ? 0 : 1);
        }
        return -1 - n;
    }

    // Light grid dimensions from the world model's bounds (cells of 192, 192, 320 units).
    void GridBounds(float origin[3], int bounds[3]) const {
        const float cell[3] = {192, 192, 320};
        for (int a = 0; a < 3; ++a) {
            origin[a] = cell[a] * std::ceil(Float(13, 0, 4 * a) / cell[a]);
            const float top = cell[a] * std::floor(Float(13, 0, 12 + 4 * a) / cell[a]);
            bounds[a] = static_cast<int>((top - origin[a]) / cell[a] + 1);
        }
    }

    int VisClusters() const { return I32(Lump(15)); }
    int VisRowBytes() const { return I32(Lump(15) + 4); }
    bool ClusterSees(int a, int b) const { return (Lump(15)[8 + a * VisRowBytes() + b / 8] >> (b % 8)) & 1; }

    std::string EntityText() const {
        return std::string(reinterpret_cast<const char *>(Lump(14)), strnlen(reinterpret_cast<const char *>(Lump(14)), LumpLength(14)));
    }
};

}  // namespace maptest
