// The demo map through the whole renderer at 640 x 480 on the software GL driver, each beside a
// bound it is not compared with by a ratio:
//   WorldPath: a fixed path of 300 frames through the four rooms (the hall turning round, the
//         gallery, the courtyard, the crypt): milliseconds per frame with the front end (the
//         scene) and the back end (finishing the frame) apart, beside drawing the same triangles,
//         captured from the frame's draw calls, in one glDrawElements with one texture and no
//         other pass (no lightmaps, blends or fog: less than the engine draws, the least the
//         frame's triangles cost the rasteriser). The engine's figure is judged by its time a
//         frame ("ms_per_frame"): at most 11.7 ms, the frame limiter's default of 85 frames a
//         second, with the front end at most 10 % of the frame ("front_share");
//   DemoLoad: loading demo1 as the client loads a level (the collision map, then the renderer's
//         world in a registration: its shaders, images and lightmaps too) beside reading the
//         map's bytes through the engine's file system, the least a load does, printed as a
//         bound with no ratio. The engine's figure is judged by its time: at most 10 ms.
#include "tests/renderer/view_harness.h"

#include "core/files/files.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int FRAMES = 300;

void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // Unlimited frames: a frame of the harness under the frame limiter lasts at least 11 ms, and
    // the map load, a frame of its own, would measure the limiter.
    view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "640", "+set", "r_customheight", "480", "+set",
                 "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "com_maxfps", "0"});
    view::Frames(2);
    view::Exec("vw_map demo1");
    view::TakeOutput();
}

// Camera i of the path: 75 frames in each room.
std::string Camera(int i) {
    char text[128];
    int room = i / 75, step = i % 75;
    float t = static_cast<float>(step) / 75.0f;
    switch (room) {
    case 0: std::snprintf(text, sizeof text, "256 256 64 0 %g 0", 360.0f * t); break;
    case 1: std::snprintf(text, sizeof text, "%g 100 64 0 90 0", 600.0f + 400.0f * t); break;
    case 2: std::snprintf(text, sizeof text, "784 %g 80 -10 %g 0", 600.0f + 350.0f * t, 180.0f * t); break;
    default: std::snprintf(text, sizeof text, "%g 784 64 10 %g 0", 100.0f + 300.0f * t, 270.0f * t); break;
    }
    return text;
}

// [SECTION] capturing what a frame draws
struct CapturedFrame {
    std::vector<float> xyz;      // three floats a vertex
    std::vector<float> st;
    std::vector<uint32_t> indexes;
    float projection[16] = {};
    float model[16] = {};
};
std::vector<CapturedFrame> captured;
CapturedFrame *capturing = nullptr;
// The batch's position array is set once at start-up, before the capture begins.
const uint8_t *vertexArray = reinterpret_cast<const uint8_t *>(tess.xyz);
int vertexSize = 4, vertexStride = 16;
void (*realVertexPointer)(GLint, GLenum, GLsizei, const GLvoid *);
void (*realDrawElements)(GLenum, GLsizei, GLenum, const GLvoid *);

void CaptureVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer) {
    vertexArray = static_cast<const uint8_t *>(pointer);
    vertexSize = size;
    vertexStride = stride ? stride : size * 4;
    realVertexPointer(size, type, stride, pointer);
}

void CaptureDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
    realDrawElements(mode, count, type, indices);
    if (!capturing || !vertexArray || mode != GL_TRIANGLES || type != GL_UNSIGNED_INT || backEnd.projection2D)
        return;
    const auto *in = static_cast<const uint32_t *>(indices);
    uint32_t first = static_cast<uint32_t>(capturing->xyz.size() / 3);
    uint32_t highest = 0;
    for (GLsizei i = 0; i < count; i++)
        highest = std::max(highest, in[i]);
    for (uint32_t v = 0; v <= highest; v++) {
        float p[3];
        std::memcpy(p, vertexArray + static_cast<size_t>(v) * vertexStride, sizeof p);
        capturing->xyz.insert(capturing->xyz.end(), p, p + 3);
        capturing->st.push_back(p[0] / 128.0f);
        capturing->st.push_back((p[1] + p[2]) / 128.0f);
    }
    for (GLsizei i = 0; i < count; i++)
        capturing->indexes.push_back(first + in[i]);
    std::memcpy(capturing->projection, backEnd.view.projectionMatrix, sizeof capturing->projection);
    std::memcpy(capturing->model, backEnd.view.world.modelMatrix, sizeof capturing->model);
}

