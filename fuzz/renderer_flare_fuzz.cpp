// The lens-flare script reader over arbitrary text, for each of the three sections: the element
// table never takes more than its twenty entries and every warning's text stays in bounds.
#include "fuzz/renderer_fuzz_common.h"
#include "renderer/renderer_testing.h"
#include "renderer/tr_light.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartFuzzRenderer();
    if (size > (1 << 16))
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    for (const char *section : {"sun", "entity", "dlight"}) {
        FlareDefinitionInfo info{};
        R_ParseFlareSection(text.c_str(), section, &info);
        if (info.numElements < 0 || info.numElements > MAX_FLARE_ELEMENTS)
            __builtin_trap();
    }
    return 0;
}
