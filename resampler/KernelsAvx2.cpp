// The kernel set for processors with AVX2 and FMA: this file is compiled with -mavx2 -mfma.
#define KERNEL_ISA avx2
#include "resampler/KernelSet.inc"
