// Skinning of 1000 vertices with 1, 2 and 4 weights each beside one 3 x 4 transform per vertex
// (position and normal) over the same count: the weighted sum should cost little more than a
// plain transform when each vertex hangs on one bone. Skinning: MD4 surfaces; TikiSkinning: the
// skeletal TIKI surfaces the actors are drawn with.
#include "renderer/tr_model_local.h"
#include "renderer/tr_tiki.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kVerts = 1000;
constexpr int kBones = 32;

struct Output {
    alignas(16) float xyz[kVerts][4];
    alignas(16) float normal[kVerts][4];
    alignas(16) float st[kVerts][2][2];
};

void Bones(float (*bones)[3][4]) {
    for (int b = 0; b < kBones; b++)
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++)
                bones[b][r][c] = (r == c ? 1.0f : 0.01f * static_cast<float>(b + r - c));
}

// The vertex records as a loaded MD4 surface holds them.
std::vector<uint8_t> Vertices(int weights) {
    std::vector<uint8_t> bytes;
    for (int v = 0; v < kVerts; v++) {
        Md4Vertex vertex{};
        vertex.normal[2] = 1;
        vertex.st[0] = static_cast<float>(v) / kVerts;
        vertex.numWeights = weights;
        const auto *p = reinterpret_cast<const uint8_t *>(&vertex);
        bytes.insert(bytes.end(), p, p + sizeof vertex);
        for (int w = 0; w < weights; w++) {
            Md4Weight weight{(v + w * 7) % kBones, 1.0f / static_cast<float>(weights),
                             {static_cast<float>(v % 17), static_cast<float>(v % 5), static_cast<float>(w)}};
            const auto *q = reinterpret_cast<const uint8_t *>(&weight);
            bytes.insert(bytes.end(), q, q + sizeof weight);
        }
    }
    return bytes;
}

void Skinning_Engine(benchmark::State &state) {
    std::vector<uint8_t> verts = Vertices(static_cast<int>(state.range(0)));
    static float bones[kBones][3][4];
    Bones(bones);
    static Output out;
    for (auto _ : state) {
        R_SkinMD4Vertices(reinterpret_cast<const Md4Vertex *>(verts.data()), kVerts, bones, out.xyz, out.normal, out.st);
        benchmark::DoNotOptimize(out.xyz[kVerts - 1][0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVerts);
}

// One 3 x 4 transform per vertex, its bone picked as the engine's first weight picks it.
void PlainTransforms(benchmark::State &state) {
    struct Plain {
        float xyz[3], normal[3], st[2];
    };
    std::vector<Plain> verts(kVerts);
    for (int v = 0; v < kVerts; v++)
        verts[v] = {{static_cast<float>(v % 17), static_cast<float>(v % 5), 0}, {0, 0, 1}, {0, 0}};
    static float bones[kBones][3][4];
    Bones(bones);
    static Output out;
    for (auto _ : state) {
        for (int v = 0; v < kVerts; v++) {
            const float (*m)[4] = bones[v % kBones];
            const Plain &p = verts[v];
            for (int r = 0; r < 3; r++) {
                out.xyz[v][r] = m[r][0] * p.xyz[0] + m[r][1] * p.xyz[1] + m[r][2] * p.xyz[2] + m[r][3];
                out.normal[v][r] = m[r][0] * p.normal[0] + m[r][1] * p.normal[1] + m[r][2] * p.normal[2];
            }
            out.st[v][0][0] = p.st[0];
            out.st[v][0][1] = p.st[1];
        }
        benchmark::DoNotOptimize(out.xyz[kVerts - 1][0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVerts);
}

void Skinning_Baseline(benchmark::State &state) { PlainTransforms(state); }

// The vertex records as a loaded skeletal TIKI surface holds them.
std::vector<uint8_t> TikiVertices(int weights) {
    std::vector<uint8_t> bytes;
    for (int v = 0; v < kVerts; v++) {
        sklvertex_t vertex{};
        vertex.normal[2] = 1;
        vertex.texCoords[0] = static_cast<float>(v) / kVerts;
        vertex.numWeights = weights;
        const auto *p = reinterpret_cast<const uint8_t *>(&vertex);
        bytes.insert(bytes.end(), p, p + sizeof vertex);
        for (int w = 0; w < weights; w++) {
            sklweight_t weight{(v + w * 7) % kBones, 1.0f / static_cast<float>(weights),
                               {static_cast<float>(v % 17), static_cast<float>(v % 5), static_cast<float>(w)}};
            const auto *q = reinterpret_cast<const uint8_t *>(&weight);
            bytes.insert(bytes.end(), q, q + sizeof weight);
        }
    }
    return bytes;
}

void TikiSkinning_Engine(benchmark::State &state) {
    std::vector<uint8_t> verts = TikiVertices(static_cast<int>(state.range(0)));
    static TikiBone bones[kBones];
    float matrices[kBones][3][4];
    Bones(matrices);
    for (int b = 0; b < kBones; b++)
        for (int r = 0; r < 3; r++) {
            bones[b].origin[r] = matrices[b][r][3];
            for (int c = 0; c < 3; c++)
                bones[b].axis[c][r] = matrices[b][r][c];
        }
    static Output out;
    for (auto _ : state) {
        R_SkinTikiVertices(verts.data(), kVerts, bones, 1.0f, out.xyz, out.normal, out.st);
        benchmark::DoNotOptimize(out.xyz[kVerts - 1][0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVerts);
}

void TikiSkinning_Baseline(benchmark::State &state) { PlainTransforms(state); }

}  // namespace

BENCHMARK(Skinning_Engine)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(Skinning_Baseline)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(TikiSkinning_Engine)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(TikiSkinning_Baseline)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK_MAIN();
