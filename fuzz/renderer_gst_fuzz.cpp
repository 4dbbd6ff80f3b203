// Procedural texture files (".gst") over arbitrary bytes: loaded through the image path, run for
// ten frames at a fixed step with their uploads, then their image purged and the textures
// forgotten. Every pixel write must stay inside the buffer and every frame must end.
#include "fuzz/renderer_material_fuzz.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_shade.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RendererExports *re = material_fuzz::Start();
    if (size > (1 << 16))
        return 0;
    material_fuzz::files["textures/fuzz.gst"].assign(data, data + size);
    re->AnimateGeneratedTextures(0);
    TextureImage *image = R_FindImageFile("textures/fuzz.gst", 1, 1, 0, IMG_GL_REPEAT);
    for (int frame = 1; frame <= 10; frame++)
        re->AnimateGeneratedTextures(frame * 50);
    for (int i = 1; i <= R_NumProceduralTextures(); i++) {
        int width, height;
        R_ProceduralPixels(R_ProceduralTextureAt(i), &width, &height);
        if (width < 1 || height < 1 || width > PROC_MAX_SIDE || height > PROC_MAX_SIDE)
            __builtin_trap();
    }
    if (image) {
        image->registration = -2;
        R_PurgeUnusedImages();
    }
    R_ClearProceduralTextures();
    return 0;
}
