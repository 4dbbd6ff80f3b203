// The renderer's copy of the engine's service table, taken whole when the renderer is started;
// every engine service is called through it.
#pragma once

#include "abi/r_public.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"

extern RendererImports ri;
