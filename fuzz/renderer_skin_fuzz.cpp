// ".skin" files over arbitrary bytes: the token reader, registration with its surface limit, and
// the skin list.
#include "fuzz/renderer_material_fuzz.h"

#include "core/text/text_parse.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    material_fuzz::Start();
    if (size > (1 << 16))
        return 0;
    material_fuzz::files["fuzz.skin"].assign(data, data + size);
    R_StartSkins();
    int handle = RE_RegisterSkin("fuzz.skin");
    SkinRecord *skin = R_SkinForHandle(handle);
    if (skin->numSurfaces < 1 || skin->numSurfaces > MAX_SKIN_SURFACES)
        __builtin_trap();
    R_SkinListCommand();

    std::string text(reinterpret_cast<const char *>(data), size);
    const char *cursor = text.c_str();
    char token[TEXT_TOKEN_SIZE];
    for (int i = 0; i < 4096 && cursor && *cursor; i++) {
        const char *before = cursor;
        R_SkinToken(&cursor, token);
        if (*cursor == ',')
            cursor++;
        if (cursor == before)
            __builtin_trap();  // the reader must move on
    }
    return 0;
}
