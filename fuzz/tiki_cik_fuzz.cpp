// Reads random bytes as a .cik definition cache beside a valid .tik: a block that is not taken
// falls back to the text; a block that is taken is queried in place.
#include "tiki_fuzz_common.h"

#include <sys/time.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tiki_fuzz::Start();
    tiki_fuzz::WriteFile("models/test/quad.cik", data, size);
    tiki_fuzz::Exercise(TIKI_RegisterTiki("models/test/quad.tik"));
    return 0;
}
