// The instruction sets of the x86 processor that the converter's kernel sets need, and that the system
// lets a program use (the wide registers saved on a switch). Asked of the processor on the first call, not
// when the library loads: a process that converts nothing never asks.
#pragma once

namespace resampler {

// AVX2 with FMA, and the 256-bit registers enabled by the system.
bool CpuHasAvx2AndFma();
// AVX-512F, and the 512-bit and mask registers enabled by the system.
bool CpuHasAvx512f();

}  // namespace resampler
