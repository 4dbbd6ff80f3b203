// TIKI models in whole frames on the software GL driver (the view harness on the demo map, 640 x
// 480): the hall with ten sphere-lit actors walking in view beside the same view without them
// (reported; the ratio is what the actors cost a frame; the "bones" counter shows they were all in
// view). The frame includes the world, so the
// figure is the actors' share of a real frame, front end (pose, bone matrices, queueing) and back
// end (skinning, shading) together.
#include "tests/renderer/view_harness.h"

#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_tiki.h"
#include "renderer/tr_world.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void (*previousHook)(SceneEntity *, ModelRecord *);
void TikiHook(SceneEntity *entity, ModelRecord *model) {
    if (model->type == MODEL_TIKI)
        R_AddTikiSurfaces(entity, model);
    else
        previousHook(entity, model);
}

// The actor's handle: through the registry when it loads ".tik" names, else straight into a slot.
int RegisterActor() {
    previousHook = R_AddModelSurfacesHook;
    R_AddModelSurfacesHook = TikiHook;
    const char *name = "models/demo/actor.tik";
    int handle = RE_RegisterModel(name);
    if (handle && R_GetModelByHandle(handle)->type == MODEL_TIKI)
        return handle;
    ModelRecord *model = R_AllocModel();
    if (!model)
        return 0;
    std::snprintf(model->name, sizeof(model->name), "%s", name);
    return R_LoadTikiModel(model, name) ? model->index : 0;
}

int actor;

void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "640", "+set", "r_customheight", "480", "+set",
                 "r_colorbits", "32", "+set", "r_depthbits", "24"});
    view::Frames(2);
    view::Exec("vw_map demo1");
    actor = RegisterActor();
    view::TakeOutput();
}

void Hall(bool actors, int frame) {
    std::string commands = "vw_clear; vw_camera 100 256 48 0 0 0";
    if (actors) {
        for (int i = 0; i < 10; i++) {
            char text[128];
            // Two rows of five across the hall, walking, each at its own frame.
            std::snprintf(text, sizeof text, "; vw_tiki #%d %d %d 0 %d 1 %d %d 0.5 0x%x", actor, 220 + 60 * (i / 5),
                          136 + 60 * (i % 5), 90 * i, (frame + i) % 16, (frame + i + 1) % 16, RFX_SPHERE_LIT);
            commands += text;
        }
    }
    view::Exec(commands);
}

void Demo1Actors(benchmark::State &state, bool actors) {
    Start();
    if (!actor) {
        state.SkipWithError("the actor did not register");
        return;
    }
    int frame = 0;
    Hall(actors, frame);
    for (auto _ : state) {
        state.PauseTiming();
        Hall(actors, ++frame);
        state.ResumeTiming();
        view::Frames(1);
    }
    // The bone matrices the last frame's scene took: 70 when all ten actors were in view.
    state.counters["bones"] = R_TikiSceneBoneCount();
    view::Exec("vw_clear");
    view::TakeOutput();
}

void Demo1Actors_Engine(benchmark::State &state) { Demo1Actors(state, true); }
void Demo1Actors_Baseline(benchmark::State &state) { Demo1Actors(state, false); }
BENCHMARK(Demo1Actors_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(Demo1Actors_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(view::BasePath(), ec);
    return 0;
}
