// Reads random text as a .tik definition (its animations may name the scratch directory's real
// files) and queries whatever loads.
#include "tiki_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tiki_fuzz::Start();
    tiki_fuzz::WriteFile("models/test/fuzz.tik", data, size);
    tiki_fuzz::Exercise(TIKI_RegisterTiki("models/test/fuzz.tik"));
    TIKI_ResetAliasUsage();
    return 0;
}
