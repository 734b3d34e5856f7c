// The processor's instruction sets as the converter asks for them: the same answer as the compiler's own
// check, which also looks at what the system enables (CPUID and XCR0), on the machine the tests run on.
#include <gtest/gtest.h>

#include "resampler/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
TEST(CpuFeatures, AgreeWithTheCompilersCheck) {
    const bool avx2AndFma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    EXPECT_EQ(resampler::CpuHasAvx2AndFma(), avx2AndFma);
    EXPECT_EQ(resampler::CpuHasAvx512f(), avx2AndFma && __builtin_cpu_supports("avx512f"));
}
#endif
