// The worldspawn light keys over arbitrary entity text: keys at the end of the text, values
// that are not numbers, quoted tokens across lines.
#include "fuzz/renderer_fuzz_common.h"
#include "renderer/tr_light.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {
std::string entityText;
const char *EntityText() { return entityText.c_str(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartFuzzRenderer();
    if (size > (1 << 16))
        return 0;
    entityText.assign(reinterpret_cast<const char *>(data), size);
    ri.CM_GetEntityText = EntityText;
    R_ReadWorldspawnLightKeys();
    // A direction read from angles is a unit vector or, from non-numbers, the forward of zeros.
    const float *d = worldspawnLight.sunDirection;
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (worldspawnLight.sunEnabled && std::isfinite(length) && length > 1.01f)
        __builtin_trap();
    return 0;
}
