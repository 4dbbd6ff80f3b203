// Start-up shared by the object system's benchmarks: the console kernel with printing silenced,
// then the event system.
#pragma once

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/seam_sys.h"
#include "core/zone.h"
#include "object/listener.h"
#include "support/quiet_kernel.h"

inline void ObjectBench_Start() {
    static bool started = false;
    if (started) return;
    started = true;
    test_support::StartQuietKernel();
    EventSystem_Init();
}
