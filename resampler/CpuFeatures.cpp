#include "resampler/CpuFeatures.h"

#include <cpuid.h>

namespace resampler {

namespace {

struct Features {
    bool avx2AndFma = false;
    bool avx512f = false;
};

// The extended state the system saves on a switch (XCR0); only read where CPUID says OSXSAVE.
unsigned long long EnabledState() {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

Features Ask() {
    Features found;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return found;
    constexpr unsigned kFma = 1u << 12, kOsXsave = 1u << 27, kAvx = 1u << 28;
    if ((c & (kFma | kOsXsave | kAvx)) != (kFma | kOsXsave | kAvx)) return found;
    const unsigned long long state = EnabledState();
    constexpr unsigned long long kYmm = 0x6;   // SSE and AVX state
    constexpr unsigned long long kZmm = 0xe6;  // and the opmask, upper ZMM and high ZMM state
    if ((state & kYmm) != kYmm || __get_cpuid_max(0, nullptr) < 7) return found;
    __cpuid_count(7, 0, a, b, c, d);
    constexpr unsigned kAvx2 = 1u << 5, kAvx512f = 1u << 16;
    found.avx2AndFma = (b & kAvx2) != 0;
    found.avx512f = found.avx2AndFma && (b & kAvx512f) != 0 && (state & kZmm) == kZmm;
    return found;
}

const Features& Cpu() {
    static const Features features = Ask();
    return features;
}

}  // namespace

bool CpuHasAvx2AndFma() { return Cpu().avx2AndFma; }

bool CpuHasAvx512f() { return Cpu().avx512f; }

}  // namespace resampler
