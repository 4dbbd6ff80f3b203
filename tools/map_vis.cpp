// Cluster visibility: two clusters see each other when a sampled straight line through open
// space joins them; neighbours always do. The rows come out symmetric.
#include <cmath>

#include "tools/map_builder_local.h"

namespace tools::mapc {

void ComputeVisibility(Builder &b) {
    const int n = b.clusterCount;
    b.visRowBytes = (n + 7) / 8;
    b.visRows.assign(static_cast<size_t>(n) * b.visRowBytes, 0);
    std::vector<int> leafOf(n, -1);
    std::vector<std::vector<Vec3>> samples(n);
    for (size_t i = 0; i < b.leaves.size(); ++i) {
        const Cell &c = b.leaves[i];
        if (c.cluster < 0) continue;
        leafOf[c.cluster] = static_cast<int>(i);
        // The centre first, then points a quarter in from each corner.
        std::vector<Vec3> pts = {Scale(Add(c.bounds.mins, c.bounds.maxs), 0.5f)};
        for (int corner = 0; corner < 8; ++corner) {
            Vec3 p;
            for (int k = 0; k < 3; ++k) {
                float f = (corner >> k) & 1 ? 0.75f : 0.25f;
                p[k] = c.bounds.mins[k] + (c.bounds.maxs[k] - c.bounds.mins[k]) * f;
            }
            pts.push_back(p);
        }
        for (const Vec3 &p : pts)
            if (!b.PointInSolid(p)) samples[c.cluster].push_back(p);
    }
    auto set = [&](int a, int c) { b.visRows[a * b.visRowBytes + (c >> 3)] |= static_cast<uint8_t>(1 << (c & 7)); };
    int invisible = 0;
    for (int a = 0; a < n; ++a) {
        set(a, a);
        for (int c = a + 1; c < n; ++c) {
            bool visible = false;
            for (int nb : b.adjacency[leafOf[a]])
                if (b.leaves[nb].cluster == c) visible = true;
            for (size_t i = 0; i < samples[a].size() && !visible; ++i)
                for (size_t j = 0; j < samples[c].size() && !visible; ++j)
                    if (!b.SegmentBlocked(samples[a][i], samples[c][j])) visible = true;
            if (visible) {
                set(a, c);
                set(c, a);
            } else {
                invisible += 2;
            }
        }
    }
    b.stats.invisiblePairs = invisible;
}

}  // namespace tools::mapc