void CapturePath() {
    if (!captured.empty())
        return;
    captured.resize(FRAMES);
    realVertexPointer = kglVertexPointer;
    realDrawElements = kglDrawElements;
    kglVertexPointer = CaptureVertexPointer;
    kglDrawElements = CaptureDrawElements;
    // Every batch through glDrawElements while capturing, whatever the driver's strip choice.
    view::Exec("set r_primitives 2");
    for (int i = 0; i < FRAMES; i++) {
        capturing = &captured[i];
        view::Exec("vw_camera " + Camera(i));
    }
    capturing = nullptr;
    view::Exec("set r_primitives 0");
    kglVertexPointer = realVertexPointer;
    kglDrawElements = realDrawElements;
}

void WorldPath_Engine(benchmark::State &state) {
    Start();
    double front = 0, back = 0;
    long frames = 0;
    for (auto _ : state) {
        double ms = 0;
        for (int i = 0; i < FRAMES; i++) {
            view::Exec("vw_camera " + Camera(i));
            view::FrameTimes t = view::LastFrameTimes();
            // Finished like the baseline's frames, after the frame's end: the rasteriser's
            // work for the frame is in the time on both sides.
            auto finishStart = std::chrono::steady_clock::now();
            kglFinish();
            double finish = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - finishStart).count();
            front += t.frontEndMs;
            back += t.backEndMs + finish;
            ms += t.frontEndMs + t.backEndMs + finish;
            frames++;
        }
        // The renderer's own time: the engine's frame loop around it is not measured.
        state.SetIterationTime(ms / 1000.0);
    }
    view::TakeOutput();
    state.counters["front_ms"] = front / static_cast<double>(frames);
    state.counters["back_ms"] = back / static_cast<double>(frames);
    state.counters["front_share"] = front / (front + back);
    state.counters["ms_per_frame"] = (front + back) / static_cast<double>(frames);
}
BENCHMARK(WorldPath_Engine)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

void WorldPath_Bound(benchmark::State &state) {
    Start();
    CapturePath();
    view::Exec("vw_clear");
    R_SubmitCommandList();
    long triangles = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const CapturedFrame &f : captured) {
            kglViewport(0, 0, glConfig.width, glConfig.height);
            kglScissor(0, 0, glConfig.width, glConfig.height);
            kglMatrixMode(GL_PROJECTION);
            kglLoadMatrixf(f.projection);
            kglMatrixMode(GL_MODELVIEW);
            kglLoadMatrixf(f.model);
            GL_State(GSB_DEPTH_WRITE);
            kglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            GL_SelectTexture(0);
            GL_Bind(tr.defaultImage);
            kglEnableClientState(GL_VERTEX_ARRAY);
            kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
            kglDisableClientState(GL_COLOR_ARRAY);
            kglVertexPointer(3, GL_FLOAT, 0, f.xyz.data());
            kglTexCoordPointer(2, GL_FLOAT, 0, f.st.data());
            kglDrawElements(GL_TRIANGLES, static_cast<GLsizei>(f.indexes.size()), GL_UNSIGNED_INT, f.indexes.data());
            GLimp_EndFrame();
            kglFinish();
            triangles += static_cast<long>(f.indexes.size() / 3);
        }
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["ms_per_frame"] = 1000.0 * seconds / static_cast<double>(state.iterations() * FRAMES);
    state.counters["tris_per_frame"] =
        static_cast<double>(triangles) / static_cast<double>(state.iterations() * FRAMES);
}
BENCHMARK(WorldPath_Bound)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// [SECTION] loading the map beside reading its bytes
void DemoLoad_Engine(benchmark::State &state) {
    Start();
    for (auto _ : state)
        view::Exec("vw_map demo1");
    view::TakeOutput();
}
BENCHMARK(DemoLoad_Engine)->Unit(benchmark::kMillisecond);

void DemoLoad_Bound(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        void *buffer = nullptr;
        int length = FS_ReadFile("maps/demo1.bsp", &buffer, true);
        benchmark::DoNotOptimize(length);
        if (buffer)
            FS_FreeFile(buffer);
    }
}
BENCHMARK(DemoLoad_Bound)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
