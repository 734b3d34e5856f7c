// The small constant tables shared by the kernel sets, and the choice of set at run time.
#include "resampler/Kernels.h"

#include "resampler/CpuFeatures.h"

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
#if SONVEY_X86_KERNELS
namespace avx2 {
extern const KernelSet kKernelSet;
}
namespace avx512 {
extern const KernelSet kKernelSet;
}
#endif

namespace {

std::atomic<KernelChoice> g_choice{KernelChoice::Automatic};

#if SONVEY_X86_KERNELS
bool HasAvx2() {
    static const bool has = resampler::CpuHasAvx2AndFma();
    return has;
}
bool HasAvx512() {
    static const bool has = HasAvx2() && resampler::CpuHasAvx512f();
    return has;
}

// The AVX2 set with the double-precision convolution.
const KernelSet& Avx2Wide() {
    static const KernelSet set = [] {
        KernelSet s = avx2::kKernelSet;
        s.name = "avx2-wide";
        s.wideIsFast = true;
        return s;
    }();
    return set;
}
#endif

}  // namespace

const KernelSet& Kernels() {
    const KernelChoice choice = g_choice.load(std::memory_order_relaxed);
#if SONVEY_X86_KERNELS
    if ((choice == KernelChoice::Automatic || choice == KernelChoice::Avx512) && HasAvx512()) return avx512::kKernelSet;
    if (choice == KernelChoice::Avx2Wide && HasAvx2()) return Avx2Wide();
    if (choice != KernelChoice::Generic && HasAvx2()) return avx2::kKernelSet;
#endif
    (void)choice;
    return generic::kKernelSet;
}

bool SelectKernels(KernelChoice choice) {
    if (choice == KernelChoice::Avx2 || choice == KernelChoice::Avx2Wide || choice == KernelChoice::Avx512) {
#if SONVEY_X86_KERNELS
        if (!HasAvx2() || (choice == KernelChoice::Avx512 && !HasAvx512())) return false;
#else
        return false;
#endif
    }
    g_choice = choice;
    return true;
}

}  // namespace resampler
