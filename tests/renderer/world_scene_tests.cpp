// Scenes on the recording driver: the add calls with their limits and messages, polygon fogs,
// rendering with and without a world, two scenes in a frame, the view's projection rules and
// the leaves a scene's view reaches.
#include "tests/renderer/world_test_env.h"

#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "core/text/shared_math.h"

using namespace world_test;

namespace {

// Fixture that keeps a renderer frame open around each test body, because the add and render calls
// under test work inside one. A test that closes the frame itself has to open another before it
// ends, since TearDown finishes a frame again.
class SceneTest : public WorldLoadTest {
protected:
    void SetUp() override {
        // The base fixture comes first and the settings next, so that BeginFrame already runs with
        // culling, visibility, refresh and dynamic lights in a known state whatever an earlier
        // test left behind.
        WorldLoadTest::SetUp();
        Set("r_nocull", "0");
        Set("r_novis", "0");
        Set("r_norefresh", "0");
        Set("r_dynamiclight", "1");
        re->BeginFrame(0);
    }
    void TearDown() override {
        // The null check lets teardown get through when `re` is not set. The frame is closed
        // before the base fixture takes its own state down.
        if (re)
            re->FinishFrame(nullptr, nullptr);
        Set("r_nocull", "0");
        WorldLoadTest::TearDown();
    }
    // Builds a level 64x48 view. Yaw 0 looks along +x and yaw 180 along -x. The definition starts
    // zeroed, so the area mask, sky portal and sky alpha are off until a test sets them.
    RefViewDef ViewAt(float x, float y, float z, float yaw, int flags = 0) {
        RefViewDef def{};
        def.width = 64;
        def.height = 48;
        def.fovX = 90;
        def.fovY = 74;
        Vec_Set(def.viewOrigin, x, y, z);
        float angles[3] = {0, yaw, 0};
        Angles_ToAxis(angles, def.viewAxis);
        def.flags = flags;
        return def;
    }
    // Turns a renderer error into its message and success into an empty string, so a test can
    // compare either outcome with one EXPECT_EQ. Exceptions of other types pass through and fail
    // the test.
    std::string Render(const RefViewDef &def) {
        try {
            re->RenderScene(&def);
        } catch (const RendererError &e) {
            return e.message;
        }
        return "";
    }
};

std::vector<PolyVertex> Triangle(float x, float y, float z) {
    std::vector<PolyVertex> v(3);
    for (int i = 0; i < 3; i++) {
        // The comparisons count as 0 or 1, which gives the corners (x, y), (x + 8, y) and (x, y +
        // 8), all at height z. A triangle therefore spans x to x + 8, which the fog cases rely on.
        Vec_Set(v[i].xyz, x + 8 * (i == 1), y + 8 * (i == 2), z);
        v[i].modulate[0] = v[i].modulate[3] = 255;
    }
    return v;
}

TEST_F(SceneTest, EntityAndLightLimits) {
    RefEntity e{};
    // One add more than fits: of 1022 entities 1021 are kept, so index 1020 is the last that can
    // be fetched and 1021 gives null.
    for (int i = 0; i < 1022; i++) {
        e.entityNumber = i;
        re->AddRefEntityToScene(&e);
    }
    EXPECT_EQ(tr.sceneCounts[0], 1021);
    EXPECT_NE(re->GetSceneEntity(1020), nullptr);
    EXPECT_EQ(re->GetSceneEntity(1021), nullptr);
    e.reType = 8;
    re->ResetScene();
    // With the count back at zero the list has room, so the next add is judged by its type and not
    // by a full list.
    tr.sceneCounts[0] = 0;
    try {
        re->AddRefEntityToScene(&e);
        // Reached only if the add returned normally; without it a missing error would let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const RendererError &error) {
        EXPECT_EQ(error.message, "RE_AddRefEntityToScene: bad reType 8");
    }
    const float origin[3] = {0, 0, 0};
    // A light without a radius is dropped before it is counted, so the 33 adds that follow start
    // from an empty list.
    re->AddDynamicLightToScene(origin, 0, 1, 1, 1, 0);
    EXPECT_EQ(tr.sceneCounts[2], 0) << "radius 0";
    for (int i = 0; i < 33; i++)
        re->AddDynamicLightToScene(origin, 100, 1, 1, 1, 0);
    EXPECT_EQ(tr.sceneCounts[2], MAX_SCENE_DLIGHTS);
}

TEST_F(SceneTest, PolygonLimitsAndFogs) {
    // The limit met here is on vertices, whatever the message says: 3070 + 3 = 3073 is refused,
    // while 3070 + 2 = 3072 still fits. A refused polygon uses up neither a polygon nor vertices,
    // otherwise the two-point one could not be added afterwards.
    std::vector<PolyVertex> big(3070);
    re->AddPolygonToScene(0, 3070, big.data(), 0);
    PrintCapture capture;
    std::vector<PolyVertex> tri = Triangle(0, 0, 0);
    re->AddPolygonToScene(0, 3, tri.data(), 0);
    EXPECT_EQ(capture.Take(), "Exceeded MAX POLYS\n");
    EXPECT_EQ(tr.sceneCounts[3], 1);
    re->AddPolygonToScene(0, 2, tri.data(), 0);
    EXPECT_EQ(tr.sceneCounts[3], 2);
    // Nothing to draw: ignored quietly.
    re->AddPolygonToScene(0, 0, tri.data(), 0);
    re->AddPolygonToScene(0, 3, nullptr, 0);
    EXPECT_EQ(tr.sceneCounts[3], 2);
    EXPECT_EQ(capture.Take(), "");

    // Three fogs side by side: a polygon across the second and third takes the second.
    tools::Scene scene = tools::fixtures::SealedBoxRoom();
    // The boxes cover x from 8 to 70, 72 to 134 and 136 to 198, with gaps of two units between
    // them.
    for (int i = 0; i < 3; i++)
        scene.fogs.push_back({{8.0f + 64 * i, 8, 8}, {70.0f + 64 * i, 64, 64}, tools::fixtures::FOG_SHADER});
    ASSERT_EQ(Load(tools::fixtures::MapBytes(scene)), "");
    re->FinishFrame(nullptr, nullptr);
    re->BeginFrame(0);
    // Fog numbers start at 1 and 0 means none. The triangle at 130 reaches 138 and so touches fogs
    // 2 and 3, where the lower number wins; the one at 240 lies past the last fog, which ends at
    // 198.
    struct Case {
        float x;
        int fog;
    } cases[] = {{130, 2}, {20, 1}, {180, 3}, {240, 0}};
    for (const Case &c : cases) {
        std::vector<PolyVertex> t = Triangle(c.x, 20, 20);
        re->AddPolygonToScene(0, 3, t.data(), 0);
        // The polygon just added is the last one counted. Its fog is chosen during the add, so no
        // view has to be rendered first.
        EXPECT_EQ(backEndData[tr.smpFrame]->polys[tr.sceneCounts[3] - 1].fogIndex, c.fog) << c.x;
    }
}

TEST_F(SceneTest, RenderingWithoutAWorld) {
    // A view needs a world unless it carries VIEWFLAG_NO_WORLD; the same view with the flag is
    // accepted below.
    EXPECT_EQ(Render(ViewAt(0, 0, 0, 0)), "R_RenderScene: NULL worldmodel");
    std::vector<PolyVertex> tri = Triangle(64, 0, 0);
    re->AddPolygonToScene(0, 3, tri.data(), 0);
    EXPECT_EQ(Render(ViewAt(0, 0, 0, 0, VIEWFLAG_NO_WORLD)), "");
    // With no world bounds to measure, the far plane is a fixed 2048.
    EXPECT_FLOAT_EQ(tr.view.zFar, 2048);
    EXPECT_EQ(tr.numDrawSurfs, 1);
    // Mask 0xf8 picks bits 3 to 7 of the sort key, the five bits that hold the fog number.
    EXPECT_EQ(backEndData[tr.smpFrame]->drawSurfs[0].sort & 0xf8, 0u) << "no fog without a world";
    // A viewport without pixels queues nothing.
    RefViewDef empty = ViewAt(0, 0, 0, 0, VIEWFLAG_NO_WORLD);
    empty.width = 0;
    re->AddPolygonToScene(0, 3, tri.data(), 0);
    EXPECT_EQ(Render(empty), "");
    // The draw list grows over the whole frame, so a total still at 1 is the first view's polygon
    // and shows that the empty viewport added nothing.
    EXPECT_EQ(tr.numDrawSurfs, 1);
}

// The collision model's patch drawing, as the engine's: one polygon of colour 5 (red and blue).
int patchDrawings = 0;
void DrawOnePatch(void (*drawPolygon)(int color, int numPoints, const float *points)) {
    // The count tells the test whether the routine was called at all, apart from what was drawn.
    patchDrawings++;
    // Three xyz points in the plane x = 64, packed one after the other as the drawing routine
    // expects them.
    const float points[9] = {64, 0, 0, 64, 8, 0, 64, 0, 8};
    drawPolygon(5, 3, points);
}

// r_debugSurface: every view hands the collision model a polygon routine, which draws each
// polygon filled in its colour and outlined in white.
TEST_F(SceneTest, DebugSurfaceDrawsTheCollisionModelsPolygons) {
    ASSERT_EQ(Load(FullMap()), "");
    // The import table is shared by all tests, so the engine's routine is kept here and put back
    // at the end. The checks in between are EXPECTs, which do not return early and skip that.
    auto saved = ri.CM_DebugDrawPatches;
    ri.CM_DebugDrawPatches = DrawOnePatch;
    auto &fake = renderer_test::Fake();
    for (const char *on : {"0", "1"}) {
        SCOPED_TRACE(on);
        Set("r_debugSurface", on);
        patchDrawings = 0;
        fake.calls.clear();
        // Recording is on for the render alone, so that GL calls made elsewhere do not enter the
        // counts.
        fake.recording = true;
        EXPECT_EQ(Render(ViewAt(0, 0, 64, 0)), "");
        fake.recording = false;
        int polygons = 0, red = 0, white = 0;
        for (const std::string &call : fake.calls) {
            polygons += call == FakeGL_Call("glBegin", GL_POLYGON);
            red += call == FakeGL_Call("glColor3f", 1.0f, 0.0f, 1.0f);
            white += call == FakeGL_Call("glColor3f", 1.0f, 1.0f, 1.0f);
        }
        int drawn = on[0] == '1' ? 1 : 0;
        EXPECT_EQ(patchDrawings, drawn);
        // Each polygon is submitted twice as GL_POLYGON, once filled and once as the outline,
        // while each of the two colours is set once.
        EXPECT_EQ(polygons, 2 * drawn);
        EXPECT_EQ(red, drawn);
        EXPECT_EQ(white, drawn);
    }
    Set("r_debugSurface", "0");
    ri.CM_DebugDrawPatches = saved;
}

TEST_F(SceneTest, ProjectionKeepsFarBeyondNearAndClampsTheFov) {
    Set("r_znear", "4");
    RefViewDef def = ViewAt(0, 0, 0, 0, VIEWFLAG_NO_WORLD);
    // Both angles lie outside the usable range. An angle of 0 would divide by a zero tangent, and
    // half of 200 degrees is past 90, where the tangent turns negative and would flip the picture.
    def.fovX = 0;
    def.fovY = 200;
    ASSERT_EQ(Render(def), "");
    // The far plane stays at least one unit past the near plane: 4 + 1 = 5. Equal planes would
    // make the depth terms divide by zero.
    EXPECT_GE(tr.view.zFar, 5);
    EXPECT_TRUE(std::isfinite(tr.view.projectionMatrix[0]));
    // The scale is 1 / tan(half angle). A field of view clamped to 1 degree gives 1 / tan(0.5°),
    // about 114.6, and one clamped to 179 gives 1 / tan(89.5°), about 0.0087.
    EXPECT_NEAR(tr.view.projectionMatrix[0], 1 / std::tan(1.0f * static_cast<float>(M_PI) / 360), 1e-2);
    EXPECT_NEAR(tr.view.projectionMatrix[5], 1 / std::tan(179.0f * static_cast<float>(M_PI) / 360), 1e-4);
    // In OpenGL's column order this element puts -z into w, which is what makes the projection a
    // perspective one.
    EXPECT_FLOAT_EQ(tr.view.projectionMatrix[11], -1);
}

TEST_F(SceneTest, TwoScenesInAFrameSeeTheirOwnEntities) {
    ASSERT_EQ(Load(FullMap()), "");
    re->FinishFrame(nullptr, nullptr);
    re->BeginFrame(0);
    // "*1" names a brush model inside the loaded map, so it can be registered only after the load.
    int door = re->RegisterModel("*1");
    ASSERT_GT(door, 0);
    RefEntity e{};
    e.hModel = door;
    Axis_SetIdentity(e.axis);
    re->AddRefEntityToScene(&e);
    ASSERT_EQ(Render(ViewAt(128, 128, 48, 0)), "");
    EXPECT_EQ(tr.scene.numEntities, 1);
    int doorSurfaces = 0;
    // The entity number takes the ten bits from bit 12 of the sort key. The door is the first
    // entity of its scene and so has number 0, which differs from the number the world's own
    // surfaces carry.
    for (int i = 0; i < tr.numDrawSurfs; i++)
        doorSurfaces += ((backEndData[tr.smpFrame]->drawSurfs[i].sort >> 12) & 0x3ff) == 0;
    EXPECT_GT(doorSurfaces, 0) << "the door's faces carry its entity number";
    // Nothing was added since the first render, so this scene must start empty and not take over
    // the door.
    ASSERT_EQ(Render(ViewAt(128, 128, 48, 0)), "");
    EXPECT_EQ(tr.scene.numEntities, 0);
    // The lists a view submits are sorted.
    for (int i = tr.firstSceneDrawSurf + 1; i < tr.numDrawSurfs; i++)
        EXPECT_LE(backEndData[tr.smpFrame]->drawSurfs[i - 1].sort, backEndData[tr.smpFrame]->drawSurfs[i].sort);
}

TEST_F(SceneTest, SceneViewReachesTheVisibleLeaves) {
    const std::vector<uint8_t> &b = FullMap();
    ASSERT_EQ(Load(b), "");
    // Without view culling the leaf count depends on the visibility data alone, which the test can
    // work out from the map's bytes.
    Set("r_nocull", "1");
    tr.pc = {};
    ASSERT_EQ(Render(ViewAt(128, 128, 48, 0)), "");
    int leaves = 0;
    // A contents value of -1 marks an inner node. If the root is a leaf itself there is no tree to
    // walk, and cluster 0 is used.
    int cluster = tr_world->nodes[0].contents == -1 ? R_PointInLeaf(tr.view.orientation.origin)->cluster : 0;
    // The visibility lump opens with two ints, and the second is the number of bytes in a
    // cluster's row. The rows start after those 8 bytes.
    int rowBytes = GetInt(b, At(b, 15, 4, 0, 1));
    for (int i = 0; i < Count(b, 8, 48); i++) {
        int c = GetInt(b, At(b, 8, 48, i, 0));
        // Each row holds one bit per cluster: cluster 10 is byte 1, bit 2 (mask 4). Leaves with a
        // negative cluster are left out, which also keeps the shift from reaching outside the row.
        leaves += c >= 0 && (b[LumpOfs(b, 15) + 8 + cluster * rowBytes + (c >> 3)] & (1 << (c & 7)));
    }
    EXPECT_EQ(tr.pc.leafs, leaves);
    // Closing off the second room through the view's area mask.
    RefViewDef def = ViewAt(128, 128, 48, 0);
    // A set bit closes an area, so 2 closes area 1, and the zero mask of the earlier view closed
    // none.
    def.areaMask[0] = 2;
    tr.pc = {};
    ASSERT_EQ(Render(def), "");
    EXPECT_LT(tr.pc.leafs, leaves);
}

}  // namespace

