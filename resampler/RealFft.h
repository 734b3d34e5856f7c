// The real discrete Fourier transform of the converter: in place on n floats (n a power of two, n >= 4).
//
// Packed spectrum, for 0 <= k <= n/2, with R[k] = Σ x[j]·cos(2πjk/n) and I[k] = Σ x[j]·sin(2πjk/n):
// data[0] = R[0], data[1] = R[n/2], data[2k] = R[k] and data[2k+1] = I[k] for 1 <= k < n/2.
//
// sign >= 0 transforms real samples into the packed spectrum; sign < 0 turns a packed spectrum back into
// samples without normalising: forward then inverse gives n/2 times the input. A product of two packed
// spectra (entries 0 and 1 as plain numbers, pairs (2k, 2k+1) as complex numbers) transforms back into the
// circular convolution of the two inputs, times n/2.
//
// work holds at least 2 + √n ints, table n/2 floats; the caller sets work[0] to 0 before the first call and
// never touches either afterwards. work[0] and work[1] are the sizes of the two tables now held in table
// (twiddles of the complex transform, then the real-transform table); a call builds a table only when its
// n is larger than four times that size, so later calls with the same n reuse both.
#pragma once

#include <cstddef>

namespace resampler {

void RealFft(int n, int sign, float* data, int* work, float* table);

// The forward transform of x, its product with the packed spectrum h, and the inverse transform, as three
// calls of the above would do them, for a block convolution. n >= 4.
void RealFftConvolve(int n, float* x, const float* h, int* work, float* table);

// How many tables the transform has built in this process (for tests of the lazy table protocol).
long RealFftTableBuilds();

}  // namespace resampler
