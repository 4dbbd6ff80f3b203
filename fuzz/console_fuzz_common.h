// Shared set-up of the console fuzz targets: a quiet console, a fatal hook that aborts (every
// fatal error a script can reach is a finding), the tests' in-memory game directory, and a reset
// that starts the buffer, commands and variables afresh without leaking their zone blocks.
#pragma once

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"
#include "tests/support/mem_files.h"
#include "tests/support/quiet_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace console_fuzz {

inline void Abort(const char *text) {
    std::fprintf(stderr, "fatal: %s\n", text);
    std::abort();
}

inline void Reset() {
    static bool once = false;
    if (!once) {
        once = true;
        test_support::RestartKernel({test_support::QuietConsole, Abort});
        test_support::MemFiles::Install();
    }
    test_support::MemFiles::Get().Reset();
    test_support::RestartKernelTables(true);
    Com_ResetErrorState();
}

}  // namespace console_fuzz
