// The widget harness started once for a widget-library fuzz target, its call log off, and stopped
// at exit (the fonts and the widget tree go before the process does).
#pragma once

#include "uilib/uilib_harness.h"

#include <cstdlib>

// Starts the harness the first time; true then, so the target can write its own files once.
inline bool UilibFuzz_Start() {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    if (h.Started())
        return false;
    h.logging = false;
    h.Start();
    atexit([] { uilib_test::Harness::Get().Stop(); });
    return true;
}
