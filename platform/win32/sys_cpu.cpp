// POSIX form of the win32 platform layer.
// The processor type from the engine's processor probe (core/text/cpu_features.h); other
// families than x86 are generic.
#include "platform/win32/sys_cpu.h"

#include "core/text/cpu_features.h"

int Sys_DetectProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    const CpuFeatures &cpu = Com_CpuFeatures();
    if (!cpu.identified) return CPUID_INTEL_UNSUPPORTED;
    if (!cpu.mmx) return CPUID_INTEL_PENTIUM;
    if (cpu.amd3dnow) return CPUID_AMD_3DNOW;
    if (cpu.sse) return CPUID_INTEL_KATMAI;
    return CPUID_INTEL_MMX;
#else
    return CPUID_GENERIC;
#endif
}
