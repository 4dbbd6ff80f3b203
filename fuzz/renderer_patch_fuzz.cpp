// Patch grids over random sizes, points and tolerances: the grid stays within its 65 x 65 limit
// and every vertex it makes comes from the control points' hull.
#include "fuzz/renderer_fuzz_common.h"
#include "renderer/tr_world.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartFuzzRenderer();
    if (size < 3)
        return 0;
    // Odd sides 3..65 within 1024 points, as the loader hands them over.
    int width = 3 + 2 * (data[0] % 32), height = 3 + 2 * (data[1] % 32);
    if (width * height > MAX_PATCH_POINTS)
        return 0;
    float tolerance = 0.5f + data[2] % 64;
    std::vector<WorldVertex> points(static_cast<size_t>(width) * height);
    float lo = 1e9f, hi = -1e9f;
    for (size_t i = 0; i < points.size(); i++) {
        for (int k = 0; k < 3; k++) {
            size_t at = 3 + (3 * i + k) % (size > 3 ? size - 3 : 1);
            float v = size > 3 ? (static_cast<float>(data[at]) - 128.0f) * 8.0f : 0.0f;
            points[i].xyz[k] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    GridSurface *grid = R_BuildPatchGrid(width, height, tolerance, points.data());
    if (grid->width < 2 || grid->height < 2 || grid->width > MAX_GRID_SIZE || grid->height > MAX_GRID_SIZE)
        std::abort();
    for (int i = 0; i < grid->width * grid->height; i++)
        for (int k = 0; k < 3; k++)
            if (grid->verts[i].xyz[k] < lo - 0.01f || grid->verts[i].xyz[k] > hi + 0.01f)
                std::abort();
    ri.FreeAll();
    return 0;
}
