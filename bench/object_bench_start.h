// Start-up shared by the object system's benchmarks: the console kernel with printing silenced,
// then the event system.
#pragma once

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/seam_sys.h"
#include "core/zone.h"
#include "object/listener.h"

inline void ObjectBench_Quiet(const char *) {}

inline void ObjectBench_Start() {
    static bool started = false;
    if (started) return;
    started = true;
    sysSeam.WriteConsole = ObjectBench_Quiet;
    Z_Startup();
    Cbuf_Startup();
    Cmd_Startup();
    Cvar_Startup();
    EventSystem_Init();
}
