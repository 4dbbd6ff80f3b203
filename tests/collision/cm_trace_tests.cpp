// [Collision] Box traces: sweeps and position tests of points, boxes and capsules through the
// world and inline models, placed and turned models, and a randomized slide that must never end
// inside solid.
#include "cm_test_fixture.h"

#include "core/startup/com_frame.h"

#include <cmath>

namespace cm_test {
namespace {

namespace fx = tools::fixtures;

class TraceTest : public CollisionTest {};

TEST_F(TraceTest, PointAndBoxDroppedOntoTheFloorStopAtTheClipMargin) {
    LoadScene(fx::SealedBoxRoom());
    TraceResult tr = Trace({128, 128, 64}, {128, 128, -64});
    EXPECT_FLOAT_EQ(tr.fraction, (64 - 0.125f) / 128);
    EXPECT_FLOAT_EQ(tr.plane.normal[2], 1);
    EXPECT_FLOAT_EQ(tr.plane.distance, 0);
    EXPECT_EQ(tr.plane.type, 2);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
    EXPECT_EQ(tr.startsolid, 0);
    EXPECT_EQ(tr.entityNum, 0);
    EXPECT_NEAR(tr.endpos[2], 0.125f, 1e-4);

    // A player box: its bottom 24 below the origin reaches the floor at z 24 + 0.125.
    tr = Trace({128, 128, 100}, {128, 128, -100}, {-16, -16, -24}, {16, 16, 32});
    EXPECT_FLOAT_EQ(tr.fraction, (76 - 0.125f) / 200);
    EXPECT_FLOAT_EQ(tr.plane.normal[2], 1);
    EXPECT_NEAR(tr.endpos[2], 24.125f, 1e-3);
    EXPECT_NEAR(tr.endpos[0], 128, 1e-4);

    // The capsule in the same box rests on its lower sphere at the same height.
    tr = Trace({128, 128, 100}, {128, 128, -100}, {-16, -16, -24}, {16, 16, 32}, 0, CONTENTS_SOLID, 1);
    EXPECT_NEAR(tr.endpos[2], 24.125f, 1e-3);
    EXPECT_FALSE(capsule.use);

    // A mask that leaves solid out passes through everything.
    tr = Trace({128, 128, 64}, {128, 128, -64}, {0, 0, 0}, {0, 0, 0}, 0, 0x40);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    EXPECT_FLOAT_EQ(tr.endpos[2], -64);
}

TEST_F(TraceTest, PositionTests) {
    LoadScene(fx::SealedBoxRoom());
    // Inside the floor: all solid with the brush's contents.
    TraceResult tr = Trace({128, 128, -8}, {128, 128, -8});
    EXPECT_EQ(tr.startsolid, 1);
    EXPECT_EQ(tr.allsolid, 1);
    EXPECT_FLOAT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
    // Open space.
    tr = Trace({128, 128, 64}, {128, 128, 64}, {-16, -16, -16}, {16, 16, 16});
    EXPECT_EQ(tr.startsolid, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    // Exactly touching the wall at x 0 counts as inside.
    tr = Trace({16, 128, 64}, {16, 128, 64}, {-16, -16, -16}, {16, 16, 16});
    EXPECT_EQ(tr.startsolid, 1);
    tr = Trace({16.01f, 128, 64}, {16.01f, 128, 64}, {-16, -16, -16}, {16, 16, 16});
    EXPECT_EQ(tr.startsolid, 0);
}

TEST_F(TraceTest, SweepLeavingABrushStartsSolidButIsNotAllSolid) {
    LoadScene(fx::SealedBoxRoom());
    TraceResult tr = Trace({-8, 128, 64}, {64, 128, 64});
    EXPECT_EQ(tr.startsolid, 1);
    EXPECT_EQ(tr.allsolid, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    tr = Trace({-8, 128, 64}, {-4, 128, 64});
    EXPECT_EQ(tr.allsolid, 1);
    EXPECT_FLOAT_EQ(tr.fraction, 0);
}

TEST_F(TraceTest, NoMapGivesAnEmptyResult) {
    TraceResult tr = Trace({1, 2, 3}, {4, 5, 6});
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    EXPECT_FLOAT_EQ(tr.endpos[0], 0);
    EXPECT_FLOAT_EQ(tr.endpos[2], 0);
}

TEST_F(TraceTest, CountersForShowtrace) {
    LoadScene(fx::SealedBoxRoom());
    comTraceCount = comBrushTraceCount = comPatchTraceCount = 0;
    Trace({128, 128, 64}, {128, 128, -64});
    Trace({128, 128, 64}, {400, 128, 64}, {-8, -8, -8}, {8, 8, 8});
    EXPECT_EQ(comTraceCount, 2);
    EXPECT_GE(comBrushTraceCount, 2);
    EXPECT_EQ(comPatchTraceCount, 0);
}

TEST_F(TraceTest, CapsuleGetsCloserToASlopeThanItsBox) {
    tools::Scene scene = fx::SealedBoxRoom();
    // A wedge across the room: solid below the plane x + z = 128.
    const float r = std::sqrt(0.5f);
    scene.slants.push_back({{0, 0, 0}, {128, 256, 128}, fx::WALL_SHADER, {r, 0, r}, 128 * r});
    LoadScene(scene);
    TraceResult box = Trace({200, 128, 40}, {0, 128, 40}, {-16, -16, -16}, {16, 16, 16});
    TraceResult cap = Trace({200, 128, 40}, {0, 128, 40}, {-16, -16, -16}, {16, 16, 16}, 0, CONTENTS_SOLID, 1);
    ASSERT_LT(box.fraction, 1);
    EXPECT_NEAR(box.plane.normal[0], r, 1e-4);
    EXPECT_GT(cap.fraction, box.fraction);
    // The sphere of radius 16 touches the slope when its centre is 16 + 0.125 off the plane.
    float centreX = cap.endpos[0];
    EXPECT_NEAR((centreX + 40) * r - 128 * r, 16.125f, 0.05f);
}

TEST_F(TraceTest, InlineModelsPlacedAndTurned) {
    LoadScene(fx::TwoRoomsAndDoor());
    vec3_t start = {200, 128, 48}, end = {330, 128, 48};
    vec3_t origin = {0, 0, 0}, angles = {0, 0, 0};
    // The world has an opening where the door stands; the door model closes it.
    TraceResult tr;
    CM_TraceBox(&tr, start, end, nullptr, nullptr, 0, CONTENTS_SOLID, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    CM_TraceBoxTransformed(&tr, start, end, nullptr, nullptr, 1, CONTENTS_SOLID, origin, angles, 0);
    EXPECT_NEAR(tr.endpos[0], 256 - 0.125f, 1e-3);
    EXPECT_FLOAT_EQ(tr.plane.normal[0], -1);

    // Moved 200 along y the door no longer stands in the way of that line, but of one 200 further.
    vec3_t moved = {0, 200, 0};
    CM_TraceBoxTransformed(&tr, start, end, nullptr, nullptr, 1, CONTENTS_SOLID, moved, angles, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    vec3_t start2 = {200, 328, 48}, end2 = {330, 328, 48};
    CM_TraceBoxTransformed(&tr, start2, end2, nullptr, nullptr, 1, CONTENTS_SOLID, moved, angles, 0);
    EXPECT_NEAR(tr.endpos[0], 256 - 0.125f, 1e-3);

    // Turned 90 degrees of yaw about the origin the door (x 256..272, y 96..160) stands at
    // x -160..-96, y 256..272; the hit face comes back as the world's -y face.
    vec3_t yaw = {0, 90, 0};
    vec3_t s3 = {-128, 100, 48}, e3 = {-128, 400, 48};
    CM_TraceBoxTransformed(&tr, s3, e3, nullptr, nullptr, 1, CONTENTS_SOLID, origin, yaw, 0);
    ASSERT_LT(tr.fraction, 1);
    EXPECT_NEAR(tr.endpos[1], 256 - 0.125f, 1e-2);
    EXPECT_NEAR(tr.plane.normal[1], -1, 1e-5);
    EXPECT_NEAR(tr.plane.normal[0], 0, 1e-5);
    vec3_t mirrored = {128, 260, 48};
    EXPECT_EQ(CM_ContentsAtPointTransformed(mirrored, 1, origin, yaw), 0);
    vec3_t inside = {-128, 260, 48};
    EXPECT_EQ(CM_ContentsAtPointTransformed(inside, 1, origin, yaw), CONTENTS_SOLID);
}

TEST_F(TraceTest, TheBoxModelIsNeverTurned) {
    LoadScene(fx::SealedBoxRoom());
    vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
    ClipHandle box = CM_BoxModelForBounds(mins, maxs, CONTENTS_SOLID);
    vec3_t origin = {100, 0, 0}, angles = {0, 45, 0};
    vec3_t start = {50, 0, 0}, end = {150, 0, 0};
    TraceResult tr;
    CM_TraceBoxTransformed(&tr, start, end, nullptr, nullptr, box, CONTENTS_SOLID, origin, angles, 0);
    EXPECT_NEAR(tr.endpos[0], 92 - 0.125f, 1e-3);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
    EXPECT_EQ(tr.plane.type, 3);  // the box's -x plane
    // A later box replaces the earlier one.
    vec3_t small = {-1, -1, -1}, smallMax = {1, 1, 1};
    CM_BoxModelForBounds(small, smallMax, CONTENTS_SOLID);
    CM_TraceBoxTransformed(&tr, start, end, nullptr, nullptr, box, CONTENTS_SOLID, origin, angles, 0);
    EXPECT_NEAR(tr.endpos[0], 99 - 0.125f, 1e-3);
}

// Moves a box around the two rooms by random steps, sliding along what it hits, and checks
// after every move that the place it ends in is not inside solid.
TEST_F(TraceTest, RandomSlidesNeverEndInsideSolid) {
    LoadScene(fx::TwoRoomsAndDoor());
    uint32_t seed = 12345;
    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    for (int capsuleFlag = 0; capsuleFlag < 2; capsuleFlag++) {
        vec3_t pos = {128, 128, 40};
        for (int step = 0; step < 400; step++) {
            vec3_t move;
            for (int i = 0; i < 3; i++) move[i] = (Rand_NextUnit(&seed) - 0.5f) * 300;
            for (int bump = 0; bump < 4; bump++) {
                vec3_t target;
                Vec_Add(pos, move, target);
                TraceResult tr;
                CM_TraceBox(&tr, pos, target, mins, maxs, 0, CONTENTS_SOLID, capsuleFlag);
                ASSERT_EQ(tr.allsolid, 0) << "step " << step;
                Vec_Copy(tr.endpos, pos);
                if (tr.fraction == 1) break;
                // Slide: what is left of the move, without its part into the plane.
                Vec_Scale(move, 1 - tr.fraction, move);
                float into = Vec_Dot(move, tr.plane.normal);
                Vec_MA(move, -into, tr.plane.normal, move);
            }
            TraceResult here;
            CM_TraceBox(&here, pos, pos, mins, maxs, 0, CONTENTS_SOLID, capsuleFlag);
            ASSERT_EQ(here.startsolid, 0) << "step " << step << " at " << pos[0] << " " << pos[1] << " " << pos[2];
            // The rooms hold the box: it never leaves them.
            ASSERT_GT(pos[0], 0);
            ASSERT_LT(pos[0], 528);
            ASSERT_GT(pos[2], 0);
        }
    }
}

}  // namespace
}  // namespace cm_test
