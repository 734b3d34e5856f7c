#include "resampler/HalvingStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "resampler/KaiserFilter.h"
#include "resampler/Kernels.h"

namespace resampler {

namespace {

// How far the band a doubling or halving passes reaches past the lower rate's half: beyond the long
// filter's transition band (narrower than 100 Hz, centred there when converting up).
constexpr double kPassGuard = 100.0;
// The most doublings or halvings of a conversion.
constexpr int kMostHalvings = 4;
// What the two stages cost per frame at the rate of the FFT stage (osf times the rate it is split to), in
// multiply-adds of a half-band filter, and what a half-band filter costs per sample it makes besides its
// dot products, as measured through the program: converting up, the polyphase stage makes every one of
// those frames; converting down, it makes only the output's.
constexpr double kUpCostPerFrame = 30.0;
constexpr double kDownCostPerFrame = 10.0;
constexpr double kHalfbandCostPerSample = 8.0;

double PassEdge(int lowRate) { return lowRate / 2.0 + kPassGuard; }

// The centre c of the half-band filter at `rate` passing [0, passEdge], 0 when its stop band would begin
// inside the pass band.
int HalfbandCentre(int rate, double passEdge) {
    const double df = rate / 2.0 - 2.0 * passEdge;
    if (df <= 0) return 0;
    const double n = rate * KaiserLengthFactor(kStopBandAttenuation) / df + 1.0;
    // The length 4q + 1 at or above n, so that the centre 2q is even.
    const auto q = static_cast<int>(std::ceil((n - 1.0) / 4.0));
    return 2 * std::max(q, 1);
}

// The cost of the `halvings` filters from the rate `high` down, passing [0, passEdge]; -1 when a filter
// cannot be made.
double HalvingCost(int high, int halvings, double passEdge) {
    double cost = 0;
    for (int s = 0; s < halvings; ++s) {
        const int c = HalfbandCentre(high >> s, passEdge);
        if (c == 0) return -1;
        cost += (c + kHalfbandCostPerSample) * (high >> (s + 1));
    }
    return cost;
}

// The cheapest count of filters from `high` down; fftRate gives the rate of the FFT stage of the two-stage
// conversion that takes the rate high / 2^k (0 where none does), perFrame the cost of its frames.
template <class FftRate>
int Cheapest(int high, double passEdge, double perFrame, FftRate fftRate) {
    int best = 0;
    double bestCost = perFrame * static_cast<double>(fftRate(high));
    for (int k = 1; k <= kMostHalvings && high % (1 << k) == 0; ++k) {
        const double halving = HalvingCost(high, k, passEdge);
        if (halving < 0) break;
        const std::int64_t rate = fftRate(high >> k);
        const double cost = perFrame * static_cast<double>(rate) + halving;
        if (rate > 0 && cost < bestCost) best = k, bestCost = cost;
    }
    return best;
}

}  // namespace

int HalvingsUp(int inRate, int outRate) {
    UpDesign ud;
    if (!DesignUp(inRate, outRate, ud)) return 0;
    return Cheapest(outRate, PassEdge(inRate), kUpCostPerFrame,
                    [&](int rate) { return rate > inRate && DesignUp(inRate, rate, ud) ? ud.fs2 : std::int64_t{0}; });
}

int HalvingsDown(int inRate, int outRate) {
    DownDesign dd;
    // The lead stays below inRate / gcd(inRate, outRate) input samples.
    if (!DesignDown(inRate, outRate, dd) || inRate / std::gcd(inRate, outRate) > kHalvingPiece) return 0;
    return Cheapest(inRate, PassEdge(outRate), kDownCostPerFrame, [&](int rate) {
        return rate > outRate && DesignDown(rate, outRate, dd) ? dd.fs1 : std::int64_t{0};
    });
}

std::vector<HalfbandFilter> HalvingFilters(int inRate, int outRate, int halvings) {
    const bool up = inRate < outRate;
    const int high = up ? outRate : inRate;
    const double passEdge = PassEdge(up ? inRate : outRate);
    std::vector<HalfbandFilter> filters;
    filters.reserve(static_cast<std::size_t>(halvings));
    // Up, the first filter doubles the lowest rate; down, the first halves the highest.
    for (int s = 0; s < halvings; ++s) {
        const int rate = up ? high >> (halvings - 1 - s) : high >> s;
        filters.emplace_back(rate, passEdge, up ? 2.0 : 1.0);
    }
    return filters;
}

HalfbandFilter::HalfbandFilter(int rate_, double passEdge, double gain) : rate(rate_) {
    // The Kaiser length formula falls short of the attenuation for filters of a few dozen taps: the filter
    // grows by four taps until its stop band, on a grid of eight points per tap, reaches it.
    const double beta = KaiserBeta(kStopBandAttenuation), i0Beta = BesselI0(beta);
    const double most = gain * std::pow(10.0, -kStopBandAttenuation / 20.0), stopEdge = rate / 2.0 - passEdge;
    std::vector<double> h;
    const int first = HalfbandCentre(rate, passEdge);
    for (centre = first; centre > 0 && centre < 2 * first + 64; centre += 2) {
        const int N = 2 * centre + 1;
        h.assign(static_cast<std::size_t>(N), 0.0);
        WindowedSincTaps(h.data(), N, rate / 4.0, rate, gain, beta, i0Beta);
        double worst = 0;
        for (int i = 0, points = 8 * N; i <= points; ++i) {
            const double w = 2 * M_PI * (stopEdge + (rate / 2.0 - stopEdge) * i / points) / rate;
            double response = h[static_cast<std::size_t>(centre)];
            for (int k = 1; k < centre; k += 2)
                response += 2 * h[static_cast<std::size_t>(centre - k)] * std::cos(w * k);
            worst = std::max(worst, std::fabs(response));
        }
        if (worst <= most) break;
    }
    centreTap = h[static_cast<std::size_t>(centre)];
    taps.assign(static_cast<std::size_t>(centre), 0.0);
    for (int j = 0; j < centre; ++j) taps[static_cast<std::size_t>(j)] = h[static_cast<std::size_t>(2 * j + 1)];
    // Eight outputs at a time: output l of a group reads frames l .. l + c - 1 from the group's first.
    width = centre + 7;
    groupTaps.assign(static_cast<std::size_t>(width) * 8, 0.0);
    for (int l = 0; l < 8; ++l)
        for (int j = 0; j < centre; ++j)
            groupTaps[static_cast<std::size_t>((l + j) * 8 + l)] = taps[static_cast<std::size_t>(j)];
}

namespace {

// sums[m] = Σ_j taps[j]·y[m + j] over j < c, for m < n: eight outputs at a time by the grouped polyphase
// kernel, the last few one by one.
void HalfbandSums(const HalfbandFilter& f, const double* y, std::int64_t n, double* sums) {
    static const int eight = 8;
    const std::int64_t grouped = n / 8 * 8;
    if (grouped > 0) {
        const PolyphaseGroupRun run = {f.groupTaps.data(), &eight, 1, f.width, y, nullptr, sums, grouped};
        int g = 0;
        std::int64_t m = 0;
        Kernels().polyphaseGroups(run, g, m);
    }
    for (std::int64_t m = grouped; m < n; ++m) {
        double sum = 0;
        for (int j = 0; j < f.centre; ++j) sum += f.taps[static_cast<std::size_t>(j)] * y[m + j];
        sums[m] = sum;
    }
}

}  // namespace

std::int64_t HalvingDelay(const std::vector<HalfbandFilter>& filters, int highRate) {
    std::int64_t delay = 0;
    for (const HalfbandFilter& f : filters) delay += std::int64_t{f.centre} * (highRate / f.rate);
    return delay;
}

int HalvingLead(const std::vector<HalfbandFilter>& filters, int inRate, int outRate) {
    // Whole output frames are multiples of inRate / g input samples.
    const std::int64_t whole = inRate / std::gcd(inRate, outRate);
    return static_cast<int>((whole - HalvingDelay(filters, inRate) % whole) % whole);
}

CHalvingChain::CHalvingChain(const std::vector<HalfbandFilter>* filters, Use use, int lead)
    : m_filters(filters), m_lines(filters->size()), m_pieces(filters->size()), m_lead(lead) {
    const std::size_t count = filters->size();
    for (std::size_t s = 0; s < count; ++s) {
        const HalfbandFilter& f = (*filters)[s];
        const auto c = static_cast<std::size_t>(f.centre), pad = static_cast<std::size_t>(f.width) + 8;
        Line& line = m_lines[s];
        if (use == Use::Up) {
            // The filter's input: c - 1 samples of history, then a piece.
            line.odd.assign(c - 1 + (static_cast<std::size_t>(kHalvingPiece) << s) + pad, 0.0);
        } else {
            // The odd and even samples of the filter's input: c and c/2 of history, then half a piece.
            const std::size_t half = static_cast<std::size_t>(kHalvingPiece) >> (s + 1);
            line.odd.assign(c + half + pad, 0.0);
            line.even.assign(c / 2 + half + pad, 0.0);
        }
    }
    // Up: the input piece as doubles, then each filter's output but the last. Down: each filter's output
    // but the last.
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t size = use == Use::Up ? static_cast<std::size_t>(kHalvingPiece) << s
                                                : static_cast<std::size_t>(kHalvingPiece) >> (s + 1);
        m_pieces[s].assign(size, 0.0);
    }
    // The dot products of a filter's run: up to a piece at the last doubling's input, half a piece at the
    // first halving's output.
    m_sums.assign(use == Use::Up ? static_cast<std::size_t>(kHalvingPiece) << (count - 1)
                                 : static_cast<std::size_t>(kHalvingPiece) / 2,
                  0.0);
    if (use == Use::Down) m_delayed.assign(static_cast<std::size_t>(lead + kHalvingPiece), 0.0);
}

