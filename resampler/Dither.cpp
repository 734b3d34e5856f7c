#include "resampler/Dither.h"

#include <algorithm>
#include <cmath>

namespace resampler {

namespace {

// The shaper's feedback: the output noise is the rounding error filtered by (1 - 0.8 z^-1)^2, 28 dB down
// at 0 Hz and 10 dB up at half the rate.
constexpr double kShape1 = 1.6, kShape2 = -0.64;

// A 64-bit generator (splitmix64): a counter stepped by an odd constant and mixed, good enough for noise
// and the same on every machine.
std::uint64_t Step(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

CDither::CDither(DitherKind kind, int channels, int outBytes)
    : m_kind(kind),
      m_scale(outBytes == 1   ? 127.0
              : outBytes == 2 ? 32767.0
                              : 8388607.0),
      m_low(-m_scale - 1.0),
      m_high(m_scale),
      m_channels(static_cast<std::size_t>(std::max(channels, 1))) {
    for (std::size_t c = 0; c < m_channels.size(); ++c) m_channels[c].state = 0x5D1B7E4C0FFEE000ull + c;
}

double CDither::Next(Channel& channel, double value) {
    const std::uint64_t bits = Step(channel.state);
    // Two independent uniform values of [0, 1) from the two halves: their difference is triangular on (-1, 1).
    constexpr double kUnit = 1.0 / 4294967296.0;
    const double noise = static_cast<double>(bits >> 32) * kUnit - static_cast<double>(bits & 0xFFFFFFFFu) * kUnit;
    double x = value * m_scale;
    if (x != x) return value;  // a NaN goes to the quantiser as it is, and into no history
    if (m_kind == DitherKind::Shaped) x -= kShape1 * channel.error1 + kShape2 * channel.error2;
    // The output sample the quantiser makes of the dithered value: rounded half away from zero, clipped.
    double y = x + noise;
    y = std::clamp(std::trunc(y + std::copysign(0.5, y)), m_low, m_high);
    if (m_kind == DitherKind::Shaped) {
        // A clipped sample would feed back an error of many bits: the history keeps at most one.
        channel.error2 = channel.error1;
        channel.error1 = std::clamp(y - x, -1.0, 1.0);
    }
    return y / m_scale;
}

void CDither::ApplyChannel(double* samples, std::size_t frames, int channel) {
    if (m_kind == DitherKind::None) return;
    Channel& state = m_channels[static_cast<std::size_t>(channel)];
    for (std::size_t i = 0; i < frames; ++i) samples[i] = Next(state, samples[i]);
}

void CDither::ApplyInterleaved(double* samples, std::size_t count, int firstChannel) {
    if (m_kind == DitherKind::None) return;
    const std::size_t channels = m_channels.size();
    std::size_t c = static_cast<std::size_t>(firstChannel);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = Next(m_channels[c], samples[i]);
        if (++c == channels) c = 0;
    }
}

}  // namespace resampler
