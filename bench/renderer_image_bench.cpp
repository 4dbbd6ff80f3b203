// Image benchmarks:
//   LoadTgaPlain, LoadTgaRunLength: decoding a 512x512 32-bit Targa beside a memcpy of the plain
//            file (the image's bytes, which a decode writes: the least it does), in alternating
//            batches, printed as a bound with no ratio. A load-time path and a parser of outside
//            input: it stays on its plain checked loops and is judged by its rate of decoded
//            image ("image_MB_per_s", the RGBA bytes made a second of the decode's own time):
//            at least 2,000 MB a second, plain and run-length (a 512x512 picture in at most
//            0.5 ms);
//   CreateImage: a 256x256 mip-mapped upload on the recording driver beside making the same
//            levels by a plain box average and uploading them there, in alternating batches
//            (target: ratio at most 2).
#include "renderer/tr_image.h"

#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"
#include "tools/tga_writer.h"

#include "bench_alternate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace renderer_test;

RendererExports *Start() { return StartOnFakeGLOnce(); }

std::vector<uint8_t> TgaFile(bool runLength) {
    tools::Image image = tools::CheckerImage(512, 512, 8, {200, 10, 30, 255}, {5, 90, 250, 128});
    image.alpha = true;
    return tools::WriteTga(image, runLength);
}

// The decode beside a memcpy of the plain file (the bytes of the decoded image, which both
// decodes write), in alternating batches of one each (bench_alternate.h).
void Decode(benchmark::State &state, bool runLength) {
    Start();
    std::vector<uint8_t> file = TgaFile(runLength);
    std::vector<uint8_t> plain = TgaFile(false);
    std::vector<uint8_t> copy(plain.size());
    bench::AlternateBeside(
        state, 1,
        [&] {
            uint8_t *pixels = nullptr;
            int w, h, alpha;
            R_DecodeTGA(file.data(), static_cast<int>(file.size()), "bench.tga", &pixels, &w, &h, &alpha);
            benchmark::DoNotOptimize(pixels);
            ri.Free(pixels);
        },
        [&] {
            std::memcpy(copy.data(), plain.data(), plain.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        });
    const double engineNs = state.counters["engine_ns"];
    state.counters["image_MB_per_s"] = engineNs > 0 ? 512.0 * 512 * 4 / engineNs * 1e3 : 0;
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
void LoadTgaPlain(benchmark::State &state) { Decode(state, false); }
void LoadTgaRunLength(benchmark::State &state) { Decode(state, true); }
BENCHMARK(LoadTgaPlain);
BENCHMARK(LoadTgaRunLength);

// Both sides in alternating batches (bench_alternate.h), each from a fresh copy of the same
// pixels (the engine shrinks the caller's buffer in place) and each freeing its texture again.
// The engine: R_CreateImage, then the record purged. The least the job needs on the same recording
// driver: each level made from the one above by a plain 2 x 2 box average (r_simpleMipMaps, the
// engine's default filter, is the same sum), then uploaded, then the texture deleted.
void CreateImage(benchmark::State &state) {
    Start();
    const std::vector<uint8_t> pixels(256 * 256 * 4, 77);
    std::vector<uint8_t> copy(pixels.size());
    std::vector<std::vector<uint8_t>> chain;
    for (int side = 256; side >= 1; side >>= 1)
        chain.emplace_back(static_cast<size_t>(side) * side * 4, 0);
    bench::Alternate(
        state, 4,
        [&] {
            std::memcpy(copy.data(), pixels.data(), pixels.size());
            TextureImage *image = R_CreateImage("bench/create", copy.data(), 256, 256, 1, 0, 0, 0, IMG_GL_REPEAT);
            benchmark::DoNotOptimize(image);
            image->registration = -2;
            R_PurgeUnusedImages();
        },
        [&] {
            std::memcpy(chain[0].data(), pixels.data(), pixels.size());
            GLuint texture = 5000;
            kglBindTexture(GL_TEXTURE_2D, texture);
            int level = 0;
            for (int side = 256; side >= 1; side >>= 1, level++) {
                if (level > 0) {
                    const uint8_t *up = chain[level - 1].data();
                    uint8_t *out = chain[level].data();
                    int upSide = side * 2;
                    for (int y = 0; y < side; y++)
                        for (int x = 0; x < side; x++)
                            for (int c = 0; c < 4; c++) {
                                const uint8_t *p = up + 4 * (2 * y * upSide + 2 * x) + c;
                                out[4 * (y * side + x) + c] =
                                    static_cast<uint8_t>((p[0] + p[4] + p[4 * upSide] + p[4 * upSide + 4]) >> 2);
                            }
                }
                kglTexImage2D(GL_TEXTURE_2D, level, IMG_GL_RGB5, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                              chain[level].data());
            }
            kglDeleteTextures(1, &texture);
            benchmark::DoNotOptimize(chain.back().data());
        });
}
BENCHMARK(CreateImage);

}  // namespace

BENCHMARK_MAIN();
