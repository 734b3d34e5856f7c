// Fast block convolution with one fixed filter: the forward transform of the block, its product with the
// filter's spectrum and the inverse transform, as RealFftConvolve gives them, but without the two
// bit-reversal permutations and the real-transform passes. The spectrum stays in bit-reversed order
// between the transforms, and the product and both real-transform passes fold into one filter pass whose
// coefficients are worked out once, in double precision, from the filter's packed spectrum.
#pragma once

#include <vector>

namespace resampler {

class CFftConvolver {
public:
    // spectrum: the filter's packed spectrum of n floats (n a power of two, at least 4), made by RealFft
    // with work and table. Both must stay alive and unchanged while the convolver is used; the convolver
    // only reads them, so several threads may convolve at once.
    CFftConvolver(int n, const float* spectrum, int* work, float* table);

    // x := the circular convolution of x with the filter, times n/2. With upperHalfZero the second half of
    // x is taken as zeros and not read.
    void Convolve(float* x, bool upperHalfZero) const;

private:
    int m_n;
    int m_bits;  // log2 of the n/2 complex points; 0 when n is too small for the fast path
    const float* m_spectrum;
    int* m_work;
    float* m_table;
    std::vector<float> m_coefficients;
};

}  // namespace resampler
