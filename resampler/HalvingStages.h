// Rate changes by powers of two around the two-stage conversion, for ratios far from one. Converting up
// to 192000 Hz from 22050 Hz, the long filter and the polyphase stage would run at three times the output
// rate, though the signal holds nothing above 11025 Hz; converted to 48000 Hz instead and then doubled
// twice, the same band comes out for about 60 % of the processor time. Converting down, the input is halved
// first. Each doubling or halving is a half-band filter: a Kaiser-windowed sinc of 170 dB, cut off at a
// quarter of its higher rate, whose every second tap is zero, so that a doubled output sample costs half
// the taps and every other one is a delayed input sample. The band it passes reaches past the two-stage
// conversion's (the lower rate's half, a little more where the long filter's transition ends there), and
// its stop band begins where that band's images or aliases start, so the stages change nothing the
// conversion keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "resampler/LargeBuffer.h"

namespace resampler {

// The doublings after the conversion from inRate to outRate / 2^k (up) or the halvings before the one from
// inRate / 2^k to outRate (down) that cost least, 0 when none does or the pair is not converted.
int HalvingsUp(int inRate, int outRate);
int HalvingsDown(int inRate, int outRate);

// One half-band filter h at `rate` (its higher rate) with gain G (2 doubling, 1 halving), passing [0,
// passEdge] and stopping from rate/2 - passEdge on: 2c + 1 taps, c even, symmetric about the centre c.
// The taps at even distances from the centre are zero but the centre's, G/2.
struct HalfbandFilter {
    HalfbandFilter(int rate, double passEdge, double gain);
    int rate;
    int centre;  // c
    double centreTap;
    std::vector<double> taps;  // h[2j + 1], j < c
    // The taps for eight outputs at a time, as PolyphaseGroupRun takes them: width = c + 7 frames.
    int width;
    LargeVector<double> groupTaps;
};

// The filters of a conversion from inRate to outRate with `halvings` of them (HalvingsUp or HalvingsDown),
// in the order they run: up from the lowest rate's, down from the highest rate's.
std::vector<HalfbandFilter> HalvingFilters(int inRate, int outRate, int halvings);
// The samples at highRate (the conversion's higher rate) by which the filters delay the signal.
std::int64_t HalvingDelay(const std::vector<HalfbandFilter>& filters, int highRate);
// Converting down, the zero samples a chain puts before its input so that the filters' delay and these
// make whole output frames: the output rule drops whole frames, and the signal keeps the timing the two
// stages alone give it.
int HalvingLead(const std::vector<HalfbandFilter>& filters, int inRate, int outRate);

// The doublings or halvings of one conversion on one channel, with the history each keeps. Up takes
// samples at the lowest rate through every doubling; Down takes samples at the highest rate through every
// halving. Both run a piece of at most kHalvingPiece input samples of the first filter at a time.
class CHalvingChain {
public:
    enum class Use { Up, Down };
    // filters: from the lowest rate's (up) or the highest rate's (down) on; lead: zero samples before the
    // input (down).
    CHalvingChain(const std::vector<HalfbandFilter>* filters, Use use, int lead = 0);

    int Factor() const { return 1 << static_cast<int>(m_filters->size()); }
    // Up: n samples in, Factor()·n out. Down: n samples in (a multiple of Factor()), n / Factor() out.
    template <class T>
    void Up(const T* in, std::int64_t n, T* out);
    template <class T>
    void Down(const double* in, std::int64_t n, T* out);

private:
    struct Line {
        std::vector<double> odd, even;  // history, then a piece, then zeros for the last dot product
    };
    // One doubling (n samples at in to 2n at out) or halving (2n at in to n at out) through filter s.
    template <class O>
    void Double(std::size_t s, const double* in, std::int64_t n, O* out);
    template <class O>
    void Halve(std::size_t s, const double* in, std::int64_t n, O* out);

    const std::vector<HalfbandFilter>* m_filters;
    std::vector<Line> m_lines;                  // per filter
    std::vector<std::vector<double>> m_pieces;  // up: the input as doubles, then between the filters
    std::vector<double> m_sums;                 // down: a halving's dot products
    int m_lead;
    std::vector<double> m_delayed;  // down: the lead's samples, then a piece
};

// The input samples of the first filter a chain takes at a time, and the most its lead may take.
constexpr std::int64_t kHalvingPiece = 2048;

}  // namespace resampler
