// Entity shadows on the recording driver: silhouettes of closed and open meshes, the edge cap,
// the batch and stencil limits, the mirror's swapped passes, the darkening pass, and projected
// shadows flattened onto the shadow plane.
#include "tests/renderer/shade_fixture.h"

#include "renderer/tr_scene.h"
#include "renderer/tr_shadow.h"
#include "renderer/tr_world.h"

#include "core/text/shared_math.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace shade_test;

namespace {

// Runs the shadow passes over small hand-made batches and checks the GL calls they record or the
// positions they leave in tess. The fixture makes its own entity the current one, lit from +z, and
// Mesh loads a batch without going through scene code. The passes take their light, orientation
// and mirror flag from backEnd, so a test has to set those before it runs a pass. TearDown undoes
// the shared state, because backEnd, tess and the cvars outlive a test.
class ShadowTest : public ShadeTest {
protected:
    void SetUp() override {
        ShadeTest::SetUp();
        entity = {};
        backEnd.currentEntity = &entity;
        backEnd.view.isMirror = 0;
        Vec_Set(entity.lightDir, 0, 0, 1);
    }
    void TearDown() override {
        // The entity is a member of the fixture, so the pointer set in SetUp would dangle once the
        // test object is destroyed.
        backEnd.currentEntity = &worldEntity;
        tess.numVertexes = tess.numIndexes = 0;
        // Some tests raise this cvar to 2, which would otherwise carry over into later tests.
        renderer_test::Set("cg_shadows", "1");
        ShadeTest::TearDown();
    }
    // Loads points and triangles into the batch.
    void Mesh(const std::vector<std::array<float, 3>> &points, const std::vector<int> &indexes) {
        // The batch starts with no shader, so a test that ends it through RB_EndSurface must set
        // the shader and the stage iterator after calling Mesh.
        RB_BeginBatch(nullptr, 0);
        for (size_t i = 0; i < points.size(); i++) {
            Vec_Copy(points[i].data(), tess.xyz[i]);
            tess.xyz[i][3] = 1;
        }
        tess.numVertexes = static_cast<int>(points.size());
        tess.numIndexes = static_cast<int>(indexes.size());
        // Indexes are copied unchecked, which lets a case name vertex 9 in a batch of four.
        for (size_t i = 0; i < indexes.size(); i++)
            tess.indexes[i] = static_cast<uint32_t>(indexes[i]);
    }
    SceneEntity entity{};
};

// A unit cube, faces wound counter-clockwise seen from outside (normals out).
void Cube(std::vector<std::array<float, 3>> &points, std::vector<int> &indexes) {
    points.clear();
    // Bit 0 of the corner number is x, bit 1 is y and bit 2 is z: corner 5 is (1, 0, 1).
    for (int i = 0; i < 8; i++)
        points.push_back({static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1)});
    // Faces in the order -z, +z, -y, +y, -x, +x. Reversing one would turn its normal inward and
    // change which faces count as lit.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    indexes.clear();
    // Both halves of a quad share the diagonal from q[0] to q[2] and are lit alike, so the
    // diagonal never becomes a silhouette.
    for (const auto &q : quads)
        for (int k : {q[0], q[1], q[2], q[0], q[2], q[3]})
            indexes.push_back(k);
}

// Mode 5 is GL_TRIANGLE_STRIP. Each silhouette edge is drawn as one strip per pass, so counting
// strips counts edges.
const std::string STRIP = "glBegin 5";

