// [Collision] Decal fragments projected onto brush faces, and the winding helpers.
#include "cm_test_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace cm_test {
namespace {

namespace fx = tools::fixtures;

class DecalTest : public CollisionTest {
protected:
    int Project(const vec3_t projection, int maxPoints = 64, int maxFragments = 8, int numPoints = 4) {
        return CM_DecalFragments(numPoints, square, projection, maxPoints, points, maxFragments, fragments);
    }
    vec3_t square[14] = {{120, 120, 8}, {136, 120, 8}, {136, 136, 8}, {120, 136, 8}};
    vec3_t points[64];
    DecalFragment fragments[8];
};

TEST_F(DecalTest, SquareProjectedDownLiesOneUnitAboveTheFloor) {
    LoadScene(fx::SealedBoxRoom());
    vec3_t down = {0, 0, -32};
    ASSERT_EQ(Project(down), 1);
    EXPECT_EQ(fragments[0].firstPoint, 0);
    ASSERT_EQ(fragments[0].numPoints, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(points[i][2], 1, 1e-4);
        EXPECT_FLOAT_EQ(points[i][0], square[i][0]);
    }
    // Too few points of room, more points than a mark may have, nothing to project onto.
    EXPECT_EQ(Project(down, 3), 0);
    EXPECT_EQ(Project(down, 64, 8, 14), 0);
    vec3_t shortDown = {0, 0, -4};
    EXPECT_EQ(Project(shortDown), 0);
}

TEST_F(DecalTest, TiltedFacesAndMarkedSurfacesGetNoFragment) {
    LoadScene(fx::SealedBoxRoom());
    // 30 degrees off the face's normal: cos -0.866 is above -0.9.
    vec3_t tilted = {16, 0, -27.7128f};
    EXPECT_EQ(Project(tilted), 0);
    vec3_t steep = {8, 0, -30.98f};  // about 14.5 degrees
    EXPECT_EQ(Project(steep), 1);

    for (int flag : {0x10, 0x20}) {
        tools::Scene scene = fx::SealedBoxRoom();
        scene.DeclareShader(fx::WALL_SHADER, flag, CONTENTS_SOLID);
        LoadScene(scene);
        vec3_t down = {0, 0, -32};
        EXPECT_EQ(Project(down), 0) << flag;
    }
}

TEST_F(DecalTest, Windings) {
    // A base winding covers its plane far out; a clip keeps the front and puts crossing points
    // exactly on an axial plane.
    vec3_t up = {0, 0, 1};
    Winding *w = BaseWindingForPlane(up, 10);
    ASSERT_EQ(w->numPoints, 4);
    vec3_t mins, maxs;
    WindingBounds(w, mins, maxs);
    EXPECT_FLOAT_EQ(mins[0], -MAX_WORLD_COORD);
    EXPECT_FLOAT_EQ(maxs[1], MAX_WORLD_COORD);
    EXPECT_FLOAT_EQ(mins[2], 10);
    vec3_t x = {1, 0, 0};
    w = ClipWinding(w, x, 100, 0.1f);
    ASSERT_NE(w, nullptr);
    WindingBounds(w, mins, maxs);
    EXPECT_EQ(mins[0], 100);
    EXPECT_FLOAT_EQ(maxs[0], MAX_WORLD_COORD);
    Winding *copy = CopyWinding(w);
    EXPECT_EQ(copy->numPoints, w->numPoints);
    // Nothing in front: null.
    EXPECT_EQ(ClipWinding(copy, x, 20000, 0.1f), nullptr);
    FreeWinding(w);

    // Windings grow past four points: a square with its four corners cut is an octagon, and its
    // bounds come from all eight points.
    w = BaseWindingForPlane(up, 10);
    const float s = std::sqrt(0.5f);
    const float planes[][4] = {{1, 0, 0, -100}, {-1, 0, 0, -100}, {0, 1, 0, -100}, {0, -1, 0, -100},
                               {-s, -s, 0, -150 * s}, {s, -s, 0, -150 * s}, {s, s, 0, -150 * s}, {-s, s, 0, -150 * s}};
    for (const auto &pl : planes) {
        w = ClipWinding(w, pl, pl[3], 0.1f);
        ASSERT_NE(w, nullptr);
    }
    EXPECT_EQ(w->numPoints, 8);
    WindingBounds(w, mins, maxs);
    for (int j = 0; j < 2; j++) {
        EXPECT_NEAR(mins[j], -100, 0.01f) << j;
        EXPECT_NEAR(maxs[j], 100, 0.01f) << j;
    }
    EXPECT_FLOAT_EQ(mins[2], 10);
    Winding *octagon = CopyWinding(w);
    EXPECT_EQ(std::memcmp(octagon->p, w->p, sizeof(vec3_t) * 8), 0);
    FreeWinding(octagon);
    FreeWinding(w);

    // A normal without a largest component.
    vec3_t nan = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(ErrorOf([&] { BaseWindingForPlane(nan, 0); }), "BaseWindingForPlane: no axis found");

    // A winding that carries the freed marker is not freed again.
    Winding *twice = AllocWinding(3);
    twice->numPoints = WINDING_FREED;
    std::string error;
    try {
        FreeWinding(twice);
    } catch (const RaisedError &e) {
        error = e.text;
        EXPECT_EQ(e.severity(), SEVERITY_FATAL);
    }
    EXPECT_EQ(error, "FreeWinding: freed a freed winding");
    Z_Free(twice);
}

}  // namespace
}  // namespace cm_test
