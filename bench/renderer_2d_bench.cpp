// 2-D drawing on the software GL driver, each case beside its baseline:
//   TwoD: a frame of 500 stretched pictures and a 1000-character font string through the 2-D
//         calls beside the same 1500 quads in one draw call (target: at most 4x with r_smp 0);
//   TwoDSmp: the same with the render thread (r_smp 1), reported.
#include "renderer/tr_draw2d.h"

#include "tests/renderer/renderer_test_env.h"
#include "tools/font_maker.h"
#include "tools/tga_writer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace renderer_test;

constexpr int W = 640, H = 480;
constexpr int PICTURES = 500;
constexpr int CHARACTERS = 1000;

std::map<std::string, std::vector<uint8_t>> files;

int ReadFile(const char *name, void **buffer) {
    auto found = files.find(name);
    if (found == files.end())
        return -1;
    char *bytes = static_cast<char *>(std::malloc(found->second.size() + 1));
    std::memcpy(bytes, found->second.data(), found->second.size());
    bytes[found->second.size()] = 0;
    *buffer = bytes;
    return static_cast<int>(found->second.size());
}
void FreeFile(void *buffer) { std::free(buffer); }

struct Setup {
    RendererExports *re = nullptr;
    int smp = -1;
    int picture = 0;
    RendererFont *font = nullptr;
    std::string text;
} setup;

// The renderer on the software driver with r_smp as asked, restarted when that changes.
Setup &Start(int smp) {
    if (setup.re && setup.smp == smp)
        return setup;
    if (setup.re)
        setup.re->Shutdown(1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    StartKernel();
    if (files.empty()) {
        tools::MadeFont font = tools::MakeFont({20, false, false});
        files["fonts/bench.ZelvarFont"].assign(font.fontText.begin(), font.fontText.end());
        files["gfx/fonts/bench.tga"] = tools::WriteTga(font.atlas);
        tools::Image picture;
        picture.width = picture.height = 16;
        picture.alpha = true;
        picture.pixels.assign(256, tools::Rgba{200, 120, 40, 255});
        files["gfx/2d/bench.tga"] = tools::WriteTga(picture);
    }
    static RendererImports imports;
    imports = MakeImports(false);
    imports.FS_ReadFileQuiet = ReadFile;
    imports.FS_FreeFile = FreeFile;
    Set("r_glDriver", "opengl32");
    Set("r_mode", "3");
    Set("r_fullscreen", "0");
    Set("r_logFile", "0");
    Set("r_smp", smp ? "1" : "0");
    setup.re = R_ExchangeApi(REF_API_VERSION, &imports);
    setup.re->StartRegistration(nullptr);
    setup.picture = setup.re->RegisterShaderUnmipped("gfx/2d/bench");
    setup.font = setup.re->LoadFont("bench");
    setup.re->FinishRegistration();
    setup.smp = smp;
    setup.text.clear();
    for (int i = 0; i < CHARACTERS; i++)
        setup.text += static_cast<char>(i % 60 == 59 ? '\n' : 'A' + i % 26);
    return setup;
}

void EngineFrames(benchmark::State &state, int smp) {
    Setup &s = Start(smp);
    for (auto _ : state) {
        s.re->BeginFrame(0);
        s.re->Set2DWindow(0, 0, W, H, 0, W, H, 0, 0, 1);
        for (int i = 0; i < PICTURES; i++)
            s.re->DrawPicStretched(static_cast<float>(i % 40 * 16), static_cast<float>(i / 40 * 16), 8, 8, 0, 0, 1, 1,
                                   s.picture);
        s.re->DrawFontString(s.font, s.text.c_str(), 0, 240, -1);
        s.re->FinishFrame(nullptr, nullptr);
    }
}

// The same quads, positions and texture coordinates precomputed, in one draw call.
void BaselineFrames(benchmark::State &state, int smp) {
    Setup &s = Start(smp);
    std::vector<float> xyz, st;
    auto quad = [&](float x, float y, float w, float h) {
        const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        for (const auto &c : corners) {
            xyz.insert(xyz.end(), {c[0], c[1], 0});
            st.insert(st.end(), {c[0] / W, c[1] / H});
        }
    };
    for (int i = 0; i < PICTURES; i++)
        quad(static_cast<float>(i % 40 * 16), static_cast<float>(i / 40 * 16), 8, 8);
    for (int i = 0; i < CHARACTERS; i++)
        quad(static_cast<float>(i % 60 * 10), static_cast<float>(240 + i / 60 * 20), 12, 20);
    RenderShader *shader = R_GetShaderByHandle(s.picture);
    TextureImage *image = shader->stages[0] ? shader->stages[0]->bundles[0].images[0] : nullptr;
    for (auto _ : state) {
        s.re->BeginFrame(0);
        s.re->Set2DWindow(0, 0, W, H, 0, W, H, 0, 0, 1);
        GL_Bind(image);
        kglEnableClientState(GL_VERTEX_ARRAY);
        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        kglDisableClientState(GL_COLOR_ARRAY);
        kglVertexPointer(3, GL_FLOAT, 0, xyz.data());
        kglTexCoordPointer(2, GL_FLOAT, 0, st.data());
        kglDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(xyz.size() / 3));
        kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
        s.re->FinishFrame(nullptr, nullptr);
    }
}

void TwoD_Engine(benchmark::State &state) { EngineFrames(state, 0); }
void TwoD_Baseline(benchmark::State &state) { BaselineFrames(state, 0); }
void TwoDSmp_Engine(benchmark::State &state) { EngineFrames(state, 1); }
void TwoDSmp_Baseline(benchmark::State &state) { BaselineFrames(state, 1); }
BENCHMARK(TwoD_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(TwoD_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(TwoDSmp_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(TwoDSmp_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
