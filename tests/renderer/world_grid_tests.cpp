// Patch grids: subdivision against the tolerance and the 65 limit, straight rows and columns
// removed, tall grids turned on their side, normals across a wrapping seam, vertex averaging and
// the level-of-detail sharing between grids of one group.
#include "renderer/tr_world.h"

#include "renderer/gl/r_imports.h"
#include "tests/renderer/renderer_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace renderer_test;

namespace {

WorldVertex V(float x, float y, float z) {
    WorldVertex v{};
    v.xyz[0] = x;
    v.xyz[1] = y;
    v.xyz[2] = z;
    v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
    return v;
}

// An arch along x: z = 2x - x^2/(64 s) for x in 0..128 s (a quadratic piece), straight along y.
std::vector<WorldVertex> Arch(float y0, float y1, float s = 1) {
    std::vector<WorldVertex> p;
    for (float y : {y0, 0.5f * (y0 + y1), y1}) {
        p.push_back(V(0, y, 0));
        p.push_back(V(64 * s, y, 128 * s));
        p.push_back(V(128 * s, y, 0));
    }
    return p;
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartKernel();
        ri = MakeImports(false);
    }
};

TEST_F(GridTest, FlatPatchBecomesTwoByTwo) {
    std::vector<WorldVertex> p;
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            p.push_back(V(32.0f * col, 32.0f * row, 8));
    GridSurface *g = R_BuildPatchGrid(3, 3, 4, p.data());
    EXPECT_EQ(g->surfaceKind, SF_GRID);
    ASSERT_EQ(g->width, 2);
    ASSERT_EQ(g->height, 2);
    EXPECT_FLOAT_EQ(g->verts[3].xyz[0], 64);
    EXPECT_FLOAT_EQ(g->verts[3].xyz[1], 64);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(std::fabs(g->verts[i].normal[2]), 1.0f, 1e-5f) << i;
    }
    EXPECT_FLOAT_EQ(g->localOrigin[0], 32);
    EXPECT_FLOAT_EQ(g->meshRadius, std::sqrt(32.0f * 32 * 2));
    EXPECT_FLOAT_EQ(g->lodRadius, g->meshRadius);
}

TEST_F(GridTest, CurvedPatchSubdividesToTheTolerance) {
    struct Case {
        float tolerance;
        float scale;
        bool limited;  // the 65 limit stops the subdivision before the tolerance is met
    } cases[] = {{4, 1, false}, {16, 1, false}, {0.0001f, 64, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tolerance);
        std::vector<WorldVertex> p = Arch(0, 64, c.scale);
        GridSurface *g = R_BuildPatchGrid(3, 3, c.tolerance, p.data());
        EXPECT_EQ(g->height, 2) << "straight rows removed";
        ASSERT_GT(g->width, 3);
        ASSERT_LE(g->width, MAX_GRID_SIZE);
        // Every vertex lies on the curve.
        for (int i = 0; i < g->width * g->height; i++) {
            float x = g->verts[i].xyz[0];
            EXPECT_NEAR(g->verts[i].xyz[2], 2 * x - x * x / (64 * c.scale), 0.05f * c.scale) << i;
        }
        // Odd columns are chord middles within the tolerance; inner even ones split pieces. Past
        // the limit pieces stay coarser than the tolerance asks.
        int coarse = 0;
        for (int col = 1; col < g->width - 1; col++) {
            if (col & 1) {
                coarse += g->widthLodError[col] < 1.0f / c.tolerance;
                if (!c.limited) {
                    EXPECT_GE(g->widthLodError[col], 1.0f / c.tolerance) << col;
                }
            } else if (!c.limited) {
                EXPECT_LT(g->widthLodError[col], 1.0f / c.tolerance) << col;
            }
        }
        EXPECT_EQ(coarse > 0, c.limited);
    }
}

TEST_F(GridTest, TallGridTurnsOnItsSideWithColumnsReversed) {
    // Straight across (3 wide), curved along its 3 rows: the grid comes out 2 rows high.
    std::vector<WorldVertex> p;
    const float z[3] = {0, 128, 0};
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            p.push_back(V(16.0f * col, 64.0f * row, z[row]));
    GridSurface *g = R_BuildPatchGrid(3, 3, 4, p.data());
    ASSERT_EQ(g->height, 2);
    ASSERT_GT(g->width, 3);
    // New row r, column c is old row (width - 1 - c), column r.
    EXPECT_FLOAT_EQ(g->verts[0].xyz[1], 128);
    EXPECT_FLOAT_EQ(g->verts[0].xyz[0], 0);
    EXPECT_FLOAT_EQ(g->verts[g->width - 1].xyz[1], 0);
    EXPECT_FLOAT_EQ(g->verts[g->width].xyz[0], 32);
    // The column errors are the old row errors reversed: the middle column keeps a finite error.
    EXPECT_NE(g->widthLodError[g->width / 2], 999);
    EXPECT_GT(g->widthLodError[1], 0);
}