TEST_F(ShadowTest, SilhouettesOfClosedAndOpenMeshes) {
    std::vector<std::array<float, 3>> cube;
    std::vector<int> cubeIndexes;
    Cube(cube, cubeIndexes);
    // A fan of 40 lit triangles round vertex 0: its list keeps 32 spokes, so the spokes back to
    // it from the triangles past the cap lose their lit partner and count as silhouettes.
    std::vector<std::array<float, 3>> fan = {{0, 0, 0}};
    std::vector<int> fanIndexes;
    // 41 rim points make 40 triangles. The last angle is 2 radians, so the fan stays open and
    // keeps two end spokes.
    for (int i = 0; i <= 40; i++) {
        float a = static_cast<float>(i) * 0.05f;
        fan.push_back({std::cos(a), std::sin(a), 0});
    }
    for (int i = 1; i <= 40; i++)
        for (int k : {0, i, i + 1})
            fanIndexes.push_back(k);
    // An edge is a silhouette when no lit triangle runs along it the other way. At the cube's
    // corner light, three lit faces have 12 edges, and the 3 shared ones cancel in pairs, leaving
    // 6. The fan has 40 rim edges and 2 end spokes, plus the 8 spokes to points 33 to 40 whose
    // outgoing edges did not fit in vertex 0's list.
    struct Case {
        const char *what;
        std::vector<std::array<float, 3>> points;
        std::vector<int> indexes;
        float light[3];
        int edges;  // silhouette edges, drawn once in each pass
    } cases[] = {
        {"cube lit from above: the top's rim", cube, cubeIndexes, {0, 0, 1}, 4},
        {"cube lit at a corner: three faces' outline", cube, cubeIndexes, {1, 1, 1}, 6},
        {"open quad lit: its border", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, {0, 0, 1}, 4},
        {"open quad unlit", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, {0, 0, -1}, 0},
        {"fan past the edge cap", fan, fanIndexes, {0, 0, 1}, 40 + 2 + 8},
        // A triangle naming a vertex the batch does not hold is left out of the volume.
        {"index past the batch", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 9}, {0, 0, 1}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vec_Copy(c.light, entity.lightDir);
        Mesh(c.points, c.indexes);
        auto calls = Recorded([] { RB_StencilShadowBatch(); });
        EXPECT_EQ(Count(calls, STRIP), 2 * c.edges);
        // The extruded copy sits behind the batch, 512 units down the light.
        int n = static_cast<int>(c.points.size());
        // Slot n holds the copy of point 0. The light is used at its given length: (1, 1, 1) moves
        // a point at the origin to -512 on each axis.
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(tess.xyz[n][k], c.points[0][k] - 512 * c.light[k]);
    }
}

TEST_F(ShadowTest, PassesCountIntoTheStencilAndSwapInMirrors) {
    const std::vector<std::array<float, 3>> quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<int> indexes = {0, 1, 2, 0, 2, 3};
    // The flag is left at 1 after the loop; SetUp clears it for the next test.
    for (int mirror : {0, 1}) {
        backEnd.view.isMirror = mirror;
        Mesh(quad, indexes);
        auto calls = Recorded([] { RB_StencilShadowBatch(); });
        std::vector<std::string> order;
        // Only the state calls are kept, since their order decides what each pass counts; draws
        // and vertices would clutter the comparison.
        for (const std::string &call : calls)
            if (call.rfind("glCullFace", 0) == 0 || call.rfind("glStencilOp", 0) == 0 ||
                call.rfind("glColorMask", 0) == 0 || call.rfind("glStencilFunc", 0) == 0)
                order.push_back(call);
        std::string front = "glCullFace 1028", back = "glCullFace 1029";
        // Colour writes are off while the volume is drawn, so only the stencil changes. Function
        // 519 always passes, 7682 increments and 7683 decrements. A mirror reverses the winding on
        // screen, so the culled sides (1028 front, 1029 back) swap while the increment still comes
        // first.
        std::vector<std::string> want = {"glColorMask 0 0 0 0", "glStencilFunc 519 1 255", mirror ? front : back,
                                         "glStencilOp 7680 7680 7682", mirror ? back : front,
                                         "glStencilOp 7680 7680 7683", "glColorMask 1 1 1 1"};
        EXPECT_EQ(order, want) << "mirror " << mirror;
        EXPECT_EQ(glState.faceCulling, -1) << "the cull cache forgets the side set behind its back";
    }
}

