// Starting the renderer on the recording driver: for the benchmarks and fuzz targets windowed at
// mode 0 with warnings off (their output must stay clean) and a registration open; for the suites
// the variables of a 64 x 48 window on one thread, the suite starting the renderer itself.
#pragma once

#include "tests/renderer/renderer_test_env.h"

namespace renderer_test {

// Sets the driver variables, exchanges the API with `imports` (which must outlive the renderer)
// and opens a registration. The console kernel must be started (StartKernel) first.
inline RendererExports *StartOnFakeGL(RendererImports *imports) {
    Set("r_glDriver", "fakegl");
    Set("r_mode", "0");
    Set("r_fullscreen", "0");
    Set("developer", "0");
    RendererExports *re = R_ExchangeApi(REF_API_VERSION, imports);
    re->StartRegistration(nullptr);
    return re;
}

// The same started once for the process: the console kernel, the stand-in client table with the
// slots `adjust` changes, the renderer; every later call returns the first one's renderer.
inline RendererExports *StartOnFakeGLOnce(void (*adjust)(RendererImports *) = [](RendererImports *) {}) {
    static RendererExports *re = nullptr;
    if (re)
        return re;
    StartKernel();
    static RendererImports imports = MakeImports(false);
    adjust(&imports);
    re = StartOnFakeGL(&imports);
    return re;
}

// The console kernel, the recording driver's record cleared, and the variables of a 64 x 48
// window on the recording driver with the back end on the calling thread. A suite sets its own
// variables after this.
inline void StartSmallFakeWindow() {
    StartKernel();
    Fake().Reset();
    Set("r_glDriver", "fakegl");
    Set("r_fullscreen", "0");
    Set("r_mode", "-1");
    Set("r_customwidth", "64");
    Set("r_customheight", "48");
    Set("r_smp", "0");
}

}  // namespace renderer_test
