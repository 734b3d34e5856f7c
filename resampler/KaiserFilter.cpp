/*
 * Designs the filters of a two-stage rate conversion: a long windowed sinc run by FFT and a short
 * polyphase one. DesignDown or DesignUp comes first and settles rates, lengths and cutoffs, or
 * returns false for a pair it cannot handle; only a design it accepted may go to MakeDownFilters
 * or MakeUpFilters, which compute the taps and the phase and advance tables. MakePolyphaseGroups
 * can then regroup those tables for eight outputs at a time. All the taps come from
 * WindowedSincTaps, with the Kaiser window's shape set by KaiserBeta and its length by
 * KaiserLengthFactor.
 */
#include "resampler/KaiserFilter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace resampler {

namespace {

// Limits that keep a design's buffers within reason; the rates of real audio stay far below them.
constexpr int kLargestFftLength = 1 << 22;
constexpr std::int64_t kMostPolyphaseTaps = std::int64_t{1} << 22;

// The unnormalised sin(x)/x, so callers put π into the argument; its limit 1 at zero avoids 0/0 at
// the centre tap.
double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }

// The polyphase tables: tap k of the n-tap prototype at [k mod P][k div P].
void Distribute(const std::vector<double>& prototype, std::int64_t P, int M, PolyphaseFilter& poly) {
    poly.P = P;
    poly.M = M;
    // Rows are padded with zeros to a multiple of eight, so M = 10 gives a stride of 16. Readers
    // must step by stride, not by M.
    poly.stride = (M + 7) / 8 * 8;
    poly.taps.assign(static_cast<std::size_t>(P) * static_cast<std::size_t>(poly.stride), 0.0);
    for (std::size_t k = 0; k < prototype.size(); ++k) {
        const std::size_t row = k % static_cast<std::size_t>(P), column = k / static_cast<std::size_t>(P);
        poly.taps[row * static_cast<std::size_t>(poly.stride) + column] = prototype[k];
    }
}

}  // namespace

// The window's shape parameter for a stop band attenuation in dB, by a formula in three ranges;
// 170 dB falls in the last and gives 0.1102 · 161.3 ≈ 17.78.
double KaiserBeta(double attenuation) {
    if (attenuation <= 21.0) return 0.0;
    if (attenuation <= 50.0) return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
    return 0.1102 * (attenuation - 8.7);
}

// Taps times transition width over sampling rate: a filter needs about rate · factor / width + 1
// taps. At 170 dB the factor is about 11.28.
double KaiserLengthFactor(double attenuation) {
    if (attenuation <= 21.0) return 0.9222;
    return (attenuation - 7.95) * 0.06963788300835655;
}

// The power series Σ ((x/2)^2)^k / (k!)^2. Every term is positive, so the sum has no cancellation; carried
// in extended precision, it is accurate to the last bit of a double over the range the filters use.
double BesselI0(double x) {
    const long double q = static_cast<long double>(x) * static_cast<long double>(x) / 4.0L;
    long double term = 1.0L, sum = 1.0L;
    for (int k = 1; k < 100000; ++k) {
        term *= q / (static_cast<long double>(k) * static_cast<long double>(k));
        sum += term;
        // The terms grow at first for large x and then shrink for good, so the first negligible
        // one ends the sum.
        if (term < sum * 1e-21L) break;
    }
    return static_cast<double>(sum);
}

// Works in double precision and rounds each tap once at the end, so that no error builds up in
// single precision.
void WindowedSincTaps(float* taps, int N, double fc, double fs, double gain, double beta, double i0Beta) {
    std::vector<double> exact(static_cast<std::size_t>(N));
    WindowedSincTaps(exact.data(), N, fc, fs, gain, beta, i0Beta);
    for (int i = 0; i < N; ++i) taps[i] = static_cast<float>(exact[static_cast<std::size_t>(i)]);
}

