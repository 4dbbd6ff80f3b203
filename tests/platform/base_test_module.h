// The table the loader tests' module answers from its entry point.
#pragma once

constexpr int TEST_MODULE_VERSION = 4;

struct TestModuleTable {
    int version;     // the interface version, first as in the game's table
    int calls;       // entry point calls since this copy of the library was loaded
    void *imports;   // what the game entry point was given
};
