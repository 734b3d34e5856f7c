// The kernel set for the baseline instruction set of the target (SSE2 on x86-64), compiled with the
// project's default flags.
#define KERNEL_ISA generic
#include "resampler/KernelSet.inc"