void WindowedSincTaps(double* taps, int N, double fc, double fs, double gain, double beta, double i0Beta) {
    // N must be odd: the taps are written in pairs around index half, and with an even N the last
    // write, at 2 · half = N, would land past the end.
    const int half = N / 2;
    // The window I0(β·√(1 - r²)) by the power series of BesselI0, in double precision and with the number of
    // terms that the largest argument, β, needs, for every tap alike, so that the loop runs on vectors.
    std::vector<double> inverseSquares(1, 1.0);
    {
        const double q = beta * beta / 4.0;
        double term = 1.0, sum = 1.0;
        for (int k = 1; k < 100000 && term >= sum * 1e-18; ++k) {
            // Entry k holds 1/k², and entry 0 is only a filler. Dividing once here leaves the tap
            // loop with multiplications alone.
            inverseSquares.push_back(1.0 / (static_cast<double>(k) * static_cast<double>(k)));
            term *= q * inverseSquares.back();
            sum += term;
        }
    }
    const std::size_t terms = inverseSquares.size();
    LargeVector<double> window(static_cast<std::size_t>(half) + 1);
    // Each tap's series is a chain of dependent steps; kBlock taps go through it side by side, so that
    // the chains overlap instead of each waiting on its last step.
    constexpr int kBlock = 32;
    for (int i0 = 0; i0 <= half; i0 += kBlock) {
        const int count = std::min(kBlock, half + 1 - i0);
        // In the last block the lanes from count on keep q = 0: their terms vanish at the first
        // step, and their sums are not stored.
        double q[kBlock] = {}, term[kBlock], sum[kBlock];
        for (int j = 0; j < count; ++j) {
            const double r = N > 1 ? 2.0 * (i0 + j) / (N - 1) : 0.0;
            // At the outermost tap r reaches 1, where rounding could turn 1 - r² slightly
            // negative; the clamp keeps the window at I0(0) there.
            q[j] = beta * beta * std::max(0.0, 1.0 - r * r) / 4.0;
        }
        for (int j = 0; j < kBlock; ++j) term[j] = sum[j] = 1.0;
        for (std::size_t k = 1; k < terms; ++k)
            for (int j = 0; j < kBlock; ++j) {
                term[j] *= q[j] * inverseSquares[k];
                sum[j] += term[j];
            }
        for (int j = 0; j < count; ++j) window[static_cast<std::size_t>(i0 + j)] = sum[j] / i0Beta;
    }
    const double scale = 2.0 * fc / fs;
    for (int i = 0; i <= half; ++i) {
        const double value = window[static_cast<std::size_t>(i)] * scale * Sinc(2.0 * M_PI * fc * i / fs) * gain;
        // Both halves take the same value, so the taps are exactly symmetric and the delay is the
        // same at every frequency.
        taps[half + i] = value;
        taps[half - i] = value;
    }
}

// q is the lower rate divided by the rates' common divisor. The factor returned divides q, which
// keeps P and S of the designs whole; 0 refuses a q with neither 2 nor 3 in it. For 44100 and
// 48000 Hz, q = 147 gives 3.
int OversamplingFactor(std::int64_t q) {
    if (q == 1) return 1;
    if (q % 2 == 0) return 2;
    if (q % 3 == 0) return 3;
    return 0;
}

// Tries lengths that roughly double until the transition band is narrow enough, and so takes the
// shortest that will do. When none fits the largest FFT, it returns false and leaves size
// untouched.
bool FindFftFilterLength(double fs, double d, FftFilterSize& size) {
    for (int i = 1; 2 * kFftFilterBaseLength * i <= kLargestFftLength; i *= 2) {
        const int N = kFftFilterBaseLength * i - 1;
        const double df = fs * d / (N - 1);
        if (df < kWidestFftTransition) {
            int power = 1;
            while (power < N) power *= 2;
            size.N = N;
            size.df = df;
            // With power at least N, a block of B samples convolved with N taps gives at most L -
            // 1 samples, so the circular convolution does not wrap around.
            size.L = 2 * power;
            size.B = power;
            return true;
        }
    }
    return false;
}

// On false, dd may be partly filled and must not be used. For 48000 to 44100 Hz: osf = 3, fs1 =
// 144000, fs2 = 160 · 44100 = 7056000, P = 49 and S = 160.
bool DesignDown(int inRate, int outRate, DownDesign& dd) {
    if (inRate <= 0 || outRate <= 0 || inRate <= outRate) return false;
    const double d = KaiserLengthFactor(kStopBandAttenuation);
    const std::int64_t g = std::gcd(inRate, outRate);
    dd.inRate = inRate;
    dd.outRate = outRate;
    dd.osf = OversamplingFactor(outRate / g);
    if (dd.osf == 0) return false;
    dd.fs1 = std::int64_t{dd.osf} * inRate;
    dd.fs2 = (inRate / g) * std::int64_t{outRate};
    if (!FindFftFilterLength(static_cast<double>(dd.fs1), d, dd.fft)) return false;
    // Puts the whole transition band below the output's half rate: with outRate = 44100 and df =
    // 90, the cutoff is 22005 and the stop band begins at 22050.
    dd.fc1 = (outRate - dd.fft.df) / 2.0;
    if (dd.osf == 1) {
        dd.P = 1;
        dd.S = inRate / outRate;
        dd.M = 1;
        dd.N2 = 1;
        dd.df2 = 0;
        dd.fc2 = 0;
    } else {
        dd.P = dd.fs2 / dd.fs1;
        dd.S = dd.fs2 / outRate;
        // The polyphase filter may fall off slowly, from the input's half rate to half of fs1,
        // which keeps it short.
        dd.df2 = dd.fs1 / 2 - inRate / 2;
        if (dd.df2 <= 0) return false;
        dd.fc2 = static_cast<double>(inRate / 2) + static_cast<double>(dd.df2) / 2.0;
        const double n2 = static_cast<double>(dd.fs2) * d / static_cast<double>(dd.df2) + 1.0;
        // Tested while still a double, since a huge n2 would overflow the conversion to int below.
        if (n2 > static_cast<double>(kMostPolyphaseTaps)) return false;
        dd.N2 = static_cast<int>(n2);
        if (dd.N2 % 2 == 0) ++dd.N2;
        if (dd.P > kMostPolyphaseTaps) return false;
        // Enough columns for every tap: the last, N2 - 1, lands in column (N2 - 1) div P, which is
        // below M.
        dd.M = static_cast<int>(dd.N2 / dd.P) + 1;
    }
    // A block has to move the output grid past its end: at most a quarter block per output frame.
    if (dd.fs1 / outRate > dd.fft.B / 4) return false;
    // Half of each filter's length, converted to output frames at that filter's own rate, added up
    // and cut to whole frames.
    dd.D = static_cast<std::int64_t>(dd.N2 * 0.5 / (static_cast<double>(dd.fs2) / outRate) +
                                     dd.fft.N * 0.5 / (static_cast<double>(dd.fs1) / outRate));
    return true;
}

