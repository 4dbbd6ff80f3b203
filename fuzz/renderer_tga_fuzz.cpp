// Targa decoding over arbitrary bytes, then the upload of what was decoded (small pictures only)
// on the recording driver: refusals are warnings with no pixels, never reads past the file.
#include "fuzz/renderer_fuzz_common.h"
#include "renderer/tr_image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartFuzzRenderer();
    if (size > (1 << 20))
        return 0;
    uint8_t *pixels = nullptr;
    int w = 0, h = 0, alpha = 0;
    try {
        R_DecodeTGA(data, static_cast<int>(size), "fuzz.tga", &pixels, &w, &h, &alpha);
    } catch (...) {
        return 0;
    }
    if (pixels && w * h <= 4096) {
        TextureImage *image = R_CreateImage("fuzz", pixels, w, h, size & 1, 1, 0, alpha, IMG_GL_REPEAT);
        image->registration = -2;
        R_PurgeUnusedImages();
    }
    if (pixels) ri.Free(pixels);  // a refused picture hands back none
    return 0;
}