template <class O>
void CHalvingChain::Double(std::size_t s, const double* in, std::int64_t n, O* out) {
    const HalfbandFilter& f = (*m_filters)[s];
    const int c = f.centre;
    double* line = m_lines[s].odd.data();
    std::memcpy(line + c - 1, in, static_cast<std::size_t>(n) * sizeof(double));
    // Output 2m + 1 is Σ_j h[2j + 1]·x[m - c + 1 + j] over j < c; output 2m is the centre tap times x[m - c/2].
    double* sums = m_sums.data();
    HalfbandSums(f, line, n, sums);
    const double* even = line + c / 2 - 1;
    for (std::int64_t m = 0; m < n; ++m) {
        out[2 * m] = static_cast<O>(f.centreTap * even[m]);
        out[2 * m + 1] = static_cast<O>(sums[m]);
    }
    std::memmove(line, line + n, static_cast<std::size_t>(c - 1) * sizeof(double));
}

template <class O>
void CHalvingChain::Halve(std::size_t s, const double* in, std::int64_t n, O* out) {
    const HalfbandFilter& f = (*m_filters)[s];
    const int c = f.centre;
    double* odd = m_lines[s].odd.data();
    double* even = m_lines[s].even.data();
    for (std::int64_t m = 0; m < n; ++m) {
        even[c / 2 + m] = in[2 * m];
        odd[c + m] = in[2 * m + 1];
    }
    // Output m is the centre tap times x[2m - c], plus Σ_j h[2j + 1]·x[2m - 2c + 2j + 1] over j < c.
    double* sums = m_sums.data();
    HalfbandSums(f, odd, n, sums);
    for (std::int64_t m = 0; m < n; ++m) out[m] = static_cast<O>(sums[m] + f.centreTap * even[m]);
    std::memmove(odd, odd + n, static_cast<std::size_t>(c) * sizeof(double));
    std::memmove(even, even + n, static_cast<std::size_t>(c / 2) * sizeof(double));
}