// The shadow shaders' batches reach the shadow passes through the batch's end: the stencil
// shadow shader counts its volume into the stencil buffer, the projection-shadow deform
// flattens the batch (light straight above: every vertex at one height).
TEST_F(ShadowTest, TheShadowShadersBatchesRunTheShadowPasses) {
    const std::vector<std::array<float, 3>> quad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<int> indexes = {0, 1, 2, 0, 2, 3};
    Mesh(quad, indexes);
    // Set after Mesh, which began the batch without a shader; RB_EndSurface reaches the shadow
    // pass through this iterator.
    tess.shader = trShaders.stencilShadowShader;
    tess.currentStageIteratorFunc = trShaders.stencilShadowShader->stageIterator;
    // One stencil operation for the counting-up pass and one for the counting-down pass.
    EXPECT_EQ(Count(Recorded([] { RB_EndSurface(); }), "glStencilOp"), 2);

    RefEntity ref{};
    ref.shadowPlane = 10;
    Axis_SetIdentity(ref.axis);
    std::memcpy(entity.refEntity, &ref, sizeof ref);
    R_OrientForEntity(ref, backEnd.view, backEnd.orientation);
    RenderShader &projection = Shader({&Pass()});
    projection.numDeforms = 1;
    projection.deforms[0].kind = DEFORM_PROJECTION_SHADOW;
    RB_BeginBatch(&projection, 0);
    // With the plane at 10, these heights lie 10 below, 10 above and 40 below it, so points are
    // moved both down and up.
    const float model[3][3] = {{0, 0, 0}, {8, 0, 20}, {0, 8, -30}};
    for (int i = 0; i < 3; i++)
        Vec_Copy(model[i], tess.xyz[i]);
    tess.numVertexes = tess.numIndexes = 3;
    for (int i = 0; i < 3; i++)
        tess.indexes[i] = static_cast<uint32_t>(i);
    Recorded([] { RB_EndSurface(); });
    EXPECT_NEAR(tess.xyz[1][2], tess.xyz[0][2], 1e-3f);
    EXPECT_NEAR(tess.xyz[2][2], tess.xyz[0][2], 1e-3f);
    // The entity has a zero origin and identity axes, so a height in the batch is already a world
    // height.
    EXPECT_NEAR(tess.xyz[0][2], 10, 1e-3f) << "the shadow plane";
}

TEST_F(ShadowTest, NothingPastTheBatchLimitOrWithoutStencilBits) {
    std::vector<std::array<float, 3>> points;
    std::vector<int> indexes;
    for (int i = 0; i < 500; i++)
        points.push_back({static_cast<float>(i), static_cast<float>(i % 2), 0});
    // The points zigzag in y and the triangles start at even and odd points in turn, so every
    // second one winds counter-clockwise and faces the light. The 499-vertex case needs such lit
    // triangles to draw anything.
    for (int i = 0; i + 2 < 500; i += 3)
        for (int k : {i, i + 1, i + 2})
            indexes.push_back(k);
    Mesh(points, indexes);
    EXPECT_TRUE(Recorded([] { RB_StencilShadowBatch(); }).empty()) << "500 vertices";
    // The pass appends an extruded copy of the batch, so n vertices take 2n slots: 499 fill slots
    // 0 to 997, while 500 would reach slot 999.
    points.resize(499);
    // The 166 triangles use vertices 0 to 497, so dropping the last point leaves every index
    // valid.
    indexes.resize(3 * 166);
    Mesh(points, indexes);
    EXPECT_GT(Count(Recorded([] { RB_StencilShadowBatch(); }), STRIP), 0) << "499 vertices";
    EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0.0f) << "the guard slot stays clear";

    int stencil = glConfig.stencilBits;
    glConfig.stencilBits = 2;
    // Darkening runs only in this mode, so an empty recording below is due to the stencil bits and
    // not to the cvar.
    renderer_test::Set("cg_shadows", "2");
    EXPECT_TRUE(Recorded([] { RB_StencilShadowBatch(); }).empty());
    EXPECT_TRUE(Recorded([] { RB_DarkenStencilShadows(); }).empty());
    // TearDown does not restore this field. The checks above are EXPECTs, which let the test carry
    // on to this line when they fail.
    glConfig.stencilBits = stencil;
}

