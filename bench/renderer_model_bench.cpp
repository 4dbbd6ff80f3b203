// Skinning of 1000 vertices with 1, 2 and 4 weights each, beside a plain skinning loop that does
// the same weighted sums with the same output, in alternating batches (bench_alternate.h).
// The engine walks the vertex records as a loaded surface holds them (a vertex, then its
// weights, each vertex as long as its weight count); the baseline reads the same weights laid
// out flat beforehand (bone numbers, weights and offsets in arrays of their own, a count per
// vertex) and sums them in one plain loop. Their outputs are compared before timing.
//   Skinning: MD4 surfaces (each weight's bone moves the offset and turns the normal, both
//         scaled by the weight);
//   TikiSkinning: the skeletal TIKI surfaces the actors are drawn with (the position the
//         weighted sum of the bones' placements times the model scale, the normal turned by the
//         first weight's bone).
// Target: ratio at most 2 at every weight count.
#include "renderer/tr_model_local.h"
#include "renderer/tr_tiki.h"

#include "bench_alternate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kVerts = 1000;
constexpr int kBones = 32;
constexpr float kScale = 1.0f;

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

// The weights of every vertex laid out flat, in vertex order: what the baseline reads.
struct FlatVertices {
    std::vector<int> count;           // weights a vertex
    std::vector<int> bone;            // one a weight
    std::vector<float> weight;        // one a weight
    std::vector<float> offset;        // three a weight
    std::vector<float> normal;        // three a vertex
    std::vector<float> st;            // two a vertex
};

// Vertex v's weight w, the same on both sides.
int WeightBone(int v, int w) { return (v + w * 7) % kBones; }
float WeightOffset(int v, int w, int axis) {
    return axis == 0 ? static_cast<float>(v % 17) : axis == 1 ? static_cast<float>(v % 5) : static_cast<float>(w);
}
float VertexNormal(int v, int axis) { return axis == 2 ? 1.0f : 0.1f * static_cast<float>((v + axis) % 3); }

FlatVertices Flat(int weights) {
    FlatVertices flat;
    for (int v = 0; v < kVerts; v++) {
        flat.count.push_back(weights);
        for (int w = 0; w < weights; w++) {
            flat.bone.push_back(WeightBone(v, w));
            flat.weight.push_back(1.0f / static_cast<float>(weights));
            for (int a = 0; a < 3; a++)
                flat.offset.push_back(WeightOffset(v, w, a));
        }
        for (int a = 0; a < 3; a++)
            flat.normal.push_back(VertexNormal(v, a));
        flat.st.push_back(static_cast<float>(v) / kVerts);
        flat.st.push_back(0);
    }
    return flat;
}

// Whether two outputs agree (the two sides may order a sum's terms apart).
bool Same(const Output &a, const Output &b) {
    for (int v = 0; v < kVerts; v++) {
        for (int i = 0; i < 3; i++)
            if (std::fabs(a.xyz[v][i] - b.xyz[v][i]) > 1e-4f || std::fabs(a.normal[v][i] - b.normal[v][i]) > 1e-4f)
                return false;
        if (a.st[v][0][0] != b.st[v][0][0] || a.st[v][0][1] != b.st[v][0][1])
            return false;
    }
    return true;
}

// [SECTION] MD4
// The vertex records as a loaded MD4 surface holds them.
std::vector<uint8_t> Vertices(int weights) {
    std::vector<uint8_t> bytes;
    for (int v = 0; v < kVerts; v++) {
        Md4Vertex vertex{};
        for (int a = 0; a < 3; a++)
            vertex.normal[a] = VertexNormal(v, a);
        vertex.st[0] = static_cast<float>(v) / kVerts;
        vertex.numWeights = weights;
        const auto *p = reinterpret_cast<const uint8_t *>(&vertex);
        bytes.insert(bytes.end(), p, p + sizeof vertex);
        for (int w = 0; w < weights; w++) {
            Md4Weight weight{WeightBone(v, w), 1.0f / static_cast<float>(weights),
                             {WeightOffset(v, w, 0), WeightOffset(v, w, 1), WeightOffset(v, w, 2)}};
            const auto *q = reinterpret_cast<const uint8_t *>(&weight);
            bytes.insert(bytes.end(), q, q + sizeof weight);
        }
    }
    return bytes;
}

// Each weight's bone moves its offset and turns the normal, both scaled by the weight, summed.
void PlainMd4(const FlatVertices &in, const float (*bones)[3][4], Output &out) {
    int j = 0;
    for (int v = 0; v < kVerts; v++) {
        const float *n = &in.normal[3 * v];
        float p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        for (int w = 0; w < in.count[v]; w++, j++) {
            const float (*m)[4] = bones[in.bone[j]];
            const float k = in.weight[j];
            const float *o = &in.offset[3 * j];
            for (int r = 0; r < 3; r++) {
                p[r] += k * (m[r][0] * o[0] + m[r][1] * o[1] + m[r][2] * o[2] + m[r][3]);
                q[r] += k * (m[r][0] * n[0] + m[r][1] * n[1] + m[r][2] * n[2]);
            }
        }
        for (int r = 0; r < 3; r++) {
            out.xyz[v][r] = p[r];
            out.normal[v][r] = q[r];
        }
        out.st[v][0][0] = in.st[2 * v];
        out.st[v][0][1] = in.st[2 * v + 1];
    }
}

