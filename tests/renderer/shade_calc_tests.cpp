// Waves, deforms, colour and alpha sources, fog factors and texture coordinates computed on the
// batch's arrays, against values worked out by hand from the wave tables.
#include "tests/renderer/shade_fixture.h"

#include <cmath>

using namespace shade_test;

namespace {

// Checks the renderer's per-vertex shading arithmetic by filling the global batch, running one
// calculation and comparing the result with numbers worked out beforehand. Each test builds passes
// and shaders with the fixture's Pass and Shader, lays vertices out with Batch, then overrides the
// inputs it cares about before calling the function under test. Inputs and outputs travel through
// shared globals (tess, backEnd, shadeInputs, trImages), so overrides must come after Batch, which
// rewrites positions, normals, coordinates and vertex colours. Entity-driven cases write raw bytes
// into the entity held here.
class ShadeCalc : public ShadeTest {
protected:
    SceneEntity entity{};
    // Zeroes the whole entity first, so bytes from an earlier call don't linger, then makes it the
    // current one. Keys are byte offsets into refEntity. SetUp selects the world entity again
    // before the next test.
    void UseEntity(std::initializer_list<std::pair<int, uint8_t>> bytes) {
        entity = {};
        for (const auto &b : bytes)
            entity.refEntity[b.first] = b.second;
        backEnd.currentEntity = &entity;
    }
    // Copies the raw two bytes in the machine's own order, which also avoids an aligned access
    // through a cast pointer. Call it after UseEntity, which would wipe the value.
    void SetShort(int offset, int16_t value) { std::memcpy(entity.refEntity + offset, &value, 2); }
};

TEST_F(ShadeCalc, WavesReadTheirTableAtTheRoundedIndex) {
    struct Case {
        const char *name;
        // The initializers run function, base, amplitude, phase, frequency.
        WaveForm wave;
        float time;
        const float *table;
        // The entry expected from (phase + time * frequency) * 1024, rounded and wrapped to
        // 0..1023. For the triangle, 0.125 * 2 = 0.25 turns gives 256; a phase of -0.25 gives
        // -256, which wraps to 768.
        int index;
        float approx;   // the value by hand, to the table's precision
    } cases[] = {
        {"sin top", {GF_SIN, 0, 1, 0.25f, 0}, 0, tr.sinTable, 256, 1},
        {"square low half", {GF_SQUARE, 1, 2, 0, 1}, 0.75f, tr.squareTable, 768, -1},
        {"triangle peak", {GF_TRIANGLE, 0, 1, 0, 2}, 0.125f, tr.triangleTable, 256, 1},
        {"sawtooth middle", {GF_SAWTOOTH, 0, 1, 0.5f, 0}, 0, tr.sawToothTable, 512, 0.5f},
        {"inverse sawtooth middle", {GF_INVERSE_SAWTOOTH, 0, 1, 0.5f, 0}, 0, tr.inverseSawToothTable, 512, 0.5f},
        {"rounded up from 0.6", {GF_SAWTOOTH, 0, 1, 0.6f / 1024, 0}, 0, tr.sawToothTable, 1, 1.0f / 1024},
        {"negative phase wraps", {GF_SIN, 0, 1, -0.25f, 0}, 0, tr.sinTable, 768, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tess.shaderTime = c.time;
        float base = c.wave.base, amplitude = c.wave.amplitude;
        // This comparison pins the exact table entry, while the next one checks that the table
        // itself holds the right shape. For the square wave both come to 1 + 2 * -1 = -1.
        EXPECT_FLOAT_EQ(R_EvalWave(c.wave), base + amplitude * c.table[c.index]);
        EXPECT_NEAR(R_EvalWave(c.wave), base + amplitude * c.approx, 2e-3f);
    }
}

TEST_F(ShadeCalc, WaveValuesFromTheEntityComeFromItsFourBytes) {
    // This marker in a wave field means the value is to be taken from the current entity instead.
    const float E = WAVEVALUE_FROM_ENTITY;
    WaveForm wave = {GF_SIN, E, E, E, E};
    // Base and phase are stored with a bias: (128 - 128) / 16 = 0. Amplitude and frequency are
    // plain sixteenths: 16 / 16 = 1 and 0 / 16 = 0.
    UseEntity({{204, 128}, {205, 16}, {206, 128}, {207, 0}});
    WaveForm resolved = RB_ResolveWave(wave);
    EXPECT_EQ(resolved.base, 0);
    EXPECT_EQ(resolved.amplitude, 1);
    EXPECT_EQ(resolved.phase, 0);
    EXPECT_EQ(resolved.frequency, 0);
    // base 2, amplitude 2, phase 0.25, frequency 1: the top of the sine at time 0.
    UseEntity({{204, 160}, {205, 32}, {206, 132}, {207, 16}});
    tess.shaderTime = 0;
    EXPECT_NEAR(R_EvalWave(wave), 4.0f, 1e-3f);
}

TEST_F(ShadeCalc, WaveWithoutATableIsADropErrorNamingTheShader) {
    RenderShader &shader = Shader({&Pass()});
    // The error text takes its name from the batch's shader, so a batch must be open before the
    // wave is evaluated.
    Batch(shader, 3);
    std::string expected = std::string("TableForFunc called with invalid function '8' in shader '") + shader.name + "'\n";
    EXPECT_EQ(DropOf([] { R_EvalWave({GF_NOISE, 0, 1, 0, 1}); }), expected);
    // The same error has to come out when the bad wave is reached through a deform, this time with
    // function 0.
    shader.deforms[0].kind = DEFORM_MOVE;
    shader.deforms[0].wave = {GF_NONE, 1, 0, 0, 0};
    shader.numDeforms = 1;
    EXPECT_EQ(DropOf([] { RB_ShapeTessGeometry(); }),
              std::string("TableForFunc called with invalid function '0' in shader '") + shader.name + "'\n");
    EXPECT_EQ(tess.numIndexes, 0);   // the batch was given up
}

TEST_F(ShadeCalc, TextureModificationsChangeCoordinatesAsComputed) {
    struct Case {
        const char *name;
        float time;
        std::function<void(TexCoordMod &)> setup;
        float s, t;   // vertex 0 starts at (0.2, 0.7), position (0, 0, 0)
        float tolerance;
    };
    // Each modification runs alone on vertex 0. Scroll keeps only the fraction of the distance:
    // 0.25 * 5 = 1.25 leaves 0.25, and -0.5 * 5 = -2.5 leaves 0.5, so (0.2, 0.7) becomes (0.45,
    // 1.2).
    const Case cases[] = {
        {"scroll 0.25 at 5 s drops the whole turns", 5,
         [](TexCoordMod &m) {
             m.kind = TMOD_SCROLL;
             m.scroll[0] = 0.25f;
             m.scroll[1] = -0.5f;
         },
         0.45f, 1.2f, 1e-5f},
        {"rotate 90 at 1 s maps (s, t) to (t, 1 - s)", 1,
         [](TexCoordMod &m) {
             m.kind = TMOD_ROTATE;
             m.rotateSpeed = 90;
         },
         0.7f, 0.8f, 4e-3f},
        {"scale", 0,
         [](TexCoordMod &m) {
             m.kind = TMOD_SCALE;
             m.scale[0] = 2;
             m.scale[1] = -1;
         },
         0.4f, -0.7f, 1e-6f},
        {"stretch by 2 about the centre", 0,
         [](TexCoordMod &m) {
             m.kind = TMOD_STRETCH;
             // The wave's value divides the distance from the centre (0.5, 0.5): 0.5 + (0.2 - 0.5)
             // / 2 = 0.35 and 0.5 + (0.7 - 0.5) / 2 = 0.6.
             m.wave = {GF_SIN, 2, 0, 0, 0};
         },
         0.35f, 0.6f, 1e-6f},
        {"transform", 0,
         [](TexCoordMod &m) {
             m.kind = TMOD_TRANSFORM;
             // The first index picks the input coordinate and the second the output: s = 0.2 * 1 +
             // 0.7 * 2 + 0.5 = 2.1 and t = 0.2 * 3 + 0.7 * 4 - 1 = 2.4.
             m.matrix[0][0] = 1;
             m.matrix[1][0] = 2;
             m.matrix[0][1] = 3;
             m.matrix[1][1] = 4;
             m.translate[0] = 0.5f;
             m.translate[1] = -1;
         },
         0.2f + 1.4f + 0.5f, 0.6f + 2.8f - 1, 1e-5f},
        {"turb at phase 0.25 adds the top of the sine", 0,
         [](TexCoordMod &m) {
             m.kind = TMOD_TURBULENT;
             m.wave = {GF_SIN, 0, 0.1f, 0.25f, 0};
         },
         0.3f, 0.8f, 1e-4f},
        {"offset", 0,
         [](TexCoordMod &m) {
             m.kind = TMOD_OFFSET;
             // An offset reuses the scroll fields, but adds them directly instead of multiplying
             // them by time.
             m.scroll[0] = 0.1f;
             m.scroll[1] = 0.2f;
         },
         0.3f, 0.9f, 1e-6f},
        {"kind 8 changes nothing", 3, [](TexCoordMod &m) { m.kind = 8; }, 0.2f, 0.7f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShaderPass &pass = Pass();
        // The bundle holds only a pointer to this array, so it has to live until
        // RB_GenerateTexCoords has run.
        TexCoordMod mods[TR_MAX_TEXMODS] = {};
        c.setup(mods[0]);
        pass.bundles[0].texMods = mods;
        pass.bundles[0].numTexMods = 1;
        Batch(Shader({&pass}), 3);
        tess.texCoords[0][0][0] = 0.2f;
        tess.texCoords[0][0][1] = 0.7f;
        tess.shaderTime = c.time;
        RB_GenerateTexCoords(&pass);
        EXPECT_NEAR(tess.stageTexCoords[0][0][0], c.s, c.tolerance);
        EXPECT_NEAR(tess.stageTexCoords[0][0][1], c.t, c.tolerance);
    }
}

// Long batches go several vertices a step and their last ones one by one: every vertex of a
// batch gets the very bits (coordinates and colours) it gets in a batch of its own.
TEST_F(ShadeCalc, EachVertexOfABatchGetsTheBitsItGetsAlone) {
    ShaderPass &pass = Pass();
    // Four chained modifications make a difference in any step, or in their order, show up in the
    // final bits. The turbulent one is there because it also depends on the vertex position.
    TexCoordMod mods[TR_MAX_TEXMODS] = {};
    mods[0].kind = TMOD_SCROLL;
    mods[0].scroll[0] = 0.25f;
    mods[0].scroll[1] = -0.1f;
    mods[1].kind = TMOD_ROTATE;
    mods[1].rotateSpeed = 33;
    mods[2].kind = TMOD_TURBULENT;
    mods[2].wave = {GF_SIN, 0, 0.07f, 0.13f, 0.9f};
    mods[3].kind = TMOD_TRANSFORM;
    mods[3].matrix[0][0] = 0.9f;
    mods[3].matrix[1][0] = -0.31f;
    mods[3].matrix[0][1] = 0.27f;
    mods[3].matrix[1][1] = 1.1f;
    mods[3].translate[0] = 0.013f;
    mods[3].translate[1] = -0.7f;
    pass.bundles[0].texMods = mods;
    pass.bundles[0].numTexMods = 4;
    pass.rgbGen = CGEN_WAVEFORM;
    pass.rgbWave = {GF_SIN, 0.5f, 0.5f, 0, 1};
    pass.alphaGen = AGEN_CONST;
    std::memcpy(pass.constantColor, "\x01\x02\x03\x9a", 4);
    RenderShader &shader = Shader({&pass});
    // Eleven is not a multiple of 2, 4 or 8, so steps of any of those widths leave vertices over
    // for the one-by-one path.
    constexpr int COUNT = 11;
    // Slot and vertex are separate so that the same vertex data can be put at its own place in the
    // long batch and later at slot 0 of a batch of one.
    auto place = [](int slot, int vertex) {
        tess.xyz[slot][0] = 37.5f * vertex - 100;
        tess.xyz[slot][1] = 13.25f * (vertex % 4) + 0.1f;
        tess.xyz[slot][2] = -7.0f * (vertex % 3);
        tess.texCoords[slot][0][0] = 0.19f * vertex;
        tess.texCoords[slot][0][1] = 1.0f - 0.23f * vertex;
    };
    Batch(shader, COUNT);
    for (int i = 0; i < COUNT; i++)
        place(i, i);
    tess.shaderTime = 12.345f;
    ComputeColors(&pass);
    RB_GenerateTexCoords(&pass);
    float coords[COUNT][2];
    uint8_t colours[COUNT][4];
    // The results are copied out because the single-vertex batches below write to the same tess
    // arrays.
    std::memcpy(coords, tess.stageTexCoords[0], sizeof coords);
    std::memcpy(colours, tess.stageColors, sizeof colours);
    for (int i = 0; i < COUNT; i++) {
        Batch(shader, 1);
        place(0, i);
        tess.shaderTime = 12.345f;
        ComputeColors(&pass);
        RB_GenerateTexCoords(&pass);
        // Bytes are compared rather than floats, so even a last-bit rounding difference or a zero
        // of the other sign fails.
        EXPECT_EQ(std::memcmp(tess.stageTexCoords[0][0], coords[i], sizeof coords[i]), 0)
            << "vertex " << i << ": " << tess.stageTexCoords[0][0][0] << " " << tess.stageTexCoords[0][0][1] << " in the batch "
            << coords[i][0] << " " << coords[i][1];
        EXPECT_EQ(std::memcmp(tess.stageColors[0], colours[i], 4), 0) << "vertex " << i;
        EXPECT_EQ(colours[i][3], 0x9a);
    }
}

TEST_F(ShadeCalc, ModificationsStopAtAnEmptyOneAndReadEntityValues) {
    ShaderPass &pass = Pass();
    TexCoordMod mods[TR_MAX_TEXMODS] = {};
    // The empty entry ends the list although numTexMods is 2. If the scale by 10 behind it ran,
    // vertex 1 would get 2.5 instead of its own 0.25.
    mods[0].kind = TMOD_NONE;
    mods[1].kind = TMOD_SCALE;
    mods[1].scale[0] = mods[1].scale[1] = 10;
    pass.bundles[0].texMods = mods;
    pass.bundles[0].numTexMods = 2;
    Batch(Shader({&pass}), 3);
    RB_GenerateTexCoords(&pass);
    EXPECT_FLOAT_EQ(tess.stageTexCoords[0][1][0], 0.25f);

    // Entity scroll: 1024 / 2048 = 0.5 turns a second; offset 8192 / 16384; translate floats.
    const float E = WAVEVALUE_FROM_ENTITY;
    UseEntity({});
    // The two shorts are read on different scales by kind. As a scroll at 1 s they give 1024 /
    // 2048 = 0.5 and 8192 / 2048 = 4 whole turns, which drop to 0; as an offset they give 1024 /
    // 16384 = 0.0625 and 8192 / 16384 = 0.5.
    SetShort(236, 1024);
    SetShort(238, 8192);
    float translate[2] = {0.25f, 0.125f};
    std::memcpy(entity.refEntity + 188, translate, sizeof(translate));
    entity.shaderTime = 0;
    struct Case {
        int kind;
        float s, t;
    } cases[] = {{TMOD_SCROLL, 0.5f, 0.0f}, {TMOD_OFFSET, 0.0625f, 0.5f}, {TMOD_ENTITY_TRANSLATE, 0.25f, 0.125f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        TexCoordMod one[TR_MAX_TEXMODS] = {};
        one[0].kind = c.kind;
        one[0].scroll[0] = one[0].scroll[1] = E;
        pass.bundles[0].texMods = one;
        pass.bundles[0].numTexMods = 1;
        // The identity source yields (0, 0), so the result is the modification's own contribution.
        pass.bundles[0].tcGen = TCGEN_IDENTITY;
        RB_BeginBatch(tess.shader, 0);
        tess.numVertexes = 1;
        tess.shaderTime = 1;
        RB_GenerateTexCoords(&pass);
        EXPECT_NEAR(tess.stageTexCoords[0][0][0], c.s, 1e-6f);
        EXPECT_NEAR(tess.stageTexCoords[0][0][1], c.t, 1e-6f);
    }
}

TEST_F(ShadeCalc, CoordinateSources) {
    ShaderPass &pass = Pass();
    // Giving the second bundle an image puts it in use, so that its coordinates are generated as
    // well.
    pass.bundles[1].images[0] = trImages.whiteImage;
    Batch(Shader({&pass}), 3);
    tess.xyz[1][0] = 2;
    tess.xyz[1][1] = 3;
    tess.xyz[1][2] = 4;
    tess.texCoords[1][1][0] = 0.9f;
    struct Case {
        int gen;
        float s, t;   // of vertex 1
    } cases[] = {{TCGEN_IDENTITY, 0, 0}, {TCGEN_LIGHTMAP, 0.9f, 0.5f}, {TCGEN_TEXTURE, 0.25f, 0.5f}, {TCGEN_VECTOR, 2 + 6, 12}};
    // The vector source takes dot products with the position (2, 3, 4): s = 2 * 1 + 3 * 2 = 8 and
    // t = 4 * 3 = 12.
    pass.bundles[0].tcGenVectors[0][0] = 1;
    pass.bundles[0].tcGenVectors[0][1] = 2;
    pass.bundles[0].tcGenVectors[1][2] = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gen);
        pass.bundles[0].tcGen = pass.bundles[1].tcGen = c.gen;
        RB_GenerateTexCoords(&pass);
        EXPECT_FLOAT_EQ(tess.stageTexCoords[0][1][0], c.s);
        EXPECT_FLOAT_EQ(tess.stageTexCoords[0][1][1], c.t);
    }
    // The second bundle is generated too; a bad source warns and stops the stage's generators.
    pass.bundles[0].tcGen = TCGEN_TEXTURE;
    pass.bundles[1].tcGen = TCGEN_LIGHTMAP;
    RB_GenerateTexCoords(&pass);
    EXPECT_FLOAT_EQ(tess.stageTexCoords[1][1][0], 0.9f);
    // Only one warning is expected, although the second bundle still has a valid source.
    pass.bundles[0].tcGen = 9;
    test_support::PrintCapture capture;
    RB_GenerateTexCoords(&pass);
    EXPECT_EQ(capture.Take(), std::string("WARNING: invalid tcGen '9' specified for shader '") + tess.shader->name + "'\n");

    // Environment mapping: a vertex below the eye on an upward normal reflects straight up.
    backEnd.orientation.viewOrigin[2] = 10;
    tess.xyz[0][0] = 0;
    // Eye direction and normal are both (0, 0, 1), so the reflection is too. It has no sideways
    // part, which leaves s in the middle at 0.5, and its full upward part takes t to 0.
    RB_EnvironmentTexCoords(tess.stageTexCoords[0]);
    EXPECT_NEAR(tess.stageTexCoords[0][0][0], 0.5f, 1e-3f);
    EXPECT_NEAR(tess.stageTexCoords[0][0][1], 0.0f, 1e-3f);
}

// The axes come from whichever of six main directions has the largest dot product with the normal.
// For (0.6, 0.8, 0) that is +y with 0.8 against 0.6 for +x. Opposite directions share their axes,
// and a zero normal falls back to the first row, so usable axes still come out.
TEST_F(ShadeCalc, MacroAxesFollowTheNormal) {
    struct Case {
        float normal[3];
        float s[3], t[3];
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0.6f, 0.8f, 0}, {1, 0, 0}, {0, 0, -1}},    // nearest row: +y
        {{-0.1f, -0.1f, -0.98f}, {1, 0, 0}, {0, -1, 0}},  // nearest row: down
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}},          // nothing positive: row 0
    };
    for (const Case &c : cases) {
        float s[3], t[3];
        R_MacroAxes(c.normal, s, t);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(s[k], c.s[k]) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
            EXPECT_EQ(t[k], c.t[k]) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
        }
    }
}