template <class T>
void CHalvingChain::Up(const T* in, std::int64_t n, T* out) {
    const std::size_t last = m_filters->size() - 1;
    for (std::int64_t at = 0; at < n; at += kHalvingPiece) {
        const std::int64_t count = std::min(kHalvingPiece, n - at);
        double* piece = m_pieces[0].data();
        for (std::int64_t i = 0; i < count; ++i) piece[i] = static_cast<double>(in[at + i]);
        for (std::size_t s = 0; s < last; ++s) Double(s, m_pieces[s].data(), count << s, m_pieces[s + 1].data());
        Double(last, m_pieces[last].data(), count << last, out + at * Factor());
    }
}

template <class T>
void CHalvingChain::Down(const double* in, std::int64_t n, T* out) {
    const std::size_t last = m_filters->size() - 1;
    const int factor = Factor();
    for (std::int64_t at = 0; at < n; at += kHalvingPiece) {
        const std::int64_t count = std::min(kHalvingPiece, n - at);
        const double* from = in + at;
        if (m_lead > 0) {
            // The piece behind the lead's samples, whose last ones lead the next piece.
            double* delayed = m_delayed.data();
            std::memcpy(delayed + m_lead, from, static_cast<std::size_t>(count) * sizeof(double));
            from = delayed;
        }
        for (std::size_t s = 0; s < last; ++s) {
            Halve(s, from, (count >> s) / 2, m_pieces[s].data());
            from = m_pieces[s].data();
        }
        Halve(last, from, count / factor, out + at / factor);
        if (m_lead > 0)
            std::memmove(m_delayed.data(), m_delayed.data() + count, static_cast<std::size_t>(m_lead) * sizeof(double));
    }
}

template void CHalvingChain::Up(const float*, std::int64_t, float*);
template void CHalvingChain::Up(const double*, std::int64_t, double*);
template void CHalvingChain::Down(const double*, std::int64_t, float*);
template void CHalvingChain::Down(const double*, std::int64_t, double*);

}  // namespace resampler
