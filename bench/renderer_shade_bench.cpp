// Back-end shading benchmarks, each beside its baseline:
//   StageGeneration: colours and coordinates of one stage for a full batch (999 vertices: the
//            last slot is the guard): rgbGen and alphaGen waves, tcMod scroll, rotate and turb,
//            beside a plain routine for that one stage that works out the same values from the
//            same wave tables and writes them a vertex at a time; the two outputs are compared
//            before timing, then both run in alternating batches (target: ratio at most 3);
//   LightmappedQuads: 200 lightmapped quads drawn by the collapsed single-pass iterator beside the
//            two-stage form that r_ext_multitexture 0 gives, on the recording driver, in
//            alternating batches (target: ratio at most 1, the collapsed path faster).
#include "renderer/tr_shade.h"

#include "renderer/tr_image.h"

#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"

#include "bench_alternate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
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

// The stage's colours and coordinates worked out plainly, for this stage only: the waves and
// modifications of WavePass, in the engine's order and arithmetic, into the arrays given.
struct PlainStage {
    alignas(16) uint8_t colors[SHADER_MAX_VERTEXES][4];
    alignas(16) float st[SHADER_MAX_VERTEXES][2];
};

void PlainGeneration(const ShaderPass &pass, float time, int n, PlainStage &out) {
    constexpr int MASK = FUNCTABLE_SIZE - 1;
    const WaveForm &rgb = pass.rgbWave, &alpha = pass.alphaWave;
    float v = rgb.base + rgb.amplitude *
                             tr.sinTable[std::llround((rgb.phase + time * rgb.frequency) * FUNCTABLE_SIZE) & MASK];
    v *= trImages.lightScale;
    v = v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
    const auto grey = static_cast<uint8_t>(std::lround(v * 255));
    float a = alpha.base + alpha.amplitude *
                               tr.triangleTable[std::llround((alpha.phase + time * alpha.frequency) * FUNCTABLE_SIZE) & MASK];
    a = a > 0 ? (a < 1 ? a : 1.0f) : 0.0f;
    const auto alphaByte = static_cast<uint8_t>(static_cast<int>(a * 255));

    const TexCoordMod *mods = pass.bundles[0].texMods;
    const float scrollS = time * mods[0].scroll[0] - std::floor(time * mods[0].scroll[0]);
    const float scrollT = time * mods[0].scroll[1] - std::floor(time * mods[0].scroll[1]);
    const int slot = static_cast<int>(static_cast<int64_t>(-mods[1].rotateSpeed * time * FUNCTABLE_SIZE / 360.0f)) & MASK;
    const float sn = tr.sinTable[slot], cs = tr.sinTable[(slot + FUNCTABLE_SIZE / 4) & MASK];
    const float m10 = -sn, t0 = 0.5f - 0.5f * cs + 0.5f * sn, t1 = 0.5f - 0.5f * sn - 0.5f * cs;
    const WaveForm &turb = mods[2].wave;
    const float now = turb.phase + time * turb.frequency;

    for (int i = 0; i < n; i++) {
        out.colors[i][0] = out.colors[i][1] = out.colors[i][2] = grey;
        out.colors[i][3] = alphaByte;
        float s0 = tess.texCoords[i][0][0] + scrollS, t = tess.texCoords[i][0][1] + scrollT;
        float s1 = s0 * cs + t * m10 + t0;
        float t2 = s0 * sn + t * cs + t1;
        const float *xyz = tess.xyz[i];
        const float ps = (now + (xyz[0] + xyz[2]) * (1.0f / 1024)) * static_cast<float>(FUNCTABLE_SIZE);
        const float pt = (now + xyz[1] * (1.0f / 1024)) * static_cast<float>(FUNCTABLE_SIZE);
        out.st[i][0] = s1 + tr.sinTable[static_cast<int>(ps) & MASK] * turb.amplitude;
        out.st[i][1] = t2 + tr.sinTable[static_cast<int>(pt) & MASK] * turb.amplitude;
    }
}

