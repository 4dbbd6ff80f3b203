// The sky on the recording GL driver: sky parameters and their warning, clipping of sky
// triangles into the box sides' bounds, box points, the cloud dome and its vertex budget.
#include "renderer/renderer_testing.h"
#include "tests/renderer/shade_fixture.h"

#include "tools/tga_writer.h"

#include <cmath>

using namespace shade_test;
using renderer_test::Set;

namespace {

class Sky : public ShadeTest {
protected:
    RenderShader &SkyShader(const char *parms, std::initializer_list<ShaderPass *> clouds) {
        RenderShader &shader = Shader(clouds, SS_ENVIRONMENT);
        const char *text = parms;
        R_ParseShaderSkyParms(&shader, &text, 0);
        shader.stageIterator = RB_DrawSkyStages;
        return shader;
    }
    // One triangle of a sky surface, positions relative to the view origin at 0.
    void Triangle(const float a[3], const float b[3], const float c[3]) {
        const float *points[3] = {a, b, c};
        for (int i = 0; i < 3; i++) {
            std::memcpy(tess.xyz[tess.numVertexes], points[i], sizeof(float) * 3);
            tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(tess.numVertexes++);
        }
    }
    void Cube(float size) {
        for (int i = 0; i < 8; i++) {
            tess.xyz[i][0] = (i & 1) ? size : -size;
            tess.xyz[i][1] = (i & 2) ? size : -size;
            tess.xyz[i][2] = (i & 4) ? size : -size;
        }
        tess.numVertexes = 8;
        const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        tess.numIndexes = 0;
        for (const auto &f : faces)
            for (uint32_t i : {f[0], f[1], f[2], f[0], f[2], f[3]})
                tess.indexes[tess.numIndexes++] = i;
    }
};

TEST_F(Sky, ParametersAndTheirWarning) {
    struct Case {
        const char *parms;
        int isSky;
        float cloudHeight;
        bool warned;
        bool farBox;
    } cases[] = {
        {"- 512 -", 1, 512, false, false},
        {"- - -", 1, 512, false, false},     // a height that is no number gives 512
        {"- 0 -", 1, 512, false, false},
        {"- 300 -", 1, 300, false, false},
        {"env/a 128 -", 1, 128, false, true},
        {"- 512", 0, 512, true, false},     // no near box: not a sky
        {"", 0, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parms);
        test_support::PrintCapture capture;
        RenderShader &shader = SkyShader(c.parms, {});
        EXPECT_EQ(shader.isSky, c.isSky);
        EXPECT_EQ(shader.cloudHeight, c.cloudHeight);
        std::string warning = std::string("WARNING: 'skyParms' missing parameter in shader '") + shader.name + "'\n";
        EXPECT_EQ(capture.Take() == warning, c.warned);
        if (c.farBox) {
            for (TextureImage *image : shader.outerBox)
                EXPECT_EQ(image, tr.defaultImage);   // missing pictures use the default image
        } else {
            EXPECT_EQ(shader.outerBox[0], nullptr);
        }
    }
    // A name too long for its pictures' names gives the default image.
    std::string longName(60, 'n');
    RenderShader &shader = SkyShader((longName + " 512 -").c_str(), {});
    EXPECT_EQ(shader.outerBox[0], tr.defaultImage);
}

TEST_F(Sky, ClippingExtendsOnlyTheSidesSeen) {
    RenderShader &shader = SkyShader("- 512 -", {});
    RB_BeginBatch(&shader, 0);
    const float a[3] = {-10, -10, 100}, b[3] = {10, -10, 100}, c[3] = {0, 10, 100};
    Triangle(a, b, c);
    R_ClipSkyTriangles();
    const SkyBounds &bounds = R_SkyBounds();
    for (int side = 0; side < 6; side++) {
        SCOPED_TRACE(side);
        bool seen = bounds.mins[side][0] <= bounds.maxs[side][0];
        EXPECT_EQ(seen, side == 4);
    }
    // Up side: s from -y, t from -x, over the depth z.
    EXPECT_NEAR(bounds.mins[4][0], -0.1f, 1e-6f);
    EXPECT_NEAR(bounds.maxs[4][0], 0.1f, 1e-6f);
    EXPECT_NEAR(bounds.mins[4][1], -0.1f, 1e-6f);
    EXPECT_NEAR(bounds.maxs[4][1], 0.1f, 1e-6f);

    // A triangle across two sides is split at the plane between them.
    RB_BeginBatch(&shader, 0);
    const float d[3] = {100, -1, 0}, e[3] = {100, 1, 50}, f[3] = {-100, 0, 200};
    Triangle(d, e, f);
    R_ClipSkyTriangles();
    EXPECT_LE(R_SkyBounds().mins[0][0], R_SkyBounds().maxs[0][0]);
    EXPECT_LE(R_SkyBounds().mins[4][0], R_SkyBounds().maxs[4][0]);

    float many[64 * 3] = {};
    EXPECT_EQ(DropOf([&] { ClipSkyPolygon(63, many, 0); }), "ClipSkyPolygon: MAX_CLIP_VERTS");
}

TEST_F(Sky, BoxPointsFollowTheSideTables) {
    struct Case {
        int side;
        float s, t;
        float xyz[3];   // in units of the box size
    } cases[] = {
        {0, 0, 0, {1, 0, 0}},   {1, 0, 0, {-1, 0, 0}}, {2, 0, 0, {0, 1, 0}},   {3, 0, 0, {0, -1, 0}},
        {4, 0, 0, {0, 0, 1}},   {5, 0, 0, {0, 0, -1}}, {0, 1, 1, {1, -1, 1}},  {4, 1, 0.5f, {-0.5f, -1, 1}},
    };
    RenderShader &shader = SkyShader("- 512 -", {});
    backEnd.view.zFar = 1750;   // box size 1000
    RB_BeginBatch(&shader, 0);
    for (const Case &c : cases) {
        float st[2], xyz[3];
        R_SkyBoxPoint(c.s, c.t, c.side, st, xyz);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(xyz[k], c.xyz[k] * 1000.0f, 1e-2f) << c.side << " " << k;
    }
    // Coordinates are clamped inside the picture's border texels, t flipped.
    float st[2], xyz[3];
    R_SkyBoxPoint(-1, 1, 0, st, xyz);
    EXPECT_FLOAT_EQ(st[0], 1.0f / 256);
    EXPECT_FLOAT_EQ(st[1], 1.0f / 256);
    R_SkyBoxPoint(1, -1, 0, st, xyz);
    EXPECT_FLOAT_EQ(st[0], 255.0f / 256);
    EXPECT_FLOAT_EQ(st[1], 1 - 1.0f / 256);
    // The cloud coordinates straight up are those of the dome's top.
    float cloud[2], distance;
    R_CloudTexCoords(4, 4, 4, cloud, &distance);
    EXPECT_NEAR(distance * 1024.0f / 1.75f, 512, 1e-1f);
    EXPECT_NEAR(cloud[0], std::acos(0.0f), 1e-4f);
    EXPECT_NEAR(cloud[1], std::acos(0.0f), 1e-4f);
}

TEST_F(Sky, DrawingDepthFastSkyAndTheCloudBudget) {
    ShaderPass &one = Pass();
    ShaderPass &two = Pass();
    ShaderPass &three = Pass();
    RenderShader &shader = SkyShader("- 512 -", {&one, &two, &three});
    struct Case {
        const char *fastsky, *showsky;
        const char *depth;
        int draws;
    } cases[] = {{"0", "0", "glDepthRange 1 1", 1}, {"0", "1", "glDepthRange 0 0", 1}, {"1", "0", nullptr, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth ? c.depth : "fast");
        Set("r_fastsky", c.fastsky);
        Set("r_showsky", c.showsky);
        backEnd.skyRenderedThisView = 0;
        RB_BeginBatch(&shader, 0);
        Cube(100);
        // Three cloud layers over every side fit: the dome goes in once for all of them.
        std::vector<std::string> calls;
        EXPECT_EQ(DropOf([&] { calls = Recorded([] { RB_EndSurface(); }); }), "");
        if (c.depth) {
            EXPECT_EQ(Count(calls, c.depth), 1);
        }
        EXPECT_EQ(Count(calls, "glDrawElements"), 3 * c.draws);
        EXPECT_EQ(backEnd.skyRenderedThisView, c.draws);
    }
    Set("r_fastsky", "0");
    Set("r_showsky", "0");
    // The dome: every side but the bottom, 9 x 9 points and 8 x 8 cells each.
    RB_BeginBatch(&shader, 0);
    Cube(100);
    R_ClipSkyTriangles();
    tess.numVertexes = tess.numIndexes = 0;
    FillCloudySkySide(&shader, 0);
    EXPECT_EQ(tess.numVertexes, 5 * 81);
    EXPECT_EQ(tess.numIndexes, 5 * 64 * 6);
    FillCloudySkySide(&shader, 1);
    EXPECT_EQ(tess.numVertexes, 2 * 5 * 81);
    EXPECT_EQ(tess.numIndexes, 5 * 64 * 6);
    EXPECT_EQ(DropOf([&] { FillCloudySkySide(&shader, 2); }), "SHADER_MAX_VERTEXES hit in FillCloudySkySide()\n");
}

}  // namespace
