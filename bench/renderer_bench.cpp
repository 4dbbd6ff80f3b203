// Renderer benchmarks, each beside its baseline:
//   GlCall: a GL call through the binding layer's pointer with logging off beside calling the
//           driver's function directly (target: at most 1.05x);
//   GlState: the state cache over a recorded mix of state words beside issuing every state call
//           for every word (target: at most 0.5x);
//   EmptyFrame: empty 640x480 frames (clear, finish, swap) beside a bare clear/finish/swap loop
//           on the software GL driver (target: at least 0.9x the frame rate);
//   Screenshot: a 640x480 screenshot beside a plain capture of the same file: a block allocated
//           for the shot, the frame buffer read into it behind a Targa header, red and blue
//           swapped a pixel at a time, the file written and read back to check it (as the engine
//           checks each shot); both write to the harness's memory files and make the same bytes,
//           in alternating batches (target: at most 1.5x).
#include "renderer/gl/gl_testing.h"
#include "renderer/tr_local.h"

#include "compat/wgl/wgl.h"
#include "tests/renderer/renderer_test_env.h"

#include "bench_alternate.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace renderer_test;

#ifndef OXIL_BENCH_SMP
void LoadFakeDriver() {
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    StartKernel();
    ri = MakeImports(false);
    R_RequestCvars();
    KGL_Load("fakegl");
}

// Both sides in alternating batches of 1,000 calls (bench_alternate.h): a call is a few
// nanoseconds, less than two benchmarks run one after the other drift apart.
void GlCall(benchmark::State &state) {
    LoadFakeDriver();
    void *library = dlopen(FAKEGL_PATH, RTLD_NOW | RTLD_NOLOAD);
    auto direct = reinterpret_cast<void (*)(float, float, float, float)>(dlsym(library, "glColor4f"));
    benchmark::DoNotOptimize(direct);
    bench::Alternate(
        state, 1000, [] { kglColor4f(1, 0.5f, 0.25f, 1); }, [direct] { direct(1, 0.5f, 0.25f, 1); });
}
BENCHMARK(GlCall);

// State words as a frame's shader stages send them: opaque, blended, alpha-tested, depth-equal
// lightmap stages, each word repeated for the surfaces of a batch.
std::vector<uint32_t> RecordedWords() {
    const uint32_t kinds[] = {
        GSB_DEPTH_WRITE,
        GSB_DEPTH_WRITE | GSB_DEPTH_EQUAL | 0x03 | 0x10,
        0x05 | 0x60,
        GSB_DEPTH_WRITE | GSB_ALPHA_GE80,
        0x02 | 0x20,
        GSB_DEPTH_WRITE | GSB_CLAMP,
    };
    std::vector<uint32_t> words;
    std::srand(7);
    for (int i = 0; i < 4096; i++) {
        uint32_t word = kinds[std::rand() % 6];
        int repeat = 1 + std::rand() % 4;
        for (int r = 0; r < repeat; r++)
            words.push_back(word);
    }
    return words;
}

void GlState_Engine(benchmark::State &state) {
    LoadFakeDriver();
    std::vector<uint32_t> words = RecordedWords();
    for (auto _ : state) {
        for (uint32_t word : words)
            GL_State(word);
    }
    state.SetItemsProcessed(state.iterations() * words.size());
}
BENCHMARK(GlState_Engine);

