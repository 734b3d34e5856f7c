// Filter design of the rate converter: Kaiser-windowed sinc filters with 170 dB of stop-band attenuation,
// the rate plan (an oversampling factor of 1, 2 or 3 through which the rate ratio has to factor), the
// length search of the long FFT filter, and the complete designs of the down- and up-conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "resampler/LargeBuffer.h"

namespace resampler {

// Design constants.
constexpr double kStopBandAttenuation = 170.0;  // dB
constexpr int kFftFilterBaseLength = 65536;
constexpr double kWidestFftTransition = 100.0;  // Hz

// The Kaiser window's shape parameter for a stop-band attenuation in dB.
double KaiserBeta(double attenuation);
// The Kaiser length factor d: a filter of N taps at rate fs has a transition band of fs·d/(N - 1).
double KaiserLengthFactor(double attenuation);
// The modified Bessel function of the first kind and order 0.
double BesselI0(double x);

// The N taps (N odd) of a low-pass filter with cut-off fc at rate fs and gain G, windowed with the Kaiser
// window of shape beta (i0Beta = BesselI0(beta)); tap i + N/2 for i = -(N/2) .. N/2.
void WindowedSincTaps(double* taps, int N, double fc, double fs, double gain, double beta, double i0Beta);
// The same taps rounded to single precision.
void WindowedSincTaps(float* taps, int N, double fc, double fs, double gain, double beta, double i0Beta);

// The oversampling factor for q (the reduced output rate when converting down, the reduced input rate
// when converting up): 1 if q = 1, 2 if q is even, 3 if 3 divides q, otherwise 0 (the ratio is refused).
int OversamplingFactor(std::int64_t q);

// The long linear-phase filter applied by block convolution: odd length N, transition width df, FFT length
// L = 2·(smallest power of two >= N) and block size B = L/2.
struct FftFilterSize {
    int N = 0;
    double df = 0;
    int L = 0;
    int B = 0;
};

// The shortest N = 65536·i - 1 (i = 1, 2, 4, ...) whose transition band at rate fs is narrower than 100 Hz.
// False when the filter would not fit the converter's limits.
bool FindFftFilterLength(double fs, double d, FftFilterSize& size);

// The short polyphase filter: P phases of M taps, tap k of the prototype at [k mod P][k div P], each phase
// padded with zeros to a multiple of eight taps and kept in double precision for the dot products; the
// phase and advance tables that walk it.
struct PolyphaseFilter {
    std::int64_t P = 1;
    int M = 1;
    int stride = 8;            // taps per phase as stored (M rounded up to a multiple of 8)
    LargeVector<double> taps;  // on a cache line, as the kernels load it by vectors
    std::vector<int> phase;
    std::vector<int> advance;
};

// ConvertUp's polyphase filter regrouped eight outputs at a time (the layout of PolyphaseGroupRun): group g
// holds the outputs 8g .. 8g + 7 of the phase cycle, extended to a multiple of eight entries, each output's
// taps shifted by the frames from the group's first frame to its own, so that all eight read the same
// frames: width = M + the largest shift columns of eight taps.
struct PolyphaseGroups {
    int groups = 0;
    int M = 0;
    int width = 0;
    LargeVector<double> taps;  // on a cache line, as the kernels load it by vectors
    std::vector<int> advance;
};

// False when eight consecutive outputs could start more than seven frames apart (never for up-conversion).
bool MakePolyphaseGroups(const PolyphaseFilter& poly, PolyphaseGroups& groups);

// Everything ConvertDown needs, worked out from the two rates.
struct DownDesign {
    int inRate = 0, outRate = 0;
    int osf = 0;
    std::int64_t fs1 = 0;  // rate of the FFT stage
    std::int64_t fs2 = 0;  // common grid of the polyphase stage
    FftFilterSize fft;     // N1 and df
    double fc1 = 0;
    std::int64_t df2 = 0;  // 0 when osf = 1 (one tap)
    double fc2 = 0;
    int N2 = 1;
    std::int64_t P = 1, S = 1;
    int M = 1;
    std::int64_t D = 0;  // output frames dropped for the filter delay
};

// Everything ConvertUp needs.
struct UpDesign {
    int inRate = 0, outRate = 0;
    int osf = 0;
    std::int64_t fs1 = 0;  // common grid of the polyphase stage
    std::int64_t fs2 = 0;  // rate of the FFT stage
    FftFilterSize fft;     // N2 and df
    double fc2 = 0;
    std::int64_t df1 = 0;
    double fc1 = 0;
    int N1 = 1;
    std::int64_t P = 1, S = 1;
    int M = 1;
    int tableLength = 1;  // entries of the phase and advance tables, P·osf
    int F0 = 0;           // zero frames the input line starts with
    std::int64_t D = 0;
};

// Work out the designs; false when the ratio is refused (or the filters would exceed the converter's
// limits). inRate > outRate for the down design, inRate < outRate for the up design, both positive.
bool DesignDown(int inRate, int outRate, DownDesign& design);
bool DesignUp(int inRate, int outRate, UpDesign& design);

// The filters of a design. fftTaps receives L floats (the taps, then zeros), ready for the forward
// transform.
void MakeDownFilters(const DownDesign& design, LargeVector<double>& fftTaps, PolyphaseFilter& poly);
void MakeUpFilters(const UpDesign& design, LargeVector<double>& fftTaps, PolyphaseFilter& poly);

}  // namespace resampler
