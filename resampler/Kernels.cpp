// The small constant tables shared by the kernel sets, and the choice of set at run time.
#include "resampler/Kernels.h"

#include <atomic>

namespace resampler {

const float kCos32[9] = {1.0f,
                         0.9807852804032304f,
                         0.9238795325112867f,
                         0.8314696123025452f,
                         0.7071067811865476f,
                         0.5555702330196022f,
                         0.3826834323650898f,
                         0.19509032201612825f,
                         0.0f};
const float kCos64[17] = {1.0f,
                          0.9951847266721969f,
                          0.9807852804032304f,
                          0.9569403357322088f,
                          0.9238795325112867f,
                          0.881921264348355f,
                          0.8314696123025452f,
                          0.773010453362737f,
                          0.7071067811865476f,
                          0.6343932841636455f,
                          0.5555702330196022f,
                          0.47139673682599764f,
                          0.3826834323650898f,
                          0.29028467725446233f,
                          0.19509032201612825f,
                          0.0980171403295606f,
                          0.0f};

namespace generic {
extern const KernelSet kKernelSet;
}
#if SONVEY_AVX2_KERNELS
namespace avx2 {
extern const KernelSet kKernelSet;
}
#endif

namespace {

std::atomic<bool> g_forceGeneric{false};

}  // namespace

const KernelSet& Kernels() {
#if SONVEY_AVX2_KERNELS
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (hasAvx2 && !g_forceGeneric.load(std::memory_order_relaxed)) return avx2::kKernelSet;
#endif
    return generic::kKernelSet;
}

void SelectKernels(KernelChoice choice) { g_forceGeneric = choice == KernelChoice::Generic; }

}  // namespace resampler
