// [Collision] Point and box queries: leaves of points and boxes, brushes in a box, contents and
// brushes at a point in the world and in placed inline models.
#include "cm_test_fixture.h"

#include <set>

namespace cm_test {
namespace {

namespace fx = tools::fixtures;

class QueryTest : public CollisionTest {};

TEST_F(QueryTest, PointOnANodePlaneGoesToTheFrontChild) {
    LoadScene(fx::SealedBoxRoom());
    const CollisionNode &root = cm.nodes[0];
    const CollisionPlane *plane = root.plane;
    vec3_t p = {128, 128, 64};
    // Move the point onto the root's plane.
    float d = Vec_Dot(p, plane->normal) - plane->distance;
    Vec_MA(p, -d, plane->normal, p);
    if (plane->type < 3) p[plane->type] = plane->distance;
    // From a child the descent goes on below it; a negative child is the leaf itself.
    EXPECT_EQ(CM_LeafForPoint(p), CM_LeafForPointFromNode(p, root.children[0]));
    vec3_t behind;
    Vec_MA(p, -0.5f, plane->normal, behind);
    EXPECT_EQ(CM_LeafForPoint(behind), CM_LeafForPointFromNode(behind, root.children[1]));
}

TEST_F(QueryTest, ContentsAndBrushesAtPoints) {
    LoadScene(fx::TwoRoomsAndDoor());
    struct Case {
        vec3_t p;
        ClipHandle model;
        int contents;
    } cases[] = {
        {{128, 128, -8}, 0, CONTENTS_SOLID},  // inside the floor
        {{128, 128, 0}, 0, CONTENTS_SOLID},   // on the floor's face
        {{128, 128, 0.01f}, 0, 0},            // just above
        {{264, 128, 48}, 0, 0},               // the door's place is open in the world
        {{264, 128, 48}, 1, CONTENTS_SOLID},  // ... and solid in the door model
        {{128, 128, -8}, 1, 0},               // the model has only its own brushes
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CM_ContentsAtPoint(c.p, c.model), c.contents) << c.p[0] << " " << c.p[2] << " model " << c.model;
        int brush = CM_BrushAtPoint(c.p, c.model);
        if (c.contents) {
            ASSERT_GE(brush, 0);
            EXPECT_EQ(cm.brushes[brush].contents, c.contents);
        } else {
            EXPECT_EQ(brush, -1);
        }
    }
    vec3_t origin = {0, 100, 0}, angles = {0, 0, 0};
    vec3_t moved = {264, 228, 48};
    EXPECT_EQ(CM_ContentsAtPointTransformed(moved, 1, origin, angles), CONTENTS_SOLID);
    EXPECT_EQ(CM_ContentsAtPointTransformed(cases[4].p, 1, origin, angles), 0);
}

TEST_F(QueryTest, LeafsInBoxStopsAtItsCapacity) {
    LoadScene(fx::TwoRoomsAndDoor());
    vec3_t mins = {-64, -64, -64}, maxs = {600, 320, 200};
    int all[1024], last = -1;
    bool overflowed = true;
    int count = CM_LeafsInBox(mins, maxs, all, 1024, &last, &overflowed);
    ASSERT_GE(count, 5);
    EXPECT_FALSE(overflowed);
    EXPECT_NE(CM_LeafCluster(last), -1);
    std::set<int> distinct(all, all + count);
    EXPECT_EQ(int(distinct.size()), count);

    int two[2];
    int lastOfTwo = -1;
    EXPECT_EQ(CM_LeafsInBox(mins, maxs, two, 2, &lastOfTwo, &overflowed), 2);
    EXPECT_TRUE(overflowed);
    // The last leaf with a cluster is found among all of them, stored or not.
    EXPECT_EQ(lastOfTwo, last);
}

TEST_F(QueryTest, BrushesInBoxListEachOverlappingBrushOnce) {
    LoadScene(fx::SealedBoxRoom());
    CollisionBrush *list[64];
    vec3_t mins = {-100, -100, -100}, maxs = {400, 400, 300};
    int count = CM_BrushesInBox(mins, maxs, list, 64);
    std::set<CollisionBrush *> distinct(list, list + count);
    EXPECT_EQ(int(distinct.size()), count);
    EXPECT_EQ(count, cm.numBrushes);
    // Touching the floor's top face without overlap lists nothing.
    vec3_t a = {100, 100, 0}, b = {120, 120, 10};
    EXPECT_EQ(CM_BrushesInBox(a, b, list, 64), 0);
    vec3_t c = {100, 100, -0.5f};
    EXPECT_EQ(CM_BrushesInBox(c, b, list, 64), 1);
    bool overflowed = false;
    EXPECT_EQ(CM_BrushesInBox(mins, maxs, list, 2, &overflowed), 2);
    EXPECT_TRUE(overflowed);
}

}  // namespace
}  // namespace cm_test