namespace {

TEST_F(SceneTest, QueueingStopsAtAFullListAndAtShadersPastTheKey) {
    ASSERT_NE(trShaders.defaultShader, nullptr);
    int surface[1] = {SF_SKIP};
    PrintCapture capture;
    // Leaves a single free slot: the first of the three calls takes it, the second is refused with
    // the warning, and the third is refused silently.
    tr.numDrawSurfs = MAX_DRAWSURFS - 1;
    R_QueueSurface(surface, trShaders.defaultShader, 0, 0);
    R_QueueSurface(surface, trShaders.defaultShader, 0, 0);
    R_QueueSurface(surface, trShaders.defaultShader, 0, 0);
    EXPECT_EQ(tr.numDrawSurfs, MAX_DRAWSURFS) << "no wrap over the first entries";
    EXPECT_EQ(capture.Take(), "WARNING: R_QueueSurface: the draw list is full (65536)\n") << "one warning a frame";
    re->FinishFrame(nullptr, nullptr);
    re->BeginFrame(0);
    tr.numDrawSurfs = MAX_DRAWSURFS;
    R_QueueSurface(surface, trShaders.defaultShader, 0, 0);
    EXPECT_NE(capture.Take(), "") << "the next frame warns again";
    tr.numDrawSurfs = 0;

    // A shader whose sorted index does not fit ten bits would spill into the entity field.
    RenderShader wide = *trShaders.defaultShader;
    // The index is changed on a copy, so the shared default shader keeps its own.
    wide.sortedIndex = 1023;
    R_QueueSurface(surface, &wide, 0, 0);
    EXPECT_EQ(tr.numDrawSurfs, 0);
    wide.sortedIndex = 1022;
    R_QueueSurface(surface, &wide, 7, 3);
    ASSERT_EQ(tr.numDrawSurfs, 1);
    uint32_t key = backEndData[tr.smpFrame]->drawSurfs[0].sort;
    // The key stores the sorted index plus one in its top ten bits, so 1022 becomes 1023, the
    // largest value they hold, while 1023 would need 1024 and is refused. The fog number follows
    // in bits 3 to 7 and the last argument in the lowest two.
    EXPECT_EQ(key >> 22, 1023u);
    EXPECT_EQ((key >> 3) & 31, 7u);
    EXPECT_EQ(key & 3, 3u);
}

}  // namespace

