#include "resampler/PhaseSplitFilter.h"

#include <algorithm>
#include <cstring>

#include "resampler/ChannelPool.h"
#include "resampler/FftConvolver.h"
#include "resampler/Kernels.h"

namespace resampler {

namespace {

int PowerOfTwoAtLeast(long long n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

// line[Osf·l + p] = phase p's sample l, phase p at phases + p·stride, for l < count.
template <int Osf, class T>
void PutTogetherBy(const T* phases, std::size_t stride, int count, double* line) {
    for (int l = 0; l < count; ++l)
        for (int p = 0; p < Osf; ++p) line[Osf * l + p] = static_cast<double>(phases[p * stride + l]);
}

// phases[q·stride + k] = z[osf·k + q], for k < count: the inverse of putting the phases together.
template <int Osf, class T>
void DeinterleaveBy(const T* z, int count, T* phases, std::size_t stride) {
    for (int k = 0; k < count; ++k)
        for (int q = 0; q < Osf; ++q) phases[q * stride + k] = z[Osf * k + q];
}

template <class T>
void Deinterleave(const T* z, int osf, int count, T* phases, std::size_t stride) {
    if (osf == 1) DeinterleaveBy<1>(z, count, phases, stride);
    if (osf == 2) DeinterleaveBy<2>(z, count, phases, stride);
    if (osf == 3) DeinterleaveBy<3>(z, count, phases, stride);
}

}  // namespace

template <class T>
CPhaseSplitFilter<T>::CPhaseSplitFilter(const double* taps, int N, int fftL, int osf, Use use, CChannelPool& pool)
    : m_osf(osf), m_L(0), m_B(0), m_phases(static_cast<std::size_t>(osf)) {
    // Every phase filter fits in Ns taps (the up phases past the first start one sample late). The
    // transform is the shortest power of two of at least 2·Ns whose blocks are at least 60 % of it, up to
    // 2^18: short transforms and their buffers stay in the second-level cache, where they run fastest per
    // sample, but a block of half the transform or less costs more transforms than it saves.
    const int Ns = (N + osf - 1) / osf + (use == Use::Up && osf > 1 ? 1 : 0);
    m_L = std::max(128, PowerOfTwoAtLeast(2LL * Ns + 16));
    if (m_L < (1 << 18) && 5LL * (m_L - Ns + 1) < 3LL * m_L) m_L *= 2;
    m_B = (m_L - Ns + 1) / 8 * 8;
    // The design's gain is for a transform of fftL; these transforms of L scale by L/2 instead.
    const double scale = static_cast<double>(fftL) / m_L;
    pool.Run(osf, [&](int p) {
        LargeVector<double> phase;
        phase.reserve(static_cast<std::size_t>(Ns));
        if (use == Use::Down || p == 0) {
            for (int k = p; k < N; k += osf) phase.push_back(taps[static_cast<std::size_t>(k)] * scale);
        } else {
            phase.push_back(0.0);
            for (int k = osf - p; k < N; k += osf) phase.push_back(taps[static_cast<std::size_t>(k)] * scale);
        }
        m_phases[static_cast<std::size_t>(p)] =
            std::make_unique<CFftConvolver>(m_L, phase.data(), phase.size(), sizeof(T) == sizeof(double));
    });
}

template <class T>
CPhaseSplitFilter<T>::~CPhaseSplitFilter() = default;

template <class T>
void CPhaseSplitFilter<T>::Down(T* work, double* line) const {
    DownFilter(work);
    PutTogether(work, 0, m_B, line);
}

template <class T>
void CPhaseSplitFilter<T>::DownFilter(T* work) const {
    const int osf = m_osf;
    // One forward transform of the block feeds every phase; the first phase, last, works in place.
    T* x = work;
    m_phases[0]->Forward(x, false);
    if constexpr (sizeof(T) == sizeof(double)) {
        const CFftConvolver* filters[3];
        double* outs[3];
        for (int p = 0; p < osf; ++p) {
            filters[p] = m_phases[static_cast<std::size_t>(p)].get();
            outs[p] = work + p * Stride();
        }
        CFftConvolver::FilterEach(filters, osf, x, outs);
        for (int p = 0; p < osf; ++p) m_phases[static_cast<std::size_t>(p)]->Inverse(outs[p]);
    } else {
        for (int p = osf - 1; p >= 0; --p) {
            T* out = work + p * Stride();
            m_phases[static_cast<std::size_t>(p)]->Filter(x, out, false);
            m_phases[static_cast<std::size_t>(p)]->Inverse(out);
        }
    }
}

template <class T>
void CPhaseSplitFilter<T>::PutTogether(const T* work, int at, int count, double* line) const {
    // The first History() samples of each phase's circular convolution wrap around; the block's follow.
    const T* phases = work + (m_L - m_B) + at;
    if constexpr (sizeof(T) == sizeof(double)) {
        Kernels().interleavePhases(phases, Stride(), m_osf, static_cast<std::size_t>(count), line);
    } else {
        if (m_osf == 1) PutTogetherBy<1>(phases, Stride(), count, line);
        if (m_osf == 2) PutTogetherBy<2>(phases, Stride(), count, line);
        if (m_osf == 3) PutTogetherBy<3>(phases, Stride(), count, line);
    }
}

template <class T>
void CPhaseSplitFilter<T>::Gather(const T* z, int at, int count, T* work) const {
    if constexpr (sizeof(T) == sizeof(double))
        Kernels().deinterleavePhases(z, m_osf, static_cast<std::size_t>(count), work + at, Stride());
    else
        Deinterleave(z, m_osf, count, work + at, Stride());
}

template <class T>
void CPhaseSplitFilter<T>::Up(T* work, T* overlap, T* out) const {
    const int osf = m_osf, B = m_B, L = m_L, tail = m_L - m_B;
    // Each phase is transformed and filtered, the first in place into the sum, the others added to it,
    // and the sum goes through one inverse.
    if constexpr (sizeof(T) == sizeof(double)) {
        const CFftConvolver* filters[3];
        const double* spectra[3];
        for (int q = 0; q < osf; ++q) {
            T* spectrum = work + q * Stride();
            std::fill(spectrum + B, spectrum + L, T(0));
            filters[q] = m_phases[static_cast<std::size_t>(q)].get();
            filters[q]->Forward(spectrum, false);
            spectra[q] = spectrum;
        }
        CFftConvolver::FilterSum(filters, osf, spectra, work);
    } else {
        for (int q = 0; q < osf; ++q) {
            T* spectrum = work + q * Stride();
            std::fill(spectrum + B, spectrum + L, T(0));
            const CFftConvolver& phase = *m_phases[static_cast<std::size_t>(q)];
            phase.Forward(spectrum, false);
            phase.Filter(spectrum, work, q > 0);
        }
    }
    m_phases[0]->Inverse(work);
    for (int l = 0; l < tail; ++l) out[l] = work[l] + overlap[l];
    std::copy(work + tail, work + B, out + tail);
    std::memcpy(overlap, work + B, static_cast<std::size_t>(tail) * sizeof(T));
}

template class CPhaseSplitFilter<float>;
template class CPhaseSplitFilter<double>;

}  // namespace resampler
