// Batches and stage iterators against the recording GL driver: stage sets, guards, statistics,
// array set-up, r_primitives and strips, skipped stages, the lightmap early stop, animation
// frames and dynamic lights.
#include "renderer/renderer_testing.h"
#include "tests/renderer/shade_fixture.h"

using namespace shade_test;
using renderer_test::Set;

namespace {

// Each test sets the shared renderer globals, fills tess through Batch or RB_BeginBatch, and then
// counts, as text, the GL calls made while RB_EndSurface runs. The globals and cvars carry over
// from one step of a test to the next, so the order of the steps matters.
class ShadeBatch : public ShadeTest {};

// The recorder's calls are matched as strings, so the enum is spelled as the decimal number that
// stands in the call's text.
const std::string COLOR_ARRAY = std::to_string(GL_COLOR_ARRAY);
const std::string TEXCOORD_ARRAY = std::to_string(GL_TEXTURE_COORD_ARRAY);

TEST_F(ShadeBatch, BeginChoosesTheStageSetAndIterator) {
    ShaderPass &pass = Pass();
    RenderShader &shader = Shader({&pass});
    shader.fogStages[0] = shader.farStages[0] = &pass;
    shader.numFogStages = 1;
    shader.numFarStages = 2;
    // The shader's own iterator is chosen to differ from the generic one, so that the table can
    // tell a kept iterator from a replaced one.
    shader.stageIterator = RB_StageIteratorLightmappedMultitextureUnfogged;
    // A batch with fog number 0 under a far plane of 1000 gets FOGNUM_FARPLANE and the far stages.
    // With vertexLitSingle set it gets the same fog number but keeps the shader's own stages,
    // because GL fog does the fogging and no extra stage is needed.
    struct Case {
        const char *name;
        int fog;
        float farPlane;
        int vertexLitSingle;
        int projection2D;
        int wantFog;
        ShaderPass **wantStages;
        StageIteratorFn wantIterator;
    } cases[] = {
        {"no fog: the shader's own", 0, 0, 0, 0, 0, shader.stages, RB_StageIteratorLightmappedMultitextureUnfogged},
        {"fog volume: generic", 3, 0, 0, 0, 3, shader.fogStages, RB_StageIteratorGeneric},
        {"far plane fog", 0, 1000, 0, 0, FOGNUM_FARPLANE, shader.farStages, RB_StageIteratorGeneric},
        {"far plane with GL fog", 0, 1000, 1, 0, FOGNUM_FARPLANE, shader.stages, RB_StageIteratorGLFog},
        {"no far plane fog in 2-D", 0, 1000, 0, 1, 0, shader.stages, RB_StageIteratorLightmappedMultitextureUnfogged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The view and the shader flags have to be in place before RB_BeginBatch, since that call
        // makes the whole choice.
        backEnd.view.farPlaneDistance = c.farPlane;
        backEnd.view.farPlaneFog = c.farPlane > 0;
        backEnd.projection2D = c.projection2D;
        shader.vertexLitSingle = c.vertexLitSingle;
        RB_BeginBatch(&shader, c.fog);
        EXPECT_EQ(tess.fogNum, c.wantFog);
        EXPECT_EQ(tess.xstages, c.wantStages);
        EXPECT_EQ(tess.currentStageIteratorFunc, c.wantIterator);
    }
    // The last case left the far plane at 1000 with its fog on, and the sky checks below depend on
    // that. Only the 2-D flag is cleared, which would otherwise keep far-plane fog off.
    backEnd.projection2D = 0;
    shader.isSky = 1;
    shader.stageIterator = RB_DrawSkyStages;
    RB_BeginBatch(&shader, 2);
    EXPECT_EQ(tess.fogNum, 2);   // a sky keeps its fog number under far-plane fog
    EXPECT_EQ(tess.currentStageIteratorFunc, RB_DrawSkyStages);
    // ...unless the far plane also culls: then the sky takes the far set, with its own iterator.
    backEnd.view.farPlaneCull = 1;
    RB_BeginBatch(&shader, 2);
    EXPECT_EQ(tess.fogNum, FOGNUM_FARPLANE);
    EXPECT_EQ(tess.xstages, shader.farStages);
    EXPECT_EQ(tess.currentStageIteratorFunc, RB_DrawSkyStages);
    // A far plane without fog (r_farplane_nofog) fogs nothing.
    backEnd.view.farPlaneFog = 0;
    // farPlaneCull is still set here, so the check shows that culling without fog does not select
    // the far set: the 2 that was passed in comes through.
    RB_BeginBatch(&shader, 2);
    EXPECT_EQ(tess.fogNum, 2);
    backEnd.view.farPlaneCull = 0;
    backEnd.view.farPlaneDistance = 0;
    EXPECT_EQ(tess.numVertexes, 0);
    // The flag is clear for batches begun so far and 1 for one begun after r_vertexLight is set,
    // so the cvar has to change before RB_BeginBatch.
    EXPECT_EQ(tess.vertexColorValid, 0);
    Set("r_vertexLight", "1");
    RB_BeginBatch(&shader, 0);
    EXPECT_EQ(tess.vertexColorValid, 1);
}

TEST_F(ShadeBatch, GuardsStatisticsAndDebugSort) {
    RenderShader &shader = Shader({&Pass(), &Pass()});
    // The last slot of each array acts as a guard: a value other than zero there when the surface
    // ends means that something wrote past the limit. Six vertexes never reach it, so touch writes
    // it by hand. The lambdas capture nothing and so convert to plain function pointers.
    struct Case {
        void (*touch)();
        const char *message;
    } guards[] = {
        {[] { tess.indexes[SHADER_MAX_INDEXES - 1] = 7; }, "RB_EndSurface() - SHADER_MAX_INDEXES hit"},
        {[] { tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 1; }, "RB_EndSurface() - SHADER_MAX_VERTEXES hit"},
    };
    for (const Case &c : guards) {
        // The batch is filled anew for each guard, because the drop error of the round before
        // emptied it.
        Batch(shader, 6);
        c.touch();
        EXPECT_EQ(DropOf([] { RB_EndSurface(); }), c.message);
        // The batch and its guards are reset, so the next frame draws again.
        EXPECT_EQ(tess.numIndexes, 0);
        EXPECT_EQ(tess.indexes[SHADER_MAX_INDEXES - 1], 0u);
        EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0.0f);
    }
    // The counters add up over batches, so they start from zero here to make the totals below
    // exact.
    backEnd.pc = {};
    Batch(shader, 6);
    auto calls = Recorded([] { RB_EndSurface(); });
    EXPECT_EQ(backEnd.pc.shaders, 1);
    EXPECT_EQ(backEnd.pc.vertexes, 6);
    EXPECT_EQ(backEnd.pc.indexes, 6);
    // totalIndexes counts the indexes again for each stage, so 6 indexes through 2 stages give 12,
    // while indexes counts the batch once.
    EXPECT_EQ(backEnd.pc.totalIndexes, 12);
    EXPECT_EQ(Count(calls, "glDrawElements"), 2);
    EXPECT_EQ(tess.numIndexes, 0);

    Set("r_debugSort", "3");
    Batch(shader, 6);
    calls = Recorded([] { RB_EndSurface(); });
    EXPECT_EQ(Count(calls, "glDrawElements"), 0);
    // The counters were not cleared since the last batch, so a value still at 1 shows that the
    // batch held back by r_debugSort was not counted either.
    EXPECT_EQ(backEnd.pc.shaders, 1);
    Set("r_debugSort", "0");

    // Nothing to draw: nothing happens.
    Batch(shader, 0);
    // An empty call list asks for more than zero draws: an empty batch must not touch GL state at
    // all.
    calls = Recorded([] { RB_EndSurface(); });
    EXPECT_TRUE(calls.empty());
}

TEST_F(ShadeBatch, OneStageSetsItsArraysOnceAndTwoStagesPointThemPerStage) {
    // With two stages the colour pointer is set for each stage, giving 2 pointers and 2 draws, and
    // the colour array is disabled along the way. With one stage the array is set up once and is
    // not disabled. The array lock is taken once per batch in both cases.
    struct Case {
        int stages;
        int colorPointers;
        int draws;
        bool disabledFirst;
    } cases[] = {{1, 1, 1, false}, {2, 2, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stages);
        RenderShader &shader = c.stages == 1 ? Shader({&Pass()}) : Shader({&Pass(), &Pass()});
        Batch(shader, 6);
        auto calls = Recorded([] { RB_EndSurface(); });
        EXPECT_EQ(Count(calls, "glColorPointer"), c.colorPointers);
        EXPECT_EQ(Count(calls, "glDrawElements"), c.draws);
        EXPECT_EQ(Count(calls, "glDisableClientState " + COLOR_ARRAY) > 0, c.disabledFirst);
        EXPECT_EQ(Count(calls, "glLockArraysEXT"), 1);
    }
}

TEST_F(ShadeBatch, PrimitiveModesAndStrips) {
    RenderShader &shader = Shader({&Pass()});
    // The batch holds two triangles without a common edge, so the strip modes 1 and 3 open two
    // strips and send all 6 vertexes, by array element or with a colour each. Mode 4 draws
    // nothing.
    struct Case {
        const char *mode;
        int drawElements, arrayElements, colours, begins;
    } cases[] = {
        {"0", 1, 0, 0, 0}, {"1", 0, 6, 0, 2}, {"2", 1, 0, 0, 0}, {"3", 0, 0, 6, 2}, {"4", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Set("r_primitives", c.mode);
        Batch(shader, 6);
        auto calls = Recorded([] { RB_EndSurface(); });
        EXPECT_EQ(Count(calls, "glDrawElements"), c.drawElements);
        EXPECT_EQ(Count(calls, "glArrayElement"), c.arrayElements);
        EXPECT_EQ(Count(calls, "glColor4ubv"), c.colours);
        EXPECT_EQ(Count(calls, "glBegin 5"), c.begins);
    }
    // Triangles sharing the strip's last edge continue it; others start a new one.
    struct StripCase {
        // In the first list, 2 1 3 starts with the last edge of 0 1 2 and adds only vertex 3, then
        // 2 3 4 adds only 4: one strip of 5 vertexes. In the third list, 0 2 3 shares the edge 0
        // 2, which is not the strip's last edge, so a second strip starts and 3 + 3 vertexes are
        // sent.
        std::vector<uint32_t> indexes;
        int strips, vertexes;
    } strips[] = {
        {{0, 1, 2, 2, 1, 3, 2, 3, 4}, 1, 5},
        {{0, 1, 2, 3, 4, 5}, 2, 6},
        {{0, 1, 2, 0, 2, 3}, 2, 6},
    };
    Set("r_primitives", "1");
    for (const StripCase &c : strips) {
        Batch(shader, 6);
        // The index count is replaced together with the indexes, because the lists differ in
        // length: the first has 9. Their values stay below the 6 vertexes that Batch provides.
        tess.numIndexes = static_cast<int>(c.indexes.size());
        for (size_t i = 0; i < c.indexes.size(); i++)
            tess.indexes[i] = c.indexes[i];
        RB_EndSurface();
        EXPECT_EQ(RB_LastStripCounts().strips, c.strips);
        EXPECT_EQ(RB_LastStripCounts().vertexes, c.vertexes);
    }
    Set("r_primitives", "0");
}

TEST_F(ShadeBatch, SkippedStages) {
    ShaderPass &sky = Pass();
    sky.alphaGen = AGEN_SKY_ALPHA;
    ShaderPass &notSky = Pass();
    notSky.alphaGen = AGEN_ONE_MINUS_SKY_ALPHA;
    ShaderPass &detail = Pass();
    detail.isDetail = 1;
    // The values lie on both sides of each cut-off: a sky stage is dropped at 0.005 and drawn at
    // 0.01, and its opposite is dropped at 0.995 and drawn at 0.99. Each shader has a single
    // stage, so no draw means that the stage was skipped.
    struct Case {
        const char *name;
        ShaderPass *pass;
        float skyAlpha;
        const char *detailTextures;
        int draws;
    } cases[] = {
        {"sky alpha 0.005", &sky, 0.005f, "1", 0}, {"sky alpha 0.01", &sky, 0.01f, "1", 1},
        {"one minus at 0.995", &notSky, 0.995f, "1", 0}, {"one minus at 0.99", &notSky, 0.99f, "1", 1},
        {"detail off", &detail, 0, "0", 0}, {"detail on", &detail, 0, "1", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shadeInputs.skyAlpha = c.skyAlpha;
        Set("r_detailtextures", c.detailTextures);
        Batch(Shader({c.pass}), 3);
        EXPECT_EQ(Count(Recorded([] { RB_EndSurface(); }), "glDrawElements"), c.draws);
    }
}

TEST_F(ShadeBatch, LightmapViewReplacesAndStopsAfterTheLightmap) {
    ShaderPass &lit = Pass();
    lit.bundles[1].images[0] = trImages.whiteImage;
    lit.bundles[1].isLightmap = 1;
    lit.bundles[1].tcGen = TCGEN_LIGHTMAP;
    lit.mtFlags = MT_MODULATE;
    // The second stage gives the early stop something to leave out: 2 draws normally, 1 when only
    // the lightmap is shown.
    RenderShader &shader = Shader({&lit, &Pass()});
    const std::string replace = "glTexEnvf " + std::to_string(GL_TEXTURE_ENV) + " " + std::to_string(GL_TEXTURE_ENV_MODE) +
                                " " + std::to_string(GL_REPLACE);
    struct Case {
        const char *lightmap;
        int draws;
        bool replaced;
    } cases[] = {{"0", 2, false}, {"1", 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lightmap);
        Set("r_lightmap", c.lightmap);
        // The remembered texture environments are cleared so that a mode left over from the case
        // before cannot make the glTexEnvf call being counted unnecessary.
        glState.texEnv[0] = glState.texEnv[1] = 0;
        Batch(shader, 3);
        auto calls = Recorded([] { RB_EndSurface(); });
        EXPECT_EQ(Count(calls, "glDrawElements"), c.draws);
        EXPECT_EQ(Count(calls, replace) > 0, c.replaced);
    }
    Set("r_lightmap", "0");
}

TEST_F(ShadeBatch, AnimationFramesFromTimeOrEntity) {
    TextureImage *frames[3];
    for (int i = 0; i < 3; i++) {
        std::vector<uint8_t> pixels(8 * 8 * 4, static_cast<uint8_t>(i * 50));
        std::string name = "*frame" + std::to_string(i);
        frames[i] = R_CreateImage(name.c_str(), pixels.data(), 8, 8, 0, 0, 0, 0, IMG_GL_REPEAT);
    }
    TextureBundle bundle{};
    for (int i = 0; i < 3; i++)
        bundle.images[i] = frames[i];
    bundle.numImages = 3;
    bundle.animSpeed = 2;
    // The frame is time x 2, cut to a whole number. At 1.2 s that is 2.4, so frame 2. At 1.6 s it
    // is 3.2, so 3, which wraps to frame 0 of the three, or stays on the last frame, 2, when the
    // animation runs once. A negative time gives frame 0.
    struct Case {
        float time;
        int once;
        int want;
    } cases[] = {{1.2f, 0, 2}, {1.6f, 0, 0}, {1.6f, 1, 2}, {-1, 0, 0}, {0.4f, 1, 0}};
    for (const Case &c : cases) {
        tess.shaderTime = c.time;
        bundle.animFlags = static_cast<uint8_t>(c.once);
        RB_BindBundleImage(&bundle);
        EXPECT_EQ(glState.boundTexture[glState.currentUnit], static_cast<int>(frames[c.want]->texnum))
            << c.time << " once " << c.once;
    }
    SceneEntity entity{};
    // The entity's frame is a 16-bit number at byte 90 of its raw record, hence the memcpy. Frame
    // 4 wraps over the three images to 4 - 3 = 1, and the shader time plays no part.
    int16_t frame = 4;
    std::memcpy(entity.refEntity + 90, &frame, 2);
    backEnd.currentEntity = &entity;
    bundle.frameFromEntity = 1;
    bundle.animFlags = 0;
    RB_BindBundleImage(&bundle);
    EXPECT_EQ(glState.boundTexture[glState.currentUnit], static_cast<int>(frames[1]->texnum));
}

TEST_F(ShadeBatch, DynamicLightsOnlyOnOpaqueShaders) {
    // A light of radius 100 placed 10 units above the origin, close enough to reach the triangles
    // of the batch.
    backEndData[backEnd.smpFrame]->dlights[0] = {{0, 0, 10}, {1, 0.5f, 0}, 100, 0};
    backEnd.scene.numDlights = 1;
    backEnd.scene.firstDlight = 0;
    // On the opaque shader the light adds a second draw over the same 6 indexes. On the blended
    // one only the stage itself is drawn and dlightIndexes stays 0.
    struct Case {
        float sort;
        int draws;
    } cases[] = {{SS_OPAQUE, 2}, {SS_BLEND0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sort);
        Batch(Shader({&Pass()}, c.sort), 6);
        // Bit 0 marks the batch as touched by the first light. It is set once Batch has begun the
        // batch.
        tess.dlightBits = 1;
        backEnd.pc = {};
        auto calls = Recorded([] { RB_EndSurface(); });
        EXPECT_EQ(Count(calls, "glDrawElements"), c.draws);
        EXPECT_EQ(backEnd.pc.dlightIndexes, c.draws == 2 ? 6 : 0);
    }
    // A light far beyond its radius from the batch clips every triangle away.
    backEndData[backEnd.smpFrame]->dlights[0].origin[0] = 1000;
    Batch(Shader({&Pass()}), 6);
    // The bit is still set, so the missing second draw comes from clipping the triangles against
    // the light and not from the bit test.
    tess.dlightBits = 1;
    EXPECT_EQ(Count(Recorded([] { RB_EndSurface(); }), "glDrawElements"), 1);
    backEnd.scene.numDlights = 0;
}

TEST_F(ShadeBatch, SpecialisedIterators) {
    // The vertex-lit iterator colours the batch by entity lighting: the world entity's is white,
    // whatever the vertex colours say.
    RenderShader &vertexLit = Shader({&Pass()});
    vertexLit.stageIterator = RB_StageIteratorVertexLitTexturedUnfogged;
    Batch(vertexLit, 3);
    // Both colour arrays are zeroed after the batch is filled, so any white found afterwards must
    // have been written by the iterator.
    for (int i = 0; i < 3; i++) {
        std::memset(tess.vertexColors[i], 0, 4);
        std::memset(tess.stageColors[i], 0, 4);
    }
    auto calls = Recorded([] { RB_EndSurface(); });
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(tess.stageColors[i][0] + tess.stageColors[i][1] + tess.stageColors[i][2], 3 * 255) << i;
    EXPECT_EQ(Count(calls, "glDrawElements"), 1);

    ShaderPass &pair = Pass();
    pair.bundles[1].images[0] = trImages.whiteImage;
    pair.bundles[1].isLightmap = 1;
    RenderShader &lightmapped = Shader({&pair});
    lightmapped.stageIterator = RB_StageIteratorLightmappedMultitextureUnfogged;
    const std::string modulate = "glTexEnvf " + std::to_string(GL_TEXTURE_ENV) + " " +
                                 std::to_string(GL_TEXTURE_ENV_MODE) + " " + std::to_string(GL_MODULATE);
    // Unit 1's remembered mode is cleared so that the iterator has to send GL_MODULATE, which is
    // counted below.
    glState.texEnv[1] = 0;
    Batch(lightmapped, 3);
    calls = Recorded([] { RB_EndSurface(); });
    EXPECT_EQ(Count(calls, "glDrawElements"), 1);
    EXPECT_EQ(Count(calls, modulate), 1);
    EXPECT_EQ(Count(calls, "glActiveTextureARB " + std::to_string(GL_TEXTURE1_ARB)), 1);
}

TEST_F(ShadeBatch, DebugDrawingOfTrianglesAndNormals) {
    RenderShader &shader = Shader({&Pass()});
    const std::string lineMode = "glPolygonMode " + std::to_string(GL_FRONT_AND_BACK) + " " + std::to_string(GL_LINE);
    struct Case {
        const char *showtris, *shownormals;
        int flags;   // scene flags
        int draws;   // glDrawElements: the stage, then the triangles again
        int lineSets, nearDepth, crossBegins, normalVertexes;
    } cases[] = {
        {"0", "0", 0, 1, 0, 0, 0, 0},
        {"1", "0", 0, 2, 1, 0, 0, 0},
        {"2", "0", 0, 2, 1, 1, 1, 0},   // over everything, with the axis cross
        {"3", "0", 0, 1, 0, 0, 1, 0},   // the cross only
        {"0", "1", 0, 1, 0, 1, 0, 12},  // a line of two vertices per vertex, over everything
        {"0", "2", 0, 1, 0, 0, 0, 12},  // depth-tested
        {"1", "1", VIEWFLAG_NO_WORLD, 1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.showtris) + "/" + c.shownormals + "/" + std::to_string(c.flags));
        Set("r_showtris", c.showtris);
        Set("r_shownormals", c.shownormals);
        backEnd.scene.flags = c.flags;
        // Each case starts from the same known state bits, so that what the debug drawing of one
        // case left behind does not reach the next.
        glState.stateBits = GSB_DEPTH_WRITE;
        Batch(shader, 6);
        auto calls = Recorded([] { RB_EndSurface(); });
        EXPECT_EQ(Count(calls, "glDrawElements"), c.draws);
        EXPECT_EQ(Count(calls, lineMode), c.lineSets);
        // A depth range of 0 to 0 puts every fragment at the nearest depth, which is how the lines
        // show over everything.
        EXPECT_EQ(Count(calls, "glDepthRange 0 0"), c.nearDepth);
        EXPECT_EQ(Count(calls, "glBegin " + std::to_string(GL_LINES)), c.crossBegins + (c.normalVertexes ? 1 : 0));
        // The axis cross sends 6 vertexes and the normals send 2 for each of the 6 batch vertexes,
        // 12 in all. The space after glVertex3f keeps that count from taking in glVertex3fv as
        // well.
        EXPECT_EQ(Count(calls, "glVertex3f ") + Count(calls, "glVertex3fv"), 6 * c.crossBegins + c.normalVertexes);
    }
    backEnd.scene.flags = 0;
    Set("r_showtris", "0");
    Set("r_shownormals", "0");
}

TEST_F(ShadeBatch, CombinedMultitextureAndGLFog) {
    ShaderPass &pass = Pass();
    pass.bundles[1].images[0] = trImages.whiteImage;
    pass.stateBits = GSB_DEPTH_WRITE | GSB_ENV_COMBINE4;
    RenderShader &shader = Shader({&pass});
    auto Env = [](GLenum name, GLenum value) {
        return "glTexEnvf " + std::to_string(GL_TEXTURE_ENV) + " " + std::to_string(name) + " " + std::to_string(value);
    };
    // Mode 3 is not a known mode: it must print a warning, yet unit 1 is still set up and the mode
    // is still remembered, as for the other two.
    struct Case {
        int mode;
        std::string combine;
        bool warned;
    } cases[] = {
        {MT_MODULATE, Env(GL_COMBINE_RGB_EXT, GL_MODULATE), false},
        {MT_ADD, Env(GL_COMBINE_RGB_EXT, GL_ADD), false},
        {3, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        pass.mtFlags = c.mode;
        Batch(shader, 3);
        // The capture has to exist before the surface ends, since the warning is printed during
        // the draw.
        test_support::PrintCapture capture;
        auto calls = Recorded([] { RB_EndSurface(); });
        if (!c.combine.empty()) {
            EXPECT_EQ(Count(calls, c.combine), 1);
        }
        // Unit 1 interpolates between the previous colour and the vertex colour.
        EXPECT_EQ(Count(calls, Env(GL_COMBINE_RGB_EXT, GL_INTERPOLATE_EXT)), 1);
        EXPECT_EQ(Count(calls, Env(GL_SOURCE1_RGB_EXT, GL_PRIMARY_COLOR_EXT)), 1);
        EXPECT_EQ(glState.combineMarker, 0x4000);
        EXPECT_EQ(glState.multitextureMode, c.mode);
        // The comparison works both ways: mode 3 must print the warning with the shader's name,
        // and the known modes must not print it.
        EXPECT_EQ(capture.Take().find(std::string("Unknown MT mode for: ") + shader.name) != std::string::npos,
                  c.warned);
    }

    // Far-plane fog through GL fog: the fog bit is forced while the shader's own iterator runs.
    ShaderPass &single = Pass();
    RenderShader &lit = Shader({&single});
    lit.vertexLitSingle = 1;
    // Static, because stageIterator is a plain function pointer and a lambda that captured a local
    // could not be assigned to it.
    static uint32_t forcedDuring = 0;
    lit.stageIterator = [] { forcedDuring = glState.forcedBits; };
    // The fog has to be on before Batch, which picks the GL fog iterator when the batch begins.
    backEnd.view.farPlaneDistance = 500;
    backEnd.view.farPlaneFog = 1;
    Batch(lit, 3);
    EXPECT_EQ(tess.currentStageIteratorFunc, RB_StageIteratorGLFog);
    RB_EndSurface();
    // The bit is seen set from inside the shader's own iterator and is gone once the surface has
    // ended, so later batches are not fogged by it.
    EXPECT_EQ(forcedDuring & GSB_GL_FOG, GSB_GL_FOG);
    EXPECT_EQ(glState.forcedBits & GSB_GL_FOG, 0u);
    backEnd.view.farPlaneDistance = 0;
    backEnd.view.farPlaneFog = 0;
}

}  // namespace
