// Shader scripts over mutated text: the name index, parsing and finishing of every name the text
// defines at four lightmap kinds, and the shader list. Drop errors are the only way out.
#include "fuzz/renderer_material_fuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RendererExports *re = material_fuzz::Start();
    if (size > (1 << 16))
        return 0;
    material_fuzz::files["scripts/fuzz.shader"].assign(data, data + size);
    try {
        R_InitShaderSystem();
        re->StartRegistration(nullptr);
    } catch (const renderer_test::RendererError &) {
        return 0;
    }
    std::vector<std::string> names;
    for (ShaderTextEntry *bucket : trShaders.textHash)
        for (ShaderTextEntry *entry = bucket; entry && names.size() < 64; entry = entry->next)
            if (entry->text)
                names.emplace_back(entry->name);
    for (const std::string &name : names) {
        for (int lightmapIndex : {LIGHTMAP_NONE, LIGHTMAP_BY_VERTEX, LIGHTMAP_2D, 0}) {
            try {
                R_AcquireShader(name.c_str(), lightmapIndex, 1, 1, 1);
            } catch (const renderer_test::RendererError &) {
            }
        }
    }
    R_ShaderListCommand();
    return 0;
}
