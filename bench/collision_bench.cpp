// Collision benchmarks, on a generated map of 5,047 brushes (boxes on a grid in one large room)
// and on the demo level. Each pair but DemoLoad runs the engine path beside a baseline that does
// the same job the plain way, with the same results:
//   <Kind><Length>_Engine    CM_TraceBox through the tree (point, box or capsule; short moves of
//                            64 units, long ones of 2048)
//   <Kind><Length>_Baseline  the same sweep against every brush of the map, one after another
//                            (the temporary box model's leaf made to list all brushes).
//                            Target: at most 0.05x (at least 20 times the sweep's rate).
//   Contents_Engine          CM_ContentsAtPoint / Contents_Baseline every brush tested.
//                            Target: at most 0.05x.
//   DemoTraceBox_Engine      box traces of 128 units on the demo level / every brush swept. The
//                            level has few brushes, so the sweep is short; target: at most 0.8x.
//   DemoLoad_Engine          CM_LoadMap of the demo level / DemoLoad_Bound reading its bytes.
//                            The read is the floor of a load, not the same work (a load also
//                            checks and converts every lump and builds the brush and patch
//                            data), so both times are printed and no ratio. Judged by its time:
//                            the level loads in at most 150 us.
#include "collision/cm_local.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "support/quiet_kernel.h"
#include "tools/fixtures.h"
#include "tools/map_builder.h"
#include "tools/map_format.h"

#include "bench_scratch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kGrid = 71;          // 71 x 71 boxes, about 5,000 brushes with the room
constexpr float kCell = 56;
constexpr int kTraces = 1024;

