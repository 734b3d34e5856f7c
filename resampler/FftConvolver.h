// Fast block convolution with one fixed filter: the forward transform of the block, its product with the
// filter's spectrum and the inverse transform, as RealFftConvolve gives them, but without the two
// bit-reversal permutations and the real-transform passes. The spectrum stays in bit-reversed order
// between the transforms, and the product and both real-transform passes fold into one filter pass whose
// coefficients are worked out once, in double precision, from the filter's packed spectrum.
//
// Made from the filter's taps, the convolver works out that spectrum in double precision too, and can run
// the whole convolution in double precision (wide): a single-precision transform leaks about -140 dB of
// every strong component into its mirror image about a quarter of the transform's rate (the folded
// real-transform passes pair each bin with its mirror), and its twiddle and rounding errors leave spurs
// near -147 dB, where the filters themselves reach 170 dB.
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "resampler/LargeBuffer.h"

namespace resampler {

class CFftConvolver {
public:
    // spectrum: the filter's packed spectrum of n floats (n a power of two, at least 4), made by RealFft
    // with work and table. Both must stay alive and unchanged while the convolver is used; the convolver
    // only reads them, so several threads may convolve at once.
    CFftConvolver(int n, const float* spectrum, int* work, float* table);
    // taps: count of the filter's taps, at most n, in double precision, the rest taken as zeros (n a power
    // of two, at least 128); wide chooses the double-precision convolution (Convolve with doubles),
    // otherwise the single-precision one.
    CFftConvolver(int n, const double* taps, std::size_t count, bool wide);

    // x := the circular convolution of x with the filter, times n/2. With upperHalfZero the second half of
    // x is taken as zeros and not read.
    void Convolve(float* x, bool upperHalfZero) const;
    void Convolve(double* x, bool upperHalfZero) const;  // wide convolvers only

    // The convolution in its three parts, for convolvers made from taps (doubles for wide ones): Forward
    // transforms x in place; Filter takes such a transform at spectrum through this filter into out (which
    // may be spectrum), or adds the result to what out holds; Inverse turns what Filter left, or the sum of
    // several filters' results, back into samples. Forward, Filter in place and Inverse give Convolve. All
    // convolvers of one length share the transforms, so one's Forward may feed another's Filter.
    void Forward(float* x, bool upperHalfZero) const;
    void Filter(const float* spectrum, float* out, bool accumulate) const;
    void Inverse(float* x) const;
    void Forward(double* x, bool upperHalfZero) const;
    void Filter(const double* spectrum, double* out, bool accumulate) const;
    void Inverse(double* x) const;

    // Filter for several wide convolvers of one length at once (count of them, at most 4), sharing the
    // filter pass's transforms of their common side. FilterEach takes one transform at spectrum through
    // filters[i] into outs[i] (outs[0] may be spectrum); FilterSum takes spectra[i] through filters[i] and
    // stores the sum of the results at out (which may be spectra[0]), ready for one Inverse.
    static void FilterEach(const CFftConvolver* const* filters, int count, const double* spectrum, double* const* outs);
    static void FilterSum(const CFftConvolver* const* filters, int count, const double* const* spectra, double* out);

private:
    // The filter pass's coefficients from the filter's packed spectrum Hn[k], 0 <= k <= n/2, and the roots
    // e^(2πik/n), k < n/2.
    template <class Packed, class Roots>
    void MakeCoefficients(const Packed& packed, const Roots& roots);
    // Makes room for the coefficients, of the precision the convolver runs in; PutCoefficients stores the
    // coefficients A and B of place p where the filter pass reads them.
    void ClearCoefficients();
    void PutCoefficients(std::size_t p, std::complex<double> a, std::complex<double> b);

    int m_n;
    int m_bits;  // log2 of the n/2 complex points; 0 when n is too small for the fast path
    const float* m_spectrum;
    int* m_work;
    float* m_table;
    LargeVector<float> m_coefficients;
    // A convolver made from taps owns its tables.
    std::vector<int> m_ownWork;
    std::vector<float> m_ownTable;
    bool m_wide = false;
    std::shared_ptr<const LargeVector<double>> m_wideTable;  // shared by the convolvers of one length
    LargeVector<double> m_wideCoefficients;
};

}  // namespace resampler
