// MD4 files over arbitrary bytes (seeded with writer output): registration, queries, drawing.
#include "fuzz/renderer_model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return model_fuzz::Run(data, size); }
