// 2-D drawing on the software GL driver:
//   TwoD: a frame of 500 stretched pictures and a 1000-character font string through the 2-D
//         calls beside the same quads drawn plainly: the pictures' quads with the picture's
//         texture in one draw call and the string's glyph quads (laid out beforehand as the
//         engine lays them out) with the font's texture in another, each under its shader's
//         state, in the same 2-D window and colour. The two frames' pixels are compared before
//         timing (the same picture), then both are timed in alternating batches (target: ratio
//         at most 4 with r_smp 0);
//   TwoDSmp: the same engine frame with the render thread (r_smp 1), a figure to read beside
//         TwoD's engine side (the main thread's time a frame, the back end overlapping it). It
//         has no baseline: its GL context lives on the render thread, where plain calls from
//         the main thread cannot reach it.
#include "renderer/tr_draw2d.h"

#include "bench_alternate.h"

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

// A frame begun with its 2-D window and the colour white, as a client begins its 2-D drawing;
// for the comparison of the two sides, its colour buffer cleared first.
void Begin(Setup &s, bool clear) {
    s.re->BeginFrame(0);
    s.re->Set2DWindow(0, 0, W, H, 0, W, H, 0, 0, 1);
    s.re->SetDrawColor(nullptr);
    if (clear) {
        R_SubmitCommandList();
        kglClearColor(0, 0, 0, 1);
        kglClear(GL_COLOR_BUFFER_BIT);
    }
}

void EngineDraws(Setup &s, bool clear = false) {
    Begin(s, clear);
    for (int i = 0; i < PICTURES; i++)
        s.re->DrawPicStretched(static_cast<float>(i % 40 * 16), static_cast<float>(i / 40 * 16), 8, 8, 0, 0, 1, 1,
                               s.picture);
    s.re->DrawFontString(s.font, s.text.c_str(), 0, 240, -1);
}

// The quads of one texture: positions and texture coordinates, four corners a quad in the
// order GL_QUADS draws them.
struct PlainQuads {
    std::vector<float> xyz, st;
    void Add(float x, float y, float w, float h, float s0, float t0, float s1, float t1) {
        xyz.insert(xyz.end(), {x, y, 0, x + w, y, 0, x + w, y + h, 0, x, y + h, 0});
        st.insert(st.end(), {s0, t0, s1, t0, s1, t1, s0, t1});
    }
};

void DrawPlain(const PlainQuads &quads, const RenderShader *shader) {
    const ShaderPass *stage = shader->stages[0];
    GL_Bind(stage->bundles[0].images[0]);
    GL_State(stage->stateBits);
    kglVertexPointer(3, GL_FLOAT, 0, quads.xyz.data());
    kglTexCoordPointer(2, GL_FLOAT, 0, quads.st.data());
    kglDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(quads.xyz.size() / 3));
}

// The frame buffer as the frame's draws left it.
std::vector<uint8_t> Pixels() {
    R_SubmitCommandList();
    std::vector<uint8_t> pixels(W * H * 4);
    kglFinish();
    kglReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Both sides in alternating batches of two frames (bench_alternate.h); the two frames' pixels
// are compared before timing.
void TwoD(benchmark::State &state) {
    Setup &s = Start(0);
    PlainQuads pictures, glyphs;
    for (int i = 0; i < PICTURES; i++)
        pictures.Add(static_cast<float>(i % 40 * 16), static_cast<float>(i / 40 * 16), 8, 8, 0, 0, 1, 1);
    R_LayoutFontString(
        s.font, s.text.c_str(), 0, 240, -1,
        [](const FontQuad &q, void *context) {
            static_cast<PlainQuads *>(context)->Add(q.x, q.y, q.w, q.h, q.s, q.t, q.s + q.sw, q.t + q.th);
        },
        &glyphs);
    const RenderShader *picture = R_GetShaderByHandle(s.picture);
    const RenderShader *font = s.font->shader;
    if (!picture->stages[0] || !font || !font->stages[0]) {
        state.SkipWithError("the picture or the font did not load");
        return;
    }
    auto plainDraws = [&](bool clear) {
        Begin(s, clear);
        R_SubmitCommandList();
        kglEnableClientState(GL_VERTEX_ARRAY);
        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        kglDisableClientState(GL_COLOR_ARRAY);
        DrawPlain(pictures, picture);
        DrawPlain(glyphs, font);
        kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    };
    EngineDraws(s, true);
    std::vector<uint8_t> engine = Pixels();
    s.re->FinishFrame(nullptr, nullptr);
    plainDraws(true);
    std::vector<uint8_t> plain = Pixels();
    s.re->FinishFrame(nullptr, nullptr);
    int differ = 0, drawn = 0;
    for (size_t i = 0; i < engine.size(); i += 4) {
        differ += std::memcmp(&engine[i], &plain[i], 3) != 0;
        drawn += engine[i] || engine[i + 1] || engine[i + 2];
    }
    // Pixels the two frames colour apart (0: the same picture), and pixels the frame coloured.
    state.counters["pixels_apart"] = differ;
    state.counters["pixels_drawn"] = drawn;
    if (differ) {
        state.SkipWithError("the two frames differ");
        return;
    }
    bench::Alternate(
        state, 2,
        [&] {
            EngineDraws(s);
            s.re->FinishFrame(nullptr, nullptr);
        },
        [&] {
            plainDraws(false);
            s.re->FinishFrame(nullptr, nullptr);
        });
    state.counters["quads"] = static_cast<double>((pictures.xyz.size() + glyphs.xyz.size()) / 12);
}
BENCHMARK(TwoD)->Unit(benchmark::kMicrosecond);

void TwoDSmp(benchmark::State &state) {
    Setup &s = Start(1);
    for (auto _ : state) {
        EngineDraws(s);
        s.re->FinishFrame(nullptr, nullptr);
    }
}
BENCHMARK(TwoDSmp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
