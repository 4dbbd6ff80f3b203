// For tests: the wide loops turned off, so that every plain loop runs on a processor that has the
// wide ones.
#pragma once

// While forced, Com_CpuHasSsse3 and Com_CpuHasAvx2 answer false.
void Com_ForcePlainLoops(bool forced);
