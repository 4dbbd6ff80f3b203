// Parses random text as a .lip file.
#include "core/files/lipsync.h"

#include <cstdint>
#include <string>

// Count starts at -1, so a parse that succeeds without setting it traps, as does one reporting
// more than LIP_MAX_AMPLITUDES; rejected text passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    float value = 0;
    int count = -1;
    unsigned char amplitudes[LIP_MAX_AMPLITUDES];
    if (Lip_ParseText(text.c_str(), &value, &count, amplitudes) && (count < 0 || count > LIP_MAX_AMPLITUDES))
        __builtin_trap();
    return 0;
}
