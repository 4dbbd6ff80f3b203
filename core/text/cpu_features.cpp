// The processor probe (core/text/cpu_features.h).
#include "core/text/cpu_features.h"
#include "core/text/cpu_features_testing.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr unsigned kMmxBit = 1u << 23;     // leaf 1, edx
constexpr unsigned kSseBit = 1u << 25;     // leaf 1, edx
constexpr unsigned kSsse3Bit = 1u << 9;    // leaf 1, ecx
constexpr unsigned kOsxsaveBit = 1u << 27; // leaf 1, ecx: the system saves the wide registers
constexpr unsigned kAvxBit = 1u << 28;     // leaf 1, ecx
constexpr unsigned kAvx2Bit = 1u << 5;     // leaf 7, ebx
constexpr unsigned k3dNowBit = 1u << 31;   // leaf 0x80000001, edx

CpuFeatures Probe() {
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    // __get_cpuid fails where the identification instruction is missing (flags bit 21 fixed).
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    f.identified = true;
    f.mmx = (edx & kMmxBit) != 0;
    f.sse = (edx & kSseBit) != 0;
    f.ssse3 = (ecx & kSsse3Bit) != 0;
    // The wide registers count only where the system saves them (XCR0 bits 1 and 2).
    bool wideSaved = false;
    if ((ecx & kOsxsaveBit) && (ecx & kAvxBit)) {
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        wideSaved = (lo & 6u) == 6u;
    }
    unsigned a, b, c, d;
    if (wideSaved && __get_cpuid_count(7, 0, &a, &b, &c, &d)) f.avx2 = (b & kAvx2Bit) != 0;
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        f.amd3dnow = (d & k3dNowBit) != 0;
    }
#endif
    return f;
}

std::atomic<bool> plainForced{false};

}  // namespace

const CpuFeatures &Com_CpuFeatures() {
    static const CpuFeatures features = Probe();
    return features;
}

bool Com_CpuHasSsse3() { return Com_CpuFeatures().ssse3 && !plainForced.load(std::memory_order_relaxed); }
bool Com_CpuHasAvx2() { return Com_CpuFeatures().avx2 && !plainForced.load(std::memory_order_relaxed); }

void Com_ForcePlainLoops(bool forced) { plainForced.store(forced, std::memory_order_relaxed); }
