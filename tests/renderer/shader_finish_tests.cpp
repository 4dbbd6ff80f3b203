// Finishing: sort values, fog reactions of blended stages, the multitexture and vertex-light
// collapses, the combine marker, the fog and far-fog passes, the drawing routine, the stage
// limit, removal of stages without an image, sorted insertion and the full table.
#include "tests/renderer/shader_test_files.h"

#include <string>

using namespace shader_test;
using test_support::PrintCapture;

namespace {

// Builds small shader scripts and checks what finishing leaves in the result. Each test sets the
// cvars, card capabilities and lightmaps first, since these decide how the stages are finished,
// and then acquires the shader and reads it back. The plain, fog and far-fog stage sets are
// checked separately, because finishing may change one and leave another alone. The tests that
// loop over cases reuse the shader name s, so they rely on Script making an earlier definition of
// it give way to the new one.
class ShaderFinishTest : public ShaderTest {
protected:
    // Defines the body as shader s and acquires it. The capture starts after Script, so only what
    // the acquisition prints is kept. A body that uses $lightmap as a lit surface needs
    // MakeLightmaps first and an index of 0; the default index stands for no lightmap.
    RenderShader *Build(const std::string &body, int lightmapIndex = LIGHTMAP_NONE) {
        Script("s " + body);
        PrintCapture capture;
        RenderShader *shader = R_AcquireShader("s", lightmapIndex, 1, 1, 1);
        printed = capture.Take();
        return shader;
    }
    // Output of the latest Build only: the next one overwrites it, and a Build that throws leaves
    // the older text in place.
    std::string printed;
};

// The second stage's blend multiplies what the first one drew, so the pair yields lightmap times
// texture. That product can equally be made in a single pass with two textures.
const char *LIGHTMAP_PAIR = "{ { map $lightmap } { map textures/a.tga blendfunc GL_DST_COLOR GL_ZERO } }";

// Builds the same pair twice, with and without the multitexture entry point, to show that the
// pointer alone decides between one stage with its own iterator and two generic stages.
TEST_F(ShaderFinishTest, ALightmapPairCollapsesOnlyOnAMultitextureCard) {
    MakeLightmaps(1);
    RenderShader *shader = Build(LIGHTMAP_PAIR, 0);
    ASSERT_EQ(shader->numStages, 1);
    const ShaderPass *stage = shader->stages[0];
    // The script names the lightmap first, yet the texture ends up in bundle 0 and the lightmap in
    // bundle 1. Multiplication gives the same product in either order, so the swap is harmless to
    // the picture.
    EXPECT_STREQ(stage->bundles[0].images[0]->name, "textures/a.tga");
    EXPECT_EQ(stage->bundles[1].images[0], lightmapImages[0]);
    EXPECT_EQ(stage->bundles[0].tcGen, TCGEN_TEXTURE);
    EXPECT_EQ(stage->bundles[1].tcGen, TCGEN_LIGHTMAP);
    EXPECT_EQ(stage->mtFlags & 3, MT_MODULATE);
    // The second stage's blend is gone: the multiply now happens between the two bundles, so the
    // merged stage writes opaquely and with depth.
    EXPECT_EQ(stage->stateBits, GSB_DEPTH_WRITE);
    EXPECT_EQ(shader->iteratorKind, SITER_LIGHTMAPPED_MULTITEXTURE);
    EXPECT_EQ(shader->stageIterator, &RB_StageIteratorLightmappedMultitextureUnfogged);

    kglActiveTextureARB = nullptr;
    shader = Build(LIGHTMAP_PAIR, 0);
    EXPECT_EQ(shader->numStages, 2);
    EXPECT_EQ(shader->iteratorKind, SITER_GENERIC);
    EXPECT_EQ(shader->stageIterator, &RB_StageIteratorGeneric);
}

TEST_F(ShaderFinishTest, CollapseRulesPerPair) {
    MakeLightmaps(1);
    // numStages is the count after finishing and mode the multitexture mode of stage 0, with 0 for
    // a stage that stayed single. In the last row the mode comes from the script's own nextBundle,
    // not from a collapse, which is why two stages remain beside MT_MODULATE.
    struct Case {
        const char *body;
        bool envAdd;
        int numStages;
        int mode;
    } cases[] = {
        // the merged stage is not compared again: C keeps its own stage
        {"{ { map $lightmap } { map textures/a.tga blendfunc filter } { map textures/b.tga blendfunc filter } }", true,
         2, MT_MODULATE},
        {"{ { map textures/a.tga rgbGen identity } { map textures/b.tga blendfunc GL_ZERO GL_SRC_COLOR } }", true, 1, MT_MODULATE},
        {"{ { map textures/a.tga } { map textures/b.tga blendfunc add } }", true, 1, MT_ADD},
        {"{ { map textures/a.tga } { map textures/b.tga blendfunc add } }", false, 2, 0},
        // different alpha tests never collapse
        {"{ { map $lightmap } { map textures/a.tga blendfunc filter alphaFunc GE128 } }", true, 2, 0},
        // different colour sources never collapse
        {"{ { map $lightmap } { map textures/a.tga blendfunc filter rgbGen vertex } }", true, 2, 0},
        // a blend not in the table
        {"{ { map textures/a.tga } { map textures/b.tga blendfunc blend } }", true, 2, 0},
        // a first stage that blends differently from the second
        {"{ { map textures/a.tga blendfunc add } { map textures/b.tga blendfunc filter } }", true, 2, 0},
        // equal blends collapse
        {"{ { map textures/a.tga blendfunc filter } { map textures/b.tga blendfunc filter } }", true, 1, MT_MODULATE},
        // a stage already multitextured is skipped
        {"{ { map $lightmap nextBundle map textures/c.tga } { map textures/b.tga blendfunc filter } }", true, 2,
         MT_MODULATE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // Must be set before Build, as the collapse consults it: the same additive pair gives one
        // stage with it and two without.
        glConfig.textureEnvAdd = c.envAdd;
        RenderShader *shader = Build(c.body, 0);
        ASSERT_EQ(shader->numStages, c.numStages);
        EXPECT_EQ(shader->stages[0]->mtFlags & 3, c.mode);
    }
}

// Two constant colours joined by an additive collapse become one constant. Each channel is scaled
// to 0..255 and truncated before the sum, so 0.1 gives 25 (from 25.5) and 0.2 gives 51.
TEST_F(ShaderFinishTest, AdditiveConstantColoursAddAndClamp) {
    RenderShader *shader = Build("{ { map textures/a.tga rgbGen const 0.79 0.1 0 }"
                                 " { map textures/b.tga blendfunc add rgbGen const 0.79 0.2 0 } }");
    ASSERT_EQ(shader->numStages, 1);
    // 0.79 gives 201 in each stage; the sum, 402, is held at 255. Without the clamp a byte would
    // wrap to 146.
    EXPECT_EQ(shader->stages[0]->constantColor[0], 255);
    EXPECT_EQ(shader->stages[0]->constantColor[1], 76);  // 25 + 51
    // With no lightmap in the pair the bundles keep the script's order.
    EXPECT_STREQ(shader->stages[0]->bundles[1].images[0]->name, "textures/b.tga");
}

TEST_F(ShaderFinishTest, VertexLightingFoldsAnOpaqueShaderIntoItsTextureStage) {
    renderer_test::Set("r_vertexLight", "1");
    MakeLightmaps(1);
    // The same script is lit in two ways: with a lightmap index the colour comes from the
    // vertices, without one from diffuse lighting.
    struct Case {
        int lightmapIndex;
        int rgbGen;
    } cases[] = {{0, CGEN_EXACT_VERTEX}, {LIGHTMAP_NONE, CGEN_LIGHTING_DIFFUSE}};
    for (const Case &c : cases) {
        RenderShader *shader = Build(LIGHTMAP_PAIR, c.lightmapIndex);
        ASSERT_EQ(shader->numStages, 1) << c.lightmapIndex;
        EXPECT_STREQ(shader->stages[0]->bundles[0].images[0]->name, "textures/a.tga");
        EXPECT_EQ(shader->stages[0]->rgbGen, c.rgbGen);
        EXPECT_EQ(shader->stages[0]->alphaGen, AGEN_SKIP);
        // The texture stage was a multiply in the script. As the only stage left it has nothing
        // beneath it to multiply, so its blend must go.
        EXPECT_EQ(shader->stages[0]->stateBits, GSB_DEPTH_WRITE);
        EXPECT_EQ(shader->lightmapIndex, LIGHTMAP_NONE);
    }
    // Built once more because the loop ended on the LIGHTMAP_NONE case, and printed holds only
    // that build's output. The warning appears since the fold removed the lightmap stage of a
    // shader that was given lightmap 0.
    Build(LIGHTMAP_PAIR, 0);
    EXPECT_NE(printed.find("WARNING: shader 's' has lightmap but no lightmap stage!\n"), std::string::npos);
    // A blended shader keeps its first stage, moved off the lightmap.
    RenderShader *blended =
        Build("{ { map $lightmap blendfunc add } { map textures/a.tga blendfunc add rgbGen oneMinusEntity } }");
    ASSERT_EQ(blended->numStages, 1);
    EXPECT_STREQ(blended->stages[0]->bundles[0].images[0]->name, "textures/a.tga");
    // The second stage's oneMinusEntity does not carry over to the stage that is kept.
    EXPECT_EQ(blended->stages[0]->rgbGen, CGEN_IDENTITY_LIGHTING);
}

TEST_F(ShaderFinishTest, BlendsChooseFogReactionAndSort) {
    kglActiveTextureARB = nullptr;
    // The reaction follows from what leaves the background untouched. An additive stage faded to
    // black adds nothing, so its colour is scaled; a blend stage vanishes at alpha 0, so its alpha
    // is scaled; GL_ONE GL_ONE_MINUS_SRC_ALPHA needs both. A filter stage faded to black would
    // darken the picture instead, so it gets no adjustment and a separate fog pass.
    struct Case {
        const char *blend;
        int fogAdjust;
        float sort;
    } cases[] = {
        {"add", ACFF_MODULATE_RGB, SS_BLEND0},
        {"GL_ZERO GL_ONE_MINUS_SRC_COLOR", ACFF_MODULATE_RGB, SS_BLEND0},
        {"GL_ONE GL_ONE_MINUS_SRC_ALPHA", ACFF_MODULATE_RGBA, SS_BLEND0},
        {"blend", ACFF_MODULATE_ALPHA, SS_BLEND0},
        {"GL_SRC_ALPHA GL_ONE", ACFF_MODULATE_ALPHA, SS_BLEND0},
        {"filter", ACFF_NONE, SS_BLEND0},
        {"blend depthwrite", ACFF_MODULATE_ALPHA, SS_SEE_THROUGH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blend);
        RenderShader *shader = Build(std::string("{ { map textures/a.tga blendfunc ") + c.blend + " } }");
        ASSERT_EQ(shader->numStages, 1);
        EXPECT_FLOAT_EQ(shader->sort, c.sort);
        // The plain set keeps no adjustment; the reaction is stored only in the fog copy of the
        // stage.
        EXPECT_EQ(shader->stages[0]->fogAdjust, ACFF_NONE);
        EXPECT_EQ(shader->fogStages[0]->fogAdjust, c.fogAdjust);
        // A stage that carries the fog itself needs no fog pass; otherwise the pass follows it.
        int expectedFog = c.fogAdjust ? 1 : 2;
        ASSERT_EQ(shader->numFogStages, expectedFog);
        ASSERT_EQ(shader->numFarStages, expectedFog);
        if (expectedFog == 2) {
            EXPECT_EQ(shader->fogStages[1]->isFogPass, 1);
            EXPECT_EQ(shader->fogStages[1]->rgbGen, CGEN_FOG);
            EXPECT_EQ(shader->fogStages[1]->bundles[0].images[0], trImages.fogImage);
            EXPECT_EQ(shader->farStages[1]->rgbGen, CGEN_FAR_FOG);
            EXPECT_EQ(shader->farStages[1]->alphaGen, AGEN_FAR_FOG);
            EXPECT_EQ(shader->farStages[1]->bundles[0].tcGen, TCGEN_IDENTITY);
            // The separate fog pass takes its fog from the fog image, so only the far-fog factors
            // are asked for here. A stage that fades itself needs the ordinary factors too.
            EXPECT_EQ(shader->stageSetFlags, SSF_FAR_FOG_FACTORS);
        } else {
            EXPECT_EQ(shader->stageSetFlags, SSF_FAR_FOG_FACTORS | SSF_FOG_FACTORS);
            EXPECT_EQ(shader->fogStages[0]->usesFogFactors, 1);
        }
    }
}

TEST_F(ShaderFinishTest, SortOverridesAndTheOpaqueDefault) {
    // An explicit sort wins over the decal sort that polygonOffset would give, and in the last two
    // rows the later keyword replaces the sort named before it.
    struct Case {
        const char *body;
        float sort;
    } cases[] = {
        {"{ { map textures/a.tga } }", SS_OPAQUE},
        {"{ polygonOffset { map textures/a.tga } }", SS_DECAL},
        {"{ polygonOffset sort banner { map textures/a.tga } }", SS_BANNER},
        {"{ sort opaque portalsky { map textures/a.tga } }", SS_PORTALSKY},
        {"{ sort nearest portal { map textures/a.tga } }", SS_PORTAL},
    };
    for (const Case &c : cases) {
        RenderShader *shader = Build(c.body);
        EXPECT_FLOAT_EQ(shader->sort, c.sort) << c.body;
    }
}

TEST_F(ShaderFinishTest, FastPathsNeedOneStageAndNoDeformsOrOffset) {
    // Each row after the first changes one thing about a shader that qualifies for the vertex-lit
    // iterator, and that one change is enough to fall back to the generic one.
    struct Case {
        const char *body;
        bool ignoreFastPath;
        int iterator;
    } cases[] = {
        {"{ { map textures/a.tga rgbGen lightingDiffuse } }", false, SITER_VERTEX_LIT},
        {"{ { map textures/a.tga rgbGen lightingDiffuse } }", true, SITER_GENERIC},
        {"{ deformVertexes autosprite { map textures/a.tga rgbGen lightingDiffuse } }", false, SITER_GENERIC},
        {"{ polygonOffset { map textures/a.tga rgbGen lightingDiffuse } }", false, SITER_GENERIC},
        {"{ { map textures/a.tga rgbGen lightingDiffuse tcGen environment } }", false, SITER_GENERIC},
        {"{ { map textures/a.tga rgbGen lightingDiffuse alphaGen vertex } }", false, SITER_GENERIC},
    };
    for (const Case &c : cases) {
        renderer_test::Set("r_ignoreFastPath", c.ignoreFastPath ? "1" : "0");
        RenderShader *shader = Build(c.body);
        EXPECT_EQ(shader->iteratorKind, c.iterator) << c.body;
        // This flag is independent of the iterator chosen: it stays set for the deform, offset,
        // environment and ignored fast path rows, and only the row with its own alphaGen clears
        // it.
        EXPECT_EQ(shader->vertexLitSingle, std::string(c.body).find("alphaGen") == std::string::npos) << c.body;
        EXPECT_EQ(shader->usesDiffuseLighting, 1);
    }
    renderer_test::Set("r_ignoreFastPath", "0");
}

TEST_F(ShaderFinishTest, CombineMarkerStaysInTheFogSets) {
    textureEnvCombine = 1;
    RenderShader *shader = Build("{ { map textures/a.tga rgbGen identity } }");
    ASSERT_EQ(shader->numStages, 1);
    // The plain set keeps the ordinary identity generators, so drawing without fog is unaffected
    // by the marker.
    EXPECT_EQ(shader->stages[0]->rgbGen, CGEN_IDENTITY);
    EXPECT_EQ(shader->stages[0]->alphaGen, AGEN_IDENTITY);
    ASSERT_EQ(shader->numFogStages, 1);
    EXPECT_EQ(shader->fogStages[0]->rgbGen, CGEN_COMBINE_IDENTITY);
    EXPECT_EQ(shader->fogStages[0]->alphaGen, AGEN_COMBINE_IDENTITY);
    // The opaque stage blends towards the fog inside the texture environment, which is why one fog
    // stage suffices and no fog pass is appended.
    EXPECT_EQ(shader->fogStages[0]->stateBits, GSB_DEPTH_WRITE | GSB_ENV_INTERPOLATE);
    EXPECT_EQ(shader->fogStages[0]->usesFogFactors, 1);
    ASSERT_EQ(shader->numFarStages, 1);
    EXPECT_EQ(shader->stageSetFlags, SSF_FOG_FACTORS | SSF_FAR_FOG_FACTORS);

    MakeLightmaps(1);
    RenderShader *multi = Build(LIGHTMAP_PAIR, 0);
    ASSERT_EQ(multi->numStages, 1);
    // Masks both bits so that the check also proves the interpolate bit is clear: a stage with two
    // textures gets the combine4 form instead.
    EXPECT_EQ(multi->fogStages[0]->stateBits & (GSB_ENV_COMBINE4 | GSB_ENV_INTERPOLATE), GSB_ENV_COMBINE4);
    EXPECT_EQ(multi->iteratorKind, SITER_LIGHTMAPPED_MULTITEXTURE);
}

// With no stages of its own the shader still gets a pass in both fog sets, and that pass sits at
// index 0 rather than after a drawn stage.
TEST_F(ShaderFinishTest, FogOnlyShadersDrawOnlyTheirFogPasses) {
    RenderShader *shader = Build("{ fogonly surfaceparm fog }");
    EXPECT_FLOAT_EQ(shader->sort, SS_FOG);
    EXPECT_EQ(shader->numStages, 0);
    ASSERT_EQ(shader->numFogStages, 1);
    EXPECT_EQ(shader->fogStages[0]->isFogPass, 1);
    EXPECT_EQ(shader->fogStages[0]->rgbGen, CGEN_FOG);
    ASSERT_EQ(shader->numFarStages, 1);
    EXPECT_EQ(shader->farStages[0]->rgbGen, CGEN_FAR_FOG);
}

TEST_F(ShaderFinishTest, AStageWithoutAnImageIsRemovedAndTheLaterOnesMoveDown) {
    // Keeps the two additive neighbours left after the removal from collapsing, which would hide
    // whether b.tga moved down.
    kglActiveTextureARB = nullptr;
    RenderShader *shader = Build(
        "{ { map textures/a.tga } { rgbGen identity blendfunc add } { map textures/b.tga blendfunc add } }");
    EXPECT_NE(printed.find("Shader s has a stage with no image\n"), std::string::npos);
    ASSERT_EQ(shader->numStages, 2);
    EXPECT_STREQ(shader->stages[1]->bundles[0].images[0]->name, "textures/b.tga");
    // Three stages in the script less the empty one leaves two; the opaque first stage cannot fade
    // itself, so a fog pass follows at index 2.
    ASSERT_EQ(shader->numFogStages, 3);
    EXPECT_EQ(shader->fogStages[2]->isFogPass, 1);
    EXPECT_EQ(shader->farStages[2]->isFogPass, 1);
}

TEST_F(ShaderFinishTest, EightStagesLeaveNoRoomForTheFogPass) {
    // Without multitexturing the eight stages cannot fold into fewer, so the count really reaches
    // the limit.
    kglActiveTextureARB = nullptr;
    std::string body = "{ ";
    for (int i = 0; i < 8; i++)
        body += "{ map textures/a.tga blendfunc add }\n";
    body += "}";
    try {
        Build(body);
        FAIL() << "no drop error";
    } catch (const RendererError &e) {
        EXPECT_EQ(e.severity, SEVERITY_DROP);
        EXPECT_EQ(e.message, "WARNING: overflowed shader stages in shader 's'\n");
    }
}

TEST_F(ShaderFinishTest, TexCoordModsSurviveTheCollapseAndTheCopy) {
    MakeLightmaps(1);
    // Each tcMod is closed by a newline, which keeps the words after it from being taken as its
    // arguments.
    RenderShader *shader = Build("{ { map $lightmap\n tcMod scale 2 2\n } { map textures/a.tga blendfunc filter\n"
                                 " tcMod scroll 0.25 0\n tcMod rotate 90\n } }",
                                 0);
    ASSERT_EQ(shader->numStages, 1);
    // The modifiers travel with their image when the bundles swap: the texture, second in the
    // script, brings its scroll and rotate into bundle 0 in script order, and the lightmap's scale
    // goes to bundle 1.
    const TextureBundle &texture = shader->stages[0]->bundles[0];
    const TextureBundle &lightmap = shader->stages[0]->bundles[1];
    ASSERT_EQ(texture.numTexMods, 2);
    EXPECT_EQ(texture.texMods[0].kind, TMOD_SCROLL);
    EXPECT_FLOAT_EQ(texture.texMods[0].scroll[0], 0.25f);
    EXPECT_EQ(texture.texMods[1].kind, TMOD_ROTATE);
    ASSERT_EQ(lightmap.numTexMods, 1);
    EXPECT_EQ(lightmap.texMods[0].kind, TMOD_SCALE);
    // The permanent copy owns its arrays.
    EXPECT_NE(texture.texMods, shaderBuild.texMods[1][0]);
}

TEST_F(ShaderFinishTest, SortedInsertionMovesLaterSortsUp) {
    Script("b1 { { map textures/a.tga blendfunc add } }\nb2 { { map textures/a.tga blendfunc add } }\n"
           "o { { map textures/a.tga } }");
    RenderShader *b1 = R_AcquireShader("b1", -1, 1, 1, 1);
    RenderShader *b2 = R_AcquireShader("b2", -1, 1, 1, 1);
    // Saved before o is acquired, because the insertion rewrites the indices in b1 and b2
    // themselves.
    int b1Place = b1->sortedIndex, b2Place = b2->sortedIndex;
    RenderShader *o = R_AcquireShader("o", -1, 1, 1, 1);
    // An opaque shader sorts before blended ones, so if b1 and b2 stood at 10 and 11, o takes 10
    // and they move to 11 and 12.
    EXPECT_EQ(o->sortedIndex, b1Place);
    EXPECT_EQ(b1->sortedIndex, b1Place + 1);
    EXPECT_EQ(b2->sortedIndex, b2Place + 1);
    // Every shader must know its own place in the array, and sorts must not descend along it;
    // equal sorts are allowed, as with b1 and b2.
    for (int i = 0; i < trShaders.numShaders; i++) {
        EXPECT_EQ(trShaders.sortedShaders[i]->sortedIndex, i);
        if (i > 0) {
            EXPECT_LE(trShaders.sortedShaders[i - 1]->sort, trShaders.sortedShaders[i]->sort);
        }
    }
}

TEST_F(ShaderFinishTest, AFullTableGivesTheDefaultShader) {
    std::string script;
    // More names than the table can hold, so the script cannot run out before the limit is met.
    for (int i = 0; i < MAX_SHADERS + 2; i++)
        script += "n" + std::to_string(i) + " { surfaceparm nodraw }\n";
    Script(script);
    int i = 0;
    // Loops on the table's count, not on a fixed number, since shaders registered earlier already
    // take up slots. Afterwards i is the first name not yet asked for.
    while (trShaders.numShaders < MAX_KEYED_SHADERS)
        ASSERT_FALSE(R_AcquireShader(("n" + std::to_string(i++)).c_str(), -1, 1, 1, 1)->defaulted);
    PrintCapture capture;
    std::string next = "n" + std::to_string(i);
    EXPECT_EQ(R_AcquireShader(next.c_str(), -1, 1, 1, 1), trShaders.defaultShader);
    EXPECT_NE(capture.Take().find("WARNING: GeneratePermanentShader - MAX_SHADERS hit\n"), std::string::npos);
    // Another lightmap index makes this a different request for the same name, yet it gets the
    // default shader too. Take has emptied the capture, so the next check shows that this second
    // request prints no further warning.
    EXPECT_EQ(R_AcquireShader(next.c_str(), 2, 1, 1, 1), trShaders.defaultShader);
    EXPECT_EQ(capture.Take(), "");
    // Neither refused request used up a slot.
    EXPECT_EQ(trShaders.numShaders, MAX_KEYED_SHADERS);
}

}  // namespace
