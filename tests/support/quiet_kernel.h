// The console kernel (zone, command buffer, commands, variables) started for tests, benchmarks
// and fuzz targets, written once here:
//   RestartKernel        afresh for each test: the zone started once, the platform seam reset to
//                        the hooks given, no output redirect and no pending error, then empty
//                        tables (RestartKernelTables);
//   RestartKernelTables  only the buffer and the tables, the seams as they are;
//   StartQuietKernel     once per process with console output silenced, for benchmarks and fuzz
//                        targets that need a working kernel but must not spend their time printing.
#pragma once

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/console_testing.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/seams/seam_sys.h"

namespace test_support {

inline void QuietConsole(const char *) {}

// What the platform seam answers with after a restart; a null hook keeps the seam's default.
struct KernelHooks {
    void (*print)(const char *text) = QuietConsole;
    void (*fatal)(const char *text) = nullptr;
    int (*clock)() = nullptr;
};

// The zone's lists live for the whole process: blocks a test leaves behind stay linked.
inline void StartZoneOnce() {
    static bool started = false;
    if (started)
        return;
    started = true;
    Z_Startup();
}

// freeVariableStrings also frees every block of the strings pool, where the variables' names
// and values live: a fuzz target restarting for each input would otherwise grow without end.
// Only for callers that hold no other string from that pool.
inline void RestartKernelTables(bool freeVariableStrings = false) {
    Cbuf_Startup();
    Cmd_ClearAll();
    if (freeVariableStrings)
        Z_FreeTagBlocks(ZONE_STRINGS);
    Cmd_Startup();
    Cvar_Startup();
}

inline void RestartKernel(const KernelHooks &hooks = {}) {
    StartZoneOnce();
    SysSeam_Reset();
    if (hooks.print)
        sysSeam.WriteConsole = hooks.print;
    if (hooks.fatal)
        sysSeam.FatalError = hooks.fatal;
    if (hooks.clock)
        sysSeam.ClockMsec = hooks.clock;
    Com_StopRedirect();
    Com_ResetErrorState();
    RestartKernelTables();
}

inline void StartQuietKernel() {
    static bool started = false;
    if (started)
        return;
    started = true;
    RestartKernel();
}

}  // namespace test_support
