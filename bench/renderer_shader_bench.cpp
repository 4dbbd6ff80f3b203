// Shader registration benchmarks:
//   Register: a repeated registration of a built shader by a name with an extension beside a
//             hash-map lookup of the same name normalised the same way (the base name cut at
//             the extension of its last element, letter case folded) and the shader of the
//             lightmap index picked from the name's list, in alternating batches; both find the
//             same shader. A load-time path on the engine's one plain name hash,
//             judged by a limit that hash meets (target: ratio at most 6);
//   NewShaders: parsing and finishing lightmapped script shaders, a figure of shaders per second
//             (target: at least 1,000 a second).
#include "renderer/tr_image.h"
#include "renderer/tr_shader_local.h"

#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"
#include "tools/script_maker.h"
#include "tools/tga_writer.h"

#include "bench_alternate.h"
#include "bench_string_map.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace renderer_test;

constexpr int NEW_SHADERS = 500;

std::map<std::string, std::vector<uint8_t>> files;

int ReadQuiet(const char *name, void **buffer) {
    auto found = files.find(name);
    if (found == files.end()) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    if (!buffer)
        return static_cast<int>(found->second.size());
    auto *copy = new uint8_t[found->second.size() + 1];
    std::memcpy(copy, found->second.data(), found->second.size());
    copy[found->second.size()] = 0;
    *buffer = copy;
    return static_cast<int>(found->second.size());
}
void FreeFile(void *buffer) { delete[] static_cast<uint8_t *>(buffer); }
int OpenNothing(const char *, FileHandle *out, bool, bool) {
    *out = 0;
    return -1;
}
char **Gather(const char *, const char *, int *count) {
    static char name[] = "bench.shader";
    static char *list[] = {name, nullptr};
    *count = 1;
    return list;
}
void ReleaseNothing(char **) {}

std::string Name(int i) { return "textures/bench/s" + std::to_string(i); }

TextureImage *lightmap;

RendererExports *Start() {
    static RendererExports *re = nullptr;
    if (re)
        return re;
    StartKernel();
    files["textures/bench/t.tga"] = tools::WriteTga(tools::CheckerImage(64, 64, 8, {200, 10, 30, 255}, {5, 90, 250, 255}));
    std::vector<tools::ShaderDef> defs;
    for (int i = 0; i < NEW_SHADERS; i++) {
        tools::ShaderDef def = tools::LightmappedShader(Name(i), "textures/bench/t.tga");
        def.stages[1].lines.push_back("tcMod scroll 0.25 0");
        defs.push_back(def);
    }
    std::string script = tools::WriteShaderScript(defs);
    files["scripts/bench.shader"].assign(script.begin(), script.end());
    static RendererImports imports = MakeImports(false);
    imports.FS_ReadFileQuiet = ReadQuiet;
    imports.FS_FreeFile = FreeFile;
    imports.FS_FOpenFileRead = OpenNothing;
    imports.FS_GatherFiles = Gather;
    imports.FS_ReleaseFileList = ReleaseNothing;
    re = StartOnFakeGL(&imports);
    std::vector<uint8_t> pixels(4 * 4 * 4, 90);
    lightmap = R_CreateImage("*lightmap0", pixels.data(), 4, 4, 0, 0, 0, 0, IMG_GL_CLAMP);
    lightmap->registration = -1;
    shaderLightmaps.images = &lightmap;
    shaderLightmaps.count = 1;
    return re;
}

// The name as callers pass it: an image name with its extension.
const char *const REGISTERED = "textures/bench/s7.tga";

// The base name of name lower-cased into out (at most size - 1 characters): cut at the first '.'
// after the last '/'. Returns its length.
size_t NormalisedName(const char *name, char *out, size_t size) {
    size_t n = 0, cut = SIZE_MAX;
    for (; n + 1 < size && name[n]; n++) {
        char c = name[n];
        if (c == '/')
            cut = SIZE_MAX;
        else if (c == '.' && cut == SIZE_MAX)
            cut = n;
        out[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return cut != SIZE_MAX ? cut : n;
}

struct Built {
    int lightmapIndex;
    RenderShader *shader;
};

void Register(benchmark::State &state) {
    Start();
    RenderShader *built = R_AcquireShader("textures/bench/s7", 0, 1, 1, 1);
    bench::StringMap<std::vector<Built>> table;
    for (int i = 0; i < NEW_SHADERS; i++)
        table[Name(i)].push_back({LIGHTMAP_BY_VERTEX, trShaders.defaultShader});
    table["textures/bench/s7"].push_back({0, built});
    RenderShader *engineFound = nullptr, *baselineFound = nullptr;
    auto engine = [&] {
        engineFound = R_AcquireShader(REGISTERED, 0, 1, 1, 1);
        benchmark::DoNotOptimize(engineFound);
    };
    auto baseline = [&] {
        char key[SHADER_NAME_SIZE];
        size_t length = NormalisedName(REGISTERED, key, sizeof key);
        baselineFound = nullptr;
        auto found = table.find(std::string_view(key, length));
        if (found != table.end())
            for (const Built &b : found->second)
                if (b.lightmapIndex == 0) {
                    baselineFound = b.shader;
                    break;
                }
        benchmark::DoNotOptimize(baselineFound);
    };
    engine();
    baseline();
    if (engineFound != built || baselineFound != built) {
        state.SkipWithError("the two sides found different shaders");
        return;
    }
    bench::Alternate(state, 1000, engine, baseline);
}
BENCHMARK(Register);

void NewShaders(benchmark::State &state) {
    RendererExports *re = Start();
    std::vector<std::string> names;
    for (int i = 0; i < NEW_SHADERS; i++)
        names.push_back(Name(i));
    for (auto _ : state) {
        state.PauseTiming();
        re->StartRegistration(nullptr);
        state.ResumeTiming();
        for (const std::string &name : names)
            benchmark::DoNotOptimize(R_AcquireShader(name.c_str(), 0, 1, 1, 1));
    }
    state.SetItemsProcessed(state.iterations() * NEW_SHADERS);
    state.counters["shaders_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * NEW_SHADERS,
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(NewShaders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
