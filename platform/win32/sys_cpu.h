// POSIX form of the win32 platform layer.
// Processor identification for the start-up banner and the `sys_cpustring` family.
#pragma once

// Processor types as the start-up reports them.
enum SysCpuType : int {
    CPUID_GENERIC = 0,          // another processor family, or no identification instruction
    CPUID_INTEL_UNSUPPORTED = 32,
    CPUID_INTEL_PENTIUM = 33,   // no MMX
    CPUID_INTEL_MMX = 34,
    CPUID_INTEL_KATMAI = 35,    // SSE
    CPUID_AMD_3DNOW = 48,
};

int Sys_DetectProcessor();
