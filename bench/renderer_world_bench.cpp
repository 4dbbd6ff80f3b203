// World benchmarks:
//   Sort: R_SortSurfaceList on 65,536 keys (200 distinct, all equal, reversed) beside std::sort
//         of the same entries, in alternating batches (target: ratio at most 1.5 each);
//   PatchGrid: building grids from 3x3 to 9x9 control points (subdivided to 9x9 up to 33x33
//         vertices; the counters give the size) beside allocating a block of the grid's size
//         cleared and copying the points into it, the least a build writes, printed as a bound
//         with no ratio. A load-time path, judged by its time a vertex of the grid built
//         ("ns_per_vertex"): at most 500 ns at every size;
//   LoadMap: loading a builder map of two rooms, a door, an arch, soup, fog and lights (in a
//         registration) beside reading its bytes through the same file slots, printed as a
//         bound. Judged by its time: at most 0.5 ms;
//   FrontEnd: one view's world walk, queueing and sort with the back end skipped, on a builder
//         map of 900 pillars (its face count is printed) and 100 patches, re-marking every view
//         (the viewer moves between clusters) and keeping the marks (reported as views per second).
#include "renderer/tr_world.h"

#include "renderer/tr_scene.h"
#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"
#include "tools/fixtures.h"

#include "bench_alternate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace renderer_test;

std::vector<uint8_t> mapBytes;
size_t position;
int OpenMap(const char *, FileHandle *out, bool, bool) {
    *out = 1;
    position = 0;
    return static_cast<int>(mapBytes.size());
}
int ReadMap(void *buffer, int length, FileHandle) {
    size_t n = std::min(static_cast<size_t>(length), mapBytes.size() - position);
    std::memcpy(buffer, mapBytes.data() + position, n);
    position += n;
    return static_cast<int>(n);
}
int SeekMap(FileHandle, int offset, FsOrigin) {
    position = static_cast<size_t>(offset);
    return 0;
}
void CloseMap(FileHandle) {}

RendererExports *Start() {
    return StartOnFakeGLOnce([](RendererImports *imports) {
        imports->FS_FOpenFileRead = OpenMap;
        imports->FS_Read = ReadMap;
        imports->FS_Seek = SeekMap;
        imports->FS_CloseHandle = CloseMap;
    });
}

enum Shape { DISTINCT_200 = 0, ALL_EQUAL = 1, REVERSED = 2 };

std::vector<SortedSurface> Keys(int shape) {
    std::vector<SortedSurface> list(MAX_DRAWSURFS);
    for (int i = 0; i < MAX_DRAWSURFS; i++) {
        uint32_t key = shape == DISTINCT_200 ? static_cast<uint32_t>((i * 7919) % 200) << 22
                       : shape == ALL_EQUAL  ? 0x1234u
                                             : static_cast<uint32_t>(MAX_DRAWSURFS - i);
        list[i] = {key, nullptr};
    }
    return list;
}

// Both sorts in alternating batches (bench_alternate.h): on a busy machine two benchmarks run one
// after the other saw different machines, and the ratio of reversed keys strayed from 0.97 to 1.58.
void Sort(benchmark::State &state) {
    const std::vector<SortedSurface> keys = Keys(static_cast<int>(state.range(0)));
    std::vector<SortedSurface> list;
    bench::Alternate(
        state, 4,
        [&] {
            list = keys;
            R_SortSurfaceList(list.data(), static_cast<int>(list.size()));
            benchmark::DoNotOptimize(list.data());
        },
        [&] {
            list = keys;
            std::sort(list.begin(), list.end(),
                      [](const SortedSurface &a, const SortedSurface &b) { return a.sort < b.sort; });
            benchmark::DoNotOptimize(list.data());
        });
}
// The argument is the key shape (a case number: 0 distinct, 1 equal, 2 reversed).
BENCHMARK(Sort)->Arg(DISTINCT_200)->Arg(ALL_EQUAL)->Arg(REVERSED);

std::vector<WorldVertex> ArchPoints(int side) {
    std::vector<WorldVertex> points(static_cast<size_t>(side) * side);
    for (int row = 0; row < side; row++)
        for (int col = 0; col < side; col++) {
            WorldVertex &v = points[row * side + col];
            v.xyz[0] = 32.0f * col;
            v.xyz[1] = 32.0f * row;
            v.xyz[2] = (col & 1 ? 96.0f : 0.0f) + (row & 1 ? 64.0f : 0.0f);
        }
    return points;
}