// Both sides in alternating batches (bench_alternate.h), so that a machine whose speed drifts
// slows both alike; each side's time advances alike.
void StageGeneration(benchmark::State &state) {
    Start();
    ShaderPass pass = WavePass();
    RenderShader shader{};
    shader.stages[0] = &pass;
    shader.numStages = 1;
    const int n = SHADER_MAX_VERTEXES - 1;
    FillBatch(&shader, n);
    static PlainStage plain;
    auto engine = [&](float time) {
        tess.shaderTime = time;
        ComputeColors(&pass);
        RB_GenerateTexCoords(&pass);
        benchmark::DoNotOptimize(tess.stageColors);
        benchmark::DoNotOptimize(tess.stageTexCoords);
    };
    auto baseline = [&](float time) {
        PlainGeneration(pass, time, n, plain);
        benchmark::DoNotOptimize(plain.colors);
        benchmark::DoNotOptimize(plain.st);
        benchmark::ClobberMemory();
    };
    // The same values at a few times, the rotation and the waves at different phases.
    for (float time : {0.0f, 0.37f, 1.9f, 12.5f}) {
        engine(time);
        baseline(time);
        if (std::memcmp(plain.colors, tess.stageColors, sizeof(uint8_t) * 4 * n) != 0 ||
            std::memcmp(plain.st, tess.stageTexCoords[0], sizeof(float) * 2 * n) != 0) {
            state.SkipWithError("the two sides generate different values");
            return;
        }
    }
    float engineTime = 0, baselineTime = 0;
    bench::Alternate(
        state, 16,
        [&] {
            engine(engineTime);
            engineTime += 0.016f;
        },
        [&] {
            baseline(baselineTime);
            baselineTime += 0.016f;
        });
    state.SetItemsProcessed(state.iterations() * 16 * n);
}
BENCHMARK(StageGeneration);

void DrawQuads(RenderShader *shader) {
    FillBatch(shader, 800);
    for (int q = 0; q < 200; q++) {
        const uint32_t v = static_cast<uint32_t>(4 * q);
        const uint32_t quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
        std::memcpy(tess.indexes + 6 * q, quad, sizeof(quad));
    }
    tess.numIndexes = 1200;
    RB_EndSurface();
}

ShaderPass TexturePass() {
    ShaderPass pass{};
    pass.bundles[0].images[0] = tr.defaultImage;
    pass.bundles[0].tcGen = TCGEN_TEXTURE;
    pass.rgbGen = CGEN_IDENTITY;
    pass.stateBits = GSB_DEPTH_WRITE;
    return pass;
}

// Both forms in alternating batches of 16 batches of quads.
void LightmappedQuads(benchmark::State &state) {
    Start();
    ShaderPass collapsed = TexturePass();
    collapsed.bundles[1].images[0] = tr.defaultImage;
    collapsed.bundles[1].isLightmap = 1;
    collapsed.bundles[1].tcGen = TCGEN_LIGHTMAP;
    collapsed.mtFlags = MT_MODULATE;
    RenderShader one{};
    one.stages[0] = &collapsed;
    one.numStages = 1;
    one.sort = SS_OPAQUE;
    one.stageIterator = RB_StageIteratorLightmappedMultitextureUnfogged;

    ShaderPass lightmap = TexturePass();
    lightmap.bundles[0].isLightmap = 1;
    lightmap.bundles[0].tcGen = TCGEN_LIGHTMAP;
    ShaderPass texture = TexturePass();
    texture.stateBits = GSB_SRCBLEND_DST_COLOR | GSB_DSTBLEND_ZERO;
    RenderShader two{};
    two.stages[0] = &lightmap;
    two.stages[1] = &texture;
    two.numStages = 2;
    two.sort = SS_OPAQUE;
    two.stageIterator = RB_StageIteratorGeneric;

    bench::Alternate(state, 16, [&one] { DrawQuads(&one); }, [&two] { DrawQuads(&two); });
    state.SetItemsProcessed(state.iterations() * 16 * 200);
}
BENCHMARK(LightmappedQuads);

}  // namespace

BENCHMARK_MAIN();