void Skinning(benchmark::State &state) {
    const int weights = static_cast<int>(state.range(0));
    const std::vector<uint8_t> records = Vertices(weights);
    const FlatVertices flat = Flat(weights);
    static float bones[kBones][3][4];
    Bones(bones);
    static Output engineOut, plainOut;
    const auto *verts = reinterpret_cast<const Md4Vertex *>(records.data());
    auto engine = [&] {
        R_SkinMD4Vertices(verts, kVerts, bones, engineOut.xyz, engineOut.normal, engineOut.st);
        benchmark::DoNotOptimize(engineOut.xyz[kVerts - 1][0]);
        benchmark::ClobberMemory();
    };
    auto plain = [&] {
        PlainMd4(flat, bones, plainOut);
        benchmark::DoNotOptimize(plainOut.xyz[kVerts - 1][0]);
        benchmark::ClobberMemory();
    };
    engine();
    plain();
    if (!Same(engineOut, plainOut)) {
        state.SkipWithError("the two sides skin apart");
        return;
    }
    bench::Alternate(state, 8, engine, plain);
    state.SetItemsProcessed(state.iterations() * 8 * kVerts);
}

// [SECTION] TIKI
// The vertex records as a loaded skeletal TIKI surface holds them.
std::vector<uint8_t> TikiVertices(int weights) {
    std::vector<uint8_t> bytes;
    for (int v = 0; v < kVerts; v++) {
        sklvertex_t vertex{};
        for (int a = 0; a < 3; a++)
            vertex.normal[a] = VertexNormal(v, a);
        vertex.texCoords[0] = static_cast<float>(v) / kVerts;
        vertex.numWeights = weights;
        const auto *p = reinterpret_cast<const uint8_t *>(&vertex);
        bytes.insert(bytes.end(), p, p + sizeof vertex);
        for (int w = 0; w < weights; w++) {
            sklweight_t weight{WeightBone(v, w), 1.0f / static_cast<float>(weights),
                               {WeightOffset(v, w, 0), WeightOffset(v, w, 1), WeightOffset(v, w, 2)}};
            const auto *q = reinterpret_cast<const uint8_t *>(&weight);
            bytes.insert(bytes.end(), q, q + sizeof weight);
        }
    }
    return bytes;
}

// The position the weighted sum of the bones' placements of the offsets, times the scale; the
// normal turned by the first weight's bone.
void PlainTiki(const FlatVertices &in, const TikiBone *bones, float scale, Output &out) {
    int j = 0;
    for (int v = 0; v < kVerts; v++) {
        const float *n = &in.normal[3 * v];
        const int first = j;
        float p[3] = {0, 0, 0};
        for (int w = 0; w < in.count[v]; w++, j++) {
            const TikiBone &bone = bones[in.bone[j]];
            const float k = in.weight[j];
            const float *o = &in.offset[3 * j];
            for (int a = 0; a < 3; a++)
                p[a] += k * (bone.origin[a] + o[0] * bone.axis[0][a] + o[1] * bone.axis[1][a] + o[2] * bone.axis[2][a]);
        }
        for (int a = 0; a < 3; a++)
            out.xyz[v][a] = scale * p[a];
        if (in.count[v] > 0) {
            const TikiBone &bone = bones[in.bone[first]];
            for (int a = 0; a < 3; a++)
                out.normal[v][a] = n[0] * bone.axis[0][a] + n[1] * bone.axis[1][a] + n[2] * bone.axis[2][a];
        } else {
            for (int a = 0; a < 3; a++)
                out.normal[v][a] = n[a];
        }
        out.st[v][0][0] = in.st[2 * v];
        out.st[v][0][1] = in.st[2 * v + 1];
    }
}

void TikiSkinning(benchmark::State &state) {
    const int weights = static_cast<int>(state.range(0));
    const std::vector<uint8_t> records = TikiVertices(weights);
    const FlatVertices flat = Flat(weights);
    static TikiBone bones[kBones];
    float matrices[kBones][3][4];
    Bones(matrices);
    for (int b = 0; b < kBones; b++)
        for (int r = 0; r < 3; r++) {
            bones[b].origin[r] = matrices[b][r][3];
            for (int c = 0; c < 3; c++)
                bones[b].axis[c][r] = matrices[b][r][c];
        }
    static Output engineOut, plainOut;
    auto engine = [&] {
        R_SkinTikiVertices(records.data(), kVerts, bones, kScale, engineOut.xyz, engineOut.normal, engineOut.st);
        benchmark::DoNotOptimize(engineOut.xyz[kVerts - 1][0]);
        benchmark::ClobberMemory();
    };
    auto plain = [&] {
        PlainTiki(flat, bones, kScale, plainOut);
        benchmark::DoNotOptimize(plainOut.xyz[kVerts - 1][0]);
        benchmark::ClobberMemory();
    };
    engine();
    plain();
    if (!Same(engineOut, plainOut)) {
        state.SkipWithError("the two sides skin apart");
        return;
    }
    bench::Alternate(state, 8, engine, plain);
    state.SetItemsProcessed(state.iterations() * 8 * kVerts);
}

}  // namespace

BENCHMARK(Skinning)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(TikiSkinning)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK_MAIN();