// The mirror of DesignDown, with the polyphase stage before the FFT stage. For 44100 to 48000 Hz:
// osf = 3, fs2 = 144000, fs1 = 147 · 48000 = 7056000, P = 160 and S = 49. On false, ud may be
// partly filled.
bool DesignUp(int inRate, int outRate, UpDesign& ud) {
    if (inRate <= 0 || outRate <= 0 || inRate >= outRate) return false;
    const double d = KaiserLengthFactor(kStopBandAttenuation);
    const std::int64_t g = std::gcd(inRate, outRate);
    ud.inRate = inRate;
    ud.outRate = outRate;
    ud.osf = OversamplingFactor(inRate / g);
    if (ud.osf == 0) return false;
    ud.fs2 = std::int64_t{ud.osf} * outRate;
    ud.fs1 = (inRate / g) * std::int64_t{outRate};
    ud.P = ud.fs1 / inRate;
    ud.S = ud.fs1 / ud.fs2;
    ud.df1 = ud.fs2 / 2 - inRate / 2;
    if (ud.df1 <= 0 || ud.P > kMostPolyphaseTaps) return false;
    ud.fc1 = static_cast<double>(inRate / 2) + static_cast<double>(ud.df1) / 2.0;
    const double n1 = static_cast<double>(ud.fs1) * d / static_cast<double>(ud.df1) + 1.0;
    if (n1 > static_cast<double>(kMostPolyphaseTaps)) return false;
    ud.N1 = static_cast<int>(n1);
    if (ud.N1 % 2 == 0) ++ud.N1;
    ud.M = static_cast<int>(ud.N1 / ud.P) + 1;
    // The phases repeat after P outputs; osf such rounds make the table end on a whole output
    // frame too, as with 480 entries for P = 160.
    ud.tableLength = static_cast<int>(ud.P * ud.osf);
    ud.F0 = static_cast<int>((ud.N1 / 2) / ud.P) + 1;
    if (!FindFftFilterLength(static_cast<double>(ud.fs2), d, ud.fft)) return false;
    // Here the transition band is centred on the input's half rate, not ended there as in
    // DesignDown.
    ud.fc2 = static_cast<double>(inRate / 2);
    ud.D = static_cast<std::int64_t>(ud.fft.N * 0.5 / ud.osf);
    return true;
}

void MakeDownFilters(const DownDesign& dd, LargeVector<double>& fftTaps, PolyphaseFilter& poly) {
    const double beta = KaiserBeta(kStopBandAttenuation);
    const double i0Beta = BesselI0(beta);
    // The taps fill the first N places and zeros the rest, up to the transform length L. The
    // factor 2 / L in the gain cancels the n/2 by which a convolution of that length scales its
    // result.
    fftTaps.assign(static_cast<std::size_t>(dd.fft.L), 0.0);
    WindowedSincTaps(fftTaps.data(), dd.fft.N, dd.fc1, static_cast<double>(dd.fs1),
                     static_cast<double>(dd.fs1) / dd.inRate * (2.0 / dd.fft.L), beta, i0Beta);
    if (dd.osf == 1) {
        // Without oversampling the second stage only picks every S-th sample: one tap of 1, one
        // phase, a fixed step.
        Distribute({1.0}, 1, 1, poly);
        poly.phase = {0};
        poly.advance = {static_cast<int>(dd.S)};
        return;
    }
    std::vector<double> prototype(static_cast<std::size_t>(dd.N2));
    // The gain fs2 / fs1 equals P: each output uses only one tap in P, so every row needs a sum
    // near 1 by itself.
    WindowedSincTaps(prototype.data(), dd.N2, dd.fc2, static_cast<double>(dd.fs2),
                     static_cast<double>(dd.fs2) / static_cast<double>(dd.fs1), beta, i0Beta);
    Distribute(prototype, dd.P, dd.M, poly);
    const auto P = static_cast<std::size_t>(dd.P);
    poly.phase.resize(P);
    poly.advance.resize(P);
    for (std::size_t r = 0; r < P; ++r)
        poly.phase[r] = static_cast<int>((dd.P - (static_cast<std::int64_t>(r) * dd.S) % dd.P) % dd.P);
    for (std::size_t r = 0; r < P; ++r) {
        // The frames from output r's first to the next one's. With P = 49 and S = 160, phase 0
        // gives 160 div 49 + 1 = 4, and the next phase, 36, gives 124 div 49 + 1 = 3.
        poly.advance[r] = static_cast<int>((dd.S - poly.phase[r]) / dd.P + 1);
        // If the next output falls exactly on a frame, the division above had no remainder and the
        // added 1 is one too many.
        if (poly.phase[(r + 1) % P] == 0) --poly.advance[r];
    }
}