namespace {

// The first world face on the plane x = 0 facing +x (the first room's west wall).
int *WestWall() {
    for (int i = 0; i < tr_world->numSurfaces; i++) {
        int *data = tr_world->surfaces[i].data;
        // Surface data begins with its type, and only an SF_FACE may be read as a FaceSurface, so
        // the check has to come before the cast.
        if (*data != SF_FACE)
            continue;
        auto *face = reinterpret_cast<const FaceSurface *>(data);
        if (face->plane.normal[0] > 0.99f && std::fabs(face->plane.distance) < 0.01f)
            return data;
    }
    return nullptr;
}

TEST_F(SceneTest, PortalCamerasFromMarkers) {
    ASSERT_EQ(Load(FullMap()), "");
    re->FinishFrame(nullptr, nullptr);
    re->BeginFrame(0);
    int *wall = WestWall();
    ASSERT_NE(wall, nullptr);
    SortedSurface entry{0, wall};
    struct Case {
        const char *what;
        float origin[3], oldorigin[3];
        bool found;
        int mirror;
        // The mirror turns x = 100 into -100 across the wall at x = 0. For the portal the viewer
        // stands 100 in front of the wall, which maps to 100 behind the camera point: 400 - 100 =
        // 300, with y and z taken from that point because the viewer has no sideways offset from
        // the marker.
        float reflected[3];  // where the viewer at (100, 128, 64) is seen from
    } cases[] = {
        {"mirror", {0, 128, 64}, {0, 128, 64}, true, 1, {-100, 128, 64}},
        {"portal", {10, 128, 64}, {400, 100, 64}, true, 0, {300, 100, 64}},
        {"marker too far", {65, 128, 64}, {65, 128, 64}, false, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        re->ResetScene();
        RefEntity marker{};
        marker.reType = 7;
        Vec_Copy(c.origin, marker.origin);
        // A marker whose oldorigin equals its origin makes a mirror; a different oldorigin is the
        // place the portal looks out from. The marker also has to be near the surface: 10 units
        // from the wall is accepted, 65 is not.
        Vec_Copy(c.oldorigin, marker.oldorigin);
        Axis_SetIdentity(marker.axis);
        re->AddRefEntityToScene(&marker);
        ASSERT_EQ(Render(ViewAt(100, 128, 64, 180)), "");
        // The camera search goes through the entities of tr.scene. The render has moved the
        // scene's start past the marker, so the marker is one before it, and the scene is set to
        // hold just that entity for the direct call.
        tr.scene.firstEntity = tr.firstSceneCounts[0] - 1;
        tr.scene.numEntities = 1;
        Orientation surface, camera;
        float pvs[3];
        int mirror = -1;
        ASSERT_EQ(R_FindPortalCamera(entry, ENTITYNUM_WORLD, &surface, &camera, pvs, &mirror), c.found);
        // When no marker is found there is no camera to check, and `surface` and `camera` may be
        // unset.
        if (!c.found)
            continue;
        EXPECT_EQ(mirror, c.mirror);
        // Visibility is taken from the marker's oldorigin, for a mirror as well as for a portal.
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(pvs[k], c.oldorigin[k]);
        const float viewer[3] = {100, 128, 64};
        float seen[3];
        R_ReflectPoint(viewer, surface, camera, seen);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(seen[k], c.reflected[k], 1e-3f) << k;
    }
}

TEST_F(SceneTest, OffscreenFacesAndOneLevelOfPortals) {
    ASSERT_EQ(Load(FullMap()), "");
    int *wall = WestWall();
    ASSERT_NE(wall, nullptr);
    // Facing the wall from inside the room, then from behind it (outside the room, looking east).
    ASSERT_EQ(Render(ViewAt(100, 128, 64, 180)), "");
    EXPECT_FALSE(SurfIsOffscreen(wall, nullptr, ENTITYNUM_WORLD));
    ASSERT_EQ(Render(ViewAt(-100, 128, 64, 0)), "");
    EXPECT_TRUE(SurfIsOffscreen(wall, nullptr, ENTITYNUM_WORLD)) << "the face looks away";
    ASSERT_EQ(Render(ViewAt(100, 128, 64, 0)), "");
    EXPECT_TRUE(SurfIsOffscreen(wall, nullptr, ENTITYNUM_WORLD)) << "behind the viewer";

    PrintCapture capture;
    int soup[1] = {SF_TRIANGLES};
    // A surface that is not a plane face has no single plane to test; the call warns and reports
    // it as not offscreen.
    EXPECT_FALSE(SurfIsOffscreen(soup, nullptr, ENTITYNUM_WORLD));
    EXPECT_EQ(capture.Take(), "WARNING: SurfIsOffscreen called on non-bmodel!\n");
    // Pretends that the current view is already a portal's, where another portal is refused with a
    // warning. The flag is global and is cleared below so that later views are not taken for
    // portal views.
    feView.isPortal = 1;
    EXPECT_FALSE(R_PortalViewForSurface({0, wall}, ENTITYNUM_WORLD));
    EXPECT_EQ(capture.Take(), "WARNING: recursive mirror/portal found\n");
    feView.isPortal = 0;
}

}  // namespace

namespace {

// The draw-surface commands queued since `from` bytes of the current block's command buffer.
std::vector<DrawSurfsCommand> QueuedViews(int from) {
    std::vector<DrawSurfsCommand> out;
    const RenderCommandBuffer &cmds = backEndData[tr.smpFrame]->commands;
    // Commands start at multiples of 8 bytes, so the size is rounded up: 1004 bytes would take
    // 1008.
    constexpr int step = (sizeof(DrawSurfsCommand) + 7) & ~7;
    // The walk steps by the size of one command type and so holds only while the range contains
    // nothing but draw-surface commands, which the id check below confirms for each.
    for (int at = from; at + step <= cmds.used; at += step) {
        DrawSurfsCommand cmd;
        // Copies the command out of the byte buffer, so the result does not depend on the buffer's
        // alignment. The list of surfaces is still shared through the command's pointer, so it has
        // to be read before the frame's data is reused.
        std::memcpy(&cmd, cmds.commands + at, sizeof cmd);
        EXPECT_EQ(cmd.commandId, RC_DRAW_SURFS);
        out.push_back(cmd);
    }
    return out;
}

// A room whose ceiling is a portalsky surface, and a separate sealed room the sky view looks
// into. The sky shader's script flags it portalsky; the other names fall back to the default.
std::vector<uint8_t> SkyPortalMap() {
    tools::Scene s;
    tools::fixtures::DeclareTestShaders(s);
    s.AddRoom({0, 0, 0}, {256, 256, 128}, 16, tools::fixtures::WALL_SHADER, tools::fixtures::WALL_SHADER,
              tools::fixtures::SKY_SHADER);
    // The second room shares no space with the first, so its walls can enter the draw list only
    // through a view placed inside it.
    s.AddRoom({1024, 0, 0}, {1280, 256, 128}, 16, tools::fixtures::WALL_SHADER, tools::fixtures::WALL_SHADER,
              tools::fixtures::WALL_SHADER);
    s.AddEntity({{"classname", "info_player_start"}, {"origin", "128 128 32"}, {"angle", "0"}});
    // The middle of the second room, the same point the test below uses as the scene's sky origin.
    s.AddEntity({{"classname", "info_notnull"}, {"origin", "1152 128 64"}});
    s.lights.push_back({{128, 128, 100}, {1, 1, 1}, 300, false});
    return tools::fixtures::MapBytes(s);
}

TEST_F(SceneTest, SkyPortalViewIsDrawnFirstFromTheSkyOrigin) {
    RestartWithShaders(ShaderScript({{tools::fixtures::SKY_SHADER, "portalsky"}}));
    ASSERT_EQ(Load(SkyPortalMap()), "");
    // Closes the fixture's frame, because each case opens and finishes its own.
    re->FinishFrame(nullptr, nullptr);
    struct Case {
        const char *what;
        int skyPortal;
        const char *cvar, *cvarOrigin;
        // Negative pitch looks up, so -70 brings the portalsky ceiling into view and 80 looks down
        // at the floor.
        float pitch;
        int views;           // draw commands queued by the scene
        float skyOrigin[3];  // where the first of two views looks from
        const char *printed;
    } cases[] = {
        {"sky portal seen", 1, "0", "", -70, 2, {1152, 128, 64}, ""},
        {"no sky portal in the scene", 0, "0", "", -70, 1, {}, ""},
        {"sky surfaces behind the viewer", 1, "0", "", 80, 1, {}, ""},
        {"origin from the setting", 1, "1", "1100 100 40", -70, 2, {1100, 100, 40}, ""},
        {"bad origin setting", 1, "1", "1100 100", -70, 1, {},
         "WARNING: Invalid sky portal origin: 1100 100\n"},
        {"origin outside the map", 1, "0", "", -70, 1, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Set("r_skyportal", c.cvar);
        Set("r_skyportal_origin", c.cvarOrigin);
        re->BeginFrame(0);
        RefViewDef def = ViewAt(128, 128, 64, 0);
        float angles[3] = {c.pitch, 0, 0};
        Angles_ToAxis(angles, def.viewAxis);
        def.skyPortal = c.skyPortal;
        // Used while r_skyportal is "0". With "1" the origin is read from r_skyportal_origin
        // instead, where fewer than three numbers give a warning and no sky view. A point outside
        // the map drops the sky view without a message.
        Vec_Set(def.skyOrigin, 1152, 128, 64);
        if (std::strcmp(c.what, "origin outside the map") == 0)
            Vec_Set(def.skyOrigin, 5000, 5000, 5000);
        Axis_SetIdentity(def.skyAxis);
        // Remembers how full the command buffer is, so that the views read back are this scene's
        // own.
        int from = backEndData[tr.smpFrame]->commands.used;
        PrintCapture capture;
        ASSERT_EQ(Render(def), "");
        EXPECT_EQ(capture.Take(), c.printed);
        std::vector<DrawSurfsCommand> views = QueuedViews(from);
        ASSERT_EQ(static_cast<int>(views.size()), c.views);
        // The mark for a sky view in progress must be cleared again by the time the scene returns,
        // or the main view would be treated as the sky.
        EXPECT_EQ(feView.skyPortalDrawing, 0);
        // The main view is queued last, so this also holds when it is the only one.
        const DrawSurfsCommand &main = views.back();
        EXPECT_FLOAT_EQ(main.view.orientation.origin[0], 128);
        // The ceiling is never queued in the main view: the sky view stands in for it.
        for (int i = 0; i < main.numDrawSurfs; i++) {
            const int *surface = main.drawSurfs[i].surface;
            // Draw entries hold just the surface data pointer, so the world surface and its shader
            // are found by comparing pointers.
            for (int s = 0; s < tr_world->numSurfaces; s++) {
                if (tr_world->surfaces[s].data == surface) {
                    EXPECT_EQ(tr_world->surfaces[s].shader->isPortalSky, 0);
                }
            }
        }
        if (c.views == 2) {
            const DrawSurfsCommand &sky = views.front();
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(sky.view.orientation.origin[k], c.skyOrigin[k]) << k;
            EXPECT_GT(sky.numDrawSurfs, 0) << "the sky room's walls";
            EXPECT_EQ(sky.view.skyPortalDrawn, 1);
            EXPECT_EQ(main.view.skyPortalDrawn, 1) << "the main view keeps the sky view's colours";
            EXPECT_EQ(sky.view.farPlaneDistance, 0.0f);
        }
        re->FinishFrame(nullptr, nullptr);
    }
    Set("r_skyportal", "0");
    Set("r_skyportal_origin", "0 0 0");

    // Portalsky surfaces met inside the sky view itself warn (once a second) and draw nothing.
    re->BeginFrame(0);
    PrintCapture capture;
    // Set by hand to stand inside the sky view. Two surfaces are then offered in a row, and the
    // single message shows that the second warning is held back.
    feView.skyPortalDrawing = 1;
    R_AddSkySurface(&tr_world->surfaces[0]);
    R_AddSkySurface(&tr_world->surfaces[0]);
    EXPECT_EQ(capture.Take(), "WARNING: sky being drawn in a sky portal!  Bad!  Bad!\n");
    feView.skyPortalDrawing = 0;
}

TEST_F(SceneTest, PointFogOfEntitiesAndBeams) {
    ASSERT_EQ(Load(FullMap()), "");   // one fog: (288 16 0)-(512 240 48)
    re->FinishFrame(nullptr, nullptr);
    re->BeginFrame(0);
    ASSERT_EQ(Render(ViewAt(400, 128, 40, 0)), "");
    struct Case {
        // The radius is half the edge of a cube around the point. At z 60 a radius of 16 reaches
        // down to 44, under the fog's top at 48. At x 280 a radius of 9 reaches 289, past the face
        // at 288, while 8 ends exactly on it and does not count.
        float point[3], radius;
        int fog;
    } cases[] = {
        {{400, 128, 20}, 0, 1},
        {{400, 128, 100}, 0, 0},
        {{400, 128, 60}, 16, 1},   // the cube reaches below the fog's top
        {{280, 128, 20}, 9, 1},
        {{280, 128, 20}, 8, 0},    // the cube only touches the fog's face
        {{288, 128, 20}, 0, 0},    // on the face: strictly inside is needed
    };
    for (const Case &c : cases)
        EXPECT_EQ(R_PointFogIndex(c.point, c.radius), c.fog) << c.point[0] << " " << c.point[2] << " r " << c.radius;
    feView.skyPortalDrawing = 1;
    EXPECT_EQ(R_PointFogIndex(cases[0].point, 0), 0) << "no fog in the sky view";
    feView.skyPortalDrawing = 0;

    // A beam inside the fog is queued with it; one outside without.
    for (float z : {20.0f, 100.0f}) {
        re->ResetScene();
        RefEntity beam{};
        beam.reType = 3;
        beam.renderfx = 0;
        Vec_Set(beam.origin, 400, 128, z);
        Vec_Set(beam.oldorigin, 420, 128, z);
        beam.radius = 4;
        re->AddRefEntityToScene(&beam);
        // Where this view's entries begin, so that the beam of the previous pass is not found
        // again.
        int first = tr.numDrawSurfs;
        ASSERT_EQ(Render(ViewAt(300, 128, 40, 0)), "");
        // Stays -1 if no beam was queued, which matches neither expected value and fails the
        // check.
        int fog = -1;
        for (int i = first; i < tr.numDrawSurfs; i++) {
            const SortedSurface &entry = backEndData[tr.smpFrame]->drawSurfs[i];
            // The beam is queued as an SF_ENTITY surface, and its fog number is read back from
            // bits 3 to 7 of the key.
            if (*entry.surface == SF_ENTITY)
                fog = static_cast<int>((entry.sort >> 3) & 31);
        }
        EXPECT_EQ(fog, z < 48 ? 1 : 0) << z;
    }
    // Without a world every point is out of fog.
    re->ResetScene();
    ASSERT_EQ(Render(ViewAt(400, 128, 20, 0, VIEWFLAG_NO_WORLD)), "");
    // The point lies inside the fog and the map is still loaded, so the 0 comes from the view
    // having no world.
    EXPECT_EQ(R_PointFogIndex(cases[0].point, 0), 0);
}

TEST_F(SceneTest, TheBackEndGetsTheScenesSkyAlphaTextsAndFogShaders) {
    ASSERT_EQ(Load(FullMap()), "");
    re->FinishFrame(nullptr, nullptr);
    re->BeginFrame(0);
    RefViewDef def = ViewAt(400, 128, 40, 0);
    def.skyAlpha = 0.25f;
    std::memset(def.texts, 'x', sizeof(def.texts));  // unterminated slots are cut
    std::strcpy(def.texts[2], "hello");
    ASSERT_EQ(Render(def), "");
    // Rendering a scene queues its commands; the shading inputs are checked once the frame is
    // finished and those commands have been carried out.
    re->FinishFrame(nullptr, nullptr);
    EXPECT_FLOAT_EQ(shadeInputs.skyAlpha, 0.25f);
    ASSERT_NE(shadeInputs.text[2], nullptr);
    EXPECT_STREQ(shadeInputs.text[2], "hello");
    // A slot filled to the end without a terminator is cut to 31 characters, which leaves the last
    // byte for the terminating zero.
    EXPECT_EQ(std::strlen(shadeInputs.text[0]), 31u);
    // The map has one fog, but entry 0 stands for no fog, so there are two.
    ASSERT_EQ(shadeInputs.numFogs, 2);
    EXPECT_NE(shadeInputs.fogs[1].shader, nullptr);
    EXPECT_EQ(shadeInputs.fogs[1].shader, tr_world->fogs[1].shader);
    // Opens a frame again for TearDown to finish.
    re->BeginFrame(0);
}

// [SECTION] debug lines
class DebugLineTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        savedLines = ri.debugLines;
        savedCount = ri.numDebugLines;
        // The import table holds the addresses of the array pointer and of the count, so a test
        // can swap the array or change the count between calls just by assigning to these members.
        ri.debugLines = &array;
        ri.numDebugLines = &count;
    }
    void TearDown() override {
        // The engine's pointers go back before anything else, since the table must not keep
        // pointing into a fixture that is about to be destroyed.
        ri.debugLines = savedLines;
        ri.numDebugLines = savedCount;
        Set("g_numdebuglines", "4096");
        Set("r_stipplelines", "1");
        SceneTest::TearDown();
    }
    void Add() {
        const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
        R_DebugLine(a, b, 1, 0, 0, 1);
    }
    DebugLine *array = nullptr;
    int count = 0;
    DebugLine **savedLines = nullptr;
    int *savedCount = nullptr;
};

TEST_F(DebugLineTest, LinesStayInsideTheArrayTheEngineMade) {
    std::vector<DebugLine> small(2), large(3);
    // Set before the array is first used, because the capacity is taken from the setting at that
    // moment.
    Set("g_numdebuglines", "2");
    array = small.data();
    PrintCapture capture;
    for (int i = 0; i < 3; i++)
        Add();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(capture.Take(), "R_DebugLine: Exceeded MAX_DEBUG_LINES\n");
    // The last line that fits is stored whole: its end is (4, 5, 6).
    EXPECT_EQ(small[1].end[2], 6.0f);
    EXPECT_EQ(small[1].width, 1.0f);
    EXPECT_EQ(small[1].stipplePattern, 0xFFFF);
    // The setting grows later; the array at the same address does not.
    Set("g_numdebuglines", "3");
    // The capacity of 2 stays tied to the array's address. Going by the new setting of 3 would
    // write past the two elements of `small`.
    Add();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(capture.Take(), "R_DebugLine: Exceeded MAX_DEBUG_LINES\n");
    // A new array is taken at the setting in force when it is first seen.
    array = large.data();
    count = 0;
    // Four adds against a capacity of 3 show that the new array got the grown setting and is still
    // bounded by it.
    for (int i = 0; i < 4; i++)
        Add();
    EXPECT_EQ(count, 3);
    // No array: nothing is written and nothing printed.
    array = nullptr;
    count = 0;
    Add();
    EXPECT_EQ(count, 0);
    capture.Take();
}

TEST_F(DebugLineTest, DrawnAtTheEndOfEachViewWithinTheCapacity) {
    ASSERT_EQ(Load(FullMap()), "");
    re->FinishFrame(nullptr, nullptr);
    Set("g_numdebuglines", "3");
    std::vector<DebugLine> lines(3);
    array = lines.data();
    for (int i = 0; i < 3; i++)
        Add();
    lines[2].width = 2;   // a width change restarts the batch
    // Three lines make six vertices. With widths 1, 1 and 2 the stippled path needs two batches;
    // with r_stipplelines at "0" the widths are not looked at and one batch holds all. A view
    // without a world draws no lines.
    struct Case {
        int engineCount;   // what the engine's count says
        const char *stipple;
        int flags;
        int vertexes, begins;
    } cases[] = {
        {3, "1", 0, 6, 2},
        {50, "1", 0, 6, 2},            // a count past the array draws only what it holds
        {3, "0", 0, 6, 1},
        {0, "1", 0, 0, 0},
        {3, "1", VIEWFLAG_NO_WORLD, 0, 0},
    };
    for (const Case &c : cases) {
        Set("r_stipplelines", c.stipple);
        re->BeginFrame(0);
        // Set anew for each case, so the result does not depend on what the previous frame did to
        // the count.
        count = c.engineCount;
        Fake().calls.clear();
        Fake().recording = true;
        ASSERT_EQ(Render(ViewAt(128, 128, 64, 0, c.flags)), "");
        Fake().recording = false;
        int vertexes = 0, begins = 0;
        for (const std::string &call : Fake().calls) {
            // The call text goes on with its arguments, so only the start is compared. GL_LINES
            // has the value 1, hence "glBegin 1" for a batch of lines.
            vertexes += call.rfind("glVertex3fv", 0) == 0;
            begins += call == "glBegin 1";
        }
        EXPECT_EQ(vertexes, c.vertexes) << c.engineCount << " stipple " << c.stipple;
        EXPECT_EQ(begins, c.begins) << c.engineCount << " stipple " << c.stipple;
        re->FinishFrame(nullptr, nullptr);
    }
    re->BeginFrame(0);
}

}  // namespace
