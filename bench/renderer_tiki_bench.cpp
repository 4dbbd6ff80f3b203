// TIKI models in whole frames on the software GL driver (the view harness on the demo map, 640 x
// 480): frames with the models and frames of the same view without them, in turn, so both see
// the same machine. The frame without them does less (no models) and is printed as a bound
// ("bound_ms" beside "engine_ms", no ratio); the engine's figure is judged by what the models
// add to a frame ("added_ms", the difference):
//   Demo1Actors: ten sphere-lit actors walking in the hall (the "bones" counter shows they were
//         all in view): at most 4 ms added;
//   Demo1Models: the same actors and thirty MD3 blocks beside them (the "surfaces" counter
//         shows the blocks drawn): at most 5 ms added.
// The frame includes the world, so the figure is the models' share of a real frame, front end
// (pose, bone matrices, queueing) and back end (skinning, shading) together. Frames run
// unlimited and each is finished (glFinish), so the rasteriser's work is in the time and the
// frame limiter is not.
#include "renderer/renderer_testing.h"
#include "tests/renderer/view_harness.h"

#include "renderer/tr_local.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_tiki.h"
#include "renderer/tr_world.h"
#include "tools/md3_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The actor's handle: through the registry when it loads ".tik" names, else straight into a slot.
int RegisterActor() {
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
const char *BLOCK = "models/bench/block.md3";

// A 16 x 16 x 32 block of one MD3 surface (24 vertices, 12 triangles), written into the game
// directory.
void WriteBlock() {
    tools::Md3ModelDesc model;
    model.name = "block";
    tools::Md3SurfaceDesc surface;
    surface.name = "block";
    surface.shaders = {"models/demo/pole"};
    const float lo[3] = {-8, -8, 0}, hi[3] = {8, 8, 32};
    std::vector<tools::Vec3> positions, normals;
    for (int axis = 0; axis < 3; axis++) {
        for (int positive = 0; positive < 2; positive++) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3, first = static_cast<int>(positions.size());
            const float cu[4] = {lo[u], lo[u], hi[u], hi[u]}, cv[4] = {lo[v], hi[v], hi[v], lo[v]};
            for (int k = 0; k < 4; k++) {
                tools::Vec3 p{}, n{};
                p[axis] = positive ? hi[axis] : lo[axis];
                p[u] = cu[k];
                p[v] = cv[k];
                n[axis] = positive ? 1.0f : -1.0f;
                positions.push_back(p);
                normals.push_back(n);
                surface.st.push_back({k >= 2 ? 1.0f : 0.0f, (k == 1 || k == 2) ? 1.0f : 0.0f});
            }
            if (positive)
                surface.triangles.insert(surface.triangles.end(), {{first, first + 1, first + 2}, {first, first + 2, first + 3}});
            else
                surface.triangles.insert(surface.triangles.end(), {{first, first + 2, first + 1}, {first, first + 3, first + 2}});
        }
    }
    surface.positions = {positions};
    surface.normals = {normals};
    model.surfaces = {surface};
    std::vector<uint8_t> bytes = tools::WriteMd3(model);
    std::filesystem::path dir = std::filesystem::path(view::GamePath()) / "models" / "bench";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "block.md3", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // Unlimited frames (the frame limiter would be what both sides measure), each finished.
    view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "640", "+set", "r_customheight", "480", "+set",
                 "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "com_maxfps", "0"});
    view::Frames(2);
    WriteBlock();
    view::Exec("vw_map demo1");
    actor = RegisterActor();
    view::TakeOutput();
}

enum Contents { EMPTY, ACTORS, ACTORS_AND_BLOCKS };

void Hall(Contents contents, int frame) {
    std::string commands = "vw_clear; vw_camera 100 256 48 0 0 0";
    if (contents == ACTORS_AND_BLOCKS) {
        // Three rows of ten blocks behind the actors.
        for (int i = 0; i < 30; i++)
            commands += "; vw_model " + std::string(BLOCK) + " " + std::to_string(340 + 40 * (i / 10)) + " " +
                        std::to_string(76 + 40 * (i % 10)) + " 0 " + std::to_string(12 * i) + " 0 0 0";
    }
    if (contents != EMPTY) {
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

// One frame of the hall with the contents given, set up by a frame of its own (untimed), then
// drawn and finished: the milliseconds of the timed frame.
double HallFrame(Contents contents, int frame) {
    Hall(contents, frame);
    auto start = std::chrono::steady_clock::now();
    view::Frames(1);
    kglFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Frames with the models and frames without them in turn, so that both see the same machine.
void Demo1Frames(benchmark::State &state, Contents contents) {
    Start();
    if (!actor) {
        state.SkipWithError("the actor did not register");
        return;
    }
    int frame = 0;
    double withModels = 0, without = 0;
    int bones = 0, surfaces = 0;
    for (auto _ : state) {
        frame++;
        withModels += HallFrame(contents, frame);
        // The bone matrices the frame's scene took: 70 when all ten actors were in view; and the
        // surfaces it drew: the blocks add theirs.
        bones = R_TikiSceneBoneCount();
        surfaces = backEnd.pc.surfaces;
        without += HallFrame(EMPTY, frame);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = withModels / frames;
    state.counters["bound_ms"] = without / frames;
    state.counters["added_ms"] = (withModels - without) / frames;
    state.counters["bones"] = bones;
    state.counters["surfaces"] = surfaces;
    view::Exec("vw_clear");
    view::TakeOutput();
}

void Demo1Actors(benchmark::State &state) { Demo1Frames(state, ACTORS); }
void Demo1Models(benchmark::State &state) { Demo1Frames(state, ACTORS_AND_BLOCKS); }
BENCHMARK(Demo1Actors)->Unit(benchmark::kMillisecond);
BENCHMARK(Demo1Models)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(view::BasePath(), ec);
    return 0;
}
