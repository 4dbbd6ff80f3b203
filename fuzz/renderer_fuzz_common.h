// The renderer started once on the recording driver for the renderer's fuzz targets.
#pragma once

#include "renderer/tr_local.h"
#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"

inline RendererExports *StartFuzzRenderer() {
    static RendererExports *re = nullptr;
    if (re)
        return re;
    renderer_test::StartKernel();
    static RendererImports imports = renderer_test::MakeImports(false);
    re = renderer_test::StartOnFakeGL(&imports);
    re->FinishRegistration();
    return re;
}
