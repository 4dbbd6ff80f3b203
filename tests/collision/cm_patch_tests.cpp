// [Collision] Curved patches: facets generated from control grids (flat grids, wrapped cylinders,
// limits), sweeps and position tests against the arch of a room, cm_noCurves and the debug drawing.
#include "cm_test_fixture.h"

#include <cmath>
#include <vector>

namespace cm_test {
namespace {

namespace fx = tools::fixtures;

class PatchTest : public CollisionTest {};

std::vector<vec3_t> Grid(int width, int height, float (*f)(int i, int j, int axis)) {
    std::vector<vec3_t> points(size_t(width) * size_t(height));
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            for (int k = 0; k < 3; k++) points[size_t(j * width + i)][k] = f(i, j, k);
    return points;
}

TEST_F(PatchTest, FlatThreeByThreeGridIsOneFacet) {
    std::vector<vec3_t> points = Grid(3, 3, [](int i, int j, int k) { return k == 0 ? 32.0f * i : k == 1 ? 32.0f * j : 0.0f; });
    PatchCollision *pc = CM_GeneratePatchFacets(3, 3, points.data(), 16);
    ASSERT_EQ(pc->numFacets, 1);
    const PatchFacet &f = pc->facets[0];
    EXPECT_NEAR(std::fabs(pc->planes[f.surfacePlane].plane[2]), 1, 1e-6);
    // Four edges, the bevels, and the back side last.
    EXPECT_GE(f.numBorders, 5);
    EXPECT_LE(f.numBorders, MAX_FACET_BORDERS);
    EXPECT_EQ(f.borderPlanes[f.numBorders - 1], f.surfacePlane);
    EXPECT_FLOAT_EQ(pc->bounds[0][0], -1);
    EXPECT_FLOAT_EQ(pc->bounds[1][1], 65);
}

// A cylinder of radius 64 around the z axis: 9 columns of quadratic pieces, 3 rows up to z 64.
// With shift, the last column stands apart from the first and the seam is open.
std::vector<vec3_t> Cylinder(float shift) {
    std::vector<vec3_t> points(27);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 9; i++) {
            float angle = float(M_PI) / 4 * float(i);
            float r = (i & 1) ? 64 * std::sqrt(2.0f) : 64;
            float *p = points[size_t(j * 9 + i)];
            p[0] = std::round(r * std::cos(angle));
            p[1] = std::round(r * std::sin(angle)) + (i == 8 ? shift : 0);
            p[2] = 32.0f * float(j);
        }
    return points;
}

TEST_F(PatchTest, CylinderWrapsAroundItsSeam) {
    std::vector<vec3_t> closed = Cylinder(0), open = Cylinder(2);
    PatchCollision *wrapped = CM_GeneratePatchFacets(9, 3, closed.data(), 16);
    PatchCollision *seam = CM_GeneratePatchFacets(9, 3, open.data(), 16);
    // Each quarter is split once at this tolerance: eight flat quads.
    ASSERT_EQ(wrapped->numFacets, 8);
    // The open seam needs edge planes of its own; across a wrapped seam the neighbour's plane serves.
    EXPECT_LT(wrapped->numPlanes, seam->numPlanes);
    // The facets beside the seam take the plane of the cell across it as their border.
    int acrossSeam = 0;
    for (int i = 0; i < wrapped->numFacets; i++)
        for (int b = 0; b < wrapped->facets[i].numBorders; b++) {
            const float *n = wrapped->planes[wrapped->facets[i].borderPlanes[b]].plane;
            // a surface plane of the last cell before the seam faces about -22.5 degrees
            if (std::fabs(n[2]) < 1e-3 && n[1] < -0.3f && n[1] > -0.5f) acrossSeam++;
        }
    EXPECT_GT(acrossSeam, 0);
}

TEST_F(PatchTest, GeneratorRefusesBadGrids) {
    std::vector<vec3_t> points(1024);
    for (size_t i = 0; i < points.size(); i++) Vec_Set(points[i], float(i % 131), float(i / 131), 0);
    EXPECT_EQ(ErrorOf([&] { CM_GeneratePatchFacets(4, 3, points.data(), 16); }),
              "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    EXPECT_EQ(ErrorOf([&] { CM_GeneratePatchFacets(131, 3, points.data(), 16); }),
              "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");
    EXPECT_EQ(ErrorOf([&] { CM_GeneratePatchFacets(1, 3, points.data(), 16); }).substr(0, 39),
              "CM_GeneratePatchFacets: bad parameters:");
}

// A grid far too curved for its tolerance: splitting stops at the grid's 129 columns. Curved
// both ways the 128 x 128 cells would pass the facet limit, which is a drop error.
TEST_F(PatchTest, SubdivisionStaysInsideTheGrid) {
    std::vector<vec3_t> points = Grid(3, 3, [](int i, int j, int k) {
        if (k == 2) return i == 1 ? 100000.0f : 0.0f;
        return 1000.0f * float(k == 0 ? i : j);
    });
    PatchCollision *pc = CM_GeneratePatchFacets(3, 3, points.data(), 0.001f);
    EXPECT_GT(pc->numFacets, 64);
    EXPECT_LE(pc->numFacets, 2 * (MAX_GRID_SIZE - 1));
    std::vector<vec3_t> both = Grid(3, 3, [](int i, int j, int k) {
        if (k == 2) return (i == 1 ? 100000.0f : 0.0f) + (j == 1 ? 100000.0f : 0.0f);
        return 1000.0f * float(k == 0 ? i : j);
    });
    EXPECT_EQ(ErrorOf([&] { CM_GeneratePatchFacets(3, 3, both.data(), 0.001f); }), "MAX_FACETS");
}

// Random grids: no facet ever holds more than its 26 borders, the back side always last.
TEST_F(PatchTest, FacetsNeverExceedTheirBorders) {
    uint32_t seed = 7;
    for (int n = 0; n < 60; n++) {
        std::vector<vec3_t> points(9);
        for (int i = 0; i < 9; i++)
            for (int k = 0; k < 3; k++) points[size_t(i)][k] = (Rand_NextUnit(&seed) - 0.5f) * 256 + (k == 0 ? (i % 3) * 64.0f : k == 1 ? (i / 3) * 64.0f : 0.0f);
        PatchCollision *pc = CM_GeneratePatchFacets(3, 3, points.data(), 16);
        for (int f = 0; f < pc->numFacets; f++) {
            const PatchFacet &facet = pc->facets[f];
            ASSERT_LE(facet.numBorders, MAX_FACET_BORDERS);
            EXPECT_EQ(facet.borderPlanes[facet.numBorders - 1], facet.surfacePlane);
            for (int b = 0; b < facet.numBorders; b++) {
                ASSERT_GE(facet.borderPlanes[b], 0);
                ASSERT_LT(facet.borderPlanes[b], pc->numPlanes);
            }
        }
        Z_FreeStatic();
    }
}

TEST_F(PatchTest, TracesStopOnTheArchAndPassWithNoCurves) {
    LoadScene(fx::RoomWithPatch());
    // Down onto the crown of the arch (x 64..192, crown at z 96 over x 128).
    TraceResult tr = Trace({128, 128, 120}, {128, 128, 50});
    ASSERT_LT(tr.fraction, 1);
    EXPECT_GT(tr.endpos[2], 80);
    EXPECT_LT(tr.endpos[2], 97);
    EXPECT_GT(tr.plane.normal[2], 0.8f);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
    // A box against the side of the arch stops before it.
    TraceResult side = Trace({20, 128, 16}, {120, 128, 16}, {-8, -8, -8}, {8, 8, 8});
    ASSERT_LT(side.fraction, 1);
    EXPECT_LT(side.plane.normal[0], -0.3f);
    // Inside the arch's surface the box is solid.
    TraceResult here = Trace({128, 128, tr.endpos[2]}, {128, 128, tr.endpos[2]}, {-4, -4, -4}, {4, 4, 4});
    EXPECT_EQ(here.startsolid, 1);

    SetCvar("cm_noCurves", "1");
    EXPECT_FLOAT_EQ(Trace({128, 128, 120}, {128, 128, 50}).fraction, 1);
    EXPECT_FLOAT_EQ(Trace({20, 128, 16}, {120, 128, 16}, {-8, -8, -8}, {8, 8, 8}).fraction, 1);
    EXPECT_EQ(Trace({128, 128, tr.endpos[2]}, {128, 128, tr.endpos[2]}, {-4, -4, -4}, {4, 4, 4}).startsolid, 0);
}

TEST_F(PatchTest, PatchWithoutSolidContentsHasNoCollision) {
    tools::Scene scene = fx::RoomWithPatch();
    scene.DeclareShader(fx::CURVE_SHADER, 0, 0);
    LoadScene(scene);
    for (int i = 0; i < cm.numSurfaces; i++) EXPECT_EQ(cm.surfaces[i], nullptr);
    EXPECT_FLOAT_EQ(Trace({128, 128, 120}, {128, 128, 50}).fraction, 1);
}

TEST_F(PatchTest, DebugDrawingShowsTheFacetLastHit) {
    LoadScene(fx::RoomWithPatch());
    static int polys, hitPolys;
    polys = hitPolys = 0;
    auto draw = [](int color, int numPoints, const float *) {
        polys++;
        if (color == 4) hitPolys++;
        EXPECT_GE(numPoints, 3);
    };
    CM_DebugDrawPatches(draw);
    EXPECT_EQ(polys, 0);  // nothing hit yet
    ASSERT_LT(Trace({128, 128, 120}, {128, 128, 50}).fraction, 1);
    CM_DebugDrawPatches(draw);
    EXPECT_GT(polys, 0);
    EXPECT_GT(hitPolys, 0);
    EXPECT_NE(Cvar_Lookup("cm_debugSize"), nullptr);
}

}  // namespace
}  // namespace cm_test