void PatchGrid_Engine(benchmark::State &state) {
    Start();
    int side = static_cast<int>(state.range(0));
    std::vector<WorldVertex> points = ArchPoints(side);
    const GridSurface *first = R_BuildPatchGrid(side, side, 4, points.data());
    const double vertices = static_cast<double>(first->width) * first->height;
    state.counters["width"] = first->width;
    state.counters["height"] = first->height;
    ri.FreeAll();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(R_BuildPatchGrid(side, side, 4, points.data()));
        if (++n % 256 == 0)
            ri.FreeAll();
    }
    ri.FreeAll();
    // The inverse of a rate in grid vertices a nanosecond: nanoseconds a vertex of the grid built.
    state.counters["ns_per_vertex"] = benchmark::Counter(static_cast<double>(state.iterations()) * vertices * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void PatchGrid_Bound(benchmark::State &state) {
    Start();
    int side = static_cast<int>(state.range(0));
    std::vector<WorldVertex> points = ArchPoints(side);
    GridSurface *grid = R_BuildPatchGrid(side, side, 4, points.data());
    size_t bytes = sizeof(WorldVertex) * grid->width * grid->height;
    ri.FreeAll();
    int n = 0;
    for (auto _ : state) {
        auto *block = static_cast<uint8_t *>(ri.AllocCleared(static_cast<int>(bytes)));
        std::memcpy(block, points.data(), std::min(bytes, points.size() * sizeof(WorldVertex)));
        benchmark::DoNotOptimize(block);
        if (++n % 256 == 0)
            ri.FreeAll();
    }
    ri.FreeAll();
}
BENCHMARK(PatchGrid_Engine)->Arg(3)->Arg(5)->Arg(7)->Arg(9);
BENCHMARK(PatchGrid_Bound)->Arg(3)->Arg(5)->Arg(7)->Arg(9);

const std::vector<uint8_t> &FullMap() {
    static std::vector<uint8_t> bytes = [] {
        tools::Scene s = tools::fixtures::TwoRoomsAndDoor();
        s.AddArch({64, 112, 0}, {192, 144, 96}, 0, tools::fixtures::CURVE_SHADER);
        s.AddPyramid({400, 64, 0}, 32, 32, tools::fixtures::WALL_SHADER);
        s.fogs.push_back({{288, 16, 0}, {512, 240, 48}, tools::fixtures::FOG_SHADER});
        return tools::fixtures::MapBytes(s);
    }();
    return bytes;
}

void LoadMap_Engine(benchmark::State &state) {
    RendererExports *re = Start();
    mapBytes = FullMap();
    for (auto _ : state) {
        re->StartRegistration(nullptr);
        re->LoadWorldMap("maps/bench.bsp");
        re->FinishRegistration();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mapBytes.size()));
}
void LoadMap_Bound(benchmark::State &state) {
    Start();
    mapBytes = FullMap();
    std::vector<uint8_t> buffer(mapBytes.size());
    for (auto _ : state) {
        FileHandle f;
        int length = OpenMap("maps/bench.bsp", &f, false, true);
        ReadMap(buffer.data(), length, f);
        CloseMap(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mapBytes.size()));
}
BENCHMARK(LoadMap_Engine);
BENCHMARK(LoadMap_Bound);

const std::vector<uint8_t> &CrowdedMap() {
    static std::vector<uint8_t> bytes = [] {
        tools::Scene s;
        tools::fixtures::DeclareTestShaders(s);
        s.AddRoom({0, 0, 0}, {2048, 2048, 256}, 16, tools::fixtures::WALL_SHADER, tools::fixtures::WALL_SHADER,
                  tools::fixtures::WALL_SHADER);
        // Pillars on a grid: five visible faces each.
        for (int x = 0; x < 30; x++)
            for (int y = 0; y < 30; y++) {
                float px = 40 + 66.0f * x, py = 40 + 66.0f * y;
                s.AddBox({px, py, 0}, {px + 16, py + 16, 24.0f + (x * 7 + y * 3) % 40}, tools::fixtures::WALL_SHADER);
            }
        for (int i = 0; i < 100; i++) {
            float px = 60 + 198.0f * (i % 10), py = 60 + 198.0f * (i / 10);
            s.AddArch({px, py, 120}, {px + 40, py + 8, 200}, 0, tools::fixtures::CURVE_SHADER);
        }
        s.AddEntity({{"classname", "info_player_start"}, {"origin", "8 8 32"}, {"angle", "0"}});
        tools::MapStats stats;
        std::vector<uint8_t> out = tools::fixtures::MapBytes(s, &stats);
        return out;
    }();
    return bytes;
}

void FrontEnd(benchmark::State &state, bool remark) {
    RendererExports *re = Start();
    mapBytes = CrowdedMap();
    re->StartRegistration(nullptr);
    re->LoadWorldMap("maps/crowded.bsp");
    re->FinishRegistration();
    Set("r_skipBackEnd", "1");
    RefViewDef def{};
    def.width = 640;
    def.height = 480;
    def.fovX = 90;
    def.fovY = 73.74f;
    float angles[3] = {10, 45, 0};
    Angles_ToAxis(angles, def.viewAxis);
    int n = 0, faces = 0;
    for (int i = 0; i < tr_world->numSurfaces; i++)
        faces += *tr_world->surfaces[i].data == SF_FACE;
    for (auto _ : state) {
        re->BeginFrame(0);
        // The same nine viewpoints on both sides: one a frame, or each for 64 frames in a row so
        // that the marks of the view's cluster are kept in all but one frame of 64.
        float x = 100.0f + 200.0f * static_cast<float>((remark ? n : n / 64) % 9);
        n++;
        Vec_Set(def.viewOrigin, x, 100, 64);
        re->RenderScene(&def);
        re->FinishFrame(nullptr, nullptr);
    }
    Set("r_skipBackEnd", "0");
    state.counters["faces"] = faces;
    state.counters["views/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void FrontEnd_Remark(benchmark::State &state) { FrontEnd(state, true); }
void FrontEnd_KeepMarks(benchmark::State &state) { FrontEnd(state, false); }
BENCHMARK(FrontEnd_Remark);
BENCHMARK(FrontEnd_KeepMarks);

}  // namespace

BENCHMARK_MAIN();
