// Shared set-up of the wire fuzz targets: printing goes nowhere, drop errors are caught.
#pragma once

#include "core/console/common.h"

#include <cstdlib>

namespace wire_fuzz {

inline char printSink[8192];
inline void DiscardPrint(const char *) {}

inline void Quiet() {
    static bool started = false;
    if (!started) {
        Com_StartRedirect(printSink, sizeof(printSink), DiscardPrint);
        started = true;
    }
}

inline void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace wire_fuzz
