// The harness's world commands on the demo map: the leaves a view from the hall reaches, read
// from r_speeds, against the collision model's clusters and areas, with the door's portal
// closed and open, and with visibility off. The map is read out of the demo pack, whose files
// seek forwards only.
#include "collision/collision_testing.h"
#include "tests/renderer/view_harness.h"

#include "collision/cm_public.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The leaf count of the last "r_speeds 1" line in text (-1 when none).
int LastLeafCount(const std::string &text) {
    int leafs = -1;
    size_t at = 0;
    while ((at = text.find(" leafs ", at)) != std::string::npos) {
        size_t start = text.rfind(' ', at - 1);
        leafs = std::atoi(text.c_str() + start + 1);
        at += 7;
    }
    return leafs;
}

// Leaves whose cluster the camera's cluster sees and whose area the camera's area reaches.
int ExpectedLeaves(const float camera[3]) {
    int leaf = CM_LeafForPoint(camera);
    int cluster = CM_LeafCluster(leaf), area = CM_LeafArea(leaf);
    const byte *row = CM_ClusterVisData(cluster);
    int n = 0;
    for (int i = 0; i < CM_NumLeafs(); i++) {
        int c = CM_LeafCluster(i), a = CM_LeafArea(i);
        if (c < 0 || !(row[c >> 3] & (1 << (c & 7))))
            continue;
        if (a >= 0 && a != area && !CM_AreasLinked(area, a))
            continue;
        n++;
    }
    return n;
}

TEST(ViewWorld, HallLeavesFollowVisibilityAndTheDoorPortal) {
    view::TakeOutput();
    view::Exec("vw_map demo1");
    std::string loaded = view::TakeOutput();
    ASSERT_NE(loaded.find("...loaded "), std::string::npos) << loaded;
    ASSERT_EQ(loaded.find("ERROR"), std::string::npos) << loaded;
    const float hall[3] = {256, 256, 64}, gallery[3] = {784, 100, 64};
    int hallArea = CM_LeafArea(CM_LeafForPoint(hall)), galleryArea = CM_LeafArea(CM_LeafForPoint(gallery));
    ASSERT_NE(hallArea, galleryArea);
    view::Exec("set r_nocull 1; set r_speeds 1; vw_camera 256 256 64 0 0 0");
    view::Frames(1);
    view::Exec("vw_portal " + std::to_string(hallArea) + " " + std::to_string(galleryArea) + " 0");
    view::Frames(1);
    view::TakeOutput();
    view::Frames(1);
    int closed = LastLeafCount(view::TakeOutput());
    EXPECT_EQ(closed, ExpectedLeaves(hall));

    view::Exec("vw_portal " + std::to_string(hallArea) + " " + std::to_string(galleryArea) + " 1");
    view::Frames(1);
    view::TakeOutput();
    view::Frames(1);
    int open = LastLeafCount(view::TakeOutput());
    EXPECT_EQ(open, ExpectedLeaves(hall));
    (void)closed;

    // r_novis counts at the next re-mark: a view from another cluster.
    view::Exec("set r_novis 1; vw_camera 784 100 64 0 0 0");
    view::Frames(1);
    view::TakeOutput();
    view::Frames(1);
    EXPECT_EQ(LastLeafCount(view::TakeOutput()), CM_NumLeafs());

    view::Exec("vw_portal " + std::to_string(hallArea) + " " + std::to_string(galleryArea) + " 0");
    view::Exec("set r_novis 0; set r_nocull 0; set r_speeds 0; vw_clear");
    view::Frames(1);
    view::TakeOutput();
}

}  // namespace