std::string Root() {
    static std::string root = [] {
        std::string dir = bench::ScratchPath("oxil_cm_bench_");
        std::filesystem::create_directories(dir + "/oxil/maps");
        std::ofstream(dir + "/oxil/default.cfg") << "\n";
        return dir;
    }();
    return root;
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(Root() + "/oxil/" + path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void StartFiles() {
    static bool started = false;
    if (started) return;
    started = true;
    test_support::StartQuietKernel();
    Cvar_SetForced("fs_basepath", Root().c_str());
    FS_Startup("oxil");
}

// The box field written straight into map lumps: one solid box per grid cell at a random height,
// a kd-tree that splits at box faces until a leaf holds a few boxes. (The map builder carves
// open space into clusters, which takes far too long for this many boxes.)
struct FieldWriter {
    std::vector<tools::bsp::Plane> planes;
    std::vector<tools::bsp::BrushSide> sides;
    std::vector<tools::bsp::Brush> brushes;
    std::vector<tools::bsp::Node> nodes;
    std::vector<tools::bsp::Leaf> leafs;
    std::vector<int32_t> leafBrushes;
    std::vector<std::array<float, 6>> boxes;

    int Plane(int axis, float sign, float dist) {
        tools::bsp::Plane p{};
        p.normal[axis] = sign;
        p.dist = dist;
        planes.push_back(p);
        return int(planes.size()) - 1;
    }

    void AddBox(const std::array<float, 6> &b) {
        boxes.push_back(b);
        tools::bsp::Brush brush{int32_t(sides.size()), 6, 0};
        for (int axis = 0; axis < 3; axis++) {
            sides.push_back({Plane(axis, -1, -b[size_t(axis)]), 0});
            sides.push_back({Plane(axis, 1, b[size_t(axis + 3)]), 0});
        }
        brushes.push_back(brush);
    }

    // Returns the child number of the subtree over region lo..hi holding the boxes in `ids`.
    int Build(const std::vector<int> &ids, std::array<float, 3> lo, std::array<float, 3> hi, int depth) {
        int axis = 0;
        for (int a = 1; a < 3; a++)
            if (hi[size_t(a)] - lo[size_t(a)] > hi[size_t(axis)] - lo[size_t(axis)]) axis = a;
        float split = 0;
        bool found = false;
        if (ids.size() > 4 && depth < 40) {
            std::vector<float> faces;
            for (int id : ids)
                for (float f : {boxes[size_t(id)][size_t(axis)], boxes[size_t(id)][size_t(axis + 3)]})
                    if (f > lo[size_t(axis)] && f < hi[size_t(axis)]) faces.push_back(f);
            if (!faces.empty()) {
                std::nth_element(faces.begin(), faces.begin() + long(faces.size() / 2), faces.end());
                split = faces[faces.size() / 2];
                found = true;
            }
        }
        if (!found) {
            tools::bsp::Leaf leaf{};
            leaf.firstLeafBrush = int32_t(leafBrushes.size());
            leaf.numLeafBrushes = int32_t(ids.size());
            for (int id : ids) leafBrushes.push_back(id);
            leafs.push_back(leaf);
            return -int(leafs.size());
        }
        std::vector<int> front, back;
        for (int id : ids) {
            if (boxes[size_t(id)][size_t(axis + 3)] > split) front.push_back(id);
            if (boxes[size_t(id)][size_t(axis)] < split) back.push_back(id);
        }
        int n = int(nodes.size());
        nodes.push_back({});
        nodes[size_t(n)].planeNum = Plane(axis, 1, split);
        std::array<float, 3> frontLo = lo, backHi = hi;
        frontLo[size_t(axis)] = split;
        backHi[size_t(axis)] = split;
        int f = Build(front, frontLo, hi, depth + 1);
        int b = Build(back, lo, backHi, depth + 1);
        nodes[size_t(n)].children[0] = f;
        nodes[size_t(n)].children[1] = b;
        return n;
    }

    template <typename T>
    static void Put(std::vector<uint8_t> &out, tools::bsp::Header &h, int lump, const std::vector<T> &records) {
        h.lumps[lump].fileofs = int32_t(out.size());
        h.lumps[lump].filelen = int32_t(records.size() * sizeof(T));
        const auto *p = reinterpret_cast<const uint8_t *>(records.data());
        out.insert(out.end(), p, p + records.size() * sizeof(T));
    }

    std::vector<uint8_t> Write() {
        std::vector<int> all(boxes.size());
        std::iota(all.begin(), all.end(), 0);
        const float size = kGrid * kCell;
        Build(all, {-16, -16, -16}, {size + 16, size + 16, 528}, 0);
        tools::bsp::Header h{};
        std::memcpy(h.ident, "OXBS", 4);
        h.version = tools::bsp::MAP_VERSION;
        std::vector<uint8_t> out(sizeof h);
        tools::bsp::Shader shader{};
        std::strcpy(shader.name, "textures/test/wall");
        shader.contentFlags = tools::bsp::CONTENTS_SOLID;
        Put(out, h, tools::bsp::LUMP_SHADERS, std::vector<tools::bsp::Shader>{shader});
        Put(out, h, tools::bsp::LUMP_PLANES, planes);
        Put(out, h, tools::bsp::LUMP_LEAFBRUSHES, leafBrushes);
        Put(out, h, tools::bsp::LUMP_LEAFS, leafs);
        Put(out, h, tools::bsp::LUMP_NODES, nodes);
        Put(out, h, tools::bsp::LUMP_BRUSHSIDES, sides);
        Put(out, h, tools::bsp::LUMP_BRUSHES, brushes);
        tools::bsp::Model world{};
        world.maxs[0] = world.maxs[1] = size;
        world.maxs[2] = 512;
        Put(out, h, tools::bsp::LUMP_MODELS, std::vector<tools::bsp::Model>{world});
        std::memcpy(out.data(), &h, sizeof h);
        return out;
    }
};

std::vector<uint8_t> BoxFieldMap() {
    FieldWriter w;
    const float size = kGrid * kCell;
    // The room: floor, ceiling and four walls.
    w.AddBox({-16, -16, -16, size + 16, size + 16, 0});
    w.AddBox({-16, -16, 512, size + 16, size + 16, 528});
    w.AddBox({-16, -16, 0, 0, size + 16, 512});
    w.AddBox({size, -16, 0, size + 16, size + 16, 512});
    w.AddBox({0, -16, 0, size, 0, 512});
    w.AddBox({0, size, 0, size, size + 16, 512});
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> extent(8, 24), height(32, 480);
    for (int i = 0; i < kGrid; i++)
        for (int j = 0; j < kGrid; j++) {
            float cx = (i + 0.5f) * kCell, cy = (j + 0.5f) * kCell, h = extent(rng), z = height(rng);
            w.AddBox({cx - h, cy - h, z - h, cx + h, cy + h, z + h});
        }
    return w.Write();
}

struct Move {
    vec3_t start, end;
};

struct Field {
    std::vector<Move> shortMoves, longMoves;
    std::vector<std::array<float, 3>> points;
    std::vector<int> allBrushes, allSurfaces;
};

// Every brush and every surface of the loaded map (the sweep skips surfaces that are no patch,
// as the tree's leaves do).
void ListEverything(std::vector<int> &brushes, std::vector<int> &surfaces) {
    brushes.resize(size_t(cm.numBrushes));
    std::iota(brushes.begin(), brushes.end(), 0);
    surfaces.resize(size_t(cm.numSurfaces));
    std::iota(surfaces.begin(), surfaces.end(), 0);
}

// The temporary box model's leaf made to list the given brushes and surfaces: a trace through it
// sweeps them all.
ClipHandle SweepModel(const std::vector<int> &brushes, const std::vector<int> &surfaces) {
    boxModel.brushList = brushes.data();
    boxModel.surfaceList = surfaces.data();
    boxModel.leaf.firstLeafBrush = 0;
    boxModel.leaf.numLeafBrushes = int(brushes.size());
    boxModel.leaf.firstLeafSurface = 0;
    boxModel.leaf.numLeafSurfaces = int(surfaces.size());
    return BOX_MODEL_HANDLE;
}

// Loads the box field once and picks moves that start in open space.
Field &TheField() {
    static Field field = [] {
        StartFiles();
        WriteBytes("maps/field.bsp", BoxFieldMap());
        int checksum;
        CM_LoadMap("maps/field.bsp", 0, &checksum);
        Field f;
        std::mt19937 rng(9);
        const float size = kGrid * kCell;
        std::uniform_real_distribution<float> coord(20, size - 20), z(20, 492), dir(-1, 1);
        while (int(f.shortMoves.size()) < kTraces) {
            vec3_t p = {coord(rng), coord(rng), z(rng)};
            if (CM_ContentsAtPoint(p, 0)) continue;
            vec3_t d = {dir(rng), dir(rng), dir(rng) * 0.3f};
            Vec_Normalize(d);
            Move m, l;
            Vec_Copy(p, m.start);
            Vec_MA(p, 64, d, m.end);
            Vec_Copy(p, l.start);
            Vec_MA(p, 2048, d, l.end);
            f.shortMoves.push_back(m);
            f.longMoves.push_back(l);
            vec3_t q = {coord(rng), coord(rng), z(rng)};
            f.points.push_back({q[0], q[1], q[2]});
        }
        ListEverything(f.allBrushes, f.allSurfaces);
        return f;
    }();
    return field;
}

// The box field swept whole.
ClipHandle AllBrushesModel() {
    Field &f = TheField();
    return SweepModel(f.allBrushes, f.allSurfaces);
}

const vec3_t kBoxMins = {-15, -15, -24}, kBoxMaxs = {15, 15, 32};

void RunTraces(benchmark::State &state, bool longMoves, int kind, bool baseline) {
    Field &f = TheField();
    ClipHandle model = baseline ? AllBrushesModel() : 0;
    const std::vector<Move> &moves = longMoves ? f.longMoves : f.shortMoves;
    const float *mins = kind ? kBoxMins : nullptr, *maxs = kind ? kBoxMaxs : nullptr;
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        const Move &m = moves[i++ & (kTraces - 1)];
        TraceResult tr;
        CM_TraceBox(&tr, m.start, m.end, mins, maxs, model, CONTENTS_SOLID, kind == 2);
        sum += tr.fraction;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["traces/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["brushes"] = double(cm.numBrushes);
}

#define TRACE_CASE(Name, longMoves, kind)                                                  \
    void Name##_Engine(benchmark::State &state) { RunTraces(state, longMoves, kind, false); } \
    void Name##_Baseline(benchmark::State &state) { RunTraces(state, longMoves, kind, true); } \
    BENCHMARK(Name##_Engine);                                                              \
    BENCHMARK(Name##_Baseline);

TRACE_CASE(PointShort, false, 0)
TRACE_CASE(PointLong, true, 0)
TRACE_CASE(BoxShort, false, 1)
TRACE_CASE(BoxLong, true, 1)
TRACE_CASE(CapsuleShort, false, 2)
TRACE_CASE(CapsuleLong, true, 2)

void Contents_Engine(benchmark::State &state) {
    Field &f = TheField();
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) sum += CM_ContentsAtPoint(f.points[i++ & (kTraces - 1)].data(), 0);
    benchmark::DoNotOptimize(sum);
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Contents_Baseline(benchmark::State &state) {
    Field &f = TheField();
    size_t i = 0;
    int sum = 0;
    for (auto _ : state) sum += CM_ContentsAtPoint(f.points[i++ & (kTraces - 1)].data(), AllBrushesModel());
    benchmark::DoNotOptimize(sum);
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Contents_Engine);
BENCHMARK(Contents_Baseline);

const std::string &DemoMapPath() {
    static std::string path = [] {
        StartFiles();
        std::ifstream in(std::string(OXIL_SOURCE_DIR) + "/demo/maps/demo1.scene");
        std::stringstream text;
        text << in.rdbuf();
        WriteBytes("maps/demo1.bsp", tools::BuildMap(tools::ParseScene(text.str(), "demo1.scene")));
        return std::string("maps/demo1.bsp");
    }();
    return path;
}

void DemoLoad_Engine(benchmark::State &state) {
    const std::string &path = DemoMapPath();
    for (auto _ : state) {
        int checksum;
        CM_ClearMap();
        Z_FreeStatic();
        CM_LoadMap(path.c_str(), 0, &checksum);
    }
    CM_ClearMap();
    Z_FreeStatic();
}

void DemoLoad_Bound(benchmark::State &state) {
    const std::string &path = DemoMapPath();
    for (auto _ : state) {
        void *buffer = nullptr;
        int length = FS_ReadFile(path.c_str(), &buffer, true);
        benchmark::DoNotOptimize(length);
        FS_FreeFile(buffer);
    }
}
BENCHMARK(DemoLoad_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(DemoLoad_Bound)->Unit(benchmark::kMicrosecond);

// [SECTION] traces on the demo level

// The demo level loaded (after the box field's cases, which run first), with box moves of 128
// units from open places inside it.
const std::vector<Move> &DemoMoves() {
    static std::vector<Move> moves;
    static std::vector<int> brushes, surfaces;
    int checksum;
    CM_ClearMap();
    Z_FreeStatic();
    CM_LoadMap(DemoMapPath().c_str(), 0, &checksum);
    moves.clear();
    vec3_t lo, hi;
    CM_InlineModelBounds(0, lo, hi);
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> x(lo[0], hi[0]), y(lo[1], hi[1]), z(lo[2], hi[2]), dir(-1, 1);
    for (int tries = 0; int(moves.size()) < kTraces && tries < 1000000; ++tries) {
        vec3_t p = {x(rng), y(rng), z(rng)};
        if (CM_ContentsAtPoint(p, 0)) continue;
        vec3_t d = {dir(rng), dir(rng), dir(rng) * 0.3f};
        Vec_Normalize(d);
        Move m;
        Vec_Copy(p, m.start);
        Vec_MA(p, 128, d, m.end);
        moves.push_back(m);
    }
    ListEverything(brushes, surfaces);
    SweepModel(brushes, surfaces);
    return moves;
}

void DemoTraceBox(benchmark::State &state, bool baseline) {
    const std::vector<Move> &moves = DemoMoves();
    if (moves.size() < size_t(kTraces)) {
        state.SkipWithError("no open places on the demo level");
        return;
    }
    ClipHandle model = baseline ? BOX_MODEL_HANDLE : 0;  // DemoMoves made it list the whole level
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        const Move &m = moves[i++ & (kTraces - 1)];
        TraceResult tr;
        CM_TraceBox(&tr, m.start, m.end, kBoxMins, kBoxMaxs, model, CONTENTS_SOLID, 0);
        sum += tr.fraction;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["brushes"] = double(cm.numBrushes);
    state.counters["patches"] = double(std::count_if(cm.surfaces, cm.surfaces + cm.numSurfaces,
                                                     [](const CurvedPatch *p) { return p != nullptr; }));
    CM_ClearMap();
    Z_FreeStatic();
}
void DemoTraceBox_Engine(benchmark::State &state) { DemoTraceBox(state, false); }
void DemoTraceBox_Baseline(benchmark::State &state) { DemoTraceBox(state, true); }
BENCHMARK(DemoTraceBox_Engine);
BENCHMARK(DemoTraceBox_Baseline);

}  // namespace

BENCHMARK_MAIN();