bool MakePolyphaseGroups(const PolyphaseFilter& poly, PolyphaseGroups& groups) {
    constexpr std::size_t G = 8;
    const std::size_t T = poly.phase.size();
    // The least common multiple of T and 8, after which phases and lanes both start over: T = 49
    // gives 392 outputs in 49 groups.
    const std::size_t TG = T / std::gcd(T, G) * G;
    const auto M = static_cast<std::size_t>(poly.M);
    // The frames of each output's first tap from its group's first frame, and the widest span.
    std::vector<std::size_t> offset(TG);
    std::size_t widest = 0;
    groups.groups = static_cast<int>(TG / G);
    groups.advance.assign(TG / G, 0);
    for (std::size_t g = 0; g < TG / G; ++g) {
        std::size_t o = 0;
        for (std::size_t lane = 0; lane < G; ++lane) {
            offset[g * G + lane] = o;
            widest = std::max(widest, o);
            o += static_cast<std::size_t>(poly.advance[(g * G + lane) % T]);
        }
        groups.advance[g] = static_cast<int>(o);
    }
    // A group may span at most M + 7 frames. Steps of 0 or 1, as MakeUpFilters makes them, always
    // fit; the steps of 3 and 4 from 48000 to 44100 Hz reach 23 and do not. The caller then has no
    // group taps to use.
    if (widest > 7) return false;
    groups.M = poly.M;
    groups.width = static_cast<int>(M + widest);
    const auto W = static_cast<std::size_t>(groups.width);
    groups.taps.assign(TG * W, 0.0);
    for (std::size_t i = 0; i < TG; ++i) {
        const std::size_t g = i / G, lane = i % G, r = i % T;
        const double* row =
            poly.taps.data() + static_cast<std::size_t>(poly.phase[r]) * static_cast<std::size_t>(poly.stride);
        // The eight lanes of one frame lie side by side, and each lane's row is shifted by its
        // offset; the frames it does not read keep zero taps.
        for (std::size_t j = 0; j < M; ++j) groups.taps[(g * W + offset[i] + j) * G + lane] = row[j];
    }
    return true;
}

void MakeUpFilters(const UpDesign& ud, LargeVector<double>& fftTaps, PolyphaseFilter& poly) {
    const double beta = KaiserBeta(kStopBandAttenuation);
    const double i0Beta = BesselI0(beta);
    std::vector<double> prototype(static_cast<std::size_t>(ud.N1));
    WindowedSincTaps(prototype.data(), ud.N1, ud.fc1, static_cast<double>(ud.fs1),
                     static_cast<double>(ud.fs1) / ud.inRate, beta, i0Beta);
    Distribute(prototype, ud.P, ud.M, poly);
    const auto entries = static_cast<std::size_t>(ud.tableLength);
    poly.phase.resize(entries);
    poly.advance.resize(entries);
    for (std::size_t r = 0; r < entries; ++r) {
        poly.phase[r] = static_cast<int>((ud.P - (static_cast<std::int64_t>(r) * ud.S) % ud.P) % ud.P);
        // S is below P, so an output moves on by one frame at most. With P = 160 and S = 49 the
        // phases run 0, 111, 62, 13, and the steps 1, 0, 0, 1.
        poly.advance[r] = poly.phase[r] < ud.S ? 1 : 0;
    }
    fftTaps.assign(static_cast<std::size_t>(ud.fft.L), 0.0);
    // Only the 2 / L for the transform is needed here, as the polyphase taps already carry the
    // gain of P.
    WindowedSincTaps(fftTaps.data(), ud.fft.N, ud.fc2, static_cast<double>(ud.fs2), 2.0 / ud.fft.L, beta, i0Beta);
}

}  // namespace resampler
