// The kernel set for processors with AVX-512 (this file is compiled with -mavx512f -mavx2 -mfma).
#define KERNEL_ISA avx512
#include "resampler/KernelSet.inc"