TEST_F(ShadeCalc, ColourSourcesFillTheStageColours) {
    // Four colour bytes in the order red, green, blue, alpha. The one-minus sources subtract each
    // from 255, so 10 becomes 245 and 40 becomes 215.
    UseEntity({{184, 10}, {185, 20}, {186, 30}, {187, 40}});
    struct Case {
        const char *name;
        int rgbGen;
        int alphaGen;
        bool worldEntity;
        uint8_t want[4];
    } cases[] = {
        {"identity", CGEN_IDENTITY, AGEN_IDENTITY, false, {255, 255, 255, 255}},
        {"identity lighting", CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, false, {255, 255, 255, 255}},
        {"entity of the world", CGEN_ENTITY, AGEN_ENTITY, true, {255, 0, 255, 255}},
        {"entity", CGEN_ENTITY, AGEN_ENTITY, false, {10, 20, 30, 40}},
        {"one minus entity", CGEN_ONE_MINUS_ENTITY, AGEN_ONE_MINUS_ENTITY, false, {245, 235, 225, 215}},
        {"exact vertex", CGEN_EXACT_VERTEX, AGEN_VERTEX, false, {50, 60, 70, 200}},
        {"vertex, one minus vertex alpha", CGEN_VERTEX, AGEN_ONE_MINUS_VERTEX, false, {50, 60, 70, 55}},
        {"one minus vertex", CGEN_ONE_MINUS_VERTEX, AGEN_SKIP, false, {205, 195, 185, 7}},
        {"const", CGEN_CONST, AGEN_CONST, false, {1, 2, 3, 4}},
        // Entity lighting of the world entity is white, alpha included; AGEN_IDENTITY keeps it.
        {"diffuse of the world entity", CGEN_LIGHTING_DIFFUSE, AGEN_IDENTITY, true, {255, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShaderPass &pass = Pass();
        pass.rgbGen = c.rgbGen;
        pass.alphaGen = c.alphaGen;
        std::memcpy(pass.constantColor, "\x01\x02\x03\x04", 4);
        Batch(Shader({&pass}), 3);
        // Without this flag the vertex sources warn and leave the colours alone, as
        // VertexColoursNotValidWarnAndStay checks.
        tess.vertexColorValid = 1;
        for (int i = 0; i < 3; i++) {
            std::memcpy(tess.vertexColors[i], "\x32\x3c\x46\xc8", 4);   // 50 60 70 200
            // The filler 7 shows what a source leaves untouched: with AGEN_SKIP the alpha must
            // still be 7 afterwards.
            std::memset(tess.stageColors[i], 7, 4);
        }
        backEnd.currentEntity = c.worldEntity ? &worldEntity : &entity;
        ComputeColors(&pass);
        // The last vertex is the one checked, so a fill that stops short of the batch's end is
        // noticed.
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(tess.stageColors[2][k], c.want[k]) << k;
    }
}

TEST_F(ShadeCalc, WaveColoursAndTheirLightScale) {
    ShaderPass &pass = Pass();
    Batch(Shader({&pass}), 3);
    float saved = trImages.lightScale;
    // The scale is a renderer global, so it is saved above and put back once the scaled cases are
    // done.
    trImages.lightScale = 0.5f;
    struct Case {
        const char *name;
        WaveForm wave;
        int want;
    } cases[] = {
        {"sin is scaled", {GF_SIN, 1, 0, 0, 0}, 128},
        {"noise is not", {GF_NOISE, 1, 0, 0, 0}, 255},
        {"clamped above", {GF_SIN, 4, 0, 0, 0}, 255},
        {"clamped below", {GF_SIN, -1, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RB_WaveColor(tess.stageColors, c.wave, nullptr);
        EXPECT_EQ(tess.stageColors[1][0], c.want);
        EXPECT_EQ(tess.stageColors[1][3], 255);
    }
    trImages.lightScale = saved;
    uint8_t constant[4] = {200, 100, 50, 0};
    // With a constant colour the wave multiplies each channel, 200 * 0.5 = 100, instead of giving
    // a grey.
    RB_WaveColor(tess.stageColors, {GF_SIN, 0.5f, 0, 0, 0}, constant);
    EXPECT_EQ(tess.stageColors[0][0], 100);
    EXPECT_EQ(tess.stageColors[0][1], 50);
    EXPECT_EQ(tess.stageColors[0][2], 25);
    RB_WaveAlpha(tess.stageColors, {GF_SIN, 0.25f, 0, 0, 0});
    // 0.25 * 255 = 63.75 is cut to 63: alpha drops the fraction, whereas the wave colour above
    // rounds.
    EXPECT_EQ(tess.stageColors[0][3], 63);
}

TEST_F(ShadeCalc, AlphaFromTheViewSkyAndPortal) {
    ShaderPass &pass = Pass();
    // The dot sources map 0..1 onto this range. Facing the eye the dot is 1, so alpha is 0.6 * 255
    // = 153, and one minus dot gives the lower end, 0.2 * 255 = 51.
    pass.alphaMin = 0.2f;
    pass.alphaMax = 0.6f;
    RenderShader &shader = Shader({&pass});
    Batch(shader, 3);
    tess.xyz[0][0] = 0;
    // The fixture's portalRange is 256, so a distance of 128 gives 128 / 256 = 0.5 and an alpha of
    // 127.
    backEnd.orientation.viewOrigin[2] = 128;   // straight above vertex 0, on its normal
    struct Case {
        const char *name;
        int alphaGen;
        float skyAlpha;
        int want;
    } cases[] = {
        {"dot facing the eye", AGEN_DOT, 0, 153},
        {"one minus dot facing the eye", AGEN_ONE_MINUS_DOT, 0, 51},
        {"portal at half the range", AGEN_PORTAL, 0, 127},
        {"sky alpha", AGEN_SKY_ALPHA, 0.5f, 127},
        {"one minus sky alpha", AGEN_ONE_MINUS_SKY_ALPHA, 0.25f, 191},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pass.alphaGen = c.alphaGen;
        shadeInputs.skyAlpha = c.skyAlpha;
        ComputeColors(&pass);
        EXPECT_NEAR(tess.stageColors[0][3], c.want, 1);   // lengths by the fast inverse square root
    }
}

TEST_F(ShadeCalc, VertexColoursNotValidWarnAndStay) {
    ShaderPass &pass = Pass();
    pass.rgbGen = CGEN_VERTEX;
    // Skipping alpha leaves the colour source as the only one that can warn, so exactly one
    // message is expected.
    pass.alphaGen = AGEN_SKIP;
    RenderShader &shader = Shader({&pass});
    Batch(shader, 3);
    tess.vertexColorValid = 0;
    std::memset(tess.stageColors, 9, sizeof(tess.stageColors));
    test_support::PrintCapture capture;
    ComputeColors(&pass);
    EXPECT_EQ(capture.Take(), std::string("Vertex color specified for shader '") + shader.name +
                                  "', but vertex colors are not valid for this model\n");
    EXPECT_EQ(tess.stageColors[0][0], 9);
}

TEST_F(ShadeCalc, FogAdjustments) {
    ShaderPass &pass = Pass();
    pass.usesFogFactors = 1;
    Batch(Shader({&pass}), 3);
    struct Case {
        int adjust;
        uint8_t want[4];
    } cases[] = {{ACFF_MODULATE_RGB, {191, 191, 191, 255}},
                 {ACFF_MODULATE_RGBA, {191, 191, 191, 191}},
                 {ACFF_MODULATE_ALPHA, {255, 255, 255, 191}}};
    for (const Case &c : cases) {
        pass.fogAdjust = c.adjust;
        // The factors are written afresh so that each adjustment starts from the same 0.25.
        for (int i = 0; i < 3; i++)
            tess.fogFactors[i] = 0.25f;
        ComputeColors(&pass);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(tess.stageColors[1][k], c.want[k]) << c.adjust << " " << k;
    }
    pass.fogAdjust = 7;
    EXPECT_EQ(DropOf([&] { ComputeColors(&pass); }), "ComputeColors - invalid adjustColorsForFog value '7'\n");
}

TEST_F(ShadeCalc, FogFactorsAndCoordinates) {
    RenderShader &fogShader = Shader({});
    ShadeFog fogs[2] = {};
    fogs[1].colorInt = 0x11223344;
    fogs[1].tcScale = 1.0f / 64;
    fogs[1].shader = &fogShader;
    // The renderer reads the fogs through this pointer to a local array. Batch is given fog number
    // 1, which selects the second entry.
    shadeInputs.fogs = fogs;
    shadeInputs.numFogs = 2;
    RenderShader &shader = Shader({&Pass()});
    Batch(shader, 3, 1);
    backEnd.orientation.viewOrigin[2] = 10;
    tess.xyz[0][2] = 5;
    tess.xyz[1][2] = -5;
    // A fog without a surface: every vertex is deep in it.
    float st[SHADER_MAX_VERTEXES][2];
    RB_FogTexCoords(st);
    EXPECT_FLOAT_EQ(st[0][1], 31.0f / 32);
    EXPECT_FLOAT_EQ(st[1][1], 31.0f / 32);
    // Seen from inside (the eye on the fog side of the plane): 31/32 on that side, 1/32 beyond.
    fogs[1].hasSurface = 1;
    fogs[1].surfaceNormal[2] = 1;
    RB_FogTexCoords(st);
    EXPECT_FLOAT_EQ(st[0][1], 31.0f / 32);
    EXPECT_FLOAT_EQ(st[1][1], 1.0f / 32);
    // A fog wave rewrites the scale: 8 / max(wave, 1).
    fogShader.fogWave = {GF_SIN, 4, 0, 0, 0};
    RB_FogTexCoords(st);
    EXPECT_FLOAT_EQ(fogs[1].tcScale, 2.0f);

    // Far-plane factors: distance over the far distance, at most 1.
    backEnd.view.farPlaneDistance = 100;
    // With the eye at z = 10, the first vertex is 50 away and gets 50 / 100 = 0.5. The second is
    // 300 away, and its ratio of 3 is held at 1.
    tess.xyz[0][2] = 10 - 50;
    tess.xyz[1][2] = 10 + 300;
    RB_FarplaneFactors();
    EXPECT_FLOAT_EQ(tess.fogFactors[0], 0.5f);
    EXPECT_FLOAT_EQ(tess.fogFactors[1], 1.0f);

    // The fog pass colour: the volume's packed colour, alpha from the factors.
    tess.fogFactors[0] = 0.5f;
    RB_FogPassColor(tess.stageColors);
    // On a little-endian machine the packed 0x11223344 lies in memory as 44 33 22 11, so red is
    // 0x44 and blue 0x22. Its top byte, 0x11, is replaced by the factor: 0.5 * 255 cut to 127.
    EXPECT_EQ(tess.stageColors[0][0], 0x44);
    EXPECT_EQ(tess.stageColors[0][2], 0x22);
    EXPECT_EQ(tess.stageColors[0][3], 127);
}

TEST_F(ShadeCalc, VertexDeforms) {
    RenderShader &shader = Shader({&Pass()});
    shader.numDeforms = 1;
    VertexDeform &deform = shader.deforms[0];
    struct Case {
        const char *name;
        void (*setup)(VertexDeform &);
        int vertex;
        float dz;
    } cases[] = {
        {"wave with spread moves neighbours out of phase",
         [](VertexDeform &d) {
             d.kind = DEFORM_WAVE;
             // The position shifts the phase by spread: vertex 1 is at x = 1, so 1 * 0.01 * 1024 =
             // 10.24 selects entry 10, scaled by the amplitude of 2.
             d.spread = 0.01f;
             d.wave = {GF_SIN, 0, 2, 0, 1};
         },
         1, 2 * tr.sinTable[10]},
        {"bulge along the first texture coordinate",
         [](VertexDeform &d) {
             d.kind = DEFORM_BULGE;
             // The coordinate counts as an angle in radians: 0.25 * 1 * 1024 / (2 * pi) is about
             // 40.7, cut to entry 40 and multiplied by the height of 3.
             d.bulgeWidth = 1;
             d.bulgeHeight = 3;
             d.bulgeSpeed = 0;
         },
         1, 3 * tr.sinTable[40]},
        {"move", [](VertexDeform &d) {
             d.kind = DEFORM_MOVE;
             d.moveVector[2] = 4;
             d.wave = {GF_SIN, 0.5f, 0, 0, 0};
         },
         2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The record is shared by the cases, so it is cleared to keep one deform's fields out of
        // the next.
        deform = {};
        c.setup(deform);
        Batch(shader, 3);
        tess.shaderTime = 0;
        RB_ShapeTessGeometry();
        EXPECT_FLOAT_EQ(tess.xyz[c.vertex][2], c.dz);
        // The normals point up, so these deforms may change only z, and x must still equal the
        // vertex number.
        EXPECT_FLOAT_EQ(tess.xyz[c.vertex][0], static_cast<float>(c.vertex));
    }
    // Normals: moved by noise and renormalized.
    deform = {};
    deform.kind = DEFORM_NORMALS;
    deform.wave.amplitude = 0.5f;
    deform.wave.frequency = 1;
    Batch(shader, 3);
    tess.shaderTime = 0.3f;
    RB_ShapeTessGeometry();
    const float *n = tess.normal[1];
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-2f);
    // The length check alone would pass if nothing had happened, so this makes sure the normal
    // really moved.
    EXPECT_NE(n[2], 1.0f);
}

TEST_F(ShadeCalc, AutospritesCheckTheirCounts) {
    RenderShader &shader = Shader({&Pass()});
    shader.numDeforms = 1;
    shader.deforms[0].kind = DEFORM_AUTOSPRITE;
    // Six vertices are not a multiple of four and can't be split into quads, so this kind raises a
    // drop error.
    Batch(shader, 6);
    EXPECT_EQ(DropOf([] { RB_ShapeTessGeometry(); }),
              std::string("Autosprite shader ") + shader.name + " had odd vertex count");
    // Four vertices and six indexes become a billboard facing the view at their middle.
    Batch(shader, 4);
    // Batch indexes whole triangles only, so four vertices leave 3 indexes; a quad needs 6.
    tess.numIndexes = 6;
    float corners[4][3] = {{0, -2, -2}, {0, 2, -2}, {0, 2, 2}, {0, -2, 2}};
    for (int i = 0; i < 4; i++)
        std::memcpy(tess.xyz[i], corners[i], sizeof(corners[i]));
    RB_ShapeTessGeometry();
    EXPECT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.numIndexes, 6);
    // The middle is the origin and a corner lies sqrt(8) away. Times 0.707 that is about 2, the
    // half side of the original square, so the billboard keeps its size.
    float radius = std::sqrt(8.0f) * 0.707f;
    EXPECT_NEAR(tess.xyz[0][1], radius, 1e-4f);   // + left (the view's second axis is y)
    EXPECT_NEAR(tess.xyz[0][2], radius, 1e-4f);   // + up

    shader.deforms[0].kind = DEFORM_AUTOSPRITE2;
    Batch(shader, 6);
    tess.numIndexes = 3;
    test_support::PrintCapture capture;
    // Unlike the first kind, this one reports bad counts as printed warnings and raises no drop
    // error. Six vertices and 3 indexes fail both checks, so both messages must appear.
    EXPECT_EQ(DropOf([] { RB_ShapeTessGeometry(); }), "");
    std::string printed = capture.Take();
    EXPECT_NE(printed.find(std::string("Autosprite shader ") + shader.name + " had odd vertex count"), std::string::npos);
    EXPECT_NE(printed.find(std::string("Autosprite shader ") + shader.name + " had odd index count"), std::string::npos);
}

TEST_F(ShadeCalc, TextDeformStampsOneQuadPerVisibleCharacter) {
    RenderShader &shader = Shader({&Pass()});
    shader.numDeforms = 1;
    // The number added to DEFORM_TEXT0 selects the string, here shadeInputs.text[2].
    shader.deforms[0].kind = DEFORM_TEXT0 + 2;
    struct Case {
        const char *text;
        int quads;
    } cases[] = {{"AB", 2}, {"A B", 2}, {"   ", 0}};
    for (const Case &c : cases) {
        shadeInputs.text[2] = c.text;
        Batch(shader, 4);
        tess.numIndexes = 6;
        for (int i = 0; i < 4; i++) {
            // Vertices 0 and 1 lie at z = 0 and the other two at z = 8, which makes the source
            // quad 8 units high; its normals are turned from up to +x.
            tess.xyz[i][2] = (i & 2) ? 8.0f : 0.0f;
            tess.normal[i][0] = 1;
            tess.normal[i][2] = 0;
        }
        RB_ShapeTessGeometry();
        // The source quad is replaced, not kept: each visible character leaves 4 vertices and 6
        // indexes, a space leaves none, and a string of spaces empties the batch.
        EXPECT_EQ(tess.numVertexes, 4 * c.quads) << c.text;
        EXPECT_EQ(tess.numIndexes, 6 * c.quads) << c.text;
    }
    // The first character's cell: 'A' = 65 is column 1, row 4 of the 16 x 16 sheet.
    shadeInputs.text[2] = "A";
    Batch(shader, 4);
    tess.numIndexes = 6;
    for (int i = 0; i < 4; i++) {
        tess.xyz[i][2] = (i & 2) ? 8.0f : 0.0f;
        tess.normal[i][0] = 1;
        tess.normal[i][2] = 0;
    }
    RB_ShapeTessGeometry();
    // 65 = 4 * 16 + 1, and a cell is 1 / 16 wide and high, so the first corner is at (1 / 16, 4 /
    // 16).
    EXPECT_FLOAT_EQ(tess.texCoords[0][0][0], 1.0f / 16);
    EXPECT_FLOAT_EQ(tess.texCoords[0][0][1], 4.0f / 16);
}

}  // namespace
