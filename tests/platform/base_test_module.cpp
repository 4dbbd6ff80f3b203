// A tiny module for the loader tests, built twice: as a game module (GetGameAPI) and as a
// client-game module (GetCGameAPI). Each entry point answers a table that records what it was
// given and how often it was called since this copy of the library was loaded.
#include "tests/platform/base_test_module.h"

namespace {
TestModuleTable table = {TEST_MODULE_VERSION, 0, nullptr};
}

extern "C" {

#if defined(TEST_MODULE_GAME)
__attribute__((visibility("default"))) TestModuleTable *GetGameAPI(void *imports) {
    table.calls++;
    table.imports = imports;
    return &table;
}
#elif defined(TEST_MODULE_CGAME)
__attribute__((visibility("default"))) TestModuleTable *GetCGameAPI() {
    table.calls++;
    return &table;
}
#else
// No entry point at all: the loader must refuse it.
__attribute__((visibility("default"))) int TestModuleWithoutEntry() { return table.version; }
#endif
}
