// World traversal and mark fragments on builder maps: the leaves a view reaches against a
// test-side reading of the map's tree and visibility, the area mask, locked and forced marks,
// curves, shared surfaces, dynamic-light masks, brush models; marks on walls.
#include "tests/renderer/world_test_env.h"

#include "core/text/shared_math.h"

#include <array>
#include <set>

using namespace world_test;

namespace {

// [SECTION] a test-side reading of the map's tree and visibility
int ReadLeafOf(const std::vector<uint8_t> &b, const float p[3]) {
    int node = 0;
    while (node >= 0) {
        int plane = GetInt(b, At(b, 9, 36, node, 0));
        float n[4];
        std::memcpy(n, &b[At(b, 1, 16, plane, 0)], 16);
        float d = n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - n[3];
        node = GetInt(b, At(b, 9, 36, node, d > 0 ? 1 : 2));
    }
    return -1 - node;
}
bool ReadClusterSees(const std::vector<uint8_t> &b, int from, int to) {
    int rowBytes = GetInt(b, At(b, 15, 4, 0, 1));
    return b[LumpOfs(b, 15) + 8 + from * rowBytes + (to >> 3)] & (1 << (to & 7));
}
// Leaves of clusters `from` sees whose area the mask does not cut off.
int ReadVisibleLeaves(const std::vector<uint8_t> &b, int from, int cutArea) {
    int n = 0;
    for (int i = 0; i < Count(b, 8, 48); i++) {
        int cluster = GetInt(b, At(b, 8, 48, i, 0)), area = GetInt(b, At(b, 8, 48, i, 1));
        if (cluster >= 0 && ReadClusterSees(b, from, cluster) && area != cutArea)
            n++;
    }
    return n;
}

class WorldWalkTest : public WorldLoadTest {
protected:
    void SetUp() override {
        WorldLoadTest::SetUp();
        for (const char *name : {"r_nocull", "r_novis", "r_lockpvs", "r_showcluster", "r_nocurves"})
            Set(name, "0");
        Set("r_facePlaneCull", "1");
        Set("r_drawworld", "1");
        std::memset(feView.areaMask, 0, sizeof(feView.areaMask));
        feView.areaMaskModified = 0;
        tr.scene = {};
    }
    void TearDown() override {
        for (const char *name : {"r_nocull", "r_novis", "r_lockpvs", "r_showcluster", "r_nocurves"})
            Set(name, "0");
        WorldLoadTest::TearDown();
    }
    // One view from origin looking along yaw (degrees), fov 90 x 74.
    void View(float x, float y, float z, float yaw) {
        float origin[3] = {x, y, z}, angles[3] = {0, yaw, 0}, axis[3][3];
        Angles_ToAxis(angles, axis);
        Vec_Copy(origin, feView.pvsOrigin);
        R_SetWorldOrientation(origin);
        R_BuildFrustum(origin, axis, 90, 74);
        feView.farCullCount = 0;
        viewCount += 2;
        tr.numDrawSurfs = 0;
        tr.pc = {};
        R_MarkAndWalkWorld();
    }
    std::vector<int *> Queued() {
        std::vector<int *> out;
        for (int i = 0; i < tr.numDrawSurfs; i++)
            out.push_back(backEndData[tr.smpFrame]->drawSurfs[i].surface);
        return out;
    }
};

TEST_F(WorldWalkTest, LeavesReachedMatchTheMapsVisibility) {
    const std::vector<uint8_t> &b = FullMap();
    ASSERT_EQ(Load(b), "");
    const float hall[3] = {128, 128, 48};
    int cluster = GetInt(b, At(b, 8, 48, ReadLeafOf(b, hall), 0));
    ASSERT_GE(cluster, 0);
    EXPECT_EQ(R_PointInLeaf(hall), &tr_world->nodes[tr_world->numDecisionNodes + ReadLeafOf(b, hall)]);

    Set("r_nocull", "1");
    View(hall[0], hall[1], hall[2], 0);
    EXPECT_EQ(tr.pc.leafs, ReadVisibleLeaves(b, cluster, -1));
    EXPECT_GT(tr.numDrawSurfs, 0);

    // Cutting off the second room's area.
    int otherArea = GetInt(b, At(b, 8, 48, ReadLeafOf(b, std::array<float, 3>{400, 128, 48}.data()), 1));
    feView.areaMask[otherArea >> 3] = static_cast<uint8_t>(1 << (otherArea & 7));
    feView.areaMaskModified = 1;
    View(hall[0], hall[1], hall[2], 0);
    EXPECT_EQ(tr.pc.leafs, ReadVisibleLeaves(b, cluster, otherArea));

    Set("r_novis", "1");
    feView.areaMaskModified = 1;
    View(hall[0], hall[1], hall[2], 0);
    EXPECT_EQ(tr.pc.leafs, Count(b, 8, 48));
}

TEST_F(WorldWalkTest, LockedMarksStayAndShowClusterForcesAMark) {
    const std::vector<uint8_t> &b = FullMap();
    ASSERT_EQ(Load(b), "");
    Set("r_nocull", "1");
    Set("r_novis", "0");
    // Cut the second room off while marking from the first, then lock and walk from the second.
    feView.areaMask[0] = 0xfe;
    feView.areaMaskModified = 1;
    View(128, 128, 48, 0);
    int fromHall = tr.pc.leafs;
    Set("r_lockpvs", "1");
    std::memset(feView.areaMask, 0, sizeof(feView.areaMask));
    feView.areaMaskModified = 1;
    View(400, 128, 48, 180);
    EXPECT_EQ(tr.pc.leafs, fromHall);
    Set("r_lockpvs", "0");
    View(400, 128, 48, 180);
    EXPECT_NE(tr.pc.leafs, fromHall);

    // The same cluster again: no re-mark, unless r_showcluster changes.
    int marks = visCount;
    View(400, 128, 48, 180);
    EXPECT_EQ(visCount, marks);
    Set("r_showcluster", "1");
    PrintCapture capture;
    View(400, 128, 48, 180);
    EXPECT_EQ(visCount, marks + 1);
    const float p[3] = {400, 128, 48};
    char expected[64];
    std::snprintf(expected, sizeof(expected), "cluster:%i  area:%i\n", GetInt(b, At(b, 8, 48, ReadLeafOf(b, p), 0)),
                  GetInt(b, At(b, 8, 48, ReadLeafOf(b, p), 1)));
    EXPECT_NE(capture.Take().find(expected), std::string::npos);
}

TEST_F(WorldWalkTest, SurfacesQueueOnceAndCurvesObeyNocurves) {
    ASSERT_EQ(Load(FullMap()), "");
    // Looking at the arch from the far end of the first room.
    View(128, 16, 48, 90);
    std::vector<int *> queued = Queued();
    std::set<int *> unique(queued.begin(), queued.end());
    EXPECT_EQ(unique.size(), queued.size()) << "a surface shared by leaves is queued once";
    auto grids = [&] {
        int n = 0;
        for (int *s : Queued())
            n += *s == SF_GRID;
        return n;
    };
    EXPECT_GT(grids(), 0);
    EXPECT_GT(tr.pc.sphereCullPatchIn + tr.pc.sphereCullPatchClip, 0);
    Set("r_nocurves", "1");
    View(128, 16, 48, 90);
    EXPECT_EQ(grids(), 0);
    // Facing away from the arch, the frustum drops it and faces behind the viewer.
    Set("r_nocurves", "0");
    View(128, 16, 48, -90);
    EXPECT_EQ(grids(), 0);
    size_t away = Queued().size();
    Set("r_nocull", "1");
    View(128, 16, 48, -90);
    EXPECT_GT(Queued().size(), away);
}

TEST_F(WorldWalkTest, DynamicLightMasksPerSurface) {
    ASSERT_EQ(Load(FullMap()), "");
    // 33 lights: the 33rd is not tested. Light 0 sits by the first room's floor, the others far.
    tr.scene.numDlights = 32;
    tr.scene.firstDlight = 0;
    SceneDynamicLight *lights = backEndData[tr.smpFrame]->dlights;
    for (int i = 0; i < MAX_SCENE_DLIGHTS; i++) {
        lights[i] = {};
        lights[i].radius = 1;
        Vec_Set(lights[i].origin, 9000, 9000, 9000);
    }
    Vec_Set(lights[0].origin, 128, 128, 4);
    lights[0].radius = 16;
    Set("r_nocull", "1");
    View(128, 128, 48, 0);
    int floors = 0;
    for (int i = 0; i < tr_world->numSurfaces; i++) {
        // Faces the view reached: those on the floor plane keep the light.
        if (*tr_world->surfaces[i].data != SF_FACE || tr_world->surfaces[i].viewCount != viewCount)
            continue;
        auto *face = reinterpret_cast<const FaceSurface *>(tr_world->surfaces[i].data);
        bool floor = face->plane.normal[2] > 0.9f && std::fabs(face->plane.distance) < 0.5f;
        EXPECT_EQ(face->dlightBits[tr.smpFrame], floor ? 1 : 0) << i;
        floors += floor;
    }
    EXPECT_GT(floors, 0);
    EXPECT_GT(tr.pc.dlightSurfaces, 0);

    // The door (inline model 1) touched by the third light.
    Vec_Set(lights[0].origin, 9000, 9000, 9000);
    Vec_Set(lights[2].origin, 264, 128, 48);
    lights[2].radius = 20;
    R_SetWorldOrientation(std::array<float, 3>{128, 128, 48}.data());
    feView.entityNum = 1;
    viewCount += 2;
    const BrushModel &door = tr_world->bmodels[1];
    EXPECT_EQ(R_AddBrushModelSurfaces(&door), 4);
    // Each face then keeps the light only within its radius of the face's plane: the two faces
    // across the doorway (x 256 and 272), not the others.
    int kept = 0;
    for (int i = 0; i < door.numSurfaces; i++) {
        int *data = door.firstSurface[i].data;
        if (*data != SF_FACE)
            continue;
        auto *face = reinterpret_cast<const FaceSurface *>(data);
        bool across = std::fabs(face->plane.normal[0]) > 0.9f;
        EXPECT_EQ(face->dlightBits[tr.smpFrame], across ? 4 : 0) << i;
        kept += across;
    }
    EXPECT_EQ(kept, 2);
}

TEST_F(WorldWalkTest, PointInLeafWithoutAWorld) {
    try {
        R_PointInLeaf(std::array<float, 3>{0, 0, 0}.data());
        ADD_FAILURE() << "no error";
    } catch (const RendererError &e) {
        EXPECT_EQ(e.message, "R_PointInLeaf: bad model");
    }
}

// [SECTION] mark fragments
class MarkTest : public WorldLoadTest {};

// A square of side 2h centred on (x, y, z), in the plane x = constant, wound clockwise as seen
// looking down -x (the side marks are projected to).
std::vector<float> SquareOnX(float x, float y, float z, float h) {
    return {x, y - h, z + h, x, y + h, z + h, x, y + h, z - h, x, y - h, z - h};
}

TEST_F(MarkTest, MarksLieInsideTheProjectedPolygon) {
    ASSERT_EQ(Load(FullMap()), "");
    std::vector<float> square = SquareOnX(8, 64, 48, 10);
    const float toWall[3] = {-16, 0, 0};
    float points[256 * 3];
    MarkFragment fragments[32];
    int n = RE_GetMarkFragments(4, square.data(), toWall, 256, points, 32, fragments, 0);
    ASSERT_GT(n, 0);
    for (int f = 0; f < n; f++) {
        ASSERT_GE(fragments[f].numPoints, 3);
        for (int k = 0; k < fragments[f].numPoints; k++) {
            const float *p = points + 3 * (fragments[f].firstPoint + k);
            EXPECT_NEAR(p[0], 0, 0.01f) << "on the wall x = 0";
            EXPECT_GE(p[1], 54 - 0.6f);
            EXPECT_LE(p[1], 74 + 0.6f);
            EXPECT_GE(p[2], 38 - 0.6f);
            EXPECT_LE(p[2], 58 + 0.6f);
        }
    }
    // Only the first fragment with a maximum of 1.
    EXPECT_EQ(RE_GetMarkFragments(4, square.data(), toWall, 256, points, 1, fragments, 0), 1);
}

TEST_F(MarkTest, NoMarksAwayFromWallsOrOnMarklessShaders) {
    ASSERT_EQ(Load(FullMap()), "");
    std::vector<float> square = SquareOnX(8, 64, 48, 10);
    float points[256 * 3];
    MarkFragment fragments[32];
    const float away[3] = {16, 0, 0}, none[3] = {0, 0, 0}, toWall[3] = {-16, 0, 0};
    EXPECT_EQ(RE_GetMarkFragments(4, square.data(), away, 256, points, 32, fragments, 0), 0);
    EXPECT_EQ(RE_GetMarkFragments(4, square.data(), none, 256, points, 32, fragments, 0), 0);
    EXPECT_EQ(RE_GetMarkFragments(2, square.data(), toWall, 256, points, 32, fragments, 0), 0);
    EXPECT_EQ(RE_GetMarkFragments(4, square.data(), toWall, 2, points, 32, fragments, 0), 0) << "no piece fits";

    RestartWithShaders(ShaderScript({{tools::fixtures::WALL_SHADER, "surfaceparm nomarks"}}));
    ASSERT_EQ(Load(FullMap()), "");
    EXPECT_EQ(RE_GetMarkFragments(4, square.data(), toWall, 256, points, 32, fragments, 0), 0);
}

}  // namespace
