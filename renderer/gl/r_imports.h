// The renderer's copy of the engine's service table, taken whole when the renderer is started;
// every engine service is called through it.
#pragma once

#include "renderer/r_public.h"

extern RendererImports ri;