TEST_F(GridTest, CylinderNormalsAreSmoothAcrossTheSeam) {
    // Four quadratic pieces around a circle of radius 64 (control points on the square's
    // corners), 9 columns, 3 rows up the side; the first and last columns coincide.
    const float ring[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0}, {-64, -64}, {0, -64}, {64, -64}, {64, 0}};
    std::vector<WorldVertex> p;
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 9; col++)
            p.push_back(V(ring[col][0], ring[col][1], 32.0f * row));
    GridSurface *g = R_BuildPatchGrid(9, 3, 4, p.data());
    ASSERT_EQ(g->height, 2);
    for (int row = 0; row < g->height; row++) {
        const WorldVertex &first = g->verts[row * g->width];
        const WorldVertex &last = g->verts[row * g->width + g->width - 1];
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(first.normal[k], last.normal[k], 1e-4f) << row << "/" << k;
        // Radial at the seam (x axis), not bent towards the inside of the last piece.
        EXPECT_NEAR(std::fabs(first.normal[0]), 1.0f, 1e-3f);
    }
}

TEST_F(GridTest, AveragingLeavesTheNormal) {
    WorldVertex a = V(0, 0, 0), b = V(10, 20, 30), out;
    a.st[0] = 1;
    b.st[0] = 0;
    a.lightmap[1] = 0.5f;
    a.normal[2] = 1;
    b.normal[0] = 1;
    a.color[0] = 255;
    b.color[0] = 0;
    a.color[1] = 3;
    b.color[1] = 4;
    R_AverageVertices(&a, &b, &out);
    EXPECT_FLOAT_EQ(out.xyz[1], 10);
    EXPECT_FLOAT_EQ(out.st[0], 0.5f);
    EXPECT_FLOAT_EQ(out.lightmap[1], 0.25f);
    EXPECT_EQ(out.color[0], 127);
    EXPECT_EQ(out.color[1], 3);
    EXPECT_FLOAT_EQ(out.normal[2], 1);
    EXPECT_FLOAT_EQ(out.normal[0], 0);
}

TEST_F(GridTest, GridsOfOneGroupShareTheirEdgeErrors) {
    // Two arches side by side along y sharing the edge y = 64, built with different tolerances.
    std::vector<WorldVertex> pa = Arch(0, 64), pb = Arch(64, 128);
    for (bool sameGroup : {true, false}) {
        SCOPED_TRACE(sameGroup);
        GridSurface *a = R_BuildPatchGrid(3, 3, 4, pa.data());
        GridSurface *b = R_BuildPatchGrid(3, 3, 16, pb.data());
        std::vector<float> before(b->widthLodError, b->widthLodError + b->width);
        float origin[3] = {64, 64, 64};
        for (GridSurface *g : {a, b}) {
            Vec_Copy(origin, g->lodOrigin);
            g->lodRadius = 100;
        }
        if (!sameGroup)
            b->lodRadius = 101;
        WorldSurface surfaces[2] = {};
        surfaces[0].data = &a->surfaceKind;
        surfaces[1].data = &b->surfaceKind;
        worldRecord.surfaces = surfaces;
        worldRecord.numSurfaces = 2;
        R_ShareGridLodErrors(0, a);
        worldRecord.surfaces = nullptr;
        worldRecord.numSurfaces = 0;
        int shared = 0, differed = 0;
        for (int l = 1; l < b->width - 1; l++) {
            for (int k = 1; k < a->width - 1; k++) {
                if (std::fabs(a->verts[k].xyz[0] - b->verts[l].xyz[0]) > 0.1f)
                    continue;
                differed += before[l] != a->widthLodError[k];
                if (sameGroup) {
                    EXPECT_EQ(b->widthLodError[l], a->widthLodError[k]) << l;
                    shared++;
                } else {
                    EXPECT_EQ(b->widthLodError[l], before[l]) << l;
                }
            }
        }
        EXPECT_GT(differed, 0) << "the tolerances gave the shared columns different errors";
        if (sameGroup) {
            EXPECT_GT(shared, 0);
            EXPECT_EQ(b->lodFixed, 2);
        } else {
            EXPECT_EQ(b->lodFixed, 0);
        }
    }
}

}  // namespace

