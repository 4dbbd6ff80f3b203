// Entity lighting: sphere lighting of one model with 0, 16 and 256 sphere lights gathered (every
// light traced, the trace a stub that always passes; a quarter of them spot lights, half of
// those area lights), beside grid lighting of the same entity, printed as a bound: grid lighting
// is the lighting a model gets without sphere lights (one lookup of eight grid points), less
// work than adding lights, so the two figures stand side by side with no ratio. A world of one
// open leaf holds the lights around the model and a 4 x 4 x 4 grid.
// The engine's figure is judged by its time a light ("ns_per_light", the whole call divided by
// the lights): at most 100 ns at 16 and at 256 lights alike (the work grows with the lights, no
// faster).
#include "renderer/tr_light.h"

#include "renderer/tr_scene.h"
#include "renderer/tr_world.h"
#include "collision/cm_public.h"
#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace renderer_test;

void PassingTrace(TraceResult *result, const float *, const float *end, const float *, const float *, int, int,
                  int) {
    std::memset(result, 0, sizeof(*result));
    result->fraction = 1.0f;
    std::memcpy(result->endpos, end, sizeof(result->endpos));
}

// A 32-unit light sphere 32 units above the entity's origin.
const LightSphere sphere = {{0, 0, 32}, 32};

WorldNode leaf;
std::vector<uint8_t> grid;

// One leaf holding everything, count lights on a ring around the model, the sun off.
void BuildWorld(int count) {
    StartOnFakeGLOnce([](RendererImports *imports) { imports->CM_TraceBox = PassingTrace; });
    RenderWorld &w = worldRecord;
    w.numSphereLights = count;
    for (int i = 0; i < count; i++) {
        SphereLight &l = w.sphereLights[i];
        l = {};
        float angle = 2 * static_cast<float>(M_PI) * i / (count ? count : 1);
        Vec_Set(l.origin, 200 * std::cos(angle), 200 * std::sin(angle), 64 + (i % 5) * 20);
        Vec_Set(l.color, 1, 0.8f, 0.6f);
        l.intensity = 300;
        l.leaf = &leaf;
        l.needsTrace = 1;
        l.spotLight = (i % 4) == 3;
        Vec_Set(l.spotDir, 0, 0, -1);
        l.spotRadiusByDistance = (i % 8) == 7 ? -64.0f : 0.7f;
    }
    leaf = {};
    leaf.contents = 0;
    leaf.area = 0;
    w.nodes = &leaf;
    w.numNodes = 1;
    w.vis = nullptr;
    grid.assign(4 * 4 * 4 * 8, 0);
    for (size_t p = 0; p < grid.size(); p += 8) {
        uint8_t point[8] = {40, 40, 50, 120, 110, 90, 30, 70};
        std::memcpy(&grid[p], point, 8);
    }
    for (int i = 0; i < 3; i++) {
        w.lightGridOrigin[i] = -256;
        w.lightGridSize[i] = 192;
        w.lightGridInverseSize[i] = 1.0f / 192;
        w.lightGridBounds[i] = 4;
    }
    w.lightGridData = grid.data();
    tr_world = &w;
    tr.scene = SceneDef{};
    worldspawnLight = {};
    Vec_Set(worldspawnLight.ambientLight, 20, 20, 24);
}

SceneEntity Entity(int flags) {
    SceneEntity entity{};
    RefEntity e{};
    for (int i = 0; i < 3; i++)
        e.axis[i][i] = 1;
    e.renderfx = flags;
    e.scale = 1;
    std::memcpy(entity.refEntity, &e, sizeof e);
    return entity;
}

void Lighting_Engine(benchmark::State &state) {
    BuildWorld(static_cast<int>(state.range(0)));
    SceneEntity entity = Entity(RFX_SPHERE_LIT);
    for (auto _ : state) {
        R_ResolveSphereLightingIn(&entity, &sphere);
        benchmark::DoNotOptimize(entity.axisLight);
    }
    const double lights = static_cast<double>(state.range(0));
    state.counters["lights"] = lights;
    // The inverse of a rate in lights a nanosecond: nanoseconds a light.
    if (lights > 0)
        state.counters["ns_per_light"] = benchmark::Counter(static_cast<double>(state.iterations()) * lights * 1e-9,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void Lighting_Bound(benchmark::State &state) {
    BuildWorld(static_cast<int>(state.range(0)));
    SceneEntity entity = Entity(0);
    const float point[3] = {10, 20, 30};
    for (auto _ : state) {
        entity.lightingCalculated = 0;
        R_LightEntityFromGridAt(tr.scene, nullptr, &entity, point);
        benchmark::DoNotOptimize(entity.ambientLight);
    }
}
BENCHMARK(Lighting_Engine)->Arg(0)->Arg(16)->Arg(256);
BENCHMARK(Lighting_Bound)->Arg(0)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
