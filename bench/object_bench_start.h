// Start-up shared by the object system's benchmarks: the console kernel with printing silenced,
// then the event system.
#pragma once

#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"
#include "object/listener.h"
#include "support/quiet_kernel.h"

inline void ObjectBench_Start() {
    static bool started = false;
    if (started) return;
    started = true;
    test_support::StartQuietKernel();
    EventSystem_Init();
}
