// Test assets of the TIKI suite (see tiki_assets.h).
#include "tiki/tiki_testing.h"
#include "tiki_assets.h"

#include "tiki/tiki_local.h"

#include "core/console/zone.h"

#include <cmath>

namespace tiki_test {

// Builds animations of plain z turns, and empties the TIKI definitions, file caches and aliases
// between tests. Each row of angles needs at least as many entries as there are offsets.
tools::SkanAnimation TurnAnimation(const std::vector<std::vector<float>> &angles,
                                   const std::vector<tools::Vec3> &offsets) {
    tools::SkanAnimation a;
    a.name = "turn";
    a.numBones = int(offsets.size());
    a.frameTime = 0.05f;
    for (const auto &frameAngles : angles) {
        tools::SkanFrame f;
        f.mins = {-8, -8, -8};
        f.maxs = {8, 8, 8};
        f.radius = 12;
        f.delta = {1, 0, 0};
        for (size_t b = 0; b < offsets.size(); ++b) {
            tools::SkanBonePose p;
            // A quaternion holds the half angle, hence 360 and not 180: 60 degrees gives 30, so z
            // is 0.5 and w about 0.866.
            float half = frameAngles[b] * float(M_PI) / 360.0f;
            p.quat[2] = std::sin(half);
            p.quat[3] = std::cos(half);
            p.offset = offsets[b];
            f.bones.push_back(p);
        }
        a.frames.push_back(f);
    }
    return a;
}

void ResetTiki() {
    TIKI_FreeAll();
    for (TikiFileCache *cache : {&tikiSkelCache, &tikiAnimCache}) {
        for (int i = 0; i < cache->capacity; ++i) {
            if (cache->slots[i].data) Z_Free(cache->slots[i].data);
            // Clearing the freed slot keeps the next reset from freeing its data twice.
            cache->slots[i] = {};
        }
        cache->numLoaded = 0;
        cache->highest = -1;
    }
    Alias_GlobalEmpty();
    TikiSeam_Reset();
}

}  // namespace tiki_test
