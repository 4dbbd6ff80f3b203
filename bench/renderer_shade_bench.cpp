// Back-end shading benchmarks, each beside its baseline:
//   StageGeneration: colours and coordinates of one stage for a full batch (999 vertices: the
//            last slot is the guard) (rgbGen and alphaGen
//            waves, tcMod scroll, rotate and turb) beside writing constants into the same arrays
//            as often as the engine writes them, in alternating batches (target: ratio at most 3);
//   LightmappedQuads: 200 lightmapped quads drawn by the collapsed single-pass iterator beside the
//            two-stage form that r_ext_multitexture 0 gives, on the recording driver (the collapsed
//            path should be faster).
#include "renderer/tr_shade.h"

#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"

#include "bench_alternate.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace renderer_test;

RendererExports *Start() { return StartOnFakeGLOnce(); }

ShaderPass WavePass() {
    static TexCoordMod mods[TR_MAX_TEXMODS] = {};
    mods[0].kind = TMOD_SCROLL;
    mods[0].scroll[0] = 0.25f;
    mods[0].scroll[1] = 0.1f;
    mods[1].kind = TMOD_ROTATE;
    mods[1].rotateSpeed = 30;
    mods[2].kind = TMOD_TURBULENT;
    mods[2].wave = {GF_SIN, 0, 0.05f, 0.1f, 0.5f};
    ShaderPass pass{};
    pass.bundles[0].images[0] = tr.defaultImage;
    pass.bundles[0].tcGen = TCGEN_TEXTURE;
    pass.bundles[0].texMods = mods;
    pass.bundles[0].numTexMods = 3;
    pass.rgbGen = CGEN_WAVEFORM;
    pass.rgbWave = {GF_SIN, 0.5f, 0.5f, 0, 1};
    pass.alphaGen = AGEN_WAVEFORM;
    pass.alphaWave = {GF_TRIANGLE, 0.5f, 0.5f, 0.25f, 2};
    return pass;
}

void FillBatch(RenderShader *shader, int vertexes) {
    RB_BeginBatch(shader, 0);
    for (int i = 0; i < vertexes; i++) {
        tess.xyz[i][0] = static_cast<float>(i % 40) * 8;
        tess.xyz[i][1] = static_cast<float>(i / 40) * 8;
        tess.xyz[i][2] = 0;
        tess.normal[i][2] = 1;
        tess.texCoords[i][0][0] = tess.texCoords[i][1][0] = static_cast<float>(i % 2);
        tess.texCoords[i][0][1] = tess.texCoords[i][1][1] = static_cast<float>((i / 2) % 2);
    }
    tess.numVertexes = vertexes;
    tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
}

// Both sides in alternating batches (bench_alternate.h), so that a machine whose speed drifts
// slows both alike.
void StageGeneration(benchmark::State &state) {
    Start();
    ShaderPass pass = WavePass();
    RenderShader shader{};
    shader.stages[0] = &pass;
    shader.numStages = 1;
    FillBatch(&shader, SHADER_MAX_VERTEXES - 1);
    float time = 0, value = 0;
    bench::Alternate(
        state, 16,
        [&] {
            tess.shaderTime = time;
            time += 0.016f;
            ComputeColors(&pass);
            RB_GenerateTexCoords(&pass);
            benchmark::DoNotOptimize(tess.stageColors);
            benchmark::DoNotOptimize(tess.stageTexCoords);
        },
        [&] {
            value += 0.016f;
            // Colour then alpha, the coordinates then three modifications, like the engine's path.
            for (int round = 0; round < 2; round++)
                for (int i = 0; i < SHADER_MAX_VERTEXES - 1; i++)
                    std::memset(tess.stageColors[i], static_cast<int>(value) & 255, 4);
            for (int round = 0; round < 4; round++)
                for (int i = 0; i < SHADER_MAX_VERTEXES - 1; i++) {
                    tess.stageTexCoords[0][i][0] = value;
                    tess.stageTexCoords[0][i][1] = value;
                }
            benchmark::DoNotOptimize(tess.stageColors);
            benchmark::DoNotOptimize(tess.stageTexCoords);
            benchmark::ClobberMemory();
        });
    state.SetItemsProcessed(state.iterations() * 16 * (SHADER_MAX_VERTEXES - 1));
}
BENCHMARK(StageGeneration);

void DrawQuads(benchmark::State &state, RenderShader *shader) {
    for (auto _ : state) {
        FillBatch(shader, 800);
        for (int q = 0; q < 200; q++) {
            const uint32_t v = static_cast<uint32_t>(4 * q);
            const uint32_t quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
            std::memcpy(tess.indexes + 6 * q, quad, sizeof(quad));
        }
        tess.numIndexes = 1200;
        RB_EndSurface();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}

ShaderPass TexturePass() {
    ShaderPass pass{};
    pass.bundles[0].images[0] = tr.defaultImage;
    pass.bundles[0].tcGen = TCGEN_TEXTURE;
    pass.rgbGen = CGEN_IDENTITY;
    pass.stateBits = GSB_DEPTH_WRITE;
    return pass;
}

void LightmappedQuads_Engine(benchmark::State &state) {
    Start();
    ShaderPass pass = TexturePass();
    pass.bundles[1].images[0] = tr.defaultImage;
    pass.bundles[1].isLightmap = 1;
    pass.bundles[1].tcGen = TCGEN_LIGHTMAP;
    pass.mtFlags = MT_MODULATE;
    RenderShader shader{};
    shader.stages[0] = &pass;
    shader.numStages = 1;
    shader.sort = SS_OPAQUE;
    shader.stageIterator = RB_StageIteratorLightmappedMultitextureUnfogged;
    DrawQuads(state, &shader);
}
BENCHMARK(LightmappedQuads_Engine);

void LightmappedQuads_Baseline(benchmark::State &state) {
    Start();
    ShaderPass lightmap = TexturePass();
    lightmap.bundles[0].isLightmap = 1;
    lightmap.bundles[0].tcGen = TCGEN_LIGHTMAP;
    ShaderPass texture = TexturePass();
    texture.stateBits = GSB_SRCBLEND_DST_COLOR | GSB_DSTBLEND_ZERO;
    RenderShader shader{};
    shader.stages[0] = &lightmap;
    shader.stages[1] = &texture;
    shader.numStages = 2;
    shader.sort = SS_OPAQUE;
    shader.stageIterator = RB_StageIteratorGeneric;
    DrawQuads(state, &shader);
}
BENCHMARK(LightmappedQuads_Baseline);

}  // namespace

BENCHMARK_MAIN();
