// What the processor offers: the one probe the engine asks, for the start-up's processor type
// (Sys_DetectProcessor) and for the wide loops of the mixer, the sound library stand-in and the
// screenshot writer, each of which keeps a plain loop beside its wide one.
#pragma once

struct CpuFeatures {
    bool identified = false;  // the identification instruction answers (x86 only)
    bool mmx = false;
    bool sse = false;
    bool ssse3 = false;
    bool avx2 = false;
    bool amd3dnow = false;
};

// The processor's features, probed once.
const CpuFeatures &Com_CpuFeatures();

// Whether a wide loop may use these; false on other processors and while the plain loops are
// forced (cpu_features_testing.h).
bool Com_CpuHasSsse3();
bool Com_CpuHasAvx2();
