// StartQuietKernel: starts the console kernel once (zone, command buffer, commands, variables)
// with console output silenced, for benchmarks and fuzz targets that need a working kernel
// but must not spend their time printing.
#pragma once

#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"

namespace test_support {

inline void QuietConsole(const char *) {}

inline void StartQuietKernel() {
    static bool started = false;
    if (started)
        return;
    started = true;
    sysSeam.WriteConsole = QuietConsole;
    Z_Startup();
    Cbuf_Startup();
    Cmd_Startup();
    Cvar_Startup();
}

}  // namespace test_support
