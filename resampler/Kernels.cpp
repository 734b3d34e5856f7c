// The small constant tables shared by the kernel sets, and the choice of set at run time.
#include "resampler/Kernels.h"

#include "resampler/CpuFeatures.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace resampler {

// Entry k is cos(2πk/32), so k = 4 gives cos(π/4) = 0.7071. Reading backwards from entry 8 gives
// the sine: sin(2πk/32) is entry 8 - k.
const float kCos32[9] = {1.0f,
                         0.9807852804032304f,
                         0.9238795325112867f,
                         0.8314696123025452f,
                         0.7071067811865476f,
                         0.5555702330196022f,
                         0.3826834323650898f,
                         0.19509032201612825f,
                         0.0f};
// Every second entry repeats kCos32: entry 2k here equals entry k there, as cos(2π·2k/64) =
// cos(2πk/32).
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
// Without extern, a const object at namespace scope would have internal linkage, and this would
// not refer to the set's own table.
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

// Automatic here means that Kernels() decides at each call. Atomic, because SelectKernels may
// store while other threads read.
std::atomic<KernelChoice> g_choice{KernelChoice::Automatic};

#if SONVEY_X86_KERNELS
bool HasAvx2() {
    static const bool has = resampler::CpuHasAvx2AndFma();
    return has;
}
bool HasAvx512() {
    // AVX2 and FMA are required as well, because the AVX-512 set is compiled with those flags too.
    static const bool has = HasAvx2() && resampler::CpuHasAvx512f();
    return has;
}

// The AVX2 set with the double-precision convolution.
const KernelSet& Avx2Wide() {
    // A copy with the same kernel functions; only the name and the wideIsFast flag differ. Being
    // static, it outlives every reference handed out.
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

bool CanRunKernels(KernelChoice choice) {
    if (choice == KernelChoice::Automatic || choice == KernelChoice::Generic) return true;
#if SONVEY_X86_KERNELS
    // Avx2 and Avx2Wide run the same code, so one test answers for both.
    return choice == KernelChoice::Avx512 ? HasAvx512() : HasAvx2();
#else
    return false;
#endif
}

KernelChoice KernelChoiceFromEnvironment(const char* value, bool (*canRun)(KernelChoice), std::string& refusal) {
    refusal.clear();
    // Null is tested before the first character is read. Neither case counts as a refusal.
    if (!value || !*value) return KernelChoice::Automatic;
    static constexpr std::pair<const char*, KernelChoice> kNames[] = {{"generic", KernelChoice::Generic},
                                                                      {"avx2", KernelChoice::Avx2},
                                                                      {"avx2-wide", KernelChoice::Avx2Wide},
                                                                      {"avx512", KernelChoice::Avx512}};
    const std::string name = value;
    for (const auto& [setName, choice] : kNames) {
        // The match is exact and case-sensitive: "AVX2" fits no name and ends in the refusal after
        // the loop.
        if (name != setName) continue;
        if (canRun(choice)) return choice;
        refusal = "SONVEY_KERNELS=" + name + ": this processor cannot run the " + name +
                  " kernel set; the automatic choice is used";
        return KernelChoice::Automatic;
    }
    refusal = "SONVEY_KERNELS=" + name +
              ": no such kernel set (generic, avx2, avx2-wide or avx512); the automatic choice is used";
    return KernelChoice::Automatic;
}

namespace {

// The automatic choice: what SONVEY_KERNELS asks for, read and judged once.
KernelChoice AutomaticChoice() {
    // The static's initialiser runs once, even with several threads arriving together, so a
    // refusal is printed once and later changes to the variable have no effect.
    static const KernelChoice choice = [] {
        std::string refusal;
        const KernelChoice c = KernelChoiceFromEnvironment(std::getenv("SONVEY_KERNELS"), CanRunKernels, refusal);
        if (!refusal.empty()) std::fprintf(stderr, "sonvey: %s\n", refusal.c_str());
        return c;
    }();
    return choice;
}

}  // namespace

const KernelSet& Kernels() {
    // Relaxed order is enough, as no other data is published through this value.
    KernelChoice choice = g_choice.load(std::memory_order_relaxed);
    // The result may still be Automatic; the processor tests below then decide, widest set first.
    if (choice == KernelChoice::Automatic) choice = AutomaticChoice();
#if SONVEY_X86_KERNELS
    if ((choice == KernelChoice::Automatic || choice == KernelChoice::Avx512) && HasAvx512()) return avx512::kKernelSet;
    // Without AVX-512 the automatic choice is the AVX2 set with its double-precision convolution, whose
    // spurs stay below -150 dB where the single-precision one's reach -140 dB.
    if ((choice == KernelChoice::Automatic || choice == KernelChoice::Avx2Wide) && HasAvx2()) return Avx2Wide();
    // In effect the case of Avx2 asked for by name: Automatic on an AVX2 processor has already
    // returned above.
    if (choice != KernelChoice::Generic && HasAvx2()) return avx2::kKernelSet;
#endif
    return generic::kKernelSet;
}

bool SelectKernels(KernelChoice choice) {
    // Tested before the store, so g_choice only ever holds a set this processor can run.
    if (!CanRunKernels(choice)) return false;
    // Affects later calls of Kernels(); a reference obtained earlier still names the former set.
    g_choice = choice;
    return true;
}

}  // namespace resampler