TEST_F(ShadowTest, DarkeningOnlyWithStencilShadows) {
    renderer_test::Set("cg_shadows", "1");
    EXPECT_TRUE(Recorded([] { RB_DarkenStencilShadows(); }).empty());
    renderer_test::Set("cg_shadows", "2");
    auto calls = Recorded([] { RB_DarkenStencilShadows(); });
    EXPECT_EQ(Count(calls, "glStencilFunc 517 0 255"), 1);   // not equal to 0
    // The blend multiplies the frame by this colour, so a channel value of 200 under a shadow
    // becomes 120.
    EXPECT_EQ(Count(calls, "glColor3f 0.6 0.6 0.6"), 1);
    EXPECT_EQ(Count(calls, "glBlendFunc 774 0"), 1);         // destination colour, zero
    EXPECT_EQ(Count(calls, "glBegin 7"), 1);
    EXPECT_EQ(Count(calls, "glVertex3f"), 4);
    EXPECT_EQ(Count(calls, "glDisable 2960"), 1);            // the stencil test ends
}

TEST_F(ShadowTest, ProjectedShadowsLandOnTheShadowPlane) {
    struct Case {
        const char *what;
        float light[3];
        float yaw;
        // The shift is minus the light's horizontal part over its vertical part: -0.6 / 0.8 =
        // -0.75. The ground light's -2 corresponds to a vertical part raised to 0.5. At yaw 90 the
        // entity's x axis points along world y, so the same -0.75 appears in y.
        float shift[2];   // world x, y moved per unit of height above the plane
    } cases[] = {
        {"light from straight above", {0, 0, 1}, 0, {0, 0}},
        {"slanted light", {0.6f, 0, 0.8f}, 0, {-0.75f, 0}},
        {"light along the ground is raised first", {1, 0, 0}, 0, {-2, 0}},
        {"turned entity, light in its own axes", {0.6f, 0, 0.8f}, 90, {0, -0.75f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RefEntity ref{};
        ref.shadowPlane = 10;
        float angles[3] = {0, c.yaw, 0};
        Angles_ToAxis(angles, ref.axis);
        // An origin away from zero makes a mix-up of model and world space show in the results.
        Vec_Set(ref.origin, 50, 60, 100);
        std::memcpy(entity.refEntity, &ref, sizeof ref);
        Vec_Copy(c.light, entity.lightDir);
        R_OrientForEntity(ref, backEnd.view, backEnd.orientation);
        const float model[3][3] = {{0, 0, 0}, {8, 0, 20}, {0, 8, -30}};
        Mesh({{model[0][0], model[0][1], model[0][2]}, {model[1][0], model[1][1], model[1][2]},
              {model[2][0], model[2][1], model[2][2]}},
             {0, 1, 2});
        RB_FlattenToShadowPlane();
        for (int i = 0; i < 3; i++) {
            // Back to world space through the entity's axes.
            float world[3], base[3];
            for (int k = 0; k < 3; k++) {
                world[k] = ref.origin[k] + tess.xyz[i][0] * ref.axis[0][k] + tess.xyz[i][1] * ref.axis[1][k] +
                           tess.xyz[i][2] * ref.axis[2][k];
                base[k] = ref.origin[k] + model[i][0] * ref.axis[0][k] + model[i][1] * ref.axis[1][k] +
                          model[i][2] * ref.axis[2][k];
            }
            EXPECT_NEAR(world[2], 10, 1e-3f) << i;
            float height = base[2] - 10;
            // For the slanted light, vertex 1 starts at x 58 and height 110 above the plane, so it
            // lands at 58 - 0.75 * 110 = -24.5.
            EXPECT_NEAR(world[0], base[0] + c.shift[0] * height, 1e-3f) << i;
            EXPECT_NEAR(world[1], base[1] + c.shift[1] * height, 1e-3f) << i;
        }
    }
}

}  // namespace
