// The renderer's service table as the engine hands it over: print levels, errors, the clock,
// tagged zone memory, console variables and commands, the command buffer, the file system, the
// TIKI library, collision traces, entity text and patch debug drawing. The client starts the
// renderer with it, overriding only the two slots that belong to its screen (the render counts
// and the debug-line array); test harnesses start from it and override what they stand in for.
#pragma once

#include "abi/r_public.h"

// Every slot filled: the render counts go nowhere and the debug-line array stays empty until a
// caller puts its own in their place.
RendererImports CL_RendererImports();
