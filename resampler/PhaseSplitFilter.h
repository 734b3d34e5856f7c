// The long low-pass filter of the FFT stage, applied at the base rate instead of at osf times it.
//
// The FFT stage runs at osf times a base rate (the input rate when converting down, the output rate when
// converting up), on a signal that is osf-fold zero-stuffed (down) or that is kept only at every osf-th
// sample afterwards (up). Split into its osf phases h_p[j] = h[osf·j + p], the filter does the same work
// as osf short convolutions at the base rate:
//  - down, input x at the base rate: phase p of the filtered signal, y[osf·l + p], is (h_p * x)[l]. One
//    forward transform of the block feeds the osf phase filters, each followed by its inverse;
//  - up, input z at osf times the base rate: the kept samples y[osf·l] are Σ_q (g_q * z_q)[l], with
//    z_q[k] = z[osf·k + q], g_0 = h_0 and, for q > 0, g_q = h_(osf - q) one sample late. The osf forward
//    transforms are filtered and summed into one inverse.
// Each transform is osf times shorter than one at the full rate for the same filter, so a block costs
// about half the transform work, and the zeros of the stuffed signal and the samples thrown away are never
// computed. The result is the convolution of the full rate, to rounding.
#pragma once

#include <memory>
#include <vector>

namespace resampler {

class CChannelPool;
class CFftConvolver;

// T is the precision of the transforms: float, or double for the double-precision convolution.
template <class T>
class CPhaseSplitFilter {
public:
    enum class Use { Down, Up };

    // taps: the long filter's taps at osf times the base rate (N of them, then anything), with their
    // gain for a block convolution by a transform of fftL (which makes it unity). The phases' spectra are
    // worked out on the pool's threads.
    CPhaseSplitFilter(const double* taps, int N, int fftL, int osf, Use use, CChannelPool& pool);
    ~CPhaseSplitFilter();
    CPhaseSplitFilter(const CPhaseSplitFilter&) = delete;
    CPhaseSplitFilter& operator=(const CPhaseSplitFilter&) = delete;

    int Length() const { return m_L; }  // transform length
    // The work buffers of the phases lie this far apart: a little more than the transform, so that the
    // phases' samples at one index do not fall into the same cache sets.
    std::size_t Stride() const { return static_cast<std::size_t>(m_L) + 64; }
    std::size_t WorkSize() const { return static_cast<std::size_t>(m_osf) * Stride(); }
    int Block() const { return m_B; }          // base-rate samples per block, a multiple of 8
    int Tail() const { return m_L - m_B; }     // base-rate samples of a block's convolution past the block (up)
    int History() const { return m_L - m_B; }  // base-rate samples before a block in its transform (down)

    // Down, for one channel's block, by overlap-save: work holds WorkSize() values, one buffer per phase, of
    // Length() at Stride() apart, the first with the History() base-rate samples before the block, then
    // the block's Block() samples (zeros where the input has none). Writes the block's osf·Block() filtered
    // samples at the full rate to line, in double precision. work is overwritten.
    void Down(T* work, double* line) const;
    // The same in two steps, so that the line can be filled a piece at a time and used while the piece is
    // in the cache: DownFilter filters work in place; PutTogether writes the filtered samples of the
    // block's base-rate frames [at, at + count) to line (from line[0] on).
    void DownFilter(T* work) const;
    void PutTogether(const T* work, int at, int count, double* line) const;

    // Up, for one channel's block, in two steps. Gather takes count·osf samples z at the full rate, the
    // block's from osf·at on, apart into the phases' buffers in work (WorkSize() values), so that the block
    // can be made and gathered a piece at a time while the piece is in the cache. Once the block's
    // osf·Block() samples are gathered, Up filters it: overlap holds the Tail() samples of the previous
    // block's convolution (zeros before the first); the block's Block() kept samples go to out and the new
    // overlap is kept. work is overwritten.
    void Gather(const T* z, int at, int count, T* work) const;
    void Up(T* work, T* overlap, T* out) const;

private:
    int m_osf, m_L, m_B;
    std::vector<std::unique_ptr<CFftConvolver>> m_phases;
};

extern template class CPhaseSplitFilter<float>;
extern template class CPhaseSplitFilter<double>;

}  // namespace resampler
