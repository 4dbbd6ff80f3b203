// The renderer started once on the recording driver for the renderer's fuzz targets.
#pragma once

#include "renderer/tr_local.h"
#include "tests/renderer/renderer_test_env.h"

#include "core/console/cvar.h"

inline RendererExports *StartFuzzRenderer() {
    static RendererExports *re = nullptr;
    if (re)
        return re;
    renderer_test::StartKernel();
    Cvar_SetForced("developer", "0");
    static RendererImports imports = renderer_test::MakeImports(false);
    renderer_test::Set("r_glDriver", "fakegl");
    renderer_test::Set("r_mode", "0");
    renderer_test::Set("r_fullscreen", "0");
    re = R_ExchangeApi(REF_API_VERSION, &imports);
    re->StartRegistration(nullptr);
    re->FinishRegistration();
    return re;
}
