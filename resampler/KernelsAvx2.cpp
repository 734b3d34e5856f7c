// The kernel set for processors with AVX2 and FMA (this file is compiled with -mavx2 -mfma).
#include "resampler/Kernels.h"

#include <cstddef>
#include <cstring>

namespace resampler::avx2 {
#define KERNEL_SET_NAME "avx2"
#include "resampler/Kernels.inc"
#undef KERNEL_SET_NAME
}  // namespace resampler::avx2