namespace {

// The surface list sort against std::sort on the shapes that break naive quicksorts.
TEST(SurfaceSortTest, SortsEveryShapeAscending) {
    struct Case {
        const char *name;
        std::function<uint32_t(int)> key;
    } cases[] = {
        {"equal", [](int) { return 7u; }},
        {"reversed", [](int i) { return static_cast<uint32_t>(100000 - i); }},
        {"ascending", [](int i) { return static_cast<uint32_t>(i); }},
        {"200 distinct", [](int i) { return static_cast<uint32_t>((i * 7919) % 200) << 22; }},
        {"high bits", [](int i) { return 0xffffffffu - static_cast<uint32_t>(i % 3); }},
    };
    for (int count : {0, 1, 2, 8, 9, 1000, 65536}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(count));
            std::vector<SortedSurface> list(count);
            std::vector<uint32_t> keys(count);
            for (int i = 0; i < count; i++) {
                list[i].sort = keys[i] = c.key(i);
                list[i].surface = reinterpret_cast<int *>(static_cast<uintptr_t>(i + 1));
            }
            R_SortSurfaceList(list.data(), count);
            std::sort(keys.begin(), keys.end());
            std::vector<bool> seen(count + 1);
            for (int i = 0; i < count; i++) {
                ASSERT_EQ(list[i].sort, keys[i]) << i;
                auto id = reinterpret_cast<uintptr_t>(list[i].surface);
                ASSERT_FALSE(seen[id]) << "entries are moved, not copied";
                seen[id] = true;
            }
        }
    }
}

// Equal keys keep the order the sort's steps leave them in, which later drawing follows (surfaces of
// one shader, entity and fog draw in that order). Worked by hand: a range of eight or fewer ends in
// the selection sort, which with equal keys swaps its first entry to the end again and again (a
// rotation by one); nine equal entries are first split around the middle one.
TEST(SurfaceSortTest, EqualKeysEndInTheOrderOfTheSortsSteps) {
    struct Case {
        std::vector<uint32_t> keys;
        std::vector<int> order;  // the input positions, in sorted order
    } cases[] = {
        {{5, 5}, {1, 0}},
        {{5, 5, 5}, {1, 2, 0}},
        {{5, 5, 5, 5}, {1, 2, 3, 0}},
        {{5, 3, 5, 3}, {1, 3, 2, 0}},
        {{7, 7, 7, 7, 7, 7, 7, 7, 7}, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        std::vector<SortedSurface> list(c.keys.size());
        for (size_t i = 0; i < list.size(); i++)
            list[i] = {c.keys[i], reinterpret_cast<int *>(static_cast<uintptr_t>(i + 1))};
        R_SortSurfaceList(list.data(), static_cast<int>(list.size()));
        std::vector<int> order;
        for (const SortedSurface &s : list)
            order.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(s.surface)) - 1);
        EXPECT_EQ(order, c.order) << c.keys.size() << " keys";
    }
}

// The same steps written plainly (recursion instead of the stack of ranges, whose order does not
// matter): the order of equal keys on long lists of few distinct ones.
void StepsSort(std::vector<SortedSurface> &v, int lo, int hi) {
    if (hi - lo + 1 <= 8) {
        for (int end = hi; end > lo; end--) {
            int largest = lo;
            for (int k = lo + 1; k <= end; k++)
                if (v[k].sort > v[largest].sort)
                    largest = k;
            std::swap(v[largest], v[end]);
        }
        return;
    }
    std::swap(v[lo], v[lo + (hi - lo) / 2]);
    const uint32_t pivot = v[lo].sort;
    int i = lo, j = hi + 1;
    for (;;) {
        do
            i++;
        while (i <= hi && v[i].sort < pivot);
        do
            j--;
        while (v[j].sort > pivot);
        if (i >= j)
            break;
        std::swap(v[i], v[j]);
    }
    std::swap(v[lo], v[j]);
    StepsSort(v, lo, j - 1);
    StepsSort(v, j + 1, hi);
}

TEST(SurfaceSortTest, EqualKeysOfLongListsEndWhereTheStepsLeaveThem) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int count : {9, 10, 17, 100, 1000, 65536}) {
        for (uint32_t distinct : {1u, 2u, 3u, 200u, 0u}) {
            SCOPED_TRACE(std::to_string(count) + " entries, " + std::to_string(distinct) + " keys");
            std::vector<SortedSurface> list(count);
            for (int i = 0; i < count; i++) {
                uint32_t r = next();
                uint32_t key = distinct ? (r >> 8) % distinct : r;  // 0: mostly distinct keys
                list[i] = {key << 22 | (distinct == 3 ? 0x3ffu : 0u), reinterpret_cast<int *>(static_cast<uintptr_t>(i + 1))};
            }
            std::vector<SortedSurface> expected = list;
            StepsSort(expected, 0, count - 1);
            R_SortSurfaceList(list.data(), count);
            for (int i = 0; i < count; i++) {
                ASSERT_EQ(list[i].sort, expected[i].sort) << i;
                ASSERT_EQ(list[i].surface, expected[i].surface) << i;
            }
        }
    }
}

}  // namespace