// Every state call for every word, its arguments decoded from the word as the cache decodes them.
void GlState_Baseline(benchmark::State &state) {
    static const GLenum src[16] = {0, GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
    static const GLenum dst[16] = {0, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
    LoadFakeDriver();
    std::vector<uint32_t> words = RecordedWords();
    for (auto _ : state) {
        for (uint32_t word : words) {
            kglDepthFunc((word & GSB_DEPTH_EQUAL) ? GL_EQUAL : GL_LEQUAL);
            if (word & 0xff) {
                kglEnable(GL_BLEND);
                kglBlendFunc(src[word & 15], dst[(word >> 4) & 15]);
            } else {
                kglDisable(GL_BLEND);
            }
            kglDepthMask((word & GSB_DEPTH_WRITE) ? 1 : 0);
            kglPolygonMode(GL_FRONT_AND_BACK, (word & GSB_LINE_MODE) ? GL_LINE : GL_FILL);
            if (word & GSB_NO_DEPTH_TEST)
                kglDisable(GL_DEPTH_TEST);
            else
                kglEnable(GL_DEPTH_TEST);
            kglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            if (word & GSB_ALPHA_BITS) {
                kglEnable(GL_ALPHA_TEST);
                kglAlphaFunc(GL_GEQUAL, 0.5f);
            } else {
                kglDisable(GL_ALPHA_TEST);
            }
            GLfloat wrap = (word & GSB_CLAMP) ? GL_CLAMP : GL_REPEAT;
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
            kglDisable(GL_FOG);
        }
    }
    state.SetItemsProcessed(state.iterations() * words.size());
}
BENCHMARK(GlState_Baseline);

#endif

// The renderer on the software driver, windowed 640x480, started once for the frame benchmarks.
RendererExports *StartRealRenderer() {
    static RendererExports *re = nullptr;
    if (re)
        return re;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    StartKernel();
    // Files go to the harness's memory files: a shot is written and read back there.
    static RendererImports imports = MakeImports(false);
    Set("r_glDriver", "opengl32");
    Set("r_mode", "3");
    Set("r_fullscreen", "0");
    Set("r_clear", "1");
    Set("r_logFile", "0");
#ifdef OXIL_BENCH_SMP
    Set("r_smp", "1");  // the back end on the render thread
#endif
    ri = imports;
    if (KGL_IsLoaded())
        KGL_Unload();
    re = R_ExchangeApi(REF_API_VERSION, &imports);
    re->StartRegistration(nullptr);
    re->FinishRegistration();
    return re;
}

// Built twice: as bench_renderer, and with OXIL_BENCH_SMP as bench_renderer_smp, whose empty
// frames run the back end on the render thread (r_smp 1). That one is a figure alone, to read
// beside EmptyFrame: its GL context lives on the render thread, where a bare loop on the main
// thread cannot reach it.
void EngineFrame(RendererExports *re) {
    re->BeginFrame(0);
    re->FinishFrame(nullptr, nullptr);
}

#ifdef OXIL_BENCH_SMP
void EmptyFrameSmp(benchmark::State &state) {
    RendererExports *re = StartRealRenderer();
    for (auto _ : state)
        EngineFrame(re);
}
BENCHMARK(EmptyFrameSmp)->Unit(benchmark::kMicrosecond);
#else
// Both sides in alternating batches of 10 frames (bench_alternate.h): the software driver's speed
// drifts with the machine more than the two differ.
void EmptyFrame(benchmark::State &state) {
    RendererExports *re = StartRealRenderer();
    bench::Alternate(
        state, 10, [re] { EngineFrame(re); },
        [] {
            KGL_DriverEntries.glClearColor(1, 0, 0.5f, 1);
            KGL_DriverEntries.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            KGL_DriverEntries.glFinish();
            Wgl_SwapBuffers(glw.dc);
        });
}
BENCHMARK(EmptyFrame)->Unit(benchmark::kMicrosecond);

// The plain capture: the same Targa file made and checked the simplest way, in a block of its
// own for each shot. The pixels start on a 32-byte boundary, as the engine's do: the driver reads
// aligned rows faster.
bool PlainShot(const char *name) {
    constexpr int HEADER = 18, W = 640, H = 480;
    auto *block = static_cast<uint8_t *>(std::malloc(W * H * 3 + 96));
    uint8_t *pixels = block + (32 - reinterpret_cast<uintptr_t>(block) % 32) % 32 + 32;
    uint8_t *file = pixels - HEADER;
    std::memset(file, 0, HEADER);
    file[2] = 2;
    file[12] = W & 255;
    file[13] = W >> 8;
    file[14] = H & 255;
    file[15] = H >> 8;
    file[16] = 24;
    KGL_DriverEntries.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    KGL_DriverEntries.glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    KGL_DriverEntries.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int i = 0; i < W * H; i++)
        std::swap(pixels[3 * i], pixels[3 * i + 2]);
    const int length = HEADER + W * H * 3;
    ri.FS_WriteFile(name, file, length);
    void *back = nullptr;
    int got = ri.FS_ReadFileQuiet(name, &back);
    bool same = got == length && back && std::memcmp(back, file, static_cast<size_t>(length)) == 0;
    if (back)
        ri.FS_FreeFile(back);
    std::free(block);
    return same;
}

// Alternating batches of 10 captures, as above. Both files are compared before timing.
void Screenshot(benchmark::State &state) {
    StartRealRenderer();
    bool written = R_CaptureScreen(0, 0, 640, 480, "bench.tga") && PlainShot("plain.tga");
    void *engineFile = nullptr, *plainFile = nullptr;
    int engineLength = ri.FS_ReadFileQuiet("bench.tga", &engineFile);
    int plainLength = ri.FS_ReadFileQuiet("plain.tga", &plainFile);
    bool same = written && engineLength == plainLength && engineLength > 0 &&
                std::memcmp(engineFile, plainFile, static_cast<size_t>(engineLength)) == 0;
    ri.FS_FreeFile(engineFile);
    ri.FS_FreeFile(plainFile);
    if (!same) {
        state.SkipWithError("the two captures made different files");
        return;
    }
    bool kept = true;
    bench::Alternate(
        state, 10, [&kept] { kept &= R_CaptureScreen(0, 0, 640, 480, "bench.tga"); },
        [&kept] { kept &= PlainShot("plain.tga"); });
    if (!kept)
        state.SkipWithError("a capture did not read back");
}
BENCHMARK(Screenshot)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
