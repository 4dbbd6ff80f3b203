// POSIX form of the win32 platform layer.
// Processor detection with the identification instruction on x86; other families are generic.
#include "platform/win32/sys_cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr unsigned kMmxBit = 1u << 23;     // leaf 1, edx
constexpr unsigned kSseBit = 1u << 25;     // leaf 1, edx
constexpr unsigned k3dNowBit = 1u << 31;   // leaf 0x80000001, edx

}  // namespace

int Sys_DetectProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    // __get_cpuid fails where the identification instruction is missing (flags bit 21 fixed).
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return CPUID_INTEL_UNSUPPORTED;
    if (!(edx & kMmxBit)) return CPUID_INTEL_PENTIUM;
    unsigned maxExtended = __get_cpuid_max(0x80000000u, nullptr);
    if (maxExtended >= 0x80000001u) {
        unsigned a, b, c, d;
        __cpuid(0x80000001u, a, b, c, d);
        if (d & k3dNowBit) return CPUID_AMD_3DNOW;
    }
    if (edx & kSseBit) return CPUID_INTEL_KATMAI;
    return CPUID_INTEL_MMX;
#else
    return CPUID_GENERIC;
#endif
}
